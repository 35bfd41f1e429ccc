/*
 * Checks the factory catalogue first as data and then as sound. The data tests walk the preset
 * list and compare its order, texts, identifiers and values with tables and rules kept here, using
 * small helpers that look presets up by name or count those passing a test. Parameter ranges come
 * from one shared processor that is only read. The last test loads each preset by its index into a
 * fresh processor, renders a phrase on worker threads, and judges the stored measurements once the
 * threads have joined. Adding or retuning a preset usually means updating the listing and the
 * counts here too.
 */
#include "presets/FactoryCatalogue.h"
#include "tools/RenderAll.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <set>
#include <thread>

using caldrith::factoryCatalogue;
using qnk::presets::FactoryPreset;

namespace
{
// Category labels shared by the expected listing and by the rules on attack, mono and arpeggiator
// further down, so a renamed category is changed here in one place.
const char* const none = "";
const char* const pads = "Atmospheric Pads";
const char* const textures = "Evolving Textures";
const char* const analog = "Analog Synths";
const char* const digital = "Digital & Spectral";
const char* const granular = "Granular";
const char* const basses = "Basses";
const char* const leads = "Leads";
const char* const keys = "Keys & Plucks";
const char* const arps = "Arpeggios & Sequences";
const char* const cinematic = "Cinematic & Experimental";

// One row of the expected table. The row's position is the program index, so a row inserted in the
// middle moves each later program to a new number, while one added at the end leaves the existing
// numbers alone.
struct Listing
{
    const char* name;
    const char* category;
};

// Program order: index, name and category.
const Listing expectedListing[] = {{"Init", none},
                                   {"Midnight Haze", pads},
                                   {"Ghost Choir", granular},
                                   {"Slow Collapse", textures},
                                   {"Glass Horizon", pads},
                                   {"Empty Cathedral", pads},
                                   {"Black Water", pads},
                                   {"Velvet Clouds", pads},
                                   {"After The Rain", granular},
                                   {"Distant Light", pads},
                                   {"Nocturnal Bloom", pads},
                                   {"Dusty Piano", keys},
                                   {"Soft Electric", keys},
                                   {"Broken Music Box", keys},
                                   {"Glass Keys", keys},
                                   {"Warm Memory", analog},
                                   {"Faded Organ", keys},
                                   {"Deep Current", basses},
                                   {"Velvet Bass", basses},
                                   {"Submerged", basses},
                                   {"Dark Pulse", basses},
                                   {"Analog Weight", basses},
                                   {"Cold Engine", basses},
                                   {"Distant Signal", leads},
                                   {"Neon Tears", leads},
                                   {"Thin Air", leads},
                                   {"Lost Transmission", digital},
                                   {"Soft Voltage", leads},
                                   {"Caldrith Voice", leads},
                                   {"Radio Ghosts", granular},
                                   {"Lunar Dust", granular},
                                   {"Fractured Atmosphere", textures},
                                   {"Frozen Voices", granular},
                                   {"Falling Through", textures},
                                   {"Eventide", textures},
                                   {"Endless Corridor", cinematic},
                                   {"No Return", cinematic},
                                   {"Night Drive", arps},
                                   {"Slow Machinery", arps},
                                   {"Passing Headlights", arps},
                                   {"Ghost Rhythm", arps},
                                   {"Broken Orbit", arps},
                                   {"Fading Steps", arps},
                                   {"Warm Analog Pad", pads},
                                   {"Dark Cinema Pad", pads},
                                   {"Airy Spectral Pad", pads},
                                   {"Harmonic Drift", pads},
                                   {"Organic Drift Pad", pads},
                                   {"Wide Layers", pads},
                                   {"Intimate Felt", pads},
                                   {"Close Breath", pads},
                                   {"Eternity", pads},
                                   {"Slow Rise", pads},
                                   {"Intimate Bowed", pads},
                                   {"Snowfall Pad", pads},
                                   {"Ether Choir", pads},
                                   {"Tidal Spectrum", textures},
                                   {"Asymmetric Bloom", textures},
                                   {"Pitch Drift Choir", textures},
                                   {"Harmonic Shift", textures},
                                   {"Stereo Orbit", textures},
                                   {"Breathing Metal", textures},
                                   {"Glacier", textures},
                                   {"Rust Bloom", textures},
                                   {"Morphing Vowels", textures},
                                   {"Shifting Sands", textures},
                                   {"Clockwork Haze", textures},
                                   {"Classic Brass", analog},
                                   {"PWM Strings", analog},
                                   {"Detuned Unison", analog},
                                   {"Vintage Poly", analog},
                                   {"Analog Pluck", analog},
                                   {"Soft Analog Keys", analog},
                                   {"Rounded Mono Lead", analog},
                                   {"Percussive Organ", analog},
                                   {"Resonant Sweep", analog},
                                   {"Octave Ensemble", analog},
                                   {"Fifth Stab", analog},
                                   {"Glass Bells", digital},
                                   {"Inharmonic Keys", digital},
                                   {"Metallic Pad", digital},
                                   {"Cold Digital Lead", digital},
                                   {"Wavetable Pluck", digital},
                                   {"Hollow Resonance", digital},
                                   {"Vocal Formant Synth", digital},
                                   {"Animated Sweep", digital},
                                   {"Digital Choir", digital},
                                   {"Crystal Grid", digital},
                                   {"Tilted Mirror", digital},
                                   {"Frozen Bells", granular},
                                   {"Glass Rain Cloud", granular},
                                   {"Sparse Particles", granular},
                                   {"Pitch Scatter", granular},
                                   {"Stereo Swarm", granular},
                                   {"Frozen Metal Pad", granular},
                                   {"Glitch Grains", granular},
                                   {"Classic Warm Bass", basses},
                                   {"Deep Sub", basses},
                                   {"Industrial Bass", basses},
                                   {"Vowel Bass", basses},
                                   {"Pulsing Bass", basses},
                                   {"Growl Layer Bass", basses},
                                   {"Vocal Lead", leads},
                                   {"Dark Atmospheric Lead", leads},
                                   {"Glass Lead", leads},
                                   {"Aggressive Saw Lead", leads},
                                   {"Cinematic Whisper Lead", leads},
                                   {"Electric Tines", keys},
                                   {"Music Box", keys},
                                   {"Glass Pluck", keys},
                                   {"Dusty Keys", keys},
                                   {"Dream Pop Keys", keys},
                                   {"Acid Eighths", arps},
                                   {"Triplet Spirals", arps},
                                   {"Minimal Pulse", arps},
                                   {"Dark Cinematic Sequence", arps},
                                   {"Alien Voices", cinematic},
                                   {"Metallic Drone", cinematic},
                                   {"Resonant Machine", cinematic},
                                   {"Distant Transmission", cinematic},
                                   {"Synthetic Choir", cinematic}};

using Pairs = std::vector<std::pair<juce::String, float>>;

// Linear search that returns a reference into the catalogue itself, not a copy. With duplicate
// names the first one wins. An unknown name throws instead of returning a placeholder, so a test
// stops there with the missing name in its message.
const FactoryPreset& presetNamed (const juce::String& name)
{
    for (const auto& p : factoryCatalogue())
        if (p.name == name)
            return p;
    throw std::runtime_error ("no preset " + name.toStdString());
}

// A preset stores a sparse list, and valueFor gives null for an identifier it does not list. This
// asks only whether the identifier is listed, so a listed 0 still counts.
bool has (const FactoryPreset& p, const char* id) { return p.valueFor (id) != nullptr; }
// Switches are stored as floats, and 0.5 separates off from on. An unlisted switch reads as off,
// so telling "listed but off" from "not listed" takes has() together with this.
bool isOn (const FactoryPreset& p, const char* id) { return p.valueFor (id) != nullptr && *p.valueFor (id) >= 0.5f; }

// Walks the whole catalogue, Init included. Init lists no values, so it never adds to a count of
// switches that are on, but a test for something absent must exclude it by name.
int countWhere (const std::function<bool (const FactoryPreset&)>& test)
{
    int n = 0;
    for (const auto& p : factoryCatalogue())
        n += test (p) ? 1 : 0;
    return n;
}

// Collects every preset but Init, in catalogue order. The pointers refer to the catalogue's own
// elements and own nothing; they stay usable because the catalogue is one lasting object, as the
// listing test confirms.
std::vector<const FactoryPreset*> designedPresets()
{
    std::vector<const FactoryPreset*> designed;
    for (const auto& p : factoryCatalogue())
        if (p.name != "Init")
            designed.push_back (&p);
    return designed;
}

// One processor's parameter tree is the reference for identifiers and ranges.
caldrith::CaldrithProcessor& referenceProcessor()
{
    // Built on the first call and kept until the program ends, so a parameter tree reference taken
    // from it stays valid for the caller. Its users must only read it: a parameter changed here
    // would carry over into later tests.
    static caldrith::CaldrithProcessor processor;
    return processor;
}
} // namespace

