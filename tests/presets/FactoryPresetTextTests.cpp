/*
 * Checks the reader of factory preset texts at three depths: a single text, an index with a
 * handful of files, and the whole shipped catalogue. The helpers parse and loadAll hand made-up
 * texts to the reader under fixed file names, so the expected messages can name file and line, and
 * both use the one parameter layout kept by layout(). The shipped catalogue is compared with the
 * source folder, then with fixed counts and a digest. The tables of faults run on after a failed
 * case, because they use EXPECT and not ASSERT.
 */
#include "presets/FactoryCatalogue.h"
#include "tests/core/LayoutTestProcessor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>

using caldrith::FactoryFile;
using caldrith::parseFactoryPreset;
using qnk::presets::FactoryPreset;

namespace
{
using Pairs = std::vector<std::pair<juce::String, float>>;

// The processor is a function-local static: it is built on the first call and lives until the
// program ends, so the returned reference stays good for every test that runs later.
const juce::AudioProcessorValueTreeState& layout()
{
    static caldrith::test::LayoutTestProcessor processor;
    return processor.state;
}

// The name given here comes back as the start of each error, "fixture.preset:5: " for example, and
// the table of faults below compares against exactly that.
caldrith::FactoryPresetParse parse (const juce::String& text)
{
    return parseFactoryPreset ({"fixture.preset", text}, layout(), caldrith::factoryCategories());
}

// The index is passed as a named file too, since faults in it are reported as "catalogue.txt:2:
// ..." with the line of the index.
caldrith::FactoryCatalogueLoad loadAll (const juce::String& index, const std::vector<FactoryFile>& files)
{
    return caldrith::loadFactoryCatalogue ({"catalogue.txt", index}, files, layout(), caldrith::factoryCategories());
}

const juce::String header = "name: Test Tone\ncategory: Basses\ndescription: A test.\nintendedUse: Tests\n";
} // namespace

TEST (FactoryPresetText, EveryShippedFileReadsCleanlyAndSitsInItsCategoryFolder)
{
    const auto load = caldrith::loadEmbeddedFactoryCatalogue();
    // Each error becomes a failure of its own, so one run shows all damaged files and not just the
    // first.
    for (auto& error : load.errors)
        ADD_FAILURE() << error;
    EXPECT_EQ (load.presets.size(), 121u);

    // The embedded files are found by file name; the index's folders must be where the files really are.
    const auto folder = juce::File (CALDRITH_SOURCE_DIR).getChildFile ("presets/factory");
    // Sets compare without regard to order, and they swallow a line that is listed twice; that
    // fault has its own case in the index test below.
    std::set<juce::String> onDisk, listed;
    // The search goes into the category folders. Relative paths have backslashes on Windows while
    // the index is written with '/', so they are brought to one form before the comparison.
    for (auto& f : folder.findChildFiles (juce::File::findFiles, true, "*.preset"))
        onDisk.insert (f.getRelativePathFrom (folder).replaceCharacter ('\\', '/'));
    for (auto& line : juce::StringArray::fromLines (folder.getChildFile ("catalogue.txt").loadFileAsString()))
        if (line.trim().isNotEmpty() && ! line.startsWithChar ('#'))
            listed.insert (line.trim());
    EXPECT_EQ (listed, onDisk);
}

