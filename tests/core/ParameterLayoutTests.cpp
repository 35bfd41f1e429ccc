// The parameter set.

#include "core/ParameterLayout.h"
#include "dsp/common/EngineSettings.h"
#include "tests/core/LayoutTestProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

using caldrith::test::LayoutTestProcessor;

namespace
{
// Layer ids without prefix, in host order, written out independently of the implementation.
const char* const expectedLayerIds[] {
    "on",       "engine",   "level",    "pan",        "octave",     "semi",       "fine",      "wave1",     "wave2",
    "osc2Oct",  "osc2Semi", "osc2Fine", "oscMix",     "pw",         "unison",     "uniDetune", "uniSpread", "drift",
    "table",    "position", "warp",     "tilt",       "specDetune", "specSpread", "gSource",   "gSize",     "gDensity",
    "gPos",     "gPosRand", "gPitch",   "gPitchRand", "gSpray",     "gSpread",    "gFreeze",   "eHarm",     "eInharm",
    "eMotion",  "eReso",    "eBright",  "eInstab",    "eSpread",    "fType",      "fCut",      "fRes",      "fDrive",
    "fKey",     "fEnv",     "ampA",     "ampD",       "ampS",       "ampR",       "fltA",      "fltD",      "fltS",
    "fltR",     "modA",     "modD",     "modS",       "modR",       "l1Shape",    "l1Rate",    "l1Sync",    "l1Div",
    "l1Phase",  "l1Depth",  "l1Retrig", "l2Shape",    "l2Rate",     "l2Sync",     "l2Div",     "l2Phase",   "l2Depth",
    "l2Retrig",
};

// Ids that belong to no group, in host order. They follow both layers and the matrix, so these 36
// entries take the indices 194 to 229.
const char* const expectedUngroupedIds[] {
    "arpOn",  "arpMode", "arpRate",   "arpGate",  "arpOct",     "arpSwing",  "arpLatch", "satOn",  "satDrive",
    "satMix", "choOn",   "choRate",   "choDepth", "choMix",     "dlyOn",     "dlySync",  "dlyDiv", "dlyTime",
    "dlyFb",  "dlyTone", "dlyMix",    "revOn",    "revSize",    "revDamp",   "revMix",   "voices", "mono",
    "legato", "glide",   "bendRange", "velSens",  "masterTune", "masterVol", "xfade",    "seed",   "bypass",
};

// The id belongs to AudioProcessorParameterWithID, not to the base class that getParameters()
// hands out, so it takes a cast. A parameter of another type, or a null pointer, gives an empty
// string.
juce::String idOf (const juce::AudioProcessorParameter* p)
{
    if (auto* withId = dynamic_cast<const juce::AudioProcessorParameterWithID*> (p))
        return withId->getParameterID();
    return {};
}

// Keeps the order of getParameters(), so a position in the result is also the parameter's index in
// the processor.
juce::StringArray hostOrderIds (const juce::AudioProcessor& processor)
{
    juce::StringArray ids;
    for (auto* p : processor.getParameters())
        ids.add (idOf (p));
    return ids;
}

// getDefaultValue() is normalised to 0..1, so the range has to be applied to get the value in the
// parameter's own units: 0.5 on the linear -100..100 of a_pan gives 0. The result is also snapped
// to the range's step, so compare it with a tolerance.
float plainDefault (const juce::RangedAudioParameter& p) { return p.convertFrom0to1 (p.getDefaultValue()); }
} // namespace

// The total is two layers of 73, twelve matrix slots of 4 and 36 ungrouped parameters: 146 + 48 +
// 36 = 230. The literal is checked beside the constant, so changing kNumParameters alone does not
// satisfy the test.
TEST (ParameterLayout, Has230ParametersWithUniqueIdsAndVersionHint1)
{
    LayoutTestProcessor proc;
    const auto& params = proc.getParameters();
    ASSERT_EQ (params.size(), 230);
    EXPECT_EQ (caldrith::kNumParameters, 230);

    std::set<juce::String> unique;
    for (auto* p : params)
    {
        // insert() reports false in second when the id is already in the set, so the message names
        // the later of two parameters sharing an id. Parameters without an id would collide here
        // too, as idOf() gives them the same empty string.
        EXPECT_TRUE (unique.insert (idOf (p)).second) << "duplicate id " << idOf (p);
        EXPECT_EQ (p->getVersionHint(), 1) << idOf (p);
        EXPECT_NE (dynamic_cast<juce::RangedAudioParameter*> (p), nullptr) << idOf (p);
    }
}

