// Parameter value text.

#include "core/ValueText.h"
#include "tests/core/LayoutTestProcessor.h"

#include <gtest/gtest.h>

#include <clocale>
#include <locale>
#include <string>

using caldrith::test::LayoutTestProcessor;
namespace text = qnk::params::text;
namespace parse = qnk::params::parse;

namespace
{
// Goes through the normalised value, as a host does, so the parameter's range mapping takes part
// in the text.
juce::String textOf (const juce::RangedAudioParameter& p, float plain)
{
    return p.getText (p.convertTo0to1 (plain), 0);
}
// The text becomes a normalised value first and a plain one after, so a number outside the
// parameter's range comes back as the nearest limit.
float plainFromText (const juce::RangedAudioParameter& p, const juce::String& t)
{
    return p.convertFrom0to1 (p.getValueForText (t));
}
} // namespace

// The documented table of texts, each case checked on the text function and on a real parameter using it.
TEST (ValueText, DocumentedTableThroughFunctionsAndParameters)
{
    struct Row
    {
        const char* paramId;
        float value;
        const char* expected;
        qnk::params::TextFunction function;
    };
    // The less obvious rows: 12.5 gives "12 %" because halves round to even, 0.3 gives "+0 %"
    // because the sign follows the value and not the rounded text, and 0.04 dB and 0.004 st are
    // close enough to zero to lose the sign.
    const Row rows[] {
        {"a_level", 75.0f, "75 %", text::pct},
        {"a_level", 12.5f, "12 %", text::pct},
        {"a_pan", 20.0f, "+20 %", text::bipolar},
        {"a_pan", 0.3f, "+0 %", text::bipolar},
        {"a_pan", -20.0f, "-20 %", text::bipolar},
        {"a_ampA", 0.005f, "5 ms", text::seconds},
        {"a_ampA", 1.5f, "1.50 s", text::seconds},
        {"a_ampA", 30.0f, "30.0 s", text::seconds},
        {"a_fCut", 20.0f, "20.0 Hz", text::hz},
        {"a_fCut", 440.0f, "440 Hz", text::hz},
        {"a_fCut", 4500.0f, "4.50 kHz", text::hz},
        {"a_fCut", 20000.0f, "20.0 kHz", text::hz},
        {"masterVol", -6.0f, "-6.0 dB", text::db},
        {"masterVol", 0.04f, "0.0 dB", text::db},
        {"masterVol", 3.0f, "+3.0 dB", text::db},
        {"a_semi", 7.0f, "+7 st", [] (float v) { return text::integer ((int) v, " st", true); }},
        {"a_unison", 3.0f, "3 v", [] (float v) { return text::integer ((int) v, " v", false); }},
        {"a_fine", -12.4f, "-12 ct", text::fineCents},
        {"a_gPitch", 0.004f, "0.00 st", text::grainPitch},
        {"a_l1Rate", 0.3f, "0.30 Hz", text::lfoHertz},
        {"a_l1Phase", 90.0f, "90\xc2\xb0", text::degrees},
        {"a_gDensity", 18.0f, "18 /s", text::grainDensity},
    };

    LayoutTestProcessor proc;
    for (const auto& row : rows)
    {
        // The degree sign is two bytes in UTF-8, so the expected text must be decoded as such
        // before comparing.
        const auto expected = juce::String::fromUTF8 (row.expected);
        EXPECT_EQ (row.function (row.value), expected) << row.paramId << " " << row.value;

        auto* p = proc.param (row.paramId);
        ASSERT_NE (p, nullptr) << row.paramId;
        EXPECT_EQ (textOf (*p, row.value), expected) << row.paramId << " " << row.value;
        // The third check stores the value in the parameter and reads its current text. Rows share
        // one processor, but each sets its own value first, so their order does not matter.
        p->setValueNotifyingHost (p->convertTo0to1 (row.value));
        EXPECT_EQ (p->getCurrentValueAsText(), expected) << row.paramId << " " << row.value;
    }
}

