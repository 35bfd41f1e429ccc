/*
 * Plays the host's part to a CaldrithProcessor: it sets parameters, bus layouts and play heads,
 * calls processBlock and checks the samples, engine voices and monitor values that result. Apart
 * from the tests on identity and host programs, each test builds a Fixture, which prepares the
 * processor, and then renders block by block. State carries over from one block to the next, so a
 * parameter, keyboard or pedal change shows only in the blocks run after it. Several tests pair a
 * mono with a stereo processor, because long mono blocks are rendered in chunks of 512 samples and
 * must still match.
 */
#include "core/CaldrithProcessor.h"
#include "support/AllocationCounter.h"
#include "support/EngineHarness.h"
#include "support/LockCounter.h"
#include "ui/PluginEntry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

using namespace caldrith;
using namespace caldrith::test;

namespace
{
// Takes the value in the parameter's own units and maps it to the 0 to 1 range that
// setValueNotifyingHost expects. An unknown id fails the test, but the ASSERT returns from this
// helper only, so the caller carries on.
void set (CaldrithProcessor& p, const char* id, float plain)
{
    auto* param = p.getParameterTree().getParameter (id);
    ASSERT_NE (param, nullptr) << id;
    param->setValueNotifyingHost (param->convertTo0to1 (plain));
}

// Owns a processor that is ready to render. The bus layout is chosen first, so that the channel
// count given to setPlayConfigDetails already matches it when prepareToPlay runs.
struct Fixture
{
    explicit Fixture (int channels = 2, double rate = 48000.0, int block = 512) : blockSize (block)
    {
        processor.getBus (false, 0)->setCurrentLayout (channels == 1 ? juce::AudioChannelSet::mono()
                                                                     : juce::AudioChannelSet::stereo());
        processor.setPlayConfigDetails (0, channels, rate, block);
        processor.prepareToPlay (rate, block);
        buffer.setSize (channels, block);
    }

    // One block; returns the channels' samples.
    juce::AudioBuffer<float>& run (juce::MidiBuffer midi = {}, int n = -1)
    {
        // A negative n means the nominal block length. The last argument keeps the allocation when
        // the block shrinks. Old samples are not preserved in any useful form, so the clear below
        // is what gives a silent start.
        buffer.setSize (buffer.getNumChannels(), n < 0 ? blockSize : n, false, false, true);
        buffer.clear();
        // midi arrived by value, so changes made to it here do not reach the caller, and one
        // buffer can feed two fixtures. The returned buffer is overwritten by the next run.
        processor.processBlock (buffer, midi);
        return buffer;
    }

    CaldrithProcessor processor;
    juce::AudioBuffer<float> buffer;
    int blockSize;
};

juce::MidiBuffer chord (std::initializer_list<int> notes)
{
    juce::MidiBuffer m;
    for (int n : notes)
        m.addEvent (juce::MidiMessage::noteOn (1, n, (juce::uint8) 100), 0);
    return m;
}

// Largest absolute sample over all channels. A result of exactly 0 means that every sample is
// zero, which the bypass test relies on.
float blockPeak (const juce::AudioBuffer<float>& b)
{
    float p = 0.0f;
    for (int c = 0; c < b.getNumChannels(); ++c)
        p = std::max (p, b.getMagnitude (c, 0, b.getNumSamples()));
    return p;
}
} // namespace

TEST (Processor, IdentityBusesAndPrograms)
{
    CaldrithProcessor p ({}, &buildEditor);
    EXPECT_EQ (p.getName(), "Velmora Caldrith");
    EXPECT_EQ (p.getTailLengthSeconds(), 8.0);
    EXPECT_TRUE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_TRUE (p.hasEditor());
    EXPECT_NE (std::unique_ptr<juce::AudioProcessorEditor> (p.createEditor()), nullptr);
    // The processor tier alone cannot build the editor above it.
    EXPECT_FALSE (CaldrithProcessor().hasEditor());
    EXPECT_EQ (p.getLatencySamples(), 0);
    // Compares pointers: the host's bypass control has to be the very parameter held in the tree,
    // not a second one beside it.
    EXPECT_EQ (p.getBypassParameter(), p.getParameterTree().getParameter ("bypass"));
    EXPECT_EQ (p.getParameters().size(), 230);
    EXPECT_EQ (p.getProgramName (p.getNumPrograms()), "");

    juce::AudioProcessor::BusesLayout layout;
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    EXPECT_TRUE (p.checkBusesLayoutSupported (layout));
    layout.outputBuses.getReference (0) = juce::AudioChannelSet::mono();
    EXPECT_TRUE (p.checkBusesLayoutSupported (layout));
    layout.outputBuses.getReference (0) = juce::AudioChannelSet::create5point1();
    EXPECT_FALSE (p.checkBusesLayoutSupported (layout));
    // Back to the stereo output that was accepted above, so the refusal below can only come from
    // the added input bus.
    layout.outputBuses.getReference (0) = juce::AudioChannelSet::stereo();
    layout.inputBuses.add (juce::AudioChannelSet::stereo());
    EXPECT_FALSE (p.checkBusesLayoutSupported (layout));
}