// Pins the position of every parameter. Inserting or moving one shifts the index of those behind
// it, which matters to any host that addresses parameters by index.
TEST (ParameterLayout, HostOrderIsLayerALayerBMatrixThenUngrouped)
{
    LayoutTestProcessor proc;
    juce::StringArray expected;
    for (const auto* prefix : {"a_", "b_"})
        for (const auto* id : expectedLayerIds)
            expected.add (juce::String (prefix) + id);
    // Matrix ids run slot by slot, not field by field: m1_src, m1_dst, m1_lay, m1_amt, then
    // m2_src. Slots count from 1 in the ids.
    for (int k = 1; k <= 12; ++k)
        for (const auto* id : {"src", "dst", "lay", "amt"})
            expected.add ("m" + juce::String (k) + "_" + id);
    for (const auto* id : expectedUngroupedIds)
        expected.add (id);
    // Checks the expected list itself first, so that a slip in the tables above is not mistaken
    // for a fault in the layout.
    ASSERT_EQ (expected.size(), 230);

    const auto ids = hostOrderIds (proc);
    ASSERT_EQ (ids.size(), 230);
    for (int i = 0; i < 230; ++i)
        EXPECT_EQ (ids[i], expected[i]) << "at index " << i;

    // Spot checks: first and last of each block, and a few in between.
    EXPECT_EQ (ids.indexOf ("a_on"), 0);
    // Layer A starts at 0, so an index is the id's place in the layer table. Layer B adds 73, the
    // matrix starts at 2 * 73 = 146, and the ungrouped block at 146 + 12 * 4 = 194.
    EXPECT_EQ (ids.indexOf ("a_fCut"), 42);
    EXPECT_EQ (ids.indexOf ("a_ampA"), 47);
    EXPECT_EQ (ids.indexOf ("a_l1Shape"), 59);
    EXPECT_EQ (ids.indexOf ("a_l2Retrig"), 72);
    EXPECT_EQ (ids.indexOf ("b_on"), 73);
    EXPECT_EQ (ids.indexOf ("b_l2Retrig"), 145);
    EXPECT_EQ (ids.indexOf ("m1_src"), 146);
    EXPECT_EQ (ids.indexOf ("m12_amt"), 193);
    EXPECT_EQ (ids.indexOf ("arpOn"), 194);
    // satOn is entry 7 of the ungrouped table, counted from 0, hence 194 + 7 = 201; voices is
    // entry 25, hence 219.
    EXPECT_EQ (ids.indexOf ("satOn"), 201);
    EXPECT_EQ (ids.indexOf ("revMix"), 218);
    EXPECT_EQ (ids.indexOf ("voices"), 219);
    EXPECT_EQ (ids.indexOf ("bypass"), 229);
}

// These ids carry no layer prefix. Code that wants a parameter puts "a_" or "b_" in front, as the
// comparison of the two layers does further down.
TEST (ParameterLayout, LayerParameterIdsMatchTheLayerGroupInOrder)
{
    const auto& ids = caldrith::layerParameterIds();
    ASSERT_EQ (ids.size(), caldrith::kLayerParameterCount);
    // The loop below reads 73 entries from both lists, so the literal size has to hold before it
    // starts.
    ASSERT_EQ (ids.size(), 73);
    for (int i = 0; i < 73; ++i)
        EXPECT_EQ (ids[i], juce::String (expectedLayerIds[i])) << "at index " << i;
}