TEST (FactoryPresetText, CatalogueMatchesItsRecordedDigest)
{
    // FNV-1a over every text and every (id, value bit pattern) in catalogue order, first taken when the files
    // were converted from the catalogue built in code. Any edit of a preset changes it: an intended one puts the
    // new figure here in the same commit, an accidental one shows.
    std::uint64_t digest = 14695981039346656037ull;
    // One FNV-1a step for each byte: XOR first, then multiply, with the unsigned product wrapping
    // at 64 bits. Reading through unsigned char matters, because a negative char would be
    // sign-extended and flip the upper bits of the digest.
    auto mix = [&digest] (const void* data, size_t size)
    {
        for (size_t i = 0; i < size; ++i)
            digest = (digest ^ static_cast<const unsigned char*> (data)[i]) * 1099511628211ull;
    };
    // The extra byte is the terminating zero. It separates neighbouring texts: without it "ab"
    // followed by "c" would give the same digest as "a" followed by "bc".
    auto mixText = [&mix] (const juce::String& text) { mix (text.toRawUTF8(), text.getNumBytesAsUTF8() + 1); };

    const auto& catalogue = caldrith::factoryCatalogue();
    std::map<juce::String, int> perCategory;
    size_t pairs = 0;
    for (auto& p : catalogue)
    {
        // The order of these four texts is part of the digest, so rearranging them changes the
        // figure although no preset has changed.
        for (auto* text : {&p.name, &p.category, &p.description, &p.intendedUse})
            mixText (*text);
        for (auto& [id, value] : p.values)
        {
            mixText (id);
            // Mixes the bytes of the value as they lie in memory, so even 0 and -0, which compare
            // equal, give different digests. It also ties the figure to the byte order of the
            // machine.
            mix (&value, sizeof (value));
        }
        ++perCategory[p.category];
        pairs += p.values.size();
    }

    EXPECT_EQ (catalogue.size(), 121u);
    EXPECT_EQ (pairs, 4809u);
    // The empty key stands for a preset without a category. The counts add up to the 121 presets
    // checked above, so a preset that moves from one category to another shows here even though
    // the total stays the same.
    const std::map<juce::String, int> categories {{"", 1},
                                                  {"Atmospheric Pads", 20},
                                                  {"Evolving Textures", 15},
                                                  {"Analog Synths", 12},
                                                  {"Digital & Spectral", 12},
                                                  {"Granular", 12},
                                                  {"Basses", 12},
                                                  {"Leads", 10},
                                                  {"Keys & Plucks", 10},
                                                  {"Arpeggios & Sequences", 10},
                                                  {"Cinematic & Experimental", 7}};
    EXPECT_EQ (perCategory, categories);
    // On a mismatch the message prints the new digest in hex, ready to be copied into this line
    // after an intended edit.
    EXPECT_EQ (digest, 0xc0ebd7f406e92483ull) << "digest now 0x" << std::hex << digest;
}

TEST (FactoryPresetText, OperationsWriteTheirGroupsInOrder)
{
    // Mixes plain assignments with operations, and puts a comment and a blank line in front to
    // show that neither produces a value or stops the reading.
    const auto result = parse (header + "# a comment\n\n"
                                        "a_engine = Spectral\n"
                                        "layerBOn: engine=Grain, level=40\n"
                                        "filter B: fType=BP, fCut=800, fRes=20, fEnv=-10, fKey=50\n"
                                        "filterEnvelope: fltA=0.001, fltD=0.3, fltS=0, fltR=0.2\n"
                                        "lfo A: l2Shape=S&H, l2Rate=2, l2Sync=1, l2Div=1/8 T, l2Depth=50, l2Retrig=0\n"
                                        "modulation: src=Random/Note, dst=Engine B, lay=A+B, amt=-25\n"
                                        "modulation: src=LFO 2, dst=Pan, lay=B, amt=10\n"
                                        "mono: glide=40, legato=1\n"
                                        "delay: dlyDiv=1/4 D, dlyFb=35, dlyMix=20, dlyTone=55\n"
                                        "reverbOff\n"
                                        "velSens = 40\n"
                                        "masterVolume: masterVol=-0.2\n");
    ASSERT_TRUE (result.ok()) << result.error;
    EXPECT_EQ (result.preset.name, "Test Tone");
    EXPECT_EQ (result.preset.category, "Basses");
    EXPECT_EQ (result.preset.description, "A test.");
    EXPECT_EQ (result.preset.intendedUse, "Tests");
    // Pairs is a vector, so the order counts as well as the values. Choices arrive as their index:
    // BP is 3 in LP 12, LP 24, HP 12, BP, Notch. Operations add what their line leaves out:
    // layerBOn writes b_on = 1 first, delay writes dlyOn = 1, reverbOff writes revOn = 0. The
    // first modulation line fills slot m1, the second m2.
    const Pairs expected {{"a_engine", 1},  {"b_on", 1},     {"b_engine", 2},     {"b_level", 40},   {"b_fType", 3},
                          {"b_fCut", 800},  {"b_fRes", 20},  {"b_fEnv", -10},     {"b_fKey", 50},    {"a_fltA", 0.001f},
                          {"a_fltD", 0.3f}, {"a_fltS", 0},   {"a_fltR", 0.2f},    {"a_l2Shape", 4},  {"a_l2Rate", 2},
                          {"a_l2Sync", 1},  {"a_l2Div", 9},  {"a_l2Depth", 50},   {"a_l2Retrig", 0}, {"m1_src", 10},
                          {"m1_dst", 9},    {"m1_lay", 2},   {"m1_amt", -25},     {"m2_src", 2},     {"m2_dst", 6},
                          {"m2_lay", 1},    {"m2_amt", 10},  {"mono", 1},         {"glide", 40},     {"legato", 1},
                          {"dlyOn", 1},     {"dlyDiv", 11},  {"dlyFb", 35},       {"dlyMix", 20},    {"dlyTone", 55},
                          {"revOn", 0},     {"velSens", 40}, {"masterVol", -0.2f}};
    EXPECT_EQ (result.preset.values, expected);

    // A name alone is enough for a preset; category and values then stay empty.
    const auto init = parse ("name: Init\n");
    ASSERT_TRUE (init.ok()) << init.error;
    EXPECT_TRUE (init.preset.category.isEmpty() && init.preset.values.empty());
}

