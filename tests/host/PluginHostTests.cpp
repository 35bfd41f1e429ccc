/*
 * Runs one set of tests against both the VST3 and the LV2 build, then a VST3-only test of saved
 * state. Names, ids and step counts are held against a layout processor, sound and value
 * conversion against a directly built one. The state tests depend on order: values are set, a
 * block is played and messages are pumped before saving, and the parameters are moved or a new
 * instance is loaded before restoring, so that a restore without effect would be noticed.
 */
#include "HostSupport.h"

#include "core/ParameterLayout.h"

#include <gtest/gtest.h>

#include <set>

namespace caldrith::host
{
namespace
{
// Each test gets its own freshly loaded instance and its own direct processor. A fatal failure in
// SetUp makes GoogleTest skip the test body, which is why instance() can dereference without a
// check.
class PluginHost : public ::testing::TestWithParam<Format>
{
protected:
    void SetUp() override
    {
        hosted = load (GetParam());
        ASSERT_NE (hosted->instance, nullptr) << formatName (GetParam()) << ": " << hosted->error;
    }

    juce::AudioPluginInstance& instance() { return *hosted->instance; }

    std::unique_ptr<Hosted> hosted;
    std::unique_ptr<juce::AudioProcessor> direct = makeDirectProcessor();
};

std::string describeIds (const std::vector<juce::String>& ids)
{
    juce::StringArray list;
    for (const auto& id : ids)
        list.add (id);
    return list.joinIntoString (", ").toStdString();
}

TEST_P (PluginHost, SeesTheInstrumentAsDeclared)
{
    // The expected values are literals, not read from the direct processor, so a changed identity
    // fails here instead of changing both sides at once.
    const auto& d = hosted->description;
    EXPECT_EQ (d.name, "Velmora Caldrith");
    EXPECT_EQ (instance().getName(), "Velmora Caldrith");
    EXPECT_EQ (d.manufacturerName, "Velmora");
    EXPECT_TRUE (d.isInstrument);
    EXPECT_EQ (d.numInputChannels, 0);
    EXPECT_EQ (d.numOutputChannels, 2);
    EXPECT_TRUE (instance().acceptsMidi());
    EXPECT_FALSE (instance().producesMidi());
    EXPECT_EQ (instance().getLatencySamples(), 0);

    if (GetParam() == Format::vst3)
    {
        // LV2 descriptions carry neither a version nor a tail.
        EXPECT_EQ (d.version, "1.0.0");
        EXPECT_EQ (d.category, "Instrument|Synth");
        EXPECT_DOUBLE_EQ (instance().getTailLengthSeconds(), 8.0);
    }
    else
    {
        EXPECT_EQ (d.fileOrIdentifier, lv2Uri());
        EXPECT_EQ (d.category, "Instrument Plugin");
    }
}

TEST_P (PluginHost, SeesTheProcessorsOwnParameters)
{
    const auto own = ownParameters (GetParam(), instance());
    const auto layout = makeLayoutProcessor();
    const auto& expected = layout->getParameters();

    EXPECT_EQ (expected.size(), kNumParameters);
    // The map holds one entry per id, so two layout ids that led to the same hosted id would also
    // make it too small.
    EXPECT_EQ ((int) own.size(), expected.size());

    std::vector<juce::String> missing;
    for (auto* reference : expected)
    {
        const auto id = parameterId (*reference);
        const auto it = own.find (id);
        if (it == own.end())
        {
            // Missing ids are gathered and reported together, and the comparisons that need a
            // hosted parameter are skipped for them.
            missing.push_back (id);
            continue;
        }

        auto& seen = *it->second;
        // The generous length keeps long names from being cut before they are compared.
        EXPECT_EQ (seen.getName (1024), reference->getName (1024)) << id;
        EXPECT_EQ (seen.isDiscrete(), reference->isDiscrete()) << id;
        if (reference->isDiscrete())
        {
            EXPECT_EQ (seen.getNumSteps(), reference->getNumSteps()) << id;
        }

        if (GetParam() == Format::vst3)
        {
            // VST3 hosts ask the plug-in for every text, so they must be the processor's own.
            EXPECT_TRUE (seen.isAutomatable()) << id;
            EXPECT_NEAR (seen.getDefaultValue(), reference->getDefaultValue(), 1.0e-6) << id;
            // 0.37 lies off the grid of a stepped parameter: with four choices 0.37 * 3 = 1.11, so
            // the text of index 1 is expected.
            for (const float v : {0.0f, reference->getDefaultValue(), 0.37f, 1.0f})
                EXPECT_EQ (seen.getText (v, 1024), reference->getText (v, 1024)) << id << " at " << v;
        }
    }
    EXPECT_TRUE (missing.empty()) << "not seen by the host: " << describeIds (missing);

    if (GetParam() == Format::vst3)
    {
        // Host order is the layout's order.
        auto hostedOrder = instance().getParameters();
        // The host's list is longer by what the wrapper adds, so only the leading positions are
        // compared. The smaller size keeps the index inside both lists if the counts differ.
        for (int i = 0; i < juce::jmin (hostedOrder.size(), expected.size()); ++i)
            EXPECT_EQ (parameterId (*hostedOrder[i]), hostedIdOf (Format::vst3, parameterId (*expected[i])))
                << "index " << i;
    }

    // Anything else must be what the wrappers add on purpose: VST3's hidden MIDI-controller parameters
    // (16 channels of 130) and its program parameter, or LV2's enable port standing for "bypass".
    std::set<const juce::AudioProcessorParameter*> ownSet;
    // Ownership is decided by pointer, not by name, since an added parameter could share a name
    // with one of the processor's.
    for (const auto& entry : own)
        ownSet.insert (entry.second);

    int controllerParameters = 0;
    std::vector<juce::String> unexpected;
    for (auto* p : instance().getParameters())
    {
        if (ownSet.count (p) != 0)
            continue;
        const auto name = p->getName (1024);
        // A name alone is no excuse: a MIDI controller parameter must also be closed to
        // automation, and a program parameter is accepted only if the processor has more than one
        // program.
        if (GetParam() == Format::vst3 && name.startsWith ("MIDI CC ") && ! p->isAutomatable())
            ++controllerParameters;
        else if (GetParam() == Format::vst3 && name == "Program" && direct->getNumPrograms() > 1)
            continue;
        else if (GetParam() == Format::lv2 && parameterId (*p) == "sym:enabled")
            continue;
        else
            unexpected.push_back (parameterId (*p) + " \"" + name + "\"");
    }
    EXPECT_TRUE (unexpected.empty()) << "parameters the processor does not have: " << describeIds (unexpected);
    if (GetParam() == Format::vst3)
    {
        // One parameter for each controller on each channel, 2080 in all.
        EXPECT_EQ (controllerParameters, 16 * 130);
    }
}

TEST_P (PluginHost, PlaysNotesAsTheProcessorDoes)
{
    const int second = (int) kSampleRate;
    std::vector<TimedMidi> midi;
    for (const int note : {48, 55, 60, 64})
    {
        midi.push_back ({0, juce::MidiMessage::noteOn (1, note, (juce::uint8) 100)});
        // All four notes are held for the first second and released together at sample 48000, so
        // the four windows of 24000 samples split into two held and two releasing.
        midi.push_back ({second, juce::MidiMessage::noteOff (1, note)});
    }

    const auto heard = play (instance(), midi, 2 * second);
    const auto made = play (*direct, midi, 2 * second);

    // Checked first so that a NaN or an infinity is reported as such and not as a difference in
    // level.
    ASSERT_TRUE (allFinite (heard));
    // Held notes, then their release, in half-second windows: the host must hear what the processor makes.
    EXPECT_TRUE (sameLevels (heard, made, second / 2));
}

// The value is in the parameter's own units; setPlain turns it into the host's range from 0 to 1.
struct Change
{
    const char* id;
    float plain;
};

// One parameter of each kind, all with linear ranges so both formats normalise them alike.
constexpr Change stateChanges[] {
    {"a_engine", 2.0f},    // choice: "Grain"
    {"masterVol", -12.0f}, // float
    {"revOn", 0.0f},       // bool, on by default
    {"seed", 1234.0f},     // int
};

TEST_P (PluginHost, RestoresStateIntoANewInstance)
{
    // These parameters serve only to convert plain values and to format texts; the test never
    // changes their values.
    std::map<juce::String, juce::RangedAudioParameter*> reference;
    for (const auto& change : stateChanges)
        reference[change.id] = findParameter (*direct, change.id);

    auto own = ownParameters (GetParam(), instance());
    for (const auto& change : stateChanges)
    {
        // The counts and pointers are checked before use, because operator[] on either map would
        // quietly create a null entry.
        ASSERT_EQ (own.count (change.id), 1u) << change.id;
        ASSERT_NE (reference[change.id], nullptr) << change.id;
        setPlain (*own[change.id], *reference[change.id], change.plain);
    }
    // One block hands the new values to the plug-in's processing side.
    play (instance(), {}, kBlockSize);
    pumpMessages();

    juce::MemoryBlock state;
    instance().getStateInformation (state);
    ASSERT_GT (state.getSize(), 0u);

    // The first instance stays loaded, so the state passes between two live instances of the same
    // bundle.
    auto restored = load (GetParam());
    ASSERT_NE (restored->instance, nullptr) << restored->error;
    auto restoredOwn = ownParameters (GetParam(), *restored->instance);
    for (const auto& change : stateChanges)
    {
        ASSERT_EQ (restoredOwn.count (change.id), 1u) << change.id;
        // Shows that the new instance really differs beforehand: revOn starts at 1 and the state
        // holds 0. If a default already matched, a restore that did nothing would pass.
        EXPECT_GT (std::abs (restoredOwn[change.id]->getValue() - reference[change.id]->convertTo0to1 (change.plain)),
                   1.0e-3)
            << change.id << " already has the changed value before the restore";
    }

    restored->instance->setStateInformation (state.getData(), (int) state.getSize());
    // As after the changes above, a block and a round of messages let the restored values arrive
    // before they are read.
    play (*restored->instance, {}, kBlockSize);
    pumpMessages();

    for (const auto& change : stateChanges)
    {
        const auto expected = reference[change.id]->convertTo0to1 (change.plain);
        // The tolerance is a tenth of the difference demanded before the restore, so a value left
        // at its default cannot pass.
        EXPECT_NEAR (restoredOwn[change.id]->getValue(), expected, 1.0e-4) << change.id;
        if (GetParam() == Format::vst3)
        {
            EXPECT_EQ (restoredOwn[change.id]->getText (expected, 1024), reference[change.id]->getText (expected, 1024))
                << change.id;
        }
    }
}

// The last argument ends each test name in VST3 or LV2 instead of an index.
INSTANTIATE_TEST_SUITE_P (Formats, PluginHost, ::testing::Values (Format::vst3, Format::lv2),
                          [] (const auto& info) { return std::string (formatName (info.param)); });
} // namespace
} // namespace caldrith::host

