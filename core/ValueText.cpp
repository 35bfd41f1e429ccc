#include "core/ValueText.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <system_error>

namespace qnk::params
{
namespace
{
// std::to_chars always formats as the "C" locale does, whatever the process locale is.
juce::String format (double v, std::chars_format style, int precision)
{
    char buffer[400]; // enough for any double in fixed notation
    const auto result = std::to_chars (buffer, buffer + sizeof (buffer), v, style, precision);
    if (result.ec != std::errc())
        return {};
    return juce::String (buffer, (size_t) (result.ptr - buffer));
}

juce::String plusIf (bool condition) { return condition ? "+" : ""; }
} // namespace

namespace text
{
juce::String whole (float v)
{
    // nearbyint rounds halves to even in the default rounding mode; adding 0 turns -0 into +0.
    const double rounded = (double) std::nearbyint (v) + 0.0;
    return format (rounded, std::chars_format::fixed, 0);
}

juce::String fixed (float v, int decimals) { return format ((double) v, std::chars_format::fixed, decimals); }

juce::String general (float v) { return format ((double) v, std::chars_format::general, 6); }

juce::String pct (float v) { return whole (v) + " %"; }

juce::String bipolar (float v) { return plusIf (v > 0.05f) + whole (v) + " %"; }

juce::String ms (float v) { return whole (v) + " ms"; }

juce::String seconds (float v)
{
    // Step snapping can leave 1 s a hair below 1; that must still read as seconds, not "1000 ms".
    if (v < 1.0f && std::nearbyint (v * 1000.0f) < 1000.0f)
        return whole (v * 1000.0f) + " ms";
    return (v < 10.0f ? fixed (v, 2) : fixed (v, 1)) + " s";
}

juce::String hz (float v)
{
    if (v >= 1000.0f)
        return (v < 10000.0f ? fixed (v / 1000.0f, 2) : fixed (v / 1000.0f, 1)) + " kHz";
    return (v < 100.0f ? fixed (v, 1) : general (v)) + " Hz";
}

juce::String db (float v)
{
    if (std::abs (v) < 0.05f)
        return "0.0 dB";
    return plusIf (v > 0.0f) + fixed (v, 1) + " dB";
}

juce::String integer (int v, const juce::String& suffix, bool plusSign)
{
    return plusIf (plusSign && v > 0) + juce::String (v) + suffix;
}

juce::String fineCents (float v) { return plusIf (v > 0.05f) + whole (v) + " ct"; }

juce::String signedCents (float v) { return plusIf (v > 0.05f) + fixed (v, 1) + " ct"; }

juce::String detuneCents (float v) { return fixed (v, 1) + " ct"; }

juce::String grainDensity (float v) { return (v < 10.0f ? fixed (v, 1) : general (v)) + " /s"; }

juce::String grainPitch (float v) { return plusIf (v > 0.005f) + fixed (v, 2) + " st"; }

juce::String grainPitchRandom (float v) { return fixed (v, 2) + " st"; }

juce::String lfoHertz (float v) { return (v < 1.0f ? fixed (v, 2) : fixed (v, 1)) + " Hz"; }

juce::String degrees (float v) { return whole (v) + juce::String (juce::CharPointer_UTF8 ("\xc2\xb0")); }

juce::String chorusHertz (float v) { return fixed (v, 2) + " Hz"; }
} // namespace text

namespace parse
{
float general (const juce::String& text)
{
    const std::string kept = text.retainCharacters ("+-.0123456789").toStdString();
    const char* p = kept.data();
    const char* const end = p + kept.size();

    // One optional sign, then what std::from_chars reads in fixed format: digits with an optional point
    // and more digits, or a point and digits. from_chars ignores the locale and stops at the first
    // character that cannot continue the number, so "1.2.3" reads 1.2.
    bool negative = false;
    if (p != end && (*p == '+' || *p == '-'))
        negative = *p++ == '-';
    if (p == end || ! (*p == '.' || (*p >= '0' && *p <= '9')))
        return 0.0f;

    double value = 0.0;
    if (std::from_chars (p, end, value, std::chars_format::fixed).ec != std::errc())
        return 0.0f; // "." alone, or a number beyond the range of double

    constexpr double largest = std::numeric_limits<float>::max();
    value = value > largest ? largest : value;
    return (float) (negative ? -value : value);
}

float seconds (const juce::String& text)
{
    const float v = general (text);
    return text.contains ("ms") ? v * 0.001f : v;
}

float hz (const juce::String& text)
{
    const float v = general (text);
    return text.contains ("k") ? v * 1000.0f : v;
}
} // namespace parse

namespace formatted
{
juce::AudioParameterFloatAttributes withText (TextFunction textFunction, ParseFunction parseFunction)
{
    return juce::AudioParameterFloatAttributes()
        .withStringFromValueFunction ([fn = std::move (textFunction)] (float v, int) { return fn (v); })
        .withValueFromStringFunction (std::move (parseFunction));
}

juce::AudioParameterIntAttributes integer (const juce::String& suffix, bool plusSign)
{
    return juce::AudioParameterIntAttributes()
        .withStringFromValueFunction ([suffix, plusSign] (int v, int) { return text::integer (v, suffix, plusSign); })
        .withValueFromStringFunction (
            [] (const juce::String& t)
            {
                // JUCE's own integer parse reads "+7" as 0; skip the sign that the text shows.
                const auto s = t.trimStart();
                return (s.startsWithChar ('+') ? s.substring (1) : s).getIntValue();
            });
}
} // namespace formatted
} // namespace qnk::params