// Pins the program numbers as well as the names. Presets are loaded by index, so a swap of two
// entries is a failure even when both are still present.
TEST (FactoryCatalogue, ListsEveryPresetInProgramOrderWithItsCategory)
{
    const auto& catalogue = factoryCatalogue();
    // The sizes must agree before the loop, which uses one index for both lists. ASSERT ends the
    // test here, where EXPECT would go on and read past the shorter list.
    ASSERT_EQ (catalogue.size(), std::size (expectedListing));
    for (size_t i = 0; i < catalogue.size(); ++i)
    {
        EXPECT_EQ (catalogue[i].name, expectedListing[i].name) << "index " << i;
        EXPECT_EQ (catalogue[i].category, expectedListing[i].category) << "index " << i;
    }
    // Compares addresses, not contents: two calls must hand out the same object. The references
    // and pointers returned by the helpers above depend on that.
    EXPECT_EQ (&catalogue, &factoryCatalogue()) << "built once";

    // Init must stay first and carry no values and no texts. That is why the rules for designed
    // presets leave it out.
    const auto& init = catalogue.front();
    EXPECT_TRUE (init.values.empty());
    EXPECT_TRUE (init.description.isEmpty() && init.intendedUse.isEmpty());
}

// Freezes four presets completely: texts, identifiers, values and the order of the values. The
// loudness target of the render test is taken from these same four, so a change to any of them can
// also move the level asked of the other presets.
TEST (FactoryCatalogue, FourPresetsHoldExactlyTheirPublishedValues)
{
    struct Published
    {
        const char* name;
        const char* description;
        const char* intendedUse;
        Pairs values;
    };
    // Each list must be complete and in the catalogue's order, because the comparison below goes
    // by position. Swapping two entries fails just as a changed value does.
    const Published published[] = {
        {"Midnight Haze",
         "Airy spectral pad over a resonant ether layer, chorused and wide.",
         "Mod wheel opens both filters",
         {{"a_engine", 1},      {"a_table", 6},      {"a_position", 40},  {"a_warp", 10},     {"a_specDetune", 12},
          {"a_specSpread", 80}, {"a_fType", 1},      {"a_fCut", 2600},    {"a_fRes", 20},     {"a_fEnv", 10},
          {"a_fKey", 50},       {"a_ampA", 1.8f},    {"a_ampD", 2},       {"a_ampS", 90},     {"a_ampR", 3.5f},
          {"a_l1Shape", 0},     {"a_l1Rate", 0.15f}, {"a_l1Sync", 0},     {"a_l1Depth", 100}, {"a_l1Retrig", 1},
          {"b_on", 1},          {"b_engine", 3},     {"b_level", 55},     {"b_eHarm", 35},    {"b_eMotion", 50},
          {"b_eReso", 40},      {"b_eBright", 30},   {"b_fType", 1},      {"b_fCut", 3000},   {"b_fRes", 10},
          {"b_fEnv", 0},        {"b_fKey", 50},      {"b_ampA", 2.5f},    {"b_ampD", 2},      {"b_ampS", 85},
          {"b_ampR", 4},        {"m1_src", 1},       {"m1_dst", 7},       {"m1_lay", 0},      {"m1_amt", 30},
          {"m2_src", 8},        {"m2_dst", 3},       {"m2_lay", 2},       {"m2_amt", 40},     {"choOn", 1},
          {"choDepth", 40},     {"choMix", 35},      {"choRate", 0.35f},  {"revOn", 1},       {"revSize", 80},
          {"revMix", 40},       {"revDamp", 45},     {"masterVol", -3.5f}}},
        {"Ghost Choir",
         "Choir Air grains with a slowly scanning vocal wavetable.",
         "Ghostly choir pads",
         {{"a_engine", 2},        {"a_gSource", 0},  {"a_gSize", 220},   {"a_gDensity", 24}, {"a_gPosRand", 25},
          {"a_gPitchRand", 0.1f}, {"a_gSpread", 80}, {"a_ampA", 1.2f},   {"a_ampD", 1},      {"a_ampS", 90},
          {"a_ampR", 3},          {"a_fType", 1},    {"a_fCut", 6000},   {"a_fRes", 5},      {"a_fEnv", 0},
          {"a_fKey", 50},         {"b_on", 1},       {"b_engine", 1},    {"b_level", 50},    {"b_table", 3},
          {"b_position", 50},     {"b_l2Shape", 5},  {"b_l2Rate", 0.1f}, {"b_l2Sync", 0},    {"b_l2Depth", 100},
          {"b_l2Retrig", 1},      {"b_fType", 1},    {"b_fCut", 5000},   {"b_fRes", 10},     {"b_fEnv", 0},
          {"b_fKey", 50},         {"b_ampA", 1.5f},  {"b_ampD", 1},      {"b_ampS", 85},     {"b_ampR", 3},
          {"m1_src", 2},          {"m1_dst", 7},     {"m1_lay", 1},      {"m1_amt", 40},     {"revOn", 1},
          {"revSize", 85},        {"revMix", 45},    {"revDamp", 45},    {"masterVol", 4}}},
        {"Deep Current",
         "Saw and sub-sine mono bass with a short filter pluck.",
         "Driving bass lines",
         {{"a_engine", 0},     {"a_wave1", 2},    {"a_wave2", 0},    {"a_osc2Oct", -1}, {"a_oscMix", 50},
          {"a_fType", 1},      {"a_fCut", 350},   {"a_fRes", 30},    {"a_fEnv", 40},    {"a_fKey", 30},
          {"a_fltA", 0.001f},  {"a_fltD", 0.35f}, {"a_fltS", 10},    {"a_fltR", 0.2f},  {"a_ampA", 0.002f},
          {"a_ampD", 0.6f},    {"a_ampS", 80},    {"a_ampR", 0.15f}, {"mono", 1},       {"glide", 40},
          {"legato", 1},       {"revOn", 0},      {"satOn", 1},      {"satDrive", 20},  {"satMix", 100},
          {"masterVol", -0.2f}}},
        {"Night Drive",
         "Driving 1/16 saw arpeggio over two octaves.",
         "Hold a chord; synthwave sequences",
         {{"a_engine", 0},    {"a_wave1", 2},    {"a_wave2", 3},    {"a_osc2Oct", -1},  {"a_oscMix", 30},
          {"a_fType", 1},     {"a_fCut", 900},   {"a_fRes", 30},    {"a_fEnv", 50},     {"a_fKey", 50},
          {"a_fltA", 0.001f}, {"a_fltD", 0.18f}, {"a_fltS", 0},     {"a_fltR", 0.1f},   {"a_ampA", 0.001f},
          {"a_ampD", 0.25f},  {"a_ampS", 0},     {"a_ampR", 0.15f}, {"arpOn", 1},       {"arpMode", 0},
          {"arpRate", 3},     {"arpGate", 50},   {"arpOct", 2},     {"arpSwing", 0},    {"dlyOn", 1},
          {"dlyDiv", 12},     {"dlyFb", 35},     {"dlyMix", 20},    {"dlyTone", 55},    {"revOn", 1},
          {"revSize", 40},    {"revMix", 18},    {"revDamp", 45},   {"masterVol", 5.5f}}},
    };

    for (const auto& expected : published)
    {
        SCOPED_TRACE (expected.name);
        const auto& p = presetNamed (expected.name);
        EXPECT_EQ (p.description, expected.description);
        EXPECT_EQ (p.intendedUse, expected.intendedUse);
        // Guards the indexed loop below. A wrong count ends the whole test, so the published
        // presets after this one are not compared in that run.
        ASSERT_EQ (p.values.size(), expected.values.size());
        for (size_t i = 0; i < p.values.size(); ++i)
        {
            EXPECT_EQ (p.values[i].first, expected.values[i].first) << "value " << i;
            // Allows a difference of a few units in the last place, which covers float rounding of
            // values such as 0.35 but no audible change.
            EXPECT_FLOAT_EQ (p.values[i].second, expected.values[i].second) << expected.values[i].first;
        }
    }
}