namespace caldrith::host
{
namespace
{
// The plug-in's own block inside the state JUCE's VST3 host saves: the component's chunk.
std::unique_ptr<juce::XmlElement> pluginStateOf (const juce::MemoryBlock& hostState)
{
    // The state is nested: the host's XML holds an IComponent element whose text is the plug-in's
    // chunk, and that chunk is again XML in JUCE's binary wrapping. Null is returned if any of
    // these layers does not decode.
    auto outer = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
    if (outer == nullptr || outer->getChildByName ("IComponent") == nullptr)
        return nullptr;
    juce::MemoryBlock chunk;
    // This is the format written by MemoryBlock::toBase64Encoding, which puts the size in front
    // and is not standard Base64.
    if (! chunk.fromBase64Encoding (outer->getChildByName ("IComponent")->getAllSubText()))
        return nullptr;
    return juce::AudioProcessor::getXmlFromBinary (chunk.getData(), (int) chunk.getSize());
}

// Every parameter, switches set off their grid included, reads back through the host exactly what the
// restored state holds.
TEST (Vst3State, EveryParameterReadsBackExactlyWhatTheStateHolds)
{
    auto hosted = load (Format::vst3);
    ASSERT_NE (hosted->instance, nullptr) << hosted->error;
    auto& instance = *hosted->instance;
    const auto layout = makeLayoutProcessor();
    auto own = ownParameters (Format::vst3, instance);
    // With every id present, the lookups by operator[] further down cannot insert null entries.
    ASSERT_EQ ((int) own.size(), layout->getParameters().size());

    // The fixed seed makes each run send the same values.
    juce::Random random (16);
    const auto scramble = [&]
    {
        // A VST3 host knows no switches, only two steps; it may send any value in between.
        for (auto& [id, p] : own)
            if (id != "bypass")
                p->setValueNotifyingHost (findParameter (*layout, id)->isBoolean() ? (random.nextBool() ? 0.61f : 0.24f)
                                                                                   : random.nextFloat());
        play (instance, {}, kBlockSize);
        pumpMessages();
    };

    scramble();
    juce::MemoryBlock state;
    instance.getStateInformation (state);
    // The expected values are taken from the saved bytes, not from the numbers sent, which the
    // plug-in may have snapped to its own steps.
    const auto saved = pluginStateOf (state);
    ASSERT_NE (saved, nullptr);

    // The generator carries on, so this sets other values than the saved ones and a restore
    // without effect would show.
    scramble();
    instance.setStateInformation (state.getData(), (int) state.getSize());
    // No block is played here, so the restored values must reach the host's parameters without any
    // audio processing.
    pumpMessages();

    int checked = 0;
    for (auto* reference : layout->getParameters())
    {
        const auto id = parameterId (*reference);
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (reference);
        const auto* element = saved->getChildByAttribute ("id", id);
        ASSERT_NE (element, nullptr) << id;
        ASSERT_TRUE (element->hasAttribute ("value")) << id;
        // The state holds plain values, the host reads normalised ones: index 2 of four choices
        // becomes 2 / 3.
        const auto expected = ranged->convertTo0to1 ((float) element->getDoubleAttribute ("value"));
        const auto seen = own[id]->getValue();
        // Compared without a tolerance, so even a rounding difference between the state and the
        // host counts.
        EXPECT_EQ (seen, expected) << id;
        if (reference->isBoolean())
        {
            // Equality alone would accept a switch that both the state and the host hold at 0.61;
            // this demands a real off or on.
            EXPECT_TRUE (seen == 0.0f || seen == 1.0f) << id << " reads " << seen;
        }
        ++checked;
    }
    // The count is a literal, so it has to be changed together with the number of parameters in
    // the layout.
    EXPECT_EQ (checked, 230);
}
} // namespace
} // namespace caldrith::host
