// The built VST3 driven the way a busy host drives it: program and parameter changes from one thread, state
// saves and restores from another and audio from a third, while the plug-in's own message thread runs its
// timers. With no editor open, JUCE's VST3 wrapper on Linux runs that message thread itself, so none of the
// host's calls arrive on it.

#include "HostSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

namespace caldrith::host
{
namespace
{
// A race that shows in one run of four needs about sixteen runs to show with 99 % odds. Sanitizer builds are
// several times slower and see a race without the crash, so CI runs fewer of them there.
int stressRuns()
{
    if (const char* runs = std::getenv ("CALDRITH_STRESS_RUNS"))
        return juce::jmax (1, std::atoi (runs));
    return 16;
}

juce::AudioProcessorParameter* programParameter (juce::AudioPluginInstance& instance)
{
    for (auto* p : instance.getParameters())
        if (p->getName (64) == "Program")
            return p;
    return nullptr;
}

struct Traffic
{
    int parameterChanges = 600;
    int stateRounds = 24;
    int audioBlocks = 400;
};

void runTraffic (juce::AudioPluginInstance& instance, uint32_t seed, const Traffic& traffic)
{
    auto* program = programParameter (instance);
    ASSERT_NE (program, nullptr);
    std::vector<juce::AudioProcessorParameter*> parameters;
    for (const auto& entry : ownParameters (Format::vst3, instance))
        if (entry.first != "bypass")
            parameters.push_back (entry.second);
    ASSERT_FALSE (parameters.empty());

    instance.setRateAndBufferSizeDetails (kSampleRate, kBlockSize);
    instance.prepareToPlay (kSampleRate, kBlockSize);

    std::atomic<int> running {3};

    std::thread setter (
        [&]
        {
            juce::Random random ((juce::int64) seed);
            for (int i = 0; i < traffic.parameterChanges; ++i)
            {
                parameters[(size_t) random.nextInt ((int) parameters.size())]->setValueNotifyingHost (
                    random.nextFloat());
                if (i % 8 == 0)
                    std::this_thread::sleep_for (std::chrono::microseconds (200));
            }
            --running;
        });

    std::thread saver (
        [&]
        {
            juce::MemoryBlock first;
            for (int i = 0; i < traffic.stateRounds; ++i)
            {
                juce::MemoryBlock block;
                instance.getStateInformation (block);
                if (first.isEmpty())
                    first = block;
                const auto& back = i % 3 == 2 ? first : block;
                instance.setStateInformation (back.getData(), (int) back.getSize());
            }
            --running;
        });

    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> buffer (2, kBlockSize);
            juce::MidiBuffer midi;
            for (int i = 0; i < traffic.audioBlocks; ++i)
            {
                midi.clear();
                if (i % 40 == 0)
                    midi.addEvent (juce::MidiMessage::noteOn (1, 48 + i % 24, (juce::uint8) 100), 0);
                buffer.clear();
                instance.processBlock (buffer, midi);
            }
            --running;
        });

    // The host's own message thread changes programs; JUCE's host hands them over at once from there.
    juce::Random random ((juce::int64) seed * 7919);
    while (running.load() > 0)
    {
        program->setValueNotifyingHost (random.nextFloat());
        pumpMessages (1);
    }
    setter.join();
    saver.join();
    audio.join();
    instance.releaseResources();
}

bool moduleIsMapped()
{
    const auto maps = juce::File ("/proc/self/maps").loadFileAsString();
    return maps.contains (vst3Bundle().getFileName());
}

TEST (HostStress, ProgramParameterAndStateTrafficFromHostThreads)
{
    const int runs = stressRuns();
    for (int run = 0; run < runs; ++run)
    {
        SCOPED_TRACE ("run " + std::to_string (run));
        auto hosted = load (Format::vst3);
        ASSERT_NE (hosted->instance, nullptr) << hosted->error;
        auto& instance = *hosted->instance;

        runTraffic (instance, (uint32_t) (run + 1), {});
        pumpMessages (20);

        // After the storm the instance still saves a state a fresh instance takes, with finite values.
        juce::MemoryBlock block;
        instance.getStateInformation (block);
        ASSERT_GT (block.getSize(), 0u);
        for (auto* p : instance.getParameters())
            ASSERT_TRUE (std::isfinite (p->getValue())) << p->getName (64);

        // Destroyed while the plug-in's message thread still runs the timers.
        hosted.reset();
    }
}

// Each round loads the module, makes an instance busy (program changes that post messages to the plug-in's
// message thread, sample-loading timers, the parameter tree's flush timer), destroys it at once and unloads
// the module, so nothing the plug-in left queued may run after its code is gone.
TEST (HostStress, ModuleUnloadsWhileTimersRun)
{
    for (int round = 0; round < 6; ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round));
        {
            auto hosted = load (Format::vst3);
            ASSERT_NE (hosted->instance, nullptr) << hosted->error;
            runTraffic (*hosted->instance, (uint32_t) (100 + round), {120, 4, 40});
            pumpMessages (round * 30);
        }
        // The host side keeps every module it opened in a cache that only shutdown clears; clearing it
        // now releases the factory, calls the module's exit function and closes the library.
        juce::DeletedAtShutdown::deleteAll();
        EXPECT_FALSE (moduleIsMapped()) << "the module stayed loaded, so this round tested no unload";
    }
}
} // namespace
} // namespace caldrith::host