// The first chord is rendered before the counters exist, so whatever is set up on first use is not
// counted. After that, host MIDI, keyboard presses and a pedal request all have to be taken in
// without a heap call or a lock.
TEST (Processor, ProcessBlockNeverAllocatesNorLocksAfterTheFirstBlock)
{
    for (int channels : {1, 2})
    {
        Fixture f (channels, 48000.0, 1024);
        set (f.processor, "b_on", 1.0f);
        set (f.processor, "mono", 0.0f);
        f.run (chord ({48, 55, 60, 64, 67, 72}));

        juce::MidiBuffer notes = chord ({50, 57, 62, 65});
        notes.addEvent (juce::MidiMessage::controllerEvent (1, 1, 90), 10);
        notes.addEvent (juce::MidiMessage::pitchWheel (1, 10000), 20);
        notes.addEvent (juce::MidiMessage::noteOff (1, 50), 700); // a later mono chunk copies it
        // Room set aside up front, so that adding events to either buffer does not have to grow it
        // while allocations are counted.
        notes.ensureSize (4096);
        juce::MidiBuffer empty;
        empty.ensureSize (4096);
        f.processor.requestSustain (true);

        // The on-screen keyboard played from another thread while the blocks render; its own locks are
        // not the audio thread's.
        std::atomic<bool> rendering {false}, keysDone {false};
        // Started before the counters are created, so that creating the thread is not counted.
        std::thread keys (
            [&]
            {
                while (! rendering.load())
                    std::this_thread::yield();
                auto& state = f.processor.getKeyboardState();
                for (int k = 0; k < 100; ++k)
                {
                    state.noteOn (1, 36 + k % 48, 0.8f);
                    std::this_thread::sleep_for (std::chrono::microseconds (100));
                    state.noteOff (1, 36 + k % 48, 0.0f);
                }
                // The loop above plays keys 36 to 83, so this last key is a new one, and it stays
                // pressed.
                state.noteOn (1, 84, 0.8f);
                keysDone = true;
            });

        int blocks = 0, blocksAfterKeys = 0;
        {
            AllocationCounter allocations;
            LockCounter locks;
            // Until blocks have run after the last press, so every queued key was taken in by a counted one.
            for (; blocks < 50 || blocksAfterKeys < 2; ++blocks)
            {
                // Read before the block is rendered: only a block that began after the last press
                // may count towards blocksAfterKeys. Reading it afterwards could count a block
                // that the press had missed.
                const bool keysWereDone = keysDone.load();
                juce::MidiBuffer& midi = blocks == 3 ? notes : empty;
                f.buffer.clear();
                // Called directly and not through run(), which takes its MIDI by value: copying
                // the notes would itself allocate inside the counted scope.
                f.processor.processBlock (f.buffer, midi);
                blocksAfterKeys += keysWereDone ? 1 : 0;
                rendering = true;
            }
            EXPECT_EQ (allocations.allocations(), 0) << channels << " channels";
            EXPECT_EQ (allocations.frees(), 0) << channels << " channels";
            EXPECT_EQ (locks.locks(), 0) << channels << " channels";
        }
        // The thread uses f and both flags by reference, so it must end before they go out of
        // scope.
        keys.join();
    }
}