// Ties go to the even neighbour, so 12.5 falls to 12 while 13.5 rises to 14. A minus sign stays
// only if the rounded number is not zero: -0.6 gives "-1", but -0.3 gives "0".
TEST (ValueText, WholeRoundsHalvesToEvenAndNeverWritesMinusZero)
{
    EXPECT_EQ (text::whole (12.5f), "12");
    EXPECT_EQ (text::whole (13.5f), "14");
    EXPECT_EQ (text::whole (2.5f), "2");
    EXPECT_EQ (text::whole (-2.5f), "-2");
    EXPECT_EQ (text::whole (-3.5f), "-4");
    EXPECT_EQ (text::whole (0.49f), "0");
    EXPECT_EQ (text::whole (-0.3f), "0");
    EXPECT_EQ (text::whole (-0.0f), "0");
    EXPECT_EQ (text::whole (-0.6f), "-1");
    EXPECT_EQ (text::whole (9999.0f), "9999");
    // The functions with a unit follow the same rule for small negative values. A small positive
    // value differs in bipolar, where 0.3 keeps its plus.
    EXPECT_EQ (text::pct (-0.04f), "0 %");
    EXPECT_EQ (text::bipolar (-0.3f), "0 %");
    EXPECT_EQ (text::fineCents (-0.3f), "0 ct");
    EXPECT_EQ (text::ms (0.4f), "0 ms");
}

TEST (ValueText, FixedAndGeneral)
{
    // fixed keeps trailing zeros up to the requested number of decimals; general drops them, so
    // 440 has no decimal point.
    EXPECT_EQ (text::fixed (4.5f, 2), "4.50");
    EXPECT_EQ (text::fixed (30.0f, 1), "30.0");
    EXPECT_EQ (text::fixed (-6.0f, 1), "-6.0");
    EXPECT_EQ (text::fixed (0.3f, 2), "0.30");
    EXPECT_EQ (text::general (4500.0f), "4500");
    EXPECT_EQ (text::general (150.37f), "150.37");
    EXPECT_EQ (text::general (440.0f), "440");
    EXPECT_EQ (text::general (999.99f), "999.99");
    EXPECT_EQ (text::general (123.4567f), "123.457"); // six significant digits
    EXPECT_EQ (text::general (12.5f), "12.5");
}

TEST (ValueText, HelperThresholds)
{
    // seconds: below 1 s in whole milliseconds, then two decimals below 10 s, then one.
    EXPECT_EQ (text::seconds (0.001f), "1 ms");
    EXPECT_EQ (text::seconds (0.4f), "400 ms");
    // A limit belongs to the format above it: 1.0 is already shown in seconds, and 10.0 already
    // has one decimal.
    EXPECT_EQ (text::seconds (1.0f), "1.00 s");
    EXPECT_EQ (text::seconds (9.5f), "9.50 s");
    EXPECT_EQ (text::seconds (10.0f), "10.0 s");
    EXPECT_EQ (text::seconds (60.0f), "60.0 s");

    // hz: one decimal below 100, general below 1000, kHz with two decimals below 10 k, then one.
    EXPECT_EQ (text::hz (99.94f), "99.9 Hz");
    EXPECT_EQ (text::hz (100.0f), "100 Hz");
    EXPECT_EQ (text::hz (150.37f), "150.37 Hz");
    // The unit changes at exactly 1000, and the decimals are counted after dividing: 12345 becomes
    // 12.345 and is shown as "12.3 kHz".
    EXPECT_EQ (text::hz (1000.0f), "1.00 kHz");
    EXPECT_EQ (text::hz (1200.0f), "1.20 kHz");
    EXPECT_EQ (text::hz (9990.0f), "9.99 kHz");
    EXPECT_EQ (text::hz (10000.0f), "10.0 kHz");
    EXPECT_EQ (text::hz (12345.0f), "12.3 kHz");

    // db: the band around zero is "0.0 dB" without a sign.
    EXPECT_EQ (text::db (-0.04f), "0.0 dB");
    EXPECT_EQ (text::db (0.0f), "0.0 dB");
    EXPECT_EQ (text::db (0.1f), "+0.1 dB");
    EXPECT_EQ (text::db (-36.0f), "-36.0 dB");
    EXPECT_EQ (text::db (6.0f), "+6.0 dB");

    // bipolar: plus only above 0.05.
    EXPECT_EQ (text::bipolar (0.05f), "0 %");
    // The plus is decided before rounding, so 0.06 shows "+0 %" although its digits round to zero.
    EXPECT_EQ (text::bipolar (0.06f), "+0 %");
    EXPECT_EQ (text::bipolar (100.0f), "+100 %");

    // integer: plus sign only when asked for and above zero.
    EXPECT_EQ (text::integer (0, " st", true), "0 st");
    EXPECT_EQ (text::integer (-3, "", true), "-3");
    EXPECT_EQ (text::integer (2, "", true), "+2");
    EXPECT_EQ (text::integer (2, " st", false), "2 st");
    EXPECT_EQ (text::integer (9999, "", false), "9999");
}