TEST (ParameterLayout, GroupsHaveTheirIdsNamesSeparatorsAndMembers)
{
    LayoutTestProcessor proc;
    const auto& tree = proc.getParameterTree();
    // Passing false returns direct children only, in tree order, so the rows below must list the
    // groups in the same order as the layout adds them.
    const auto groups = tree.getSubgroups (false);
    ASSERT_EQ (groups.size(), 3);

    struct GroupRow
    {
        const char* id;
        const char* name;
        int count;
        const char* first;
        const char* last;
    };
    const GroupRow rows[] {{"layerA", "Layer A", 73, "a_on", "a_l2Retrig"},
                           {"layerB", "Layer B", 73, "b_on", "b_l2Retrig"},
                           {"matrix", "Mod Matrix", 48, "m1_src", "m12_amt"}};
    for (int g = 0; g < 3; ++g)
    {
        const auto* group = groups[g];
        EXPECT_EQ (group->getID(), rows[g].id);
        EXPECT_EQ (group->getName(), rows[g].name);
        EXPECT_EQ (group->getSeparator(), " | ");
        // With no nested groups, the direct members read below are all the members the group has.
        EXPECT_TRUE (group->getSubgroups (false).isEmpty());
        const auto members = group->getParameters (false);
        ASSERT_EQ (members.size(), rows[g].count) << rows[g].id;
        EXPECT_EQ (idOf (members.getFirst()), rows[g].first);
        EXPECT_EQ (idOf (members.getLast()), rows[g].last);
    }

    // The 36 ungrouped parameters sit directly in the root.
    int ungrouped = 0;
    // Iterating a group visits its direct child nodes. A node holds either a parameter or a
    // subgroup, so getParameter() is null for the three groups and they are not counted: 230 - 2 *
    // 73 - 48 = 36.
    for (const auto* node : tree)
        if (node->getParameter() != nullptr)
            ++ungrouped;
    EXPECT_EQ (ungrouped, 36);
    // The list holds the groups around a parameter without the root, so an ungrouped parameter has
    // none.
    EXPECT_EQ (tree.getGroupsForParameter (proc.param ("arpOn")).size(), 0);
    EXPECT_EQ (tree.getGroupsForParameter (proc.param ("b_fCut")).getFirst()->getID(), "layerB");
}

// Samples one or more names from each family: layer parameters start with the layer letter, matrix
// ones with "Mod" and the slot number, and ungrouped ones have no common prefix.
TEST (ParameterLayout, NamesFollowTheirPatterns)
{
    LayoutTestProcessor proc;
    const std::pair<const char*, const char*> rows[] {
        {"a_on", "A On"},
        {"b_semi", "B Semitone"},
        {"a_gDensity", "A Density"},
        {"a_fEnv", "A Filter Env Amount"},
        {"a_ampA", "A Amp Attack"},
        {"b_fltS", "B Filter Sustain"},
        {"a_modR", "A Mod Release"},
        {"a_l1Rate", "A LFO 1 Rate"},
        {"b_l2Retrig", "B LFO 2 Retrigger"},
        {"a_l1Div", "A LFO 1 Division"},
        {"m1_src", "Mod 1 Source"},
        {"m12_amt", "Mod 12 Amount"},
        {"m7_lay", "Mod 7 Layer"},
        {"m3_dst", "Mod 3 Destination"},
        {"arpOct", "Arp Octaves"},
        {"revDamp", "Reverb Damping"},
        {"bendRange", "Pitch Bend Range"},
        {"velSens", "Velocity Sensitivity"},
        {"seed", "Random Seed"},
    };
    for (const auto& [id, name] : rows)
    {
        auto* p = proc.param (id);
        ASSERT_NE (p, nullptr) << id;
        // The argument is the maximum length; 100 is longer than any name in the table, so nothing
        // is cut off before comparing.
        EXPECT_EQ (p->getName (100), name) << id;
    }
}

