/*
 * Runs a processor on an audio thread while the test thread loads, fails to load and clears user
 * samples on both layers. The audio thread renders blocks with chords and also reads each slot's
 * live sample data itself, reporting through atomics that the test thread checks after the join.
 * The changes come in a seeded random order, with a wait for pending loads now and then. At the
 * end the processor is released, loads are delivered once more, and both slots must have empty
 * retired lists.
 */
#include "core/CaldrithProcessor.h"
#include "support/AudioFixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

using namespace caldrith;
using namespace caldrith::test;

namespace
{
// An ASSERT in this helper returns from the helper alone; the calling test records the failure and
// carries on.
void setChoice (CaldrithProcessor& proc, const char* id, const char* text)
{
    auto* p = dynamic_cast<juce::AudioParameterChoice*> (proc.getParameterTree().getParameter (id));
    ASSERT_NE (p, nullptr) << id;
    const int index = p->choices.indexOf (text);
    ASSERT_GE (index, 0) << text;
    // The host call takes a normalised value, so the choice index is converted first.
    p->setValueNotifyingHost (p->convertTo0to1 ((float) index));
}
} // namespace

// Run under ThreadSanitizer and AddressSanitizer in CI: any read of freed sample data or
// any unsynchronised hand-over between the threads is reported there.
TEST (SampleStress, ReplaceAndClearWhileProcessing)
{
    FixtureFolder folder;
    std::vector<juce::File> files {
        writeAudioFile (folder.file ("s0.wav"), {"wav", 48000.0, 2, 3000, 16, {}}),
        writeAudioFile (folder.file ("s1.wav"), {"wav", 44100.0, 1, 20000, 16, {}}),
        writeAudioFile (folder.file ("s2.flac"), {"flac", 96000.0, 2, 70, 16, {}}),
        writeAudioFile (folder.file ("s3.aiff"), {"aiff", 22050.0, 2, 9000, 24, {}}),
    };

    CaldrithProcessor proc;
    setChoice (proc, "a_engine", "Grain");
    setChoice (proc, "a_gSource", "User Sample");
    setChoice (proc, "b_engine", "Grain");
    setChoice (proc, "b_gSource", "User Sample");
    proc.getParameterTree().getParameter ("b_on")->setValueNotifyingHost (1.0f);
    proc.prepareToPlay (48000.0, 128);

    std::atomic<bool> stop {false};
    // Goes from true to false and is not set back, so one bad sample in any block is remembered.
    std::atomic<bool> finite {true};
    std::atomic<uint64_t> probeSum {0};

    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> buffer (2, 128);
            juce::MidiBuffer midi;
            for (uint64_t block = 0; ! stop.load(); ++block)
            {
                midi.clear();
                // A chord starts every 40 blocks and ends 30 blocks later, so blocks are rendered
                // with notes held and after their release.
                if (block % 40 == 0)
                    for (int note : {48, 60, 67, 72})
                        midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);
                if (block % 40 == 30)
                    for (int note : {48, 60, 67, 72})
                        midi.addEvent (juce::MidiMessage::noteOff (1, note), 5);

                // Reads the data the way an engine does within a block, so a premature free is
                // seen even while the grain engine ignores the sample.
                for (int layer = 0; layer < 2; ++layer)
                    if (const auto* data = proc.getSampleSlot (layer).live.load())
                    {
                        float sum = 0.0f;
                        for (int c = 0; c < data->channels; ++c)
                            for (int i = 0; i < data->length; i += 61)
                                sum += data->channel (c)[i];
                        // The stride of 61 can miss the end: for a length of 3000 it stops at
                        // 2989. The last frame is read separately, where a wrong length would
                        // show.
                        sum += data->channel (data->channels - 1)[data->length - 1];
                        probeSum.fetch_add ((uint64_t) std::abs (sum * 1000.0f));
                    }

                buffer.clear();
                proc.processBlock (buffer, midi);
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < 128; ++i)
                        if (! std::isfinite (buffer.getSample (c, i)))
                            finite = false;
            }
        });

    // The fixed seed repeats the same sequence of requests on each run; the thread timing still
    // varies.
    juce::Random random (77);
    for (int i = 0; i < 400; ++i)
    {
        const int layer = random.nextInt (2);
        // Of six equally likely draws, 0 clears, 1 asks for a file that was not written, and 2 to
        // 5 load a real one.
        switch (random.nextInt (6))
        {
        case 0:
            proc.clearUserSample (layer);
            break;
        case 1:
            proc.loadUserSample (layer, folder.file ("gone.wav"));
            break;
        default:
            proc.loadUserSample (layer, files[(size_t) random.nextInt ((int) files.size())]);
            break;
        }
        proc.deliverSampleLoads();
        // Waits in 16 of the 400 rounds, so requests in between can arrive while earlier loads are
        // pending.
        if (i % 25 == 0)
        {
            ASSERT_TRUE (waitForLoads (proc));
        }
        std::this_thread::sleep_for (std::chrono::microseconds (500));
    }
    ASSERT_TRUE (waitForLoads (proc));
    // The random rounds may leave layer 0 cleared or failed. This load fixes its final state for
    // the Loaded check below.
    proc.loadUserSample (0, files[0]);
    ASSERT_TRUE (waitForLoads (proc));
    std::this_thread::sleep_for (std::chrono::milliseconds (20));

    // The audio thread must have ended before its results are judged and the processor's resources
    // are released.
    stop = true;
    audio.join();
    EXPECT_TRUE (finite.load());
    EXPECT_GT (proc.getProcessedBlocks(), 20u);
    EXPECT_GT (probeSum.load(), 0u);
    EXPECT_EQ (proc.getSampleSlot (0).state, SampleSlotState::Loaded);

    proc.releaseResources();
    proc.deliverSampleLoads();
    EXPECT_TRUE (proc.getSampleSlot (0).retired.empty());
    EXPECT_TRUE (proc.getSampleSlot (1).retired.empty());
}