TEST (ValueText, CustomParameterTexts)
{
    // Whole cents with a plus for positive values, except at 0.05, which counts as zero just as in
    // bipolar.
    EXPECT_EQ (text::fineCents (12.6f), "+13 ct");
    EXPECT_EQ (text::fineCents (0.05f), "0 ct");
    EXPECT_EQ (text::signedCents (6.0f), "+6.0 ct");
    EXPECT_EQ (text::signedCents (-50.0f), "-50.0 ct");
    EXPECT_EQ (text::signedCents (0.0f), "0.0 ct");
    // Detune is shown without a plus, unlike signedCents, which writes "+6.0 ct".
    EXPECT_EQ (text::detuneCents (12.0f), "12.0 ct");
    EXPECT_EQ (text::detuneCents (0.0f), "0.0 ct");
    // One decimal below 10, and the general form from 10 on, which shows 12.34 in full and 100
    // without decimals.
    EXPECT_EQ (text::grainDensity (5.0f), "5.0 /s");
    EXPECT_EQ (text::grainDensity (9.95f), "9.9 /s"); // 9.95f is just below 9.95
    EXPECT_EQ (text::grainDensity (10.0f), "10 /s");
    EXPECT_EQ (text::grainDensity (12.34f), "12.34 /s");
    EXPECT_EQ (text::grainDensity (100.0f), "100 /s");
    // Pitch has two decimals and a plus from as little as 0.01; the random amount has the same
    // decimals but no sign.
    EXPECT_EQ (text::grainPitch (7.0f), "+7.00 st");
    EXPECT_EQ (text::grainPitch (0.01f), "+0.01 st");
    EXPECT_EQ (text::grainPitch (-3.5f), "-3.50 st");
    EXPECT_EQ (text::grainPitchRandom (0.5f), "0.50 st");
    EXPECT_EQ (text::grainPitchRandom (12.0f), "12.00 st");
    // Two decimals below 1 Hz and one from there on. The chorus rate below keeps two decimals even
    // at 5 Hz.
    EXPECT_EQ (text::lfoHertz (0.01f), "0.01 Hz");
    EXPECT_EQ (text::lfoHertz (1.0f), "1.0 Hz");
    EXPECT_EQ (text::lfoHertz (4.0f), "4.0 Hz");
    EXPECT_EQ (text::lfoHertz (30.0f), "30.0 Hz");
    EXPECT_EQ (text::degrees (0.0f), juce::String::fromUTF8 ("0\xc2\xb0"));
    EXPECT_EQ (text::degrees (360.0f), juce::String::fromUTF8 ("360\xc2\xb0"));
    // Compares a single character code, which would fail if the two UTF-8 bytes had been taken as
    // two characters.
    EXPECT_EQ (text::degrees (90.0f).getLastCharacter(), (juce::juce_wchar) 0x00B0);
    EXPECT_EQ (text::chorusHertz (0.35f), "0.35 Hz");
    EXPECT_EQ (text::chorusHertz (5.0f), "5.00 Hz");
}

// Parsing has two steps: other characters are removed, then the longest number at the start of the
// rest is read. "1.2.3" passes the first step whole and the second stops at the second point,
// giving 1.2; "12-3" stops at the minus in the same way.
TEST (ValueText, GeneralParseKeepsOnlySignsPointsAndDigits)
{
    EXPECT_FLOAT_EQ (parse::general ("35 %"), 35.0f);
    EXPECT_FLOAT_EQ (parse::general ("35%"), 35.0f);
    EXPECT_FLOAT_EQ (parse::general ("35"), 35.0f);
    EXPECT_FLOAT_EQ (parse::general ("  +3.0 dB"), 3.0f);
    EXPECT_FLOAT_EQ (parse::general ("-6 dB"), -6.0f);
    EXPECT_FLOAT_EQ (parse::general ("1.2.3"), 1.2f);
    EXPECT_FLOAT_EQ (parse::general (".5"), 0.5f);
    EXPECT_FLOAT_EQ (parse::general ("-.5"), -0.5f);
    EXPECT_FLOAT_EQ (parse::general ("5."), 5.0f);
    EXPECT_FLOAT_EQ (parse::general ("12-3"), 12.0f);
    EXPECT_FLOAT_EQ (parse::general ("1e3"), 13.0f); // letters go before reading: "13"
    EXPECT_FLOAT_EQ (parse::general ("1,5"), 15.0f); // so does a comma
    EXPECT_FLOAT_EQ (parse::general (juce::String::fromUTF8 ("90\xc2\xb0")), 90.0f);
    // Text with no readable number at its start gives exactly 0 and no error. That includes
    // doubled signs: "--5" contains a digit, but one sign at most may precede it.
    EXPECT_EQ (parse::general (""), 0.0f);
    EXPECT_EQ (parse::general ("abc"), 0.0f);
    EXPECT_EQ (parse::general ("."), 0.0f);
    EXPECT_EQ (parse::general ("-"), 0.0f);
    EXPECT_EQ (parse::general ("--5"), 0.0f);
    EXPECT_EQ (parse::general ("+-5"), 0.0f);
    EXPECT_EQ (parse::general ("-."), 0.0f);
}