TEST (FactoryPresetText, RefusesEachKindOfFaultWithItsLine)
{
    struct Case
    {
        const char* fault;
        juce::String text;
        // Counted from 1 over the whole text, including the lines of the header.
        int line;
        const char* message;
    };
    const juce::String thirteenSlots = []
    {
        juce::String s;
        for (int k = 0; k < 13; ++k)
            s << "modulation: src=LFO 1, dst=Pitch, lay=A, amt=1\n";
        return s;
    }();
    const Case cases[] = {
        {"unknown id", header + "a_fCutt = 100\n", 5, "unknown parameter a_fCutt"},
        {"unknown id in an operation", header + "chorus: choDepth=1, choMixx=2, choRate=1\n", 5,
         "chorus takes choDepth, choMix, choRate in this order"},
        {"the host's bypass", header + "bypass = 1\n", 5, "bypass belongs to the host"},
        {"unknown choice name", header + "filter A: fType=LP 36, fCut=2600, fRes=20, fEnv=10, fKey=50\n", 5,
         "\"LP 36\" is not a choice of a_fType (LP 12, LP 24, HP 12, BP, Notch)"},
        {"choice by number", header + "a_engine = 1\n", 5, "\"1\" is not a choice of a_engine"},
        {"choice in the wrong case", header + "a_engine = spectral\n", 5, "is not a choice of a_engine"},
        {"above the range", header + "a_fCut = 30000\n", 5, "a_fCut = 30000 is outside 20 ... 20000"},
        {"below the range", header + "arpeggiator: arpMode=Up, arpRate=1/16, arpGate=2, arpOct=2, arpSwing=0\n", 5,
         "arpGate = 2 is outside 5 ... 100"},
        {"not a number", header + "a_level = loud\n", 5, "a_level needs a plain number, not \"loud\""},
        {"not finite", header + "a_level = nan\n", 5, "a_level needs a plain number"},
        {"trailing junk", header + "a_level = 50%\n", 5, "a_level needs a plain number"},
        {"switch other than 0 or 1", header + "mono: glide=10, legato=2\n", 5, "legato is a switch: 0 or 1"},
        {"fraction for an integer", header + "a_octave = 1.5\n", 5, "a_octave needs a whole number"},
        {"set twice", header + "a_level = 50\na_level = 60\n", 6, "a_level is set twice"},
        {"set twice by an operation", header + "b_level = 20\nlayerBOn: engine=Grain, level=40\n", 6,
         "b_level is set twice"},
        {"unknown operation", header + "a_level 50\n", 5, "unknown operation \"a_level 50\""},
        {"missing field", header + "filter A: fType=LP 24, fCut=2600\n", 5, "filter takes fType, fCut"},
        {"fields out of order", header + "reverb: revMix=1, revSize=2, revDamp=3\n", 5,
         "reverb takes revSize, revMix, revDamp in this order"},
        {"missing layer", header + "filter: fType=LP 24, fCut=2600, fRes=20, fEnv=10, fKey=50\n", 5,
         "filter needs its layer"},
        {"layer where none is taken", header + "mono A: glide=10, legato=1\n", 5, "mono takes no layer"},
        {"synced LFO without division", header + "lfo A: l1Shape=Sine, l1Rate=1, l1Sync=1, l1Depth=1, l1Retrig=1\n", 5,
         "(Div only after Sync=1)"},
        {"field without value", header + "saturation: satDrive=20, satMix\n", 5, "expected \"name=value\""},
        {"values on a bare operation", header + "reverbOff: revOn=0\n", 5, "reverbOff takes no values"},
        {"too many modulation slots", header + thirteenSlots, 17, "more than 12 modulation slots"},
        {"unknown category", "name: X\ncategory: Pads\n", 2, "unknown category \"Pads\""},
        {"name twice", "name: X\nname: Y\n", 2, "name is given twice"},
        {"no name", "category: Basses\na_level = 50\n", 1, "the preset has no name line"},
    };
    for (auto& c : cases)
    {
        const auto result = parse (c.text);
        EXPECT_FALSE (result.ok()) << c.fault;
        const auto where = "fixture.preset:" + juce::String (c.line) + ": ";
        // The place must match from the first character, while the message needs to contain only
        // the given fragment, so the table can leave out long lists of choices.
        EXPECT_TRUE (result.error.startsWith (where) && result.error.contains (c.message))
            << c.fault << ": got \"" << result.error << "\", expected \"" << where << "..." << c.message << "\"";
    }
}