TEST (Processor, OutputIsAlwaysFiniteAndBoundedAtAnyRate)
{
    for (double rate : {8000.0, 44100.0, 96000.0, 384000.0})
    {
        Fixture f (2, rate, 256);
        set (f.processor, "b_on", 1.0f);
        set (f.processor, "masterVol", 6.0f);
        f.run (chord ({24, 36, 48, 60, 72, 84, 96, 108, 127}));
        // 40 blocks of 256 samples are 10240 samples: 1.28 s at 8000 Hz, but only about 27 ms at
        // 384000 Hz.
        for (int i = 0; i < 40; ++i)
        {
            auto& b = f.run();
            for (int c = 0; c < 2; ++c)
                for (int s = 0; s < b.getNumSamples(); ++s)
                {
                    const float x = b.getSample (c, s);
                    ASSERT_TRUE (std::isfinite (x)) << rate;
                    ASSERT_LE (std::abs (x), 4.0f);
                    // The constant is the smallest normal float. Anything nearer to zero, other
                    // than zero itself, is a denormal, which can make arithmetic much slower on
                    // many CPUs.
                    ASSERT_TRUE (x == 0.0f || std::abs (x) >= 1.17549435e-38f) << "denormal at " << rate;
                }
        }
    }
}

TEST (Processor, BypassFadesOutInTwentyMillisecondsAndBack)
{
    Fixture f (2, 48000.0, 480);
    f.run (chord ({60, 64, 67}));
    for (int i = 0; i < 20; ++i)
        f.run();
    ASSERT_GT (blockPeak (f.run()), 0.001f) << "the patch must sound for this test";

    set (f.processor, "bypass", 1.0f);
    auto& fading = f.run(); // 480 samples = 10 ms: halfway down
    // Has to be read before the next run, because fading refers to the buffer that run() reuses.
    EXPECT_GT (std::abs (fading.getSample (0, 100)), 0.0f);
    f.run(); // 20 ms: silent from here on
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (blockPeak (f.run()), 0.0f);

    set (f.processor, "bypass", 0.0f);
    // Two blocks of 10 ms give the fade back up its 20 ms before the level is measured.
    f.run();
    f.run();
    EXPECT_GT (blockPeak (f.run()), 0.001f) << "held notes kept sounding while bypassed";
}

TEST (Processor, MonoOutputIsTheAverageOfLeftAndRight)
{
    // The same patch rendered in stereo and mono with blocks longer than the 512-sample chunk.
    Fixture stereo (2, 48000.0, 1500);
    Fixture mono (1, 48000.0, 1500);
    for (auto* f : {&stereo, &mono})
    {
        // Panning makes left and right differ, so taking one side alone would not pass for the
        // average. With 0.6 on the left and 0.2 on the right, mono must give 0.4.
        set (f->processor, "a_pan", -70.0f);
        set (f->processor, "revOn", 0.0f);
    }
    auto midi = chord ({60, 67});
    midi.addEvent (juce::MidiMessage::noteOn (1, 72, (juce::uint8) 100), 1400); // acts in the third chunk in mono
    auto& s = stereo.run (midi);
    auto& m = mono.run (midi);
    ASSERT_GT (s.getMagnitude (0, 0, 1500), 0.001f) << "the patch must sound for this test";
    // Up to where the late note acts in the first chunk, the sub-blocks fall on the same samples.
    for (int i = 0; i < 511; ++i)
        ASSERT_NEAR (m.getSample (0, i), (s.getSample (0, i) + s.getSample (1, i)) * 0.5f, 1e-6f) << i;
    // Notes 60, 67 and 72. The last one sits at offset 1400 - 1024 = 376 of the third chunk and
    // would be missing if only the first chunk received MIDI.
    EXPECT_EQ (mono.processor.getEngineMonitor().activeVoices.load(), 3) << "all MIDI of the block acted";
}