TEST (ValueText, SecondsAndHzParseUnits)
{
    // A number with "ms" is divided by 1000, so 250 becomes 0.25. Without it the number is taken
    // as seconds, with or without an "s".
    EXPECT_FLOAT_EQ (parse::seconds ("250 ms"), 0.25f);
    EXPECT_FLOAT_EQ (parse::seconds ("250ms"), 0.25f);
    EXPECT_FLOAT_EQ (parse::seconds ("1.5"), 1.5f);
    EXPECT_FLOAT_EQ (parse::seconds ("1.5 s"), 1.5f);
    EXPECT_FLOAT_EQ (parse::seconds ("250 MS"), 250.0f); // only lower-case "ms"

    // A lower-case "k" multiplies by 1000, with or without "Hz" after it. A capital one is dropped
    // like other letters, which leaves 2.5.
    EXPECT_FLOAT_EQ (parse::hz ("2.5k"), 2500.0f);
    EXPECT_FLOAT_EQ (parse::hz ("2.5 kHz"), 2500.0f);
    EXPECT_FLOAT_EQ (parse::hz ("2.5 KHZ"), 2.5f);
    EXPECT_FLOAT_EQ (parse::hz ("440 Hz"), 440.0f);
}

TEST (ValueText, ParametersParseTypedText)
{
    LayoutTestProcessor proc;
    struct Row
    {
        const char* paramId;
        const char* typed;
        float expected;
    };
    // Several rows show the parser and the range working together. Empty text parses as 0, which
    // the range raises to 5 for a_pw and to 20 for a_fCut. "2.5 KHZ" parses as 2.5 and also ends
    // at 20, and "120 %" for dlyFb is lowered to 95.
    const Row rows[] {
        {"a_level", "35 %", 35.0f},   {"a_level", "35", 35.0f},
        {"a_level", "", 0.0f},        {"a_pw", "", 5.0f},
        {"arpGate", "", 5.0f},        {"a_fCut", "", 20.0f},
        {"a_ampA", "250 ms", 0.25f},  {"a_ampR", "1.5", 1.5f},
        {"a_fCut", "2.5k", 2500.0f},  {"a_fCut", "2.5 kHz", 2500.0f},
        {"a_fCut", "2.5 KHZ", 20.0f}, {"a_fCut", "6k", 6000.0f},
        {"a_fCut", "440", 440.0f},    {"masterVol", "-6 dB", -6.0f},
        {"masterVol", "+3", 3.0f},    {"a_pan", "-20 %", -20.0f},
        {"a_gPitch", "1.2.3", 1.2f},  {"a_l1Phase", "90", 90.0f},
        {"a_l1Rate", "4 Hz", 4.0f},   {"choRate", "0.35", 0.35f},
        {"dlyFb", "120 %", 95.0f},    {"a_semi", "-7 st", -7.0f},
        {"a_unison", "3 v", 3.0f},    {"seed", "42", 42.0f},
        {"a_semi", "+7 st", 7.0f},
    };
    for (const auto& row : rows)
    {
        auto* p = proc.param (row.paramId);
        ASSERT_NE (p, nullptr) << row.paramId;
        // The tolerance grows with the value but not below 1e-4: 6000 may be off by 0.6, and 0.25
        // by 0.0001. It leaves room for the float error of the trip through the normalised value.
        EXPECT_NEAR (plainFromText (*p, row.typed), row.expected, 1e-4f * std::max (1.0f, std::abs (row.expected)))
            << row.paramId << " '" << row.typed << "'";
    }
}