// Holds each listed value against the real parameter behind its identifier: it must exist, be
// listed once, lie inside the range, be whole for stepped types, and come back from the normalised
// 0 to 1 form almost unchanged. Init passes trivially, having no values.
TEST (FactoryCatalogue, EveryValueIsAPresetParameterOnItsGrid)
{
    auto& tree = referenceProcessor().getParameterTree();
    for (const auto& p : factoryCatalogue())
    {
        SCOPED_TRACE (p.name);
        // Starts empty for each preset, since the same identifier may appear in many presets but
        // only once in each.
        std::set<juce::String> seen;
        for (const auto& [id, value] : p.values)
        {
            // insert reports in its second member whether the identifier was new, so one call both
            // records it and detects a repeat.
            EXPECT_TRUE (seen.insert (id).second) << id << " listed twice";
            EXPECT_NE (id, "bypass") << "bypass is the host's, not a preset's";
            auto* param = tree.getParameter (id);
            // A misspelt identifier yields null here. The test has to stop, because the range is
            // read through this pointer on the next line.
            ASSERT_NE (param, nullptr) << "unknown identifier " << id;
            const auto& range = param->getNormalisableRange();
            EXPECT_GE (value, range.start) << id;
            EXPECT_LE (value, range.end) << id;
            // Choice, integer and switch parameters take whole positions only. The casts find them
            // by type, so a new parameter of one of these kinds is covered without being named
            // here.
            const bool discrete = dynamic_cast<juce::AudioParameterChoice*> (param) != nullptr ||
                                  dynamic_cast<juce::AudioParameterInt*> (param) != nullptr ||
                                  dynamic_cast<juce::AudioParameterBool*> (param) != nullptr;
            if (discrete)
            {
                // An exact comparison is right here, as small whole numbers are exact in a float:
                // 3 passes, 2.4 rounds to 2 and fails.
                EXPECT_EQ (value, std::round (value)) << id << " needs a whole number";
            }
            // A value between grid steps would load as a different one.
            const float loaded = range.convertFrom0to1 (range.convertTo0to1 (value));
            // The permitted error is the larger of a hundredth of a step and a hundred-thousandth
            // of the value. With a step of 1, a value of 40 may be off by 0.01, while 2600 may be
            // off by 0.026, because float error grows with the value. With an interval of 0 only
            // the relative part remains.
            EXPECT_NEAR (loaded, value, std::max (range.interval * 0.01f, std::abs (value) * 1.0e-5f)) << id;
        }
    }
}