TEST (FactoryPresetText, CatalogueIndexMustListEachFileOnceWhereItBelongs)
{
    // Without a category the preset belongs directly in the root of the catalogue, so its index
    // line has no folder.
    const FactoryFile init {"init.preset", "name: Init\n"};
    const FactoryFile bass {"test-tone.preset", header};
    struct Case
    {
        const char* fault;
        juce::String index;
        std::vector<FactoryFile> files;
        const char* message;
    };
    // Files are matched to index lines by file name alone, which is why bass carries no folder and
    // why two files of one name clash even from different folders. A fault inside a file is
    // reported under the path from the index, basses/test-tone.preset, and not under the bare name
    // it was supplied with.
    const Case cases[] = {
        {"unlisted file", "init.preset\n", {init, bass}, "test-tone.preset is not listed in catalogue.txt"},
        {"missing file", "init.preset\nbasses/test-tone.preset\n", {init}, "catalogue.txt:2: no factory file"},
        {"listed twice", "init.preset\ninit.preset\n", {init}, "catalogue.txt:2: init.preset is listed twice"},
        {"wrong folder", "init.preset\nleads/test-tone.preset\n", {init, bass}, "belongs in basses/test-tone.preset"},
        {"file not named after its preset",
         "basses/other.preset\n",
         {{"other.preset", header}},
         "belongs in basses/test-tone.preset"},
        {"two files of one name",
         "basses/test-tone.preset\n",
         {bass, {"leads/test-tone.preset", header}},
         "two files are named test-tone.preset"},
        {"fault inside a file",
         "basses/test-tone.preset\n",
         {{"test-tone.preset", header + "a_level = 500\n"}},
         "basses/test-tone.preset:5: a_level = 500 is outside"},
    };
    for (auto& c : cases)
    {
        const auto load = loadAll (c.index, c.files);
        // Exactly one error: a fault must not drag others behind it. A file listed in the wrong
        // folder, for instance, must not be reported as unlisted as well.
        EXPECT_EQ (load.errors.size(), 1) << c.fault << ": " << load.errors.joinIntoString ("; ");
        EXPECT_TRUE (load.errors.joinIntoString ("; ").contains (c.message))
            << c.fault << ": got \"" << load.errors.joinIntoString ("; ") << "\"";
    }
}