// The class fixes what a plain value means: an index into a list for a choice, a whole number for
// an int. Changing a parameter's class therefore changes how its stored value is read.
TEST (ParameterLayout, KindsUseTheRightJuceClasses)
{
    LayoutTestProcessor proc;
    for (const auto* id : {"a_on", "a_gFreeze", "a_l1Sync", "b_l2Retrig", "arpOn", "dlySync", "mono", "bypass"})
        EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (proc.param (id)), nullptr) << id;
    // voices belongs here although its entries look like numbers: its plain value is an index from
    // 0 to 3 into 4, 8, 16, 32, not the count itself.
    for (const auto* id : {"a_engine", "a_wave1", "a_table", "a_gSource", "a_fType", "a_l1Shape", "a_l2Div", "m1_src",
                           "m1_dst", "m1_lay", "arpMode", "arpRate", "dlyDiv", "voices"})
        EXPECT_NE (dynamic_cast<juce::AudioParameterChoice*> (proc.param (id)), nullptr) << id;
    for (const auto* id : {"a_octave", "a_semi", "a_osc2Oct", "a_osc2Semi", "a_unison", "arpOct", "bendRange", "seed"})
        EXPECT_NE (dynamic_cast<juce::AudioParameterInt*> (proc.param (id)), nullptr) << id;
    for (const auto* id : {"a_level", "a_fine", "a_gSize", "a_fCut", "a_ampA", "a_l1Rate", "a_l1Phase", "m1_amt",
                           "choRate", "masterVol", "masterTune", "glide"})
        EXPECT_NE (dynamic_cast<juce::AudioParameterFloat*> (proc.param (id)), nullptr) << id;

    // Every parameter is one of the four kinds.
    for (auto* p : proc.getParameters())
        EXPECT_TRUE (dynamic_cast<juce::AudioParameterBool*> (p) || dynamic_cast<juce::AudioParameterChoice*> (p) ||
                     dynamic_cast<juce::AudioParameterInt*> (p) || dynamic_cast<juce::AudioParameterFloat*> (p))
            << idOf (p);
}

TEST (ParameterLayout, RangesStepsAndDefaults)
{
    LayoutTestProcessor proc;
    struct Row
    {
        const char* id;
        // Values are in the parameter's own units, which differ between times: envelope stages are
        // in seconds (0.005 for a_ampA shows as 5 ms), while gSize, gSpray, dlyTime and glide are
        // in milliseconds.
        float min, max, step, def;
    };
    const Row rows[] {
        {"a_level", 0, 100, 0.1f, 75},
        {"a_pan", -100, 100, 0.1f, 0},
        {"a_octave", -3, 3, 1, 0},
        {"a_semi", -12, 12, 1, 0},
        {"a_fine", -100, 100, 0.1f, 0},
        {"a_osc2Oct", -2, 2, 1, 0},
        {"a_osc2Fine", -50, 50, 0.1f, 6},
        {"a_oscMix", 0, 100, 0.1f, 35},
        {"a_pw", 5, 95, 0.1f, 50},
        {"a_unison", 1, 7, 1, 1},
        {"a_uniDetune", 0, 50, 0.1f, 12},
        {"a_specDetune", 0, 50, 0.1f, 8},
        {"a_gSize", 10, 500, 0.1f, 120},
        {"a_gDensity", 1, 100, 0.01f, 18},
        {"a_gPitch", -24, 24, 0.01f, 0},
        {"a_gPitchRand", 0, 12, 0.01f, 0},
        {"a_gSpray", 0, 200, 0.1f, 20},
        {"a_fCut", 20, 20000, 0.01f, 6000},
        {"a_fEnv", -100, 100, 0.1f, 20},
        {"a_ampA", 0.001f, 30, 0.0001f, 0.005f},
        {"a_ampD", 0.001f, 30, 0.0001f, 0.4f},
        {"a_ampS", 0, 100, 0.1f, 85},
        {"a_ampR", 0.001f, 60, 0.0001f, 0.4f},
        {"a_fltA", 0.001f, 30, 0.0001f, 0.01f},
        {"a_fltD", 0.001f, 30, 0.0001f, 0.6f},
        {"a_fltS", 0, 100, 0.1f, 40},
        {"a_fltR", 0.001f, 60, 0.0001f, 0.5f},
        {"a_modA", 0.001f, 30, 0.0001f, 0.5f},
        {"a_modD", 0.001f, 30, 0.0001f, 1.5f},
        {"a_modS", 0, 100, 0.1f, 0},
        {"a_modR", 0.001f, 60, 0.0001f, 1.0f},
        {"a_l1Rate", 0.01f, 30, 0.001f, 0.3f},
        {"a_l2Rate", 0.01f, 30, 0.001f, 4.0f},
        {"a_l1Phase", 0, 360, 1, 0},
        {"a_l1Depth", 0, 100, 0.1f, 100},
        {"m5_amt", -100, 100, 0.1f, 0},
        {"arpGate", 5, 100, 0.1f, 60},
        {"arpOct", 1, 4, 1, 1},
        {"arpSwing", 0, 75, 0.1f, 0},
        {"choRate", 0.05f, 5, 0.001f, 0.35f},
        {"dlyTime", 10, 2000, 0.1f, 375},
        {"dlyFb", 0, 95, 0.1f, 35},
        {"glide", 0, 2000, 0.1f, 0},
        {"bendRange", 0, 24, 1, 2},
        {"masterTune", -100, 100, 0.1f, 0},
        {"masterVol", -36, 6, 0.1f, -6},
        {"seed", 0, 9999, 1, 1},
    };
    for (const auto& row : rows)
    {
        auto* p = proc.param (row.id);
        ASSERT_NE (p, nullptr) << row.id;
        const auto& range = p->getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, row.min) << row.id;
        EXPECT_FLOAT_EQ (range.end, row.max) << row.id;
        EXPECT_FLOAT_EQ (range.interval, row.step) << row.id;
        // The default makes a round trip through the 0..1 form and loses a little precision. The
        // tolerance grows with the value: 6000 may be off by 0.06, while values up to 1 in size
        // may be off by 0.00001.
        EXPECT_NEAR (plainDefault (*p), row.def, 1e-5f * std::max (1.0f, std::abs (row.def))) << row.id;
    }

    // Choice and bool defaults.
    const std::pair<const char*, int> indexDefaults[] {
        {"a_engine", 0}, {"a_wave1", 2},   {"a_wave2", 4}, {"a_table", 0}, {"a_gSource", 0},
        {"a_fType", 1},  {"a_l1Shape", 0}, {"a_l1Div", 4}, {"m1_src", 0},  {"m1_dst", 0},
        {"m1_lay", 2},   {"arpMode", 0},   {"arpRate", 3}, {"dlyDiv", 11}, {"voices", 2},
    };
    // The numbers are list positions from 0: arpRate 3 is "1/16", dlyDiv 11 is "1/4 D" and voices
    // 2 is "16". Casting to a reference throws when the parameter is no choice, so a changed class
    // fails the test too.
    for (const auto& [id, index] : indexDefaults)
        EXPECT_EQ (dynamic_cast<juce::AudioParameterChoice&> (*proc.param (id)).getIndex(), index) << id;

    const std::pair<const char*, bool> boolDefaults[] {
        {"a_on", true},    {"b_on", false},     {"a_gFreeze", false}, {"a_l1Sync", false}, {"a_l1Retrig", true},
        {"arpOn", false},  {"arpLatch", false}, {"satOn", false},     {"choOn", false},    {"dlyOn", false},
        {"dlySync", true}, {"revOn", true},     {"mono", false},      {"legato", true},    {"bypass", false},
    };
    // Nothing has set a value on this fresh processor, so get() returns the default.
    for (const auto& [id, on] : boolDefaults)
        EXPECT_EQ (dynamic_cast<juce::AudioParameterBool&> (*proc.param (id)).get(), on) << id;
}