// Keeps the texts of the designed presets to one form: a description that is a single full
// sentence, and a shorter hint that is a fragment without a full stop.
TEST (FactoryCatalogue, TextsAreOneSentenceAndAShortHint)
{
    for (const auto* p : designedPresets())
    {
        SCOPED_TRACE (p->name);
        EXPECT_LE (p->name.length(), 64);
        const auto d = p->description;
        EXPECT_TRUE (d.isNotEmpty() && d.length() <= 600);
        EXPECT_TRUE (d.endsWithChar ('.'));
        // The last character is dropped first so that the closing full stop is not counted. Any
        // other stop fails, including a decimal point: "1.5 octaves" in a description would be
        // rejected, while "1/16" passes.
        EXPECT_FALSE (d.dropLastCharacters (1).containsAnyOf (".!?")) << "one sentence: " << d;
        // Equal to its trimmed form means no stray white space at either end.
        EXPECT_EQ (d, d.trim());
        const auto use = p->intendedUse;
        // The hint may hold 48 characters at most. "Hold a chord; synthwave sequences" uses 33 of
        // them.
        EXPECT_TRUE (use.isNotEmpty() && use.length() <= 48) << use;
        EXPECT_FALSE (use.endsWithChar ('.'));
        EXPECT_EQ (use, use.trim());
    }
}

