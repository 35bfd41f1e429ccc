// The serif family is the first installed one of:
//   "Palatino Linotype", "Book Antiqua", "Georgia", "Constantia"  (the faces the look was drawn with),
//   "TeX Gyre Pagella", "P052", "URW Palladio L"                   (free Palatino-like faces),
//   "Liberation Serif", "TeX Gyre Termes", "Nimbus Roman"          (free Times-like faces),
//   "DejaVu Serif"                                                 (on nearly every Linux system),
//   "Times New Roman".
// On Debian, fonts-urw-base35 gives P052 and Nimbus Roman and fonts-liberation gives Liberation Serif.
// fonts-texgyre does not help there: its files live under /usr/share/texmf, outside the folders JUCE 7
// scans on Linux (the <dir> entries of fonts.conf, not its includes). When none of the list is installed,
// JUCE's own serif choice is used, because a family that is not installed draws no glyphs at all on Linux.

#include "ui/kit/Typography.h"

#include <limits>

namespace qnk::vela
{
namespace
{
const juce::StringArray& installedTypefaces()
{
    static const juce::StringArray names = juce::Font::findAllTypefaceNames();
    return names;
}

juce::String chooseSerifFamily()
{
    static constexpr const char* preferred[] {"Palatino Linotype", "Book Antiqua", "Georgia",        "Constantia",
                                              "TeX Gyre Pagella",  "P052",         "URW Palladio L", "Liberation Serif",
                                              "TeX Gyre Termes",   "Nimbus Roman", "DejaVu Serif",   "Times New Roman"};
    const auto& installed = installedTypefaces();

    for (auto* family : preferred)
    {
        // The installed spelling, since the typeface lookup itself compares names exactly.
        const auto index = installed.indexOf (family, true);
        if (index >= 0)
            return installed[index];
    }

    return installed.isEmpty() ? juce::String ("Times New Roman") : juce::Font::getDefaultSerifFontName();
}
} // namespace

const juce::String& serifFamily()
{
    static const juce::String family = chooseSerifFamily();
    return family;
}

juce::Font serifFont (float height, int styleFlags)
{
    return compat::makeFont (juce::FontOptions (serifFamily(), height, styleFlags));
}

float lineWidth (const juce::String& text, const juce::Font& font)
{
    if (text.isEmpty())
        return 0.0f;

    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, 0.0f, 0.0f);
    const auto box = glyphs.getBoundingBox (0, -1, true);
    return juce::jmax (0.0f, box.getWidth() - font.getExtraKerningFactor() * font.getHeight());
}

void drawFittedLine (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, juce::Font font,
                     juce::Justification justification)
{
    auto w = lineWidth (text, font);

    if (w > area.getWidth() && w > 0.0f)
    {
        const auto height = juce::jlimit (0.1f, 10000.0f, area.getWidth() * font.getHeight() / w);
        if (std::abs (height - font.getHeight()) > std::numeric_limits<float>::epsilon())
        {
            font.setHeight (height);
            w = lineWidth (text, font);
        }
    }

    auto x = area.getX();
    if (justification.testFlags (juce::Justification::horizontallyCentred))
        x = area.getX() + area.getWidth() / 2.0f - w / 2.0f;
    else if (justification.testFlags (juce::Justification::right))
        x = area.getX() + area.getWidth() - w;

    const auto baseline = area.getY() + area.getHeight() / 2.0f + (font.getAscent() - font.getDescent()) / 2.0f;

    g.setFont (font);
    g.drawSingleLineText (text, juce::roundToInt (x), juce::roundToInt (baseline), juce::Justification::left);
}
} // namespace qnk::vela