// Walks the unprefixed ids and compares the two layers pairwise, so that a layer parameter added
// later is covered without touching this test, unless its defaults differ.
TEST (ParameterLayout, LayerBDiffersFromLayerAOnlyInOnEngineTableAndCutoff)
{
    LayoutTestProcessor proc;
    std::set<juce::String> differing;
    for (const auto& id : caldrith::layerParameterIds())
    {
        auto* a = proc.param ("a_" + id);
        auto* b = proc.param ("b_" + id);
        ASSERT_NE (a, nullptr) << id;
        ASSERT_NE (b, nullptr) << id;
        // Skips the layer letter and the space after it, so "A Filter Env Amount" and "B Filter
        // Env Amount" compare equal.
        EXPECT_EQ (a->getName (100).substring (2), b->getName (100).substring (2)) << id;
        // For a choice the step count is the number of entries, so lists of different length show
        // up here.
        EXPECT_EQ (a->getNumSteps(), b->getNumSteps()) << id;
        EXPECT_EQ (a->getNormalisableRange().start, b->getNormalisableRange().start) << id;
        EXPECT_EQ (a->getNormalisableRange().end, b->getNormalisableRange().end) << id;
        EXPECT_EQ (a->getNormalisableRange().skew, b->getNormalisableRange().skew) << id;
        // Normalised defaults can be compared directly because start, end and skew were just
        // checked to agree; with different ranges, equal values from 0 to 1 could stand for
        // different settings.
        if (a->getDefaultValue() != b->getDefaultValue())
            differing.insert (id);
    }
    // Comparing whole sets works both ways: an unexpected difference fails, and so does one of
    // these four becoming equal.
    EXPECT_EQ (differing, (std::set<juce::String> {"on", "engine", "table", "fCut"}));

    EXPECT_EQ (proc.param ("b_on")->getCurrentValueAsText(), "Off");
    EXPECT_EQ (proc.param ("b_engine")->getCurrentValueAsText(), "Spectral");
    EXPECT_EQ (proc.param ("b_table")->getCurrentValueAsText(), "Glass");
    EXPECT_FLOAT_EQ (plainDefault (*proc.param ("b_fCut")), 4500.0f);
}