// Counts over the whole catalogue catch an edit that is valid by itself but unintended, such as an
// effect dropped from one preset. A deliberate change to a switch has to be matched by the number
// here.
TEST (FactoryCatalogue, MatchesTheCatalogueStatistics)
{
    EXPECT_EQ (countWhere ([] (auto& p) { return isOn (p, "b_on"); }), 52);
    EXPECT_EQ (countWhere ([] (auto& p) { return isOn (p, "arpOn"); }), 10);
    EXPECT_EQ (countWhere ([] (auto& p) { return isOn (p, "mono"); }), 22);
    EXPECT_EQ (countWhere ([] (auto& p) { return isOn (p, "satOn"); }), 21);
    EXPECT_EQ (countWhere ([] (auto& p) { return isOn (p, "choOn"); }), 20);
    EXPECT_EQ (countWhere ([] (auto& p) { return isOn (p, "dlyOn"); }), 39);
    // The three reverb counts divide up the designed presets: 108 on, 11 listed as off and 1 that
    // does not list it make 120, and Init brings the catalogue to 121. Moving a preset from one
    // group to another changes two of them.
    EXPECT_EQ (countWhere ([] (auto& p) { return isOn (p, "revOn"); }), 108);
    EXPECT_EQ (countWhere ([] (auto& p) { return has (p, "revOn") && ! isOn (p, "revOn"); }), 11);
    // Init is excluded by name because it lists nothing and would make this 2.
    EXPECT_EQ (countWhere ([] (auto& p) { return p.name != "Init" && ! has (p, "revOn"); }), 1);

    // Switches that are listed are switched on, except the reverb's: a preset lists an effect to use it.
    for (const char* id : {"b_on", "arpOn", "mono", "satOn", "choOn", "dlyOn"})
        EXPECT_EQ (countWhere ([id] (auto& p) { return has (p, id) && ! isOn (p, id); }), 0) << id;

    EXPECT_EQ (countWhere ([] (auto& p) { return has (p, "velSens"); }), 5);
    for (const auto* p : designedPresets())
    {
        if (has (*p, "velSens"))
        {
            // The name is accepted as well as the category, because keyboard sounds also sit
            // elsewhere: "Percussive Organ" is filed under Analog Synths and qualifies by its name
            // alone. The match is case sensitive.
            EXPECT_TRUE (p->category == keys || p->name.contains ("Organ") || p->name.contains ("Keys")) << p->name;
        }
    }

    for (const auto* p : designedPresets())
    {
        SCOPED_TRACE (p->name);
        // Only the presence of these is required, not a nonzero value. Engine 0 and a sustain of 0
        // are real settings, as in Night Drive, so isOn would be the wrong test.
        for (const char* id : {"a_engine", "a_ampA", "a_ampD", "a_ampS", "a_ampR", "masterVol"})
            EXPECT_TRUE (has (*p, id)) << id;

        // Counts the modulation slots in use by looking for m1_src to m12_src in turn.
        int slots = 0;
        for (int k = 1; k <= 12; ++k)
            if (has (*p, ("m" + juce::String (k) + "_src").toRawUTF8()))
            {
                ++slots;
                // The running count equals the slot number only while no slot has been skipped.
                // Slots 1 and 2 give 1 and 2; slots 1 and 3 give a count of 2 at number 3 and
                // fail.
                EXPECT_EQ (slots, k) << "slots are filled from 1 without gaps";
            }
        // A designed preset may use three slots at most, although the loop looks through twelve so
        // that a higher one is still noticed.
        EXPECT_LE (slots, 3);
    }
}

