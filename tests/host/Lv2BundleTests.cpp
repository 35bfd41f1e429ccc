/*
 * Checks the text of the built LV2 bundle, what a host shows from it, and the command-line tool
 * that rewrites such text. The tests on the built bundle compare dsp.ttl, or the hosted
 * parameters, with the choices and switches of a layout processor. scalePointsOf reads that file
 * by its line layout and is no general Turtle parser. The tool's cases are separate: each writes a
 * small bundle to a temporary folder, runs the tool on it twice and compares the file with the
 * expected text.
 */
#include "HostSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace caldrith::host
{
namespace
{
struct ScalePoint
{
    juce::String label;
    double value;

    // Exact comparison suits the whole numbers expected here. A NaN value equals nothing, so a
    // label that never got a value makes the lists differ.
    bool operator== (const ScalePoint& other) const { return label == other.label && value == other.value; }
};

// GoogleTest finds this by argument-dependent lookup and uses it to print the lists when a
// comparison fails.
void PrintTo (const ScalePoint& p, std::ostream* os) { *os << "\"" << p.label << "\" " << p.value; }

// The scale points of the parameter `id` in a dsp.ttl as JUCE writes it: one subject per block of lines,
// each scale point a label line followed by a value line.
std::vector<ScalePoint> scalePointsOf (const juce::String& ttl, const juce::String& id)
{
    // The line breaks on both sides make the match cover the whole line, so asking for "mode" does
    // not find a subject named "mode2".
    const auto start = ttl.indexOf ("\nplug:" + id + "\n");
    if (start < 0)
        return {};
    // A blank line closes a subject; the last one may simply run to the end of the text.
    auto end = ttl.indexOf (start + 1, "\n\n");
    const auto block = ttl.substring (start, end < 0 ? ttl.length() : end);
    const auto points = block.indexOf ("lv2:scalePoint");
    if (points < 0)
        return {};

    std::vector<ScalePoint> result;
    // Reading starts at the first scale point because the subject has an rdfs:label of its own
    // further up, which would otherwise be taken for a point.
    for (const auto& line : juce::StringArray::fromLines (block.substring (points)))
    {
        const auto t = line.trim();
        // The value stays NaN until its own line follows. A label line holding "Grain" and then
        // "rdf:value 2.0 ;" give {Grain, 2}. Cutting at the last quote keeps any quotes inside the
        // label.
        if (t.startsWith ("rdfs:label "))
            result.push_back ({t.fromFirstOccurrenceOf ("\"", false, false).upToLastOccurrenceOf ("\"", false, false),
                               std::nan ("")});
        else if (t.startsWith ("rdf:value ") && ! result.empty())
            result.back().value = t.fromFirstOccurrenceOf (" ", false, false).getDoubleValue();
    }
    return result;
}

// A file that cannot be read gives an empty text, which then shows up as missing scale points.
juce::String builtDspTtl() { return lv2Bundle().getChildFile ("dsp.ttl").loadFileAsString(); }

TEST (Lv2Bundle, NamesThePluginUri)
{
    const auto manifest = lv2Bundle().getChildFile ("manifest.ttl").loadFileAsString();
    EXPECT_TRUE (manifest.contains ("<" + lv2Uri() + ">\n\ta lv2:Plugin")) << manifest;
    EXPECT_TRUE (builtDspTtl().contains ("@prefix plug:  <" + lv2Uri() + ":>"));
}

TEST (Lv2Bundle, EngineChoicesSitAtTheirValues)
{
    // Written out here instead of taken from the layout, so reordering the engines in the layout
    // fails this test, while the next one would follow the new order.
    const std::vector<ScalePoint> expected {{"Analog", 0}, {"Spectral", 1}, {"Grain", 2}, {"Ether", 3}};
    EXPECT_EQ (scalePointsOf (builtDspTtl(), "a_engine"), expected);
    EXPECT_EQ (scalePointsOf (builtDspTtl(), "b_engine"), expected);
}

TEST (Lv2Bundle, EveryChoiceAndSwitchLabelSitsAtItsPlainValue)
{
    const auto ttl = builtDspTtl();
    const auto layout = makeLayoutProcessor();
    int choices = 0;

    for (auto* p : layout->getParameters())
    {
        std::vector<ScalePoint> expected;
        if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (p))
        {
            ++choices;
            // A choice's plain value is its index, so the label order in the layout fixes the
            // expected values.
            for (int i = 0; i < choice->choices.size(); ++i)
                expected.push_back ({choice->choices[i], (double) i});
        }
        else if (dynamic_cast<juce::AudioParameterBool*> (p) != nullptr)
        {
            expected = {{"Off", 0}, {"On", 1}};
        }
        else
        {
            // Other kinds of parameter are not compared here.
            continue;
        }
        EXPECT_EQ (scalePointsOf (ttl, parameterId (*p)), expected) << parameterId (*p);
    }
    // Without this, a layout that offered no choices would pass with nothing compared.
    EXPECT_GT (choices, 0);
}

// What an LV2 host shows for each choice: JUCE's LV2 host picks the label whose scale point is nearest.
TEST (Lv2Bundle, HostShowsEveryChoiceByName)
{
    auto hosted = load (Format::lv2);
    ASSERT_NE (hosted->instance, nullptr) << hosted->error;
    auto own = ownParameters (Format::lv2, *hosted->instance);
    const auto layout = makeLayoutProcessor();

    for (auto* p : layout->getParameters())
    {
        auto* choice = dynamic_cast<juce::AudioParameterChoice*> (p);
        if (choice == nullptr)
            continue;
        // Checked before the lookup below, since operator[] on the map would insert a null pointer
        // for a missing id.
        ASSERT_EQ (own.count (choice->paramID), 1u) << choice->paramID;
        auto& seen = *own[choice->paramID];
        const int n = choice->choices.size();
        ASSERT_EQ (seen.getNumSteps(), n) << choice->paramID;
        // Position i of n is asked for as i / (n - 1): four choices sit at 0, 1/3, 2/3 and 1. This
        // needs at least two choices.
        for (int i = 0; i < n; ++i)
            EXPECT_EQ (seen.getText ((float) i / (float) (n - 1), 1024), choice->choices[i])
                << choice->paramID << " choice " << i;
    }
}

//==============================================================================
// The fix tool itself, on small bundles written the way JUCE writes them.

// `floats`: the numbers as the fixed file writes them ("3.0"); otherwise as JUCE does ("3").
juce::String subject (const juce::String& id, double minimum, double maximum,
                      const std::vector<std::pair<const char*, const char*>>& points, bool floats = false)
{
    const auto number = [floats] (double v) { return floats ? juce::String (v, 1) : juce::String (v); };
    juce::String s = "plug:" + id + "\n\ta lv2:Parameter ;\n\trdfs:label \"" + id +
                     "\" ;\n\trdfs:range atom:Float ;\n"
                     "\tlv2:default " +
                     number (0) + " ;\n\tlv2:minimum " + number (minimum) + " ;\n\tlv2:maximum " + number (maximum);
    if (! points.empty())
    {
        // Builds one bracketed node per point, separated by commas. Without points the subject
        // ends after its maximum, as a plain float does.
        s << "\t ;\n\tlv2:portProperty lv2:enumeration ;\n\tlv2:scalePoint ";
        for (size_t i = 0; i < points.size(); ++i)
            s << (i != 0 ? ", " : "") << "[\n\t\trdfs:label \"" << points[i].first << "\" ;\n\t\trdf:value "
              << points[i].second << " ;\n\t]";
    }
    // The blank line at the end is what separates one subject from the next.
    return s + " .\n\n";
}

const juce::String prefix = "@prefix plug:  <" + juce::String (CALDRITH_LV2_URI) + ":> .\n\n";
const juce::String manifest =
    "<" + juce::String (CALDRITH_LV2_URI) + ">\n\ta lv2:Plugin ;\n\trdfs:seeAlso <dsp.ttl> .\n";

// manifest and input are written to disk, and output is compared after each run whether or not the
// tool succeeds. A refused case therefore repeats its input as output.
struct FixCase
{
    const char* name;
    juce::String manifest;
    juce::String input;
    bool succeeds;
    juce::String output; // what dsp.ttl holds afterwards
};

std::vector<FixCase> fixCases()
{
    // The fixed value is minimum + normalised * (maximum - minimum): 0.666667 * 3 rounds to 2.0
    // for "Grain".
    const auto engineAsJuceWrites =
        subject ("mode", 0, 3, {{"Analog", "0"}, {"Spectral", "0.333333"}, {"Grain", "0.666667"}, {"Ether", "1"}});
    const auto engineFixed =
        subject ("mode", 0, 3, {{"Analog", "0.0"}, {"Spectral", "1.0"}, {"Grain", "2.0"}, {"Ether", "3.0"}}, true);
    // With a minimum below zero the offset matters: -2 + 0.25 * 4 = -1.
    const auto offset =
        subject ("shift", -2, 2, {{"-2", "0"}, {"-1", "0.25"}, {"0", "0.5"}, {"+1", "0.75"}, {"+2", "1"}});
    const auto offsetFixed =
        subject ("shift", -2, 2, {{"-2", "-2.0"}, {"-1", "-1.0"}, {"0", "0.0"}, {"+1", "1.0"}, {"+2", "2.0"}}, true);
    // For a range of 0 to 1 normalised and plain values coincide, so only the spelling of the
    // numbers changes.
    const auto toggle = subject ("power", 0, 1, {{"Off", "0"}, {"On", "1"}});
    const auto toggleFixed = subject ("power", 0, 1, {{"Off", "0.0"}, {"On", "1.0"}}, true);
    const auto plainFloat = subject ("level", 0, 100, {});
    const auto plainFloatFixed = subject ("level", 0, 100, {}, true);
    // The limits -0.5 and 0.25 already have a decimal point, so the default of 0 is the only
    // number expected to change.
    const auto halfStep = subject ("fine", -0.5, 0.25, {});
    // Left open after the name so that a case can put a mailbox line, or none, before
    // maintainerEnd.
    const juce::String maintainer = "<" + juce::String (CALDRITH_LV2_URI) +
                                    ">\n\tdoap:maintainer [\n\t\ta foaf:Person ;\n\t\tfoaf:name \"Velmora\" ;\n";
    const juce::String maintainerEnd = "\t] ;\n\tlv2:minorVersion 0 .\n";
    // The values 5 and 7 lie outside the range of 0 to 3 and are not normalised positions either,
    // so the expected outcome is a refusal that leaves the file untouched.
    const auto foreign = subject ("mode", 0, 3, {{"A", "0"}, {"B", "5"}, {"C", "7"}});

    return {
        {"moves normalised labels to plain values", manifest, prefix + engineAsJuceWrites + plainFloat, true,
         prefix + engineFixed + plainFloatFixed},
        {"handles ranges below zero", manifest, prefix + offset, true, prefix + offsetFixed},
        {"leaves a fixed file as it is", manifest, prefix + engineFixed + toggleFixed, true,
         prefix + engineFixed + toggleFixed},
        {"writes switch values as floats", manifest, prefix + toggle, true, prefix + toggleFixed},
        {"keeps numbers that are floats already", manifest, prefix + halfStep, true,
         prefix + halfStep.replace ("lv2:default 0 ;", "lv2:default 0.0 ;")},
        {"drops an empty mailbox", manifest, prefix + maintainer + "\t\tfoaf:mbox <> ;\n" + maintainerEnd, true,
         prefix + maintainer + maintainerEnd},
        {"keeps a real mailbox", manifest,
         prefix + maintainer + "\t\tfoaf:mbox <mailto:a@b.example> ;\n" + maintainerEnd, true,
         prefix + maintainer + "\t\tfoaf:mbox <mailto:a@b.example> ;\n" + maintainerEnd},
        {"refuses values it cannot explain", manifest, prefix + foreign, false, prefix + foreign},
        {"refuses a bundle without the plug-in URI", "<https://elsewhere.example/x>\n\ta lv2:Plugin .\n",
         prefix + engineAsJuceWrites, false, prefix + engineAsJuceWrites},
    };
}

TEST (Lv2TtlFix, Cases)
{
    for (const auto& c : fixCases())
    {
        juce::TemporaryFile folder;
        const auto bundle = folder.getFile();
        ASSERT_TRUE (bundle.createDirectory());
        // The line ending is given because JUCE would otherwise write CR LF, and the file is
        // compared character for character.
        bundle.getChildFile ("manifest.ttl").replaceWithText (c.manifest, false, false, "\n");
        bundle.getChildFile ("dsp.ttl").replaceWithText (c.input, false, false, "\n");

        // The second run works on what the first one left and must not change it. Scaling again
        // would turn a fixed 1.0 into 3.0 in the "mode" example.
        for (int run = 0; run < 2; ++run)
        {
            juce::ChildProcess tool;
            ASSERT_TRUE (tool.start (juce::StringArray {CALDRITH_LV2_TTL_FIX, bundle.getFullPathName(), lv2Uri()}));
            // The output is read to its end before waiting, so a tool that prints a lot cannot
            // block on a full pipe.
            const auto messages = tool.readAllProcessOutput();
            tool.waitForProcessToFinish (10000);
            EXPECT_EQ (tool.getExitCode() == 0, c.succeeds) << c.name << " (run " << run << "): " << messages;
            EXPECT_EQ (bundle.getChildFile ("dsp.ttl").loadFileAsString(), c.output)
                << c.name << " (run " << run << ")";
        }
        // No temporary file may stay behind, after a refusal as little as after a success.
        EXPECT_FALSE (bundle.getChildFile ("dsp.ttl.tmp").exists()) << c.name;
        // The folder has to be emptied here, because TemporaryFile deletes only a file or an empty
        // directory.
        bundle.deleteRecursively();
    }
}
} // namespace
} // namespace caldrith::host