// A skewed range is described by the value at its middle. The stored factor and the resulting
// centre are both checked, since the factor follows from minimum, maximum and centre together and
// goes stale when one of them changes.
TEST (ParameterLayout, SkewedParametersHaveTheirCentreAtHalfWay)
{
    LayoutTestProcessor proc;
    struct Row
    {
        const char* id;
        // The factor is ln(0.5) / ln((centre - min) / (max - min)). For glide, 200 within 0 to
        // 2000 gives ln(0.5) / ln(0.1) = 0.301030.
        double skew; // the documented six-decimal factors
        float centre;
    };
    const Row rows[] {
        {"a_fCut", 0.244996, 1200.0f},   {"b_fCut", 0.244996, 1200.0f}, {"a_gSize", 0.409034, 100.0f},
        {"a_gDensity", 0.419916, 20.0f}, {"a_gSpray", 0.430677, 40.0f}, {"dlyTime", 0.392286, 350.0f},
        {"glide", 0.301030, 200.0f},     {"choRate", 0.367314, 0.8f},   {"a_l1Rate", 0.255517, 2.0f},
        {"a_l2Rate", 0.255517, 2.0f},    {"b_l1Rate", 0.255517, 2.0f},
    };
    for (const auto& row : rows)
    {
        auto* p = proc.param (row.id);
        ASSERT_NE (p, nullptr) << row.id;
        // The factors in the table are rounded to six decimals, so they can be off by half a unit
        // in the last place, 5e-7.
        EXPECT_NEAR (p->getNormalisableRange().skew, row.skew, 5e-7) << row.id;
        // Relative tolerance: 0.12 for a centre of 1200, and 0.02 for one of 200.
        EXPECT_NEAR (p->convertFrom0to1 (0.5f), row.centre, 1e-4f * row.centre) << row.id;
    }

    // All six envelope times of both layers.
    for (const auto* layer : {"a_", "b_"})
        for (const auto* env : {"amp", "flt", "mod"})
        {
            // Joins to "a_amp", for example, and the stage letter then completes the id "a_ampA".
            const juce::String base = juce::String (layer) + env;
            for (const auto* stage : {"A", "D"})
            {
                auto* p = proc.param (base + stage);
                // Attack and decay run from 0.001 to 30 s with the centre at 1 s: ln(0.5) /
                // ln(0.999 / 29.999) = 0.203737.
                EXPECT_NEAR (p->getNormalisableRange().skew, 0.203737, 5e-7) << base << stage;
                EXPECT_NEAR (p->convertFrom0to1 (0.5f), 1.0f, 1e-4f) << base << stage;
            }
            // Release reaches 60 s instead of 30 and has its centre at 1.5 s, so it needs a factor
            // of its own: ln(0.5) / ln(1.499 / 59.999) = 0.187869. Its centre tolerance is again
            // one part in 10000.
            auto* release = proc.param (base + "R");
            EXPECT_NEAR (release->getNormalisableRange().skew, 0.187869, 5e-7) << base;
            EXPECT_NEAR (release->convertFrom0to1 (0.5f), 1.5f, 1.5e-4f) << base;
        }

    // Everything else is linear.
    EXPECT_EQ (proc.param ("a_level")->getNormalisableRange().skew, 1.0f);
    // An exact comparison works because 1 is the skew a NormalisableRange has when none is given.
    EXPECT_EQ (proc.param ("a_gPitch")->getNormalisableRange().skew, 1.0f);
    EXPECT_EQ (proc.param ("a_l1Phase")->getNormalisableRange().skew, 1.0f);
    EXPECT_EQ (proc.param ("masterVol")->getNormalisableRange().skew, 1.0f);
}