// Treats certain identifiers as units that a preset lists completely or not at all. A half-listed
// unit would leave the rest of its settings unspecified by the preset.
TEST (FactoryCatalogue, IdentifiersOfOneOperationTravelTogether)
{
    const std::vector<std::vector<juce::String>> groups {
        {"satOn", "satDrive", "satMix"},
        {"choOn", "choDepth", "choMix", "choRate"},
        {"dlyOn", "dlyDiv", "dlyFb", "dlyMix", "dlyTone"},
        {"arpOn", "arpMode", "arpRate", "arpGate", "arpOct", "arpSwing"},
        {"mono", "glide", "legato"},
        {"b_on", "b_engine", "b_level"},
    };
    // Builds the groups that exist once per layer by putting the layer's prefix before each name,
    // so "a_" gives a_fType, a_fCut and so on. Both layers then follow the same rules without a
    // second table.
    auto perLayer = [] (const juce::String& prefix)
    {
        std::vector<std::vector<juce::String>> g {
            {prefix + "fType", prefix + "fCut", prefix + "fRes", prefix + "fEnv", prefix + "fKey"},
            {prefix + "ampA", prefix + "ampD", prefix + "ampS", prefix + "ampR"},
            {prefix + "modA", prefix + "modD", prefix + "modS", prefix + "modR"},
        };
        // Adds one group for each of the layer's two LFOs, for example a_l1Shape to a_l1Retrig.
        // The Div identifier is left out because it depends on Sync and is checked separately
        // below.
        for (const char* lfo : {"l1", "l2"})
            g.push_back ({prefix + lfo + "Shape", prefix + lfo + "Rate", prefix + lfo + "Sync", prefix + lfo + "Depth",
                          prefix + lfo + "Retrig"});
        return g;
    };

    // Ends up with 17 groups: the 6 above, 5 for each of the two layers, and the filter envelope.
    auto all = groups;
    for (const char* prefix : {"a_", "b_"})
        for (auto& g : perLayer (prefix))
            all.push_back (g);
    // Added for layer A alone and kept out of perLayer, since a filter envelope on layer B is
    // rejected further down.
    all.push_back ({"a_fltA", "a_fltD", "a_fltS", "a_fltR"});

    for (const auto& p : factoryCatalogue())
    {
        SCOPED_TRACE (p.name);
        for (const auto& group : all)
        {
            // Counts how many of the group's identifiers this preset lists. satOn and satDrive
            // without satMix give 2 of 3, which is neither none nor all, so the group fails.
            const auto listed =
                std::count_if (group.begin(), group.end(), [&p] (auto& id) { return p.valueFor (id) != nullptr; });
            EXPECT_TRUE (listed == 0 || listed == (long) group.size()) << group.front() << " group is incomplete";
        }
        // The filter envelope is only ever written for layer A; the revSize group comes with revOn 1.
        EXPECT_FALSE (has (p, "b_fltA"));
        // The reverb cannot be one of the groups above, because revOn may stand alone when it is
        // 0, as in Deep Current. Size, mix and damping are required once it is on; the size must
        // be absent when it is off or not listed.
        if (isOn (p, "revOn"))
            EXPECT_TRUE (has (p, "revSize") && has (p, "revMix") && has (p, "revDamp"));
        else
            EXPECT_FALSE (has (p, "revSize"));
        for (const char* lfo : {"a_l1", "a_l2", "b_l1", "b_l2"})
        {
            const auto* sync = p.valueFor (juce::String (lfo) + "Sync");
            // An LFO that the preset does not list has no Sync value and is passed over.
            if (sync != nullptr)
            {
                // Both sides are truth values that must agree: a synced LFO needs Div, and a
                // free-running one must not list it. Ghost Choir has b_l2Sync at 0 and accordingly
                // no b_l2Div.
                EXPECT_EQ (*sync >= 0.5f, p.valueFor (juce::String (lfo) + "Div") != nullptr)
                    << lfo << "Div goes with sync";
            }
        }
    }
}