TEST (Processor, MonoBlocksLongerThanAChunkKeepEveryEventOnItsSample)
{
    // Index of the first sample above the threshold in any channel, or -1 for a silent block.
    const auto firstSound = [] (const juce::AudioBuffer<float>& b)
    {
        for (int i = 0; i < b.getNumSamples(); ++i)
            for (int c = 0; c < b.getNumChannels(); ++c)
                if (std::abs (b.getSample (c, i)) > 1.0e-6f)
                    return i;
        return -1;
    };
    // The start and the last sample of the first chunk, then one position in each of the second,
    // third and fourth chunks. Fresh processors each time keep an earlier note from being heard
    // first.
    for (const int at : {0, 511, 600, 1500, 2000})
    {
        SCOPED_TRACE ("note at " + std::to_string (at));
        Fixture stereo (2, 48000.0, 2048);
        Fixture mono (1, 48000.0, 2048);
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 110), at);
        const int heard = firstSound (mono.run (midi));
        const int made = firstSound (stereo.run (midi));
        // Also rejects the -1 of a silent block, since at is never negative.
        ASSERT_GE (made, at);
        // Where a chunk starts the sub-blocks fall differently; a sample either way is that, not a late event.
        EXPECT_NEAR (heard, made, 1);
    }
}

// The processor compares a request with the last state it sent, not with the pedal state the
// engine has now. The two part ways once the host moves the pedal itself, and the middle of this
// test pins that case.
TEST (Processor, SustainRequestsInsertOnePedalMessagePerChange)
{
    Fixture f;
    const auto& monitor = f.processor.getEngineMonitor();
    f.processor.requestSustain (true);
    f.run();
    EXPECT_TRUE (monitor.sustain.load());
    f.run (chord ({60}));
    juce::MidiBuffer off;
    off.addEvent (juce::MidiMessage::noteOff (1, 60), 0);
    f.run (off);
    EXPECT_EQ (f.processor.getEngine().countVoices (VoiceState::Held), 1) << "held by the pedal";

    // A request equal to the last sent state inserts nothing, so a host's pedal-up is not overridden.
    juce::MidiBuffer hostPedalUp;
    hostPedalUp.addEvent (juce::MidiMessage::controllerEvent (1, 64, 0), 0);
    f.run (hostPedalUp);
    EXPECT_FALSE (monitor.sustain.load());
    f.processor.requestSustain (true);
    f.run();
    EXPECT_FALSE (monitor.sustain.load());

    // Up for one block and then down again makes two changes, so a pedal-down message goes out
    // once more.
    f.processor.requestSustain (false);
    f.run();
    f.processor.requestSustain (true);
    f.run();
    EXPECT_TRUE (monitor.sustain.load());
}

TEST (Processor, TransportComesFromThePlayHead)
{
    // tempo stays 0 in this test, so the position carries beat 8 but no BPM.
    struct Head : juce::AudioPlayHead
    {
        juce::Optional<PositionInfo> getPosition() const override
        {
            PositionInfo info;
            if (tempo > 0.0)
                info.setBpm (tempo);
            info.setPpqPosition (8.0);
            info.setIsPlaying (true);
            return info;
        }
        double tempo = 0.0;
    };

    // A synced saw LFO shows the beat position the engine received.
    Fixture f (2, 48000.0, 16);
    set (f.processor, "a_l1Shape", 2.0f);
    set (f.processor, "a_l1Sync", 1.0f);
    set (f.processor, "a_l1Retrig", 0.0f);
    set (f.processor, "a_l1Div", 3.0f); // 1/2: two beats a cycle
    Head head;
    f.processor.setPlayHead (&head);
    f.run (chord ({60}));
    EXPECT_NEAR (f.processor.getEngineMonitor().layers[0].lfo1.load(), -1.0f, 1e-4f) << "beat 8 starts a cycle";

    f.processor.setPlayHead (nullptr);
    // At 120 BPM two beats last one second, or 48000 samples. A block of 16 samples covers 1/3000
    // of that cycle, so the saw has barely left -1.
    f.run();
    const float freeRunning = f.processor.getEngineMonitor().layers[0].lfo1.load();
    EXPECT_GT (freeRunning, -1.0f);
    EXPECT_LT (freeRunning, -0.99f) << "no play head: the free clock at 120 BPM";
}