// Tries the limits by three routes: the ends of the normalised range, typed text, and a normalised
// value beyond 1.
TEST (ParameterLayout, RangeLimitsHold)
{
    LayoutTestProcessor proc;
    struct Row
    {
        const char* id;
        float min, max;
    };
    for (const auto& row : {Row {"dlyFb", 0, 95}, Row {"arpSwing", 0, 75}, Row {"a_pw", 5, 95}, Row {"b_pw", 5, 95},
                            Row {"arpGate", 5, 100}})
    {
        auto* p = proc.param (row.id);
        ASSERT_NE (p, nullptr) << row.id;
        EXPECT_FLOAT_EQ (p->convertFrom0to1 (1.0f), row.max) << row.id;
        EXPECT_FLOAT_EQ (p->convertFrom0to1 (0.0f), row.min) << row.id;
        // Typed values outside the range are limited to it.
        EXPECT_FLOAT_EQ (p->convertFrom0to1 (p->getValueForText ("1000")), row.max) << row.id;
        // As 1000 lies above every maximum in the list, -5 lies below every minimum, so both texts
        // must end at a limit.
        EXPECT_FLOAT_EQ (p->convertFrom0to1 (p->getValueForText ("-5")), row.min) << row.id;
        // Setting the value past the end stays inside.
        p->setValueNotifyingHost (1.5f);
        // Reads back what was stored. The processor keeps the changed value, which is harmless
        // because each row uses another parameter.
        EXPECT_LE (p->convertFrom0to1 (p->getValue()), row.max) << row.id;
    }
}

// Order counts as much as wording. Parameters hold a position in these lists, and the settings
// turn that position into an enum value, so an entry inserted in the middle changes the meaning of
// those after it.
TEST (ParameterLayout, ChoiceListsAreFixed)
{
    namespace c = caldrith::choices;
    EXPECT_EQ (c::engines(), juce::StringArray ({"Analog", "Spectral", "Grain", "Ether"}));
    EXPECT_EQ (c::waves(), juce::StringArray ({"Sine", "Triangle", "Saw", "Square", "Pulse", "Noise"}));
    EXPECT_EQ (c::tables(),
               juce::StringArray ({"Harmonic", "Glass", "Metallic", "Vocal", "Digital", "Dark", "Airy", "Inharmonic"}));
    EXPECT_EQ (c::grainSources(),
               juce::StringArray ({"Choir Air", "Glass Bells", "Bowed Metal", "Night Field", "User Sample"}));
    EXPECT_EQ (c::filterTypes(), juce::StringArray ({"LP 12", "LP 24", "HP 12", "BP", "Notch"}));
    EXPECT_EQ (c::lfoShapes(), juce::StringArray ({"Sine", "Tri", "Saw", "Sqr", "S&H", "Smooth"}));
    EXPECT_EQ (c::divisions(), juce::StringArray ({"4 Bars", "2 Bars", "1/1", "1/2", "1/4", "1/8", "1/16", "1/32",
                                                   "1/4 T", "1/8 T", "1/16 T", "1/4 D", "1/8 D"}));
    // The beat lengths stand in a separate table, so an entry added to only one of the two fails
    // here.
    EXPECT_EQ ((size_t) c::divisions().size(), caldrith::kDivisionBeats.size());
    EXPECT_EQ (c::modSources(),
               juce::StringArray ({"None", "LFO 1", "LFO 2", "Filter Env", "Mod Env", "Amp Env", "Velocity",
                                   "Aftertouch", "Mod Wheel", "Key Track", "Random/Note", "Expression", "Pitch Bend"}));
    EXPECT_EQ (c::modDestinations(), juce::StringArray ({"None", "Pitch", "Fine Pitch", "Cutoff", "Resonance", "Level",
                                                         "Pan", "Position", "Engine A", "Engine B"}));
    EXPECT_EQ (c::modLayers(), juce::StringArray ({"A", "B", "A+B"}));
    EXPECT_EQ (c::arpModes(), juce::StringArray ({"Up", "Down", "Up/Down", "Random", "As Played"}));
    EXPECT_EQ (c::arpRates(), juce::StringArray ({"1/4", "1/8", "1/8 T", "1/16", "1/16 T", "1/32"}));
    EXPECT_EQ (c::voiceCounts(), juce::StringArray ({"4", "8", "16", "32"}));

    // Built once: the same object every time.
    EXPECT_EQ (&c::divisions(), &c::divisions());

    LayoutTestProcessor proc;
    // Looks at the lists the parameters really carry, so a parameter built with the wrong list
    // fails even when the lists themselves are right.
    EXPECT_EQ (dynamic_cast<juce::AudioParameterChoice&> (*proc.param ("a_l1Div")).choices, c::divisions());
    EXPECT_EQ (dynamic_cast<juce::AudioParameterChoice&> (*proc.param ("m12_dst")).choices, c::modDestinations());
}