// Looks at the presets as a collection. Two sets gather the engines and grain sources in use, to
// be compared after the loop, while the rules for each category are checked preset by preset along
// the way.
TEST (FactoryCatalogue, DesignCoversTheEnginesAndSources)
{
    std::set<int> layerEngines, granularSources;
    for (const auto* p : designedPresets())
    {
        // Relies on a_engine being listed by each designed preset, and on b_engine going with
        // b_on, which the two tests above require. A layer B that is switched off does not count
        // towards the engines covered.
        layerEngines.insert ((int) *p->valueFor ("a_engine"));
        if (isOn (*p, "b_on"))
            layerEngines.insert ((int) *p->valueFor ("b_engine"));
        if (p->category == granular)
            for (const char* layer : {"a_", "b_"})
                if (auto* engine = p->valueFor (juce::String (layer) + "engine"); engine != nullptr && *engine == 2.0f)
                {
                    auto* source = p->valueFor (juce::String (layer) + "gSource");
                    // A layer that does not list a_gSource or b_gSource is counted as using source
                    // 0.
                    granularSources.insert (source != nullptr ? (int) *source : 0);
                }

        // Arpeggios play from a held chord; no other preset turns the arpeggiator on.
        EXPECT_EQ (isOn (*p, "arpOn"), p->category == arps) << p->name;
        if (p->category == basses)
        {
            // The rule runs one way only. The listing has 12 basses while 22 presets are mono, so
            // presets of other categories may be mono too.
            EXPECT_TRUE (isOn (*p, "mono")) << p->name;
        }
        if (p->category == pads)
        {
            // Layer A's attack must be at least 0.5; Midnight Haze, for one, has 1.8.
            EXPECT_GE (*p->valueFor ("a_ampA"), 0.5f) << p->name << ": pads swell in";
        }
        if (p->category == keys || p->category == basses || p->category == arps)
        {
            // These categories need an immediate start, so the attack is held to 0.01 or less.
            // Deep Current has 0.002 and Night Drive 0.001.
            EXPECT_LE (*p->valueFor ("a_ampA"), 0.01f) << p->name << ": a fast attack";
        }
    }
    // The sets must match exactly. An engine no preset uses fails, and so does an index outside 0
    // to 3, so adding an engine means extending this set.
    EXPECT_EQ (layerEngines, (std::set<int> {0, 1, 2, 3}));
    EXPECT_EQ (granularSources, (std::set<int> {0, 1, 2, 3})) << "granular presets use the four built-in sources";
}

