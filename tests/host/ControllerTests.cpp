#include "HostSupport.h"

#include "core/CaldrithProcessor.h"

#include <gtest/gtest.h>

#include <set>

namespace caldrith::host
{
namespace
{
struct ControllerCase
{
    const char* name;
    juce::MidiMessage message;
    double normalised; // the value JUCE's VST3 host hands over for it
};

const std::vector<ControllerCase>& controllerCases()
{
    static const std::vector<ControllerCase> cases {
        {"mod wheel", juce::MidiMessage::controllerEvent (1, 1, 100), 100.0 / 127.0},
        {"expression", juce::MidiMessage::controllerEvent (1, 11, 64), 64.0 / 127.0},
        {"sustain pedal", juce::MidiMessage::controllerEvent (1, 64, 127), 1.0},
        {"pitch bend", juce::MidiMessage::pitchWheel (1, 12000), 12000.0 / 16383.0},
        {"channel pressure", juce::MidiMessage::channelPressureChange (1, 90), 90.0 / 127.0},
    };
    return cases;
}

// A VST3 host cannot pass controllers as MIDI events; the plug-in maps each one to a hidden parameter
// (IMidiMapping) and JUCE's host sends the controller as that parameter's value.
TEST (Vst3Controllers, ArriveThroughHiddenParameters)
{
    auto hosted = load (Format::vst3);
    ASSERT_NE (hosted->instance, nullptr) << hosted->error;
    auto& instance = *hosted->instance;

    std::set<const juce::AudioProcessorParameter*> own;
    for (const auto& entry : ownParameters (Format::vst3, instance))
        own.insert (entry.second);

    std::set<const juce::AudioProcessorParameter*> used;
    for (const auto& c : controllerCases())
    {
        std::vector<float> before;
        for (auto* p : instance.getParameters())
            before.push_back (p->getValue());

        play (instance, {{0, c.message}}, kBlockSize);

        std::vector<const juce::AudioProcessorParameter*> changed;
        const auto& parameters = instance.getParameters();
        for (int i = 0; i < parameters.size(); ++i)
            if (parameters[i]->getValue() != before[(size_t) i])
                changed.push_back (parameters[i]);

        ASSERT_EQ (changed.size(), 1u) << c.name << ": no single parameter carries it";
        EXPECT_EQ (own.count (changed[0]), 0u) << c.name << " changed one of the processor's own parameters";
        EXPECT_FALSE (changed[0]->isAutomatable()) << c.name;
        EXPECT_NEAR (changed[0]->getValue(), c.normalised, 1.0e-6) << c.name;
        EXPECT_TRUE (used.insert (changed[0]).second) << c.name << " shares its parameter with another controller";
    }
}

struct Setting
{
    const char* id;
    float plain;
};

// Mod wheel to layer level, so a lost mod wheel is audible wherever the matrix sounds.
constexpr Setting modWheelPatch[] {{"m1_src", 8.0f}, {"m1_dst", 5.0f}, {"m1_amt", -50.0f}};

// A performance with every controller the engine follows. Controllers sit on block starts: JUCE's VST3
// host hands parameter changes over at the start of the block, so elsewhere they would arrive earlier.
std::vector<TimedMidi> controllerPerformance()
{
    constexpr int second = (int) kSampleRate;
    const auto blockStart = [] (double seconds) { return ((int) (seconds * kSampleRate) / kBlockSize) * kBlockSize; };

    std::vector<TimedMidi> midi;
    for (const int note : {48, 60})
    {
        midi.push_back ({0, juce::MidiMessage::noteOn (1, note, (juce::uint8) 100)});
        midi.push_back ({second / 2, juce::MidiMessage::noteOff (1, note)});
    }
    for (int step = 1; step <= 24; ++step)
        midi.push_back ({step * 4 * kBlockSize, juce::MidiMessage::controllerEvent (1, 1, juce::jmin (127, step * 6))});
    midi.push_back ({blockStart (0.25), juce::MidiMessage::controllerEvent (1, 64, 127)});
    midi.push_back ({blockStart (0.75), juce::MidiMessage::pitchWheel (1, 12000)});
    midi.push_back ({blockStart (1.0), juce::MidiMessage::channelPressureChange (1, 90)});
    midi.push_back ({blockStart (1.25), juce::MidiMessage::controllerEvent (1, 11, 64)});
    midi.push_back ({blockStart (1.5), juce::MidiMessage::controllerEvent (1, 64, 0)});
    return midi;
}

std::vector<TimedMidi> without (const std::vector<TimedMidi>& midi, int controller)
{
    std::vector<TimedMidi> result;
    for (const auto& event : midi)
        if (! event.message.isControllerOfType (controller))
            result.push_back (event);
    return result;
}

std::unique_ptr<juce::AudioProcessor> directWithPatch()
{
    auto direct = makeDirectProcessor();
    for (const auto& s : modWheelPatch)
        if (auto* p = findParameter (*direct, s.id))
            setPlain (*p, *p, s.plain);
    return direct;
}

class Controllers : public ::testing::TestWithParam<Format>
{
};

TEST_P (Controllers, ShapeTheSoundAsWhenPlayedDirectly)
{
    const int length = (int) (2.5 * kSampleRate);
    const int window = (int) kSampleRate / 4;
    const auto midi = controllerPerformance();

    auto direct = directWithPatch();
    for (const auto& s : modWheelPatch)
        ASSERT_NE (findParameter (*direct, s.id), nullptr) << s.id;
    const auto made = play (*direct, midi, length);

    // The engine itself follows the controllers when it gets them as MIDI.
    auto* caldrith = dynamic_cast<CaldrithProcessor*> (direct.get());
    ASSERT_NE (caldrith, nullptr);
    EXPECT_NEAR (caldrith->getEngineMonitor().modWheel.load(), 1.0f, 1.0e-3);
    EXPECT_FALSE (caldrith->getEngineMonitor().sustain.load());

    if (rms (made, 0, length) < 1.0e-6)
        GTEST_SKIP() << "the default patch makes no sound yet, so the host's controllers cannot be heard";

    // The comparison below only means something if the mod wheel and the pedal change what is heard.
    for (const int controller : {1, 64})
        EXPECT_FALSE (sameLevels (play (*directWithPatch(), without (midi, controller), length), made, window))
            << "controller " << controller << " makes no audible difference to this performance";

    auto hosted = load (GetParam());
    ASSERT_NE (hosted->instance, nullptr) << hosted->error;
    auto own = ownParameters (GetParam(), *hosted->instance);
    for (const auto& s : modWheelPatch)
    {
        ASSERT_EQ (own.count (s.id), 1u) << s.id;
        setPlain (*own[s.id], *findParameter (*direct, s.id), s.plain);
    }

    const auto heard = play (*hosted->instance, midi, length);
    ASSERT_TRUE (allFinite (heard));
    EXPECT_TRUE (sameLevels (heard, made, window));
}

INSTANTIATE_TEST_SUITE_P (Formats, Controllers, ::testing::Values (Format::vst3, Format::lv2),
                          [] (const auto& info) { return std::string (formatName (info.param)); });
} // namespace
} // namespace caldrith::host