TEST (ValueText, TextsRoundTripThroughTheParsers)
{
    LayoutTestProcessor proc;
    // The values are ones their text can show in full: 3300 is written "3.30 kHz" and reads back
    // as 3300. A level of 12.5 would not do, since it is shown as "12 %".
    const std::pair<const char*, float> rows[] {
        {"a_level", 42.0f},    {"a_pan", -37.0f},     {"a_gSize", 250.0f},  {"a_ampA", 0.25f},
        {"a_ampD", 2.5f},      {"a_ampR", 45.0f},     {"a_fCut", 880.0f},   {"a_fCut", 3300.0f},
        {"a_fCut", 12000.0f},  {"masterVol", -12.5f}, {"a_l1Rate", 0.75f},  {"choRate", 1.25f},
        {"a_osc2Fine", -7.5f}, {"a_gPitch", 12.25f},  {"a_gDensity", 5.5f}, {"a_l1Phase", 180.0f},
    };
    for (const auto& [id, value] : rows)
    {
        auto* p = proc.param (id);
        ASSERT_NE (p, nullptr) << id;
        const auto shown = textOf (*p, value);
        EXPECT_NEAR (plainFromText (*p, shown), value, 1e-3f * std::max (1.0f, std::abs (value))) << id << " " << shown;
    }
}

TEST (ValueText, AttributesCarryTheFunctions)
{
    const auto floatAttributes = qnk::params::formatted::withText (text::pct, parse::general);
    // Calling an empty std::function throws, so both are checked before use.
    ASSERT_NE (floatAttributes.getStringFromValueFunction(), nullptr);
    ASSERT_NE (floatAttributes.getValueFromStringFunction(), nullptr);
    EXPECT_EQ (floatAttributes.getStringFromValueFunction() (12.5f, 3), "12 %"); // length is ignored
    EXPECT_FLOAT_EQ (floatAttributes.getValueFromStringFunction() ("35 %"), 35.0f);

    // The integer form carries its suffix and plus flag inside the text function, and its parser
    // returns a whole number.
    const auto intAttributes = qnk::params::formatted::integer (" st", true);
    ASSERT_NE (intAttributes.getStringFromValueFunction(), nullptr);
    ASSERT_NE (intAttributes.getValueFromStringFunction(), nullptr);
    EXPECT_EQ (intAttributes.getValueFromStringFunction() ("+7 st"), 7);
    EXPECT_EQ (intAttributes.getValueFromStringFunction() ("-3"), -3);
    EXPECT_EQ (intAttributes.getStringFromValueFunction() (7, 0), "+7 st");
}

namespace
{
// Number punctuation with comma and point swapped and digits grouped in threes. A stream that uses
// it writes 12345 as "12.345".
struct CommaDecimal : std::numpunct<char>
{
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
};
} // namespace

TEST (ValueText, FormattingAndParsingIgnoreTheGlobalCppLocale)
{
    // The new locale owns the facet and deletes it, so there is no delete here. Having no name,
    // this locale leaves the C library's locale alone, which is why the process locale has its own
    // test below.
    const auto previous = std::locale::global (std::locale (std::locale::classic(), new CommaDecimal));
    EXPECT_EQ (text::fixed (1.5f, 2), "1.50");
    EXPECT_EQ (text::hz (4500.0f), "4.50 kHz");
    // Four or more digits are needed here, because shorter numbers would look the same with
    // grouping.
    EXPECT_EQ (text::general (12345.0f), "12345");
    EXPECT_EQ (text::integer (9999, "", false), "9999");
    EXPECT_FLOAT_EQ (parse::general ("1.5"), 1.5f);
    std::locale::global (previous);
}

// Needs a C locale with a decimal comma; skipped where none is installed.
TEST (ValueText, FormattingAndParsingIgnoreTheProcessLocale)
{
    // Passing a null pointer asks for the current locale without changing it. The name is copied
    // because later setlocale calls may overwrite the returned buffer.
    const std::string previous = std::setlocale (LC_ALL, nullptr);
    const char* const commaLocales[] {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "de_DE"};
    const char* found = nullptr;
    // A successful setlocale call already switches the process, so the loop stops with the comma
    // locale in force. A failed call changes nothing, so the skip below has nothing to restore.
    for (const auto* name : commaLocales)
        if (std::setlocale (LC_ALL, name) != nullptr)
        {
            found = name;
            break;
        }
    if (found == nullptr)
        GTEST_SKIP() << "no locale with a decimal comma is installed";

    EXPECT_EQ (text::fixed (1.5f, 2), "1.50");
    EXPECT_EQ (text::hz (4500.0f), "4.50 kHz");
    EXPECT_EQ (text::general (150.37f), "150.37");
    EXPECT_FLOAT_EQ (parse::general ("1.5"), 1.5f);
    // The locale belongs to the whole process and would reach later tests. The checks above are
    // EXPECTs, so a failing one still gets here.
    std::setlocale (LC_ALL, previous.c_str());
}