// Works in three steps: render and measure each preset in parallel, take the loudness target from
// the published four, then check each preset alone and against all the others. The measurements
// are stored first because both the target and the comparisons need several presets at once.
TEST (FactoryCatalogue, EveryPresetRendersCleanLevelledAndDistinct)
{
    using namespace caldrith::cli;
    const auto& catalogue = factoryCatalogue();
    struct Outcome
    {
        RenderStats stats;
        std::vector<float> profile;
    };
    // Sized in full before the threads start. Each worker writes only the elements it has claimed
    // and the vector never grows, so the writes need no lock.
    std::vector<Outcome> outcomes (catalogue.size());

    // Each preset plays its category's whole phrase, as render-all plays it and as the catalogue is
    // levelled; each worker builds its own processors.
    std::atomic<size_t> next {0};
    // Captures the locals by reference, so the workers must be joined before this function leaves.
    // It only measures; the expectations stay on the test's own thread.
    auto work = [&]
    {
        // The atomic increment hands each index to exactly one worker. Slow and quick presets
        // balance out, since a worker takes the next index whenever it is free, and each stops at
        // its first index past the end.
        for (size_t i = next++; i < catalogue.size(); i = next++)
        {
            // A new processor for each preset keeps tails, held notes and earlier parameter values
            // out of the next measurement.
            caldrith::CaldrithProcessor processor;
            loadFactoryPreset (processor, (int) i);
            const auto options = phraseOptions (phraseForCategory (catalogue[i].category), false);
            const auto result = renderProcessor (processor, options);
            outcomes[i] = {analyseRender (result.audio, options.sampleRate),
                           spectralProfile (result.audio, options.sampleRate)};
        }
    };
    std::vector<std::thread> workers;
    // hardware_concurrency may return 0 when the number is unknown, and the clamp turns that into
    // one worker. The upper limit is four, so a machine reporting 16 still runs 4 renders at a
    // time.
    for (unsigned t = 0; t < std::clamp (std::thread::hardware_concurrency(), 1u, 4u); ++t)
        workers.emplace_back (work);
    // Joining is what makes the stored outcomes complete and visible to this thread. Nothing may
    // read them before this loop has finished.
    for (auto& w : workers)
        w.join();

    // The four published presets keep their values; the median of their loudness is the level of the rest.
    const std::set<juce::String> fixed {"Midnight Haze", "Ghost Choir", "Deep Current", "Night Drive"};
    std::vector<double> fixedLoudness;
    for (size_t i = 0; i < catalogue.size(); ++i)
        if (fixed.count (catalogue[i].name) > 0)
            fixedLoudness.push_back (outcomes[i].stats.loudness);
    // The median below reads the second and third entries, so all four must have been found.
    // Renaming one of these presets in the catalogue stops the test here.
    ASSERT_EQ (fixedLoudness.size(), 4u);
    std::sort (fixedLoudness.begin(), fixedLoudness.end());
    // The median of four is the mean of the middle two once sorted. Loudnesses of -20, -18, -17
    // and -12 would give -17.5, so a single loud or quiet preset hardly moves the target.
    const double target = 0.5 * (fixedLoudness[1] + fixedLoudness[2]);

    for (size_t i = 0; i < catalogue.size(); ++i)
    {
        const auto& preset = catalogue[i];
        SCOPED_TRACE (preset.name);
        const auto& s = outcomes[i].stats;
        EXPECT_TRUE (s.allFinite);
        // A peak of 0.003 is about 50 dB below full scale; a render that stays at or under it
        // counts as silent.
        EXPECT_GT (s.peak, 0.003f) << "silent";
        EXPECT_LT (decibels (s.peak), -1.0) << "peaks within 1 dB of full scale";
        // Init is not levelled, and the four published presets define the target, so none of them
        // is held to it. The other checks in this loop still apply to them, apart from the bass
        // rule below.
        if (preset.name != "Init" && fixed.count (preset.name) == 0)
        {
            // The tolerance reaches both ways: with a target of -17.5, anything from -19 to -16
            // passes.
            EXPECT_NEAR (s.loudness, target, 1.5) << "LUFS; the catalogue's level is " << target;
        }
        // Warped tables and drive stages on lopsided waves left steady offsets 2 to 25 dB below the
        // RMS. What remains in a whole phrase is the near-0 Hz content of short plucks of asymmetric
        // waves (a decaying saw leaves about a sixth of a cycle's worth per note): Night Drive's 1/16
        // saw arpeggio, whose values are fixed, reads -38 dB, held notes read below -50 dB.
        EXPECT_LT (decibels (s.dcRatio), -30.0) << "DC against the RMS";
        // Deep Current is the one bass among the fixed presets and so the only one exempt from
        // this limit.
        if (preset.category == basses && fixed.count (preset.name) == 0)
        {
            EXPECT_LE (s.subShare, 1.0 / 3.0) << "a bass must read on ordinary speakers";
        }
    }

    // Spectral shapes in dB, level removed. The closest designed pairs (saw basses of one
    // family) differ by about 1.4 dB per band; a copy, or a preset whose settings fail to
    // reach the sound, lands near 0.
    for (size_t i = 0; i < catalogue.size(); ++i)
        for (size_t j = i + 1; j < catalogue.size(); ++j)
            EXPECT_GT (profileDistance (outcomes[i].profile, outcomes[j].profile), 0.8f)
                << catalogue[i].name << " and " << catalogue[j].name << " have near-identical spectra";

    // Optional figures for tuning the presets, printed whenever the variable exists, whatever it
    // holds. They come after the checks and do not affect the result.
    if (std::getenv ("CALDRITH_CATALOGUE_FIGURES") != nullptr)
    {
        // The distance comes first in the tuple, so a plain sort puts the most similar pairs at
        // the front; equal distances fall back on the preset indices.
        std::vector<std::tuple<float, size_t, size_t>> pairs;
        for (size_t i = 0; i < catalogue.size(); ++i)
            for (size_t j = i + 1; j < catalogue.size(); ++j)
                pairs.emplace_back (profileDistance (outcomes[i].profile, outcomes[j].profile), i, j);
        std::sort (pairs.begin(), pairs.end());
        // Prints the eight closest pairs, the ones nearest to the 0.8 limit above. It needs at
        // least eight pairs, which five presets already supply with ten.
        for (size_t k = 0; k < 8; ++k)
            std::printf ("%.2f dB  %s / %s\n", (double) std::get<0> (pairs[k]),
                         catalogue[std::get<1> (pairs[k])].name.toRawUTF8(),
                         catalogue[std::get<2> (pairs[k])].name.toRawUTF8());
        // The target is printed beside each preset's own loudness so that the level correction can
        // be read off: with a target of -17.5, a preset at -20 needs 2.5 dB more.
        std::printf ("target %.2f LUFS\n", target);
        for (size_t i = 0; i < catalogue.size(); ++i)
            std::printf ("%3d %-26s %6.1f LUFS  peak %5.1f dBFS  dc %6.1f dB  sub40 %.2f\n", (int) i,
                         catalogue[i].name.toRawUTF8(), outcomes[i].stats.loudness, decibels (outcomes[i].stats.peak),
                         decibels (outcomes[i].stats.dcRatio), outcomes[i].stats.subShare);
    }
}