// The play head gives one position per block, yet a mono block of 2048 samples is rendered in four
// chunks. If the later chunks all started from the block's first beat, steps would repeat or go
// missing and the mono and stereo counts would differ.
TEST (Processor, LongMonoBlocksKeepASyncedArpeggioOnItsGrid)
{
    struct Head : juce::AudioPlayHead
    {
        juce::Optional<PositionInfo> getPosition() const override
        {
            PositionInfo info;
            info.setBpm (120.0);
            info.setPpqPosition (ppq);
            info.setIsPlaying (true);
            return info;
        }
        double ppq = 0.0;
    };

    auto noteStarts = [] (int channels)
    {
        Fixture f (channels, 48000.0, 2048);
        set (f.processor, "arpOn", 1.0f);
        Head head;
        f.processor.setPlayHead (&head);
        f.run (chord ({60, 64, 67}));
        for (int i = 1; i < 24; ++i)
        {
            // The block length in seconds times 2 beats per second, about 0.085 beats.
            head.ppq += 2048.0 / 48000.0 * 2.0;
            f.run();
        }
        // The test reads the highest voice serial as the number of notes started so far.
        uint64_t newest = 0;
        for (int v = 0; v < kMaxVoices; ++v)
            newest = std::max (newest, f.processor.getEngine().getVoice (v).serial);
        f.processor.setPlayHead (nullptr);
        return newest;
    };
    // About one second at "1/16", 120 BPM: a step every 6000 samples.
    EXPECT_EQ (noteStarts (1), noteStarts (2));
    // 24 blocks are 49152 samples, so steps fall at 0, 6000 and so on up to 48000, which makes
    // nine.
    EXPECT_EQ (noteStarts (2), 9u);
}

TEST (Processor, HostProgramsAreTheFactoryCatalogueLoadedThroughTheManager)
{
    // A unique temporary path as the user folder keeps presets on the machine out of the test.
    juce::TemporaryFile userFolder;
    CaldrithProcessor p (userFolder.getFile());
    ASSERT_EQ (p.getNumPrograms(), 121);
    EXPECT_EQ (p.getProgramName (0), "Init");
    EXPECT_EQ (p.getProgramName (121), "");
    EXPECT_EQ (p.getProgramName (-1), "");

    // The first designed preset sets the master volume, so its value shows that it was loaded.
    p.setCurrentProgram (1);
    EXPECT_EQ (p.getCurrentProgram(), 1);
    EXPECT_EQ (p.getPresetManager().getCurrentKey(), "factory:" + p.getProgramName (1));
    auto* volume = p.getParameterTree().getParameter ("masterVol");
    const float loaded = volume->getValue();
    EXPECT_NE (loaded, volume->getDefaultValue());

    // The same index again does not reload, so an edit survives it.
    volume->setValueNotifyingHost (0.5f);
    p.setCurrentProgram (1);
    EXPECT_EQ (volume->getValue(), 0.5f);
    p.setCurrentProgram (121);
    EXPECT_EQ (p.getCurrentProgram(), 1) << "out of range: ignored";
    p.setCurrentProgram (0);
    EXPECT_EQ (volume->getValue(), volume->getDefaultValue()) << "Init puts every parameter at its default";
}

TEST (Processor, OnScreenKeyboardNotesReachTheEngine)
{
    Fixture f;
    f.processor.getKeyboardState().noteOn (1, 62, 0.8f);
    f.run();
    const auto& engine = f.processor.getEngine();
    ASSERT_EQ (engine.countVoices (VoiceState::Held), 1);
    int held = -1;
    for (int v = 0; v < kMaxVoices; ++v)
        if (engine.getVoice (v).state == VoiceState::Held)
            held = engine.getVoice (v).note;
    EXPECT_EQ (held, 62);

    // Host notes show on the keyboard too, once the message thread mirrors them, and only show.
    const auto serialOf = [&engine] (int note)
    {
        for (int v = 0; v < kMaxVoices; ++v)
            if (engine.getVoice (v).state == VoiceState::Held && engine.getVoice (v).note == note)
                return engine.getVoice (v).serial;
        return uint64_t {0};
    };
    f.run (chord ({67}));
    const auto hostVoice = serialOf (67);
    f.processor.mirrorHostNotes();
    EXPECT_TRUE (f.processor.getKeyboardState().isNoteOn (1, 67));
    f.run();
    EXPECT_EQ (engine.countVoices (VoiceState::Held), 2);
    EXPECT_EQ (serialOf (67), hostVoice) << "the mirrored key was played back and retriggered the note";
    // Releases the key pressed on screen; the host's note 67 has to stay held.
    f.processor.getKeyboardState().noteOff (1, 62, 0.0f);
    f.run();
    EXPECT_EQ (engine.countVoices (VoiceState::Held), 1);
}