TEST (ParameterLayout, DefaultTextsLookRight)
{
    LayoutTestProcessor proc;
    // The unit and the decimals can depend on the value: 0.4 s reads "400 ms" but 1.5 s reads
    // "1.50 s", and a rate of 0.3 has two decimals where 4 has one. a_modR tests the edge, since a
    // value a hair below 1 s must still read "1.00 s" and not turn into milliseconds.
    const std::pair<const char*, const char*> rows[] {
        {"a_modR", "1.00 s"}, // JUCE snaps 1 s to 0.99999994
        {"a_on", "On"},
        {"b_on", "Off"},
        {"a_engine", "Analog"},
        {"a_level", "75 %"},
        {"a_pan", "0 %"},
        {"a_octave", "0"},
        {"a_semi", "0 st"},
        {"a_fine", "0 ct"},
        {"a_osc2Fine", "+6.0 ct"},
        {"a_unison", "1 v"},
        {"a_uniDetune", "12.0 ct"},
        {"a_gSize", "120 ms"},
        {"a_gDensity", "18 /s"},
        {"a_gPitch", "0.00 st"},
        {"a_gPitchRand", "0.00 st"},
        {"a_gSpray", "20 ms"},
        {"a_fType", "LP 24"},
        {"a_fCut", "6.00 kHz"},
        {"b_fCut", "4.50 kHz"},
        {"a_fEnv", "+20 %"},
        {"a_ampA", "5 ms"},
        {"a_ampS", "85 %"},
        {"a_modD", "1.50 s"},
        {"a_ampR", "400 ms"},
        {"a_l1Rate", "0.30 Hz"},
        {"a_l2Rate", "4.0 Hz"},
        {"a_l1Div", "1/4"},
        {"a_l1Phase", "0\xc2\xb0"},
        {"m1_lay", "A+B"},
        {"m1_amt", "0 %"},
        {"arpRate", "1/16"},
        {"arpOct", "1"},
        {"choRate", "0.35 Hz"},
        {"dlyDiv", "1/4 D"},
        {"dlyTime", "375 ms"},
        {"glide", "0 ms"},
        {"bendRange", "2 st"},
        {"masterTune", "0.0 ct"},
        {"masterVol", "-6.0 dB"},
        {"voices", "16"},
        {"seed", "1"},
    };
    for (const auto& [id, text] : rows)
    {
        auto* p = proc.param (id);
        ASSERT_NE (p, nullptr) << id;
        // The degree sign of a_l1Phase is stored as UTF-8 in the table, and juce::String's plain
        // char constructor expects ASCII, so the text has to be converted explicitly.
        EXPECT_EQ (p->getCurrentValueAsText(), juce::String::fromUTF8 (text)) << id;
    }
}

// Saved values are matched to parameters by id, so a changed id would leave the value in an older
// state without its parameter.
TEST (ParameterLayout, SavedStateHoldsExactlyTheParameterIds)
{
    LayoutTestProcessor proc;
    const auto state = proc.state.copyState();
    std::set<juce::String> stateIds;
    // Each parameter is a child of the state tree that carries its id as a property.
    for (const auto& child : state)
        stateIds.insert (child.getProperty ("id").toString());

    const auto ids = hostOrderIds (proc);
    // Compared as sets because the order of the children does not matter here; a missing id and an
    // extra one both fail.
    EXPECT_EQ (stateIds, std::set<juce::String> (ids.begin(), ids.end()));
}