namespace caldrith::host
{
namespace
{
TEST (Lv2Bundle, RangesAreFloatsAndNoMailboxIsEmpty)
{
    const auto ttl = builtDspTtl();
    EXPECT_FALSE (ttl.contains ("foaf:mbox <>"));
    int numbers = 0;
    juce::StringArray notFloats;
    for (const auto& line : juce::StringArray::fromLines (ttl))
    {
        const auto t = line.trim();
        for (const char* key : {"lv2:default ", "lv2:minimum ", "lv2:maximum ", "rdf:value "})
            if (t.startsWith (key))
            {
                ++numbers;
                // For "lv2:maximum 3.0 ;" this leaves "3.0", dropping the key and the punctuation.
                const auto literal = t.fromFirstOccurrenceOf (" ", false, false)
                                         .upToFirstOccurrenceOf (" ", false, false)
                                         .trim()
                                         .upToFirstOccurrenceOf ("\t", false, false);
                // In Turtle a bare 3 is an integer literal, while a decimal point or an exponent
                // makes it a decimal or a double.
                if (! literal.containsAnyOf (".eE"))
                    notFloats.add (t);
            }
    }
    // Default, minimum and maximum for 230 subjects give 690 numbers, and the strict comparison
    // asks for more than those alone. It also keeps an empty file from passing.
    EXPECT_GT (numbers, 3 * 230);
    EXPECT_TRUE (notFloats.isEmpty()) << notFloats.joinIntoString ("\n");
}
} // namespace
} // namespace caldrith::host
