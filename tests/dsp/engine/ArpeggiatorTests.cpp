/*
 * Checks the arpeggiator's timing, note patterns, held-note list and output limit, first alone and
 * then inside the engine. In the stand-alone tests ArpRig feeds Arpeggiator::process one block
 * after another and shifts the returned offsets to absolute sample positions, so that expectations
 * can be written as plain sample numbers. Position, transport and the held keys carry over from
 * one call to the next, and several tests rely on this by clearing the collected events and
 * running on. The last three tests go through EngineHarness instead and look at voice states and
 * the monitor's arpNote.
 */
#include "dsp/common/Random.h"
#include "dsp/engine/Arpeggiator.h"

#include "support/EngineHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace caldrith;
using namespace caldrith::test;

namespace
{
// 120 bpm at 48 kHz: one beat is 24000 samples, a "1/16" step 6000.
constexpr int kSixteenth = 6000;

// The position is absolute when the event goes through ArpRig::run, but relative to the block when
// it is handed straight to ArpRig::block.
EngineEvent on (int note, int at, float velocity = 0.8f) { return {at, EngineEventType::NoteOn, note, velocity}; }
EngineEvent off (int note, int at) { return {at, EngineEventType::NoteOff, note, 0.0f}; }
// Controller 64 is the MIDI sustain pedal; its value here is already scaled to 0 ... 1.
EngineEvent pedal (bool down, int at) { return {at, EngineEventType::Controller, 64, down ? 1.0f : 0.0f}; }

// Drives an Arpeggiator block by block as the engine does, keeping its output at absolute sample positions.
struct ArpRig
{
    Arpeggiator arp;
    ArpSettings settings;
    // Left as constructed, the arpeggiator runs on its own free grid; playing() switches a rig to
    // the song position.
    TransportInfo transport;
    double sampleRate = 48000.0;
    uint32_t seed = 1;
    // Absolute sample at which the next block starts. Clearing events does not reset it, so inputs
    // for a later run must be given from here on.
    int64_t position = 0;
    // Output of all blocks since the last clear, at absolute positions.
    std::vector<EngineEvent> events;
    // Sized once to kMaxEvents because process writes through a bare pointer.
    std::vector<EngineEvent> buffer = std::vector<EngineEvent> (kMaxEvents);

    // The defaults give steps of 6000 samples and gates of 0.6 x 6000 = 3600 samples at 48 kHz and
    // 120 bpm.
    ArpRig()
    {
        settings.arpRate = ArpRate::Sixteenth;
        settings.arpGate = 0.6f;
        arp.reset();
    }

    // One block; input positions are relative to it. Returns the block's own output.
    std::vector<EngineEvent> block (int n, std::vector<EngineEvent> input = {}, int startCount = 0)
    {
        // Passed to process as a running total: output is appended after the first startCount
        // entries, and only the part from there up to the new count is returned.
        int count = startCount;
        arp.process (input.data(), (int) input.size(), buffer.data(), count, n, settings, transport, sampleRate, seed);
        std::vector<EngineEvent> written (buffer.begin() + startCount, buffer.begin() + count);
        for (auto e : written)
        {
            // The loop works on copies, so the returned events keep their block-relative offsets
            // while the collected ones become absolute.
            e.sampleOffset += (int) position;
            events.push_back (e);
        }
        position += n;
        // Moves the song position by the beats the block lasted, for example 480 samples = 0.02
        // beats at 120 bpm. A synced arpeggiator would take a position that stood still for a jump
        // back.
        if (transport.isPlaying)
            transport.ppqPosition += n / sampleRate * transport.bpm / 60.0;
        return written;
    }

    // Renders `total` samples in blocks; each input is delivered in the block holding its absolute position.
    void run (int64_t total, std::vector<EngineEvent> input = {}, int blockSize = 512)
    {
        // The sort must be stable: several tests press keys or the pedal on one sample, and the
        // order in which they are listed is then the order of playing.
        std::stable_sort (input.begin(), input.end(),
                          [] (const EngineEvent& a, const EngineEvent& b) { return a.sampleOffset < b.sampleOffset; });
        size_t next = 0;
        // The length counts from the current position while the input positions stay absolute, so
        // a second run takes up where the first ended.
        const int64_t end = position + total;
        while (position < end)
        {
            // The last block is cut to fit: 18200 samples in blocks of 512 end with one of 280.
            const int n = (int) std::min<int64_t> (blockSize, end - position);
            std::vector<EngineEvent> in;
            // An event exactly at the block's end belongs to the next block; one at or after the
            // end of the run is not delivered.
            while (next < input.size() && input[next].sampleOffset < position + n)
            {
                auto e = input[next++];
                // An input position that has already gone by is delivered at sample 0 of the
                // current block instead of at a negative offset.
                e.sampleOffset = (int) std::max<int64_t> (0, e.sampleOffset - position);
                in.push_back (e);
            }
            block (n, in);
        }
    }

    // Filters the collected events by type and keeps their order, so entry i of notesOn and entry
    // i of onTimes describe the same NoteOn.
    std::vector<EngineEvent> of (EngineEventType type) const
    {
        std::vector<EngineEvent> result;
        for (const auto& e : events)
            if (e.type == type)
                result.push_back (e);
        return result;
    }
    std::vector<int> notesOn() const
    {
        std::vector<int> result;
        for (const auto& e : of (EngineEventType::NoteOn))
            result.push_back (e.data1);
        return result;
    }
    std::vector<int> onTimes() const
    {
        std::vector<int> result;
        for (const auto& e : of (EngineEventType::NoteOn))
            result.push_back (e.sampleOffset);
        return result;
    }
};

// Sets all that a synced start needs. From here ArpRig::block advances the position, so tests
// write ppqPosition again only to jump or drift.
void playing (ArpRig& rig, double ppq)
{
    rig.transport.isPlaying = true;
    rig.transport.ppqValid = true;
    rig.transport.ppqPosition = ppq;
}
} // namespace

TEST (ArpeggiatorTiming, FreeRunningStartsOnTheNoteAndStepsEverySixteenth)
{
    ArpRig rig;
    // The extra 200 samples take in the fourth step at 18100, whose gate would end only after the
    // run.
    rig.run (3 * kSixteenth + 200, {on (60, 100)});

    EXPECT_EQ (rig.onTimes(), (std::vector<int> {100, 100 + kSixteenth, 100 + 2 * kSixteenth, 100 + 3 * kSixteenth}));
    const auto offs = rig.of (EngineEventType::NoteOff);
    ASSERT_GE (offs.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
    {
        // 0.6f is not exactly 0.6, so the computed end can fall just past a whole sample and land
        // one later; hence the range of two samples.
        const int gateEnd = 100 + (int) i * kSixteenth + 3600;
        EXPECT_GE (offs[i].sampleOffset, gateEnd) << i;
        EXPECT_LE (offs[i].sampleOffset, gateEnd + 1) << i;
        EXPECT_EQ (offs[i].data1, 60);
    }
    // Events come in time order, NoteOff before the next NoteOn.
    for (size_t i = 1; i < rig.events.size(); ++i)
        EXPECT_LE (rig.events[i - 1].sampleOffset, rig.events[i].sampleOffset);
}

// One beat lasts 60 / bpm x 48000 samples and the rate divides it: index 4 at 120 bpm gives 24000
// / 6 = 4000. Index 9 has to act like 5 and index -3 like 0. At the lower tempo limit a beat is 60
// / 20 x 48000 = 144000 samples, at the upper one 7200.
TEST (ArpeggiatorTiming, RatesAndTempoClamp)
{
    struct Row
    {
        int rate;
        double bpm;
        int stepSamples;
    };
    const Row rows[] {
        {0, 120.0, 24000}, {1, 120.0, 12000},  {2, 120.0, 8000},  {3, 120.0, 6000},  {4, 120.0, 4000}, {5, 120.0, 3000},
        {9, 120.0, 3000},  {-3, 120.0, 24000}, {0, 10.0, 144000}, {0, 1000.0, 7200}, // clamped to 20 and 400 bpm
    };
    for (const auto& row : rows)
    {
        ArpRig rig;
        rig.settings.arpRate = choiceAt<ArpRate> (row.rate);
        rig.transport.bpm = row.bpm;
        // Ten samples past the second step boundary let the third note in but not a fourth.
        rig.run (2 * row.stepSamples + 10, {on (60, 0)}, 4096);
        EXPECT_EQ (rig.onTimes(), (std::vector<int> {0, row.stepSamples, 2 * row.stepSamples}))
            << "rate " << row.rate << " bpm " << row.bpm;
    }
}

// Gates have a floor of 5 % of the step: 0 and 0.05 both give 300 of 6000 samples.
TEST (ArpeggiatorTiming, GateLengths)
{
    struct Row
    {
        float gate;
        int samples;
    };
    const Row rows[] {{0.0f, 300}, {0.05f, 300}, {0.25f, 1500}, {0.6f, 3600}, {0.999f, 5994}};
    for (const auto& row : rows)
    {
        ArpRig rig;
        rig.settings.arpGate = row.gate;
        // The second note starts at 6000, but even the shortest gate would end it at 6300, after
        // the run; so exactly one NoteOff is expected.
        rig.run (kSixteenth + 10, {on (60, 0)});
        const auto offs = rig.of (EngineEventType::NoteOff);
        ASSERT_EQ (offs.size(), 1u) << row.gate;
        EXPECT_GE (offs[0].sampleOffset, row.samples) << row.gate;
        EXPECT_LE (offs[0].sampleOffset, row.samples + 1) << row.gate;
    }
}

// A full gate ends on the very sample where the next step starts. Both notes are 60, so with the
// order reversed the NoteOff would end the new note rather than the old one.
TEST (ArpeggiatorTiming, FullGateRetriggersOnTheSameSampleNoteOffFirst)
{
    ArpRig rig;
    rig.settings.arpGate = 1.0f;
    playing (rig, 0.0);
    rig.run (kSixteenth + 10, {on (60, 0)});

    ASSERT_EQ (rig.events.size(), 3u);
    EXPECT_EQ (rig.events[1].type, EngineEventType::NoteOff);
    EXPECT_EQ (rig.events[1].sampleOffset, kSixteenth);
    EXPECT_EQ (rig.events[2].type, EngineEventType::NoteOn);
    EXPECT_EQ (rig.events[2].sampleOffset, kSixteenth);
    EXPECT_EQ (rig.events[2].data1, 60);
}

TEST (ArpeggiatorTiming, SwingDelaysOddStepsAndTheirGates)
{
    // "1/8" steps are 12000 samples; odd steps are late by swing x half a step.
    for (float swing : {0.0f, 0.25f, 0.5f, 0.75f})
    {
        ArpRig rig;
        rig.settings.arpRate = ArpRate::Eighth;
        rig.settings.arpSwing = swing;
        rig.settings.arpGate = 0.5f;
        playing (rig, 0.0);
        // Runs just past beat 2, so that step 4 at 48000 shows that even steps stay on the grid
        // after a swung one.
        rig.run (48000 + 10, {on (60, 0)});

        // Half of a 12000-sample step is 6000, so a swing of 0.75 makes step 1 late by 4500 and
        // starts it at 16500.
        const int late = (int) (swing * 6000.0f);
        EXPECT_EQ (rig.onTimes(), (std::vector<int> {0, 12000 + late, 24000, 36000 + late, 48000})) << swing;
        const auto offs = rig.of (EngineEventType::NoteOff);
        ASSERT_GE (offs.size(), 2u);
        // The gate keeps its full 0.5 x 12000 samples: with swing 0.75 the note runs from 16500 to
        // 22500.
        EXPECT_NEAR (offs[1].sampleOffset, 12000 + late + 6000, 1) << "gate measured from the late start";
    }
}

// With sync on, a key press waits for a multiple of 0.25 beats. From beat 0.125 the next one is
// 0.125 x 24000 = 3000 samples away. The start at 3.9999999999 is so little short of beat 4 that
// it must count as on the step; otherwise the first note would come a whole step late.
TEST (ArpeggiatorTiming, SyncedStartWaitsForTheNextGridStep)
{
    struct Row
    {
        double startPpq;
        int pressAt;
        int firstNote;
    };
    const Row rows[] {
        {0.0, 0, 0},          // on a step: plays at once
        {0.0, 3000, 6000},    // halfway through step 0
        {0.125, 0, 3000},     // transport starts halfway through a step
        {3.9999999999, 0, 0}, // within the tolerance of step 16
        {-0.125, 0, 3000},    // before the song start
    };
    for (const auto& row : rows)
    {
        ArpRig rig;
        playing (rig, row.startPpq);
        rig.run (12000, {on (60, row.pressAt)});
        const auto times = rig.onTimes();
        ASSERT_FALSE (times.empty()) << row.startPpq;
        EXPECT_EQ (times[0], row.firstNote) << row.startPpq;
    }
}

// In sync the step index comes from the song position, so a jump changes the note as well as the
// timing. Three keys over two octaves make six entries, and beat 15.75 is step 63; 63 % 6 = 3
// selects 72.
TEST (ArpeggiatorTiming, LoopJumpEndsTheNoteAndResumesFromBeatZero)
{
    ArpRig rig;
    rig.settings.arpGate = 1.0f;
    rig.settings.arpOct = 2;
    playing (rig, 15.5);
    // The run stops right before beat 16, so the full gate of step 63 is still open when the
    // position jumps.
    rig.run (12000, {on (60, 0), on (64, 0), on (67, 0)}, 480); // up to beat 16
    ASSERT_EQ (rig.arp.currentNote(), 72) << "step 63 of six notes";

    rig.transport.ppqPosition = 0.0;
    const auto jump = rig.block (480);
    ASSERT_EQ (jump.size(), 2u);
    EXPECT_EQ (jump[0].type, EngineEventType::NoteOff);
    EXPECT_EQ (jump[0].data1, 72);
    EXPECT_EQ (jump[0].sampleOffset, 0);
    EXPECT_EQ (jump[1].type, EngineEventType::NoteOn);
    EXPECT_EQ (jump[1].data1, 60) << "step 0";
    EXPECT_EQ (jump[1].sampleOffset, 0);

    // Small drift between blocks is not a jump.
    rig.transport.ppqPosition += 0.0005;
    EXPECT_TRUE (rig.block (480).empty());
}

TEST (ArpeggiatorTiming, SyncChangeRestartsTheGrid)
{
    ArpRig rig;
    rig.settings.arpGate = 1.0f;
    playing (rig, 0.375); // mid-step: the first note waits for beat 0.5
    // 1000 samples lead to about beat 0.417, still ahead of the step at 0.5.
    rig.run (1000, {on (60, 0)});
    EXPECT_TRUE (rig.events.empty());

    rig.transport.isPlaying = false; // stopping restarts the free grid at once
    const auto stopped = rig.block (100);
    ASSERT_EQ (stopped.size(), 1u);
    EXPECT_EQ (stopped[0].type, EngineEventType::NoteOn);
    EXPECT_EQ (stopped[0].sampleOffset, 0);

    // Beat 0.375 lies between two steps again, so the block holds the NoteOff alone and no new
    // NoteOn.
    playing (rig, 0.375);
    const auto started = rig.block (100);
    ASSERT_EQ (started.size(), 1u);
    EXPECT_EQ (started[0].type, EngineEventType::NoteOff) << "the free note ends when sync starts";
    EXPECT_EQ (started[0].sampleOffset, 0);
}

// The keys are pressed in the order 67, 60, 64, so a pattern sorted by pitch cannot be mistaken
// for one in playing order. Mode 4 keeps that order and repeats it an octave higher; mode 2 turns
// round without repeating the top or bottom note, which makes ten steps of six entries.
TEST (ArpeggiatorModes, PatternTableOverTwoOctaves)
{
    struct Row
    {
        int mode;
        std::vector<int> cycle;
    };
    const Row rows[] {
        {0, {60, 64, 67, 72, 76, 79}}, {1, {79, 76, 72, 67, 64, 60}}, {2, {60, 64, 67, 72, 76, 79, 76, 72, 67, 64}},
        {4, {67, 60, 64, 79, 72, 76}}, {7, {60, 64, 67, 72, 76, 79}}, // unknown modes play Up
    };
    for (const auto& row : rows)
    {
        ArpRig rig;
        rig.settings.arpMode = choiceAt<ArpMode> (row.mode);
        rig.settings.arpOct = 2;
        // Two full cycles also check the wrap from the last entry to the first.
        const int steps = 2 * (int) row.cycle.size();
        // Ending 10 samples early keeps the note of the following step out of the list.
        rig.run ((int64_t) steps * kSixteenth - 10, {on (67, 0), on (60, 0), on (64, 0)}, 4096);

        auto expected = row.cycle;
        expected.insert (expected.end(), row.cycle.begin(), row.cycle.end());
        EXPECT_EQ (rig.notesOn(), expected) << "mode " << row.mode;
    }
}

// Each held key appears once per octave, 12 semitones apart, and pitches above 127 become 127
// instead of being dropped. Down over four octaves from 100 therefore starts with 136 capped to
// 127, then 124, 112 and 100.
TEST (ArpeggiatorModes, EdgePatterns)
{
    struct Row
    {
        int mode;
        int octaves;
        std::vector<int> held;
        std::vector<int> expected;
    };
    const Row rows[] {
        {2, 1, {62}, {62, 62, 62, 62}},      // Up/Down with one note
        {2, 2, {62}, {62, 74, 62, 74}},      // two entries bounce without repeats
        {0, 2, {120}, {120, 127, 120, 127}}, // capped at 127
        {1, 4, {100}, {127, 124, 112, 100}}, // Down from 136, capped
        {0, 9, {10}, {10, 22, 34, 46}},      // octaves clamped to 4
        {0, 0, {10, 20}, {10, 20, 10, 20}},  // and to 1
    };
    for (const auto& row : rows)
    {
        ArpRig rig;
        rig.settings.arpMode = choiceAt<ArpMode> (row.mode);
        rig.settings.arpOct = row.octaves;
        std::vector<EngineEvent> input;
        for (int n : row.held)
            input.push_back (on (n, 0));
        rig.run (4 * kSixteenth - 10, input, 4096);
        EXPECT_EQ (rig.notesOn(), row.expected) << "mode " << row.mode << " octaves " << row.octaves;
    }
}

// An octave copy takes the velocity of the held key with the same note % 12, not that of its place
// in the list: 72 and 60 both give 0 and share 0.9. A capped note may match no key (127 % 12 = 7,
// 120 % 12 = 0) and then gets 0.8.
TEST (ArpeggiatorModes, VelocityFollowsThePitchClass)
{
    ArpRig rig;
    rig.settings.arpOct = 2;
    rig.run (6 * kSixteenth - 10, {on (67, 0, 0.5f), on (60, 0, 0.9f), on (64, 0, 0.7f)}, 4096);
    const float expected[] {0.9f, 0.7f, 0.5f, 0.9f, 0.7f, 0.5f};
    const auto ons = rig.of (EngineEventType::NoteOn);
    ASSERT_EQ (ons.size(), 6u);
    for (size_t i = 0; i < 6; ++i)
        EXPECT_FLOAT_EQ (ons[i].value, expected[i]) << ons[i].data1;

    ArpRig high; // 120 + 12 is capped to 127, whose pitch class nobody holds
    high.settings.arpOct = 2;
    high.run (2 * kSixteenth - 10, {on (120, 0, 0.5f)});
    const auto highOns = high.of (EngineEventType::NoteOn);
    ASSERT_EQ (highOns.size(), 2u);
    EXPECT_FLOAT_EQ (highOns[0].value, 0.5f);
    EXPECT_FLOAT_EQ (highOns[1].value, 0.8f);
}

// The random choice must depend on the seed and step index alone, with no generator state carried
// along. That is what lets the expected notes be computed here and makes restarts and song loops
// repeat.
TEST (ArpeggiatorModes, RandomRepeatsPerSeedAndStepIndex)
{
    // The entries in ascending order; the hash modulo 6 indexes this list, not the keys in playing
    // order.
    const int sorted[] {60, 64, 67, 72, 76, 79};
    const int steps = 16;
    auto play = [&] (uint32_t seed)
    {
        ArpRig rig;
        rig.seed = seed;
        rig.settings.arpMode = ArpMode::Random;
        rig.settings.arpOct = 2;
        rig.run ((int64_t) steps * kSixteenth - 10, {on (67, 0), on (60, 0), on (64, 0)}, 4096);
        return rig.notesOn();
    };

    for (uint32_t seed : {1u, 7u, 123456u})
    {
        const auto notes = play (seed);
        ASSERT_EQ (notes.size(), (size_t) steps);
        for (int k = 0; k < steps; ++k)
            EXPECT_EQ (notes[(size_t) k], sorted[hashWords (seed, (uint32_t) k, 0xA5A5u) % 6u]) << k;
        EXPECT_EQ (play (seed), notes);
    }
    EXPECT_NE (play (1), play (2));

    // Free-running: the sequence starts again from step 0 at each restart.
    ArpRig rig;
    rig.settings.arpMode = ArpMode::Random;
    rig.settings.arpOct = 2;
    // The release at 47900 comes after the gate of step 7 has ended at 45600 and before a ninth
    // step could start.
    const int up = 8 * kSixteenth - 100;
    rig.run (8 * kSixteenth, {on (67, 0), on (60, 0), on (64, 0), off (67, up), off (60, up), off (64, up)});
    const auto first = rig.notesOn();
    rig.events.clear();
    // An arbitrary distance from the old grid, so that a first note at exactly this sample proves
    // the grid restarted with the key.
    const int again = (int) rig.position + 1234;
    rig.run (8 * kSixteenth, {on (67, again), on (60, again), on (64, again)});
    EXPECT_EQ (first.size(), 8u);
    EXPECT_EQ (rig.notesOn(), first);
    ASSERT_FALSE (rig.onTimes().empty());
    EXPECT_EQ (rig.onTimes()[0], again);

    // Synced: each pass over the same song positions plays the same notes.
    ArpRig looped;
    looped.settings.arpMode = ArpMode::Random;
    looped.settings.arpOct = 2;
    playing (looped, 0.0);
    // 48000 samples are two beats, steps 0 to 7; step 8 falls on the first sample after the run.
    looped.run (48000, {on (67, 0), on (60, 0), on (64, 0)}, 480);
    const auto pass1 = looped.notesOn();
    looped.events.clear();
    looped.transport.ppqPosition = 0.0;
    // No new input is needed: the keys are still held, and setting the position back to 0 is what
    // restarts the pattern.
    looped.run (48000, {}, 480);
    EXPECT_EQ (looped.notesOn(), pass1);
    EXPECT_EQ (pass1.size(), 8u);
}

// With latch on, released keys stay in the list until a key is pressed while no other is down.
// Such a press replaces the chord, while a press with another key still down adds to it.
TEST (ArpeggiatorHeldNotes, LatchKeepsTheChordUntilANewOneStarts)
{
    ArpRig rig;
    rig.settings.arpLatch = true;
    rig.run (4 * kSixteenth, {on (60, 0), on (64, 0), off (60, 1000), off (64, 1000)});
    EXPECT_EQ (rig.notesOn(), (std::vector<int> {60, 64, 60, 64})) << "keeps playing after the keys are up";
    EXPECT_EQ (rig.arp.heldNoteCount(), 2);

    rig.events.clear();
    const int at = (int) rig.position + 100; // step 4 sounds, so the grid goes on
    // Step 4 at 24000 still plays the old 60. Then 67 replaces the chord and 72 joins it, so step
    // 5 takes entry 5 % 2 = 1, which is 72, and steps 6 and 7 follow with 67 and 72.
    rig.run (4 * kSixteenth, {on (67, at), on (72, at + 200)});
    EXPECT_EQ (rig.arp.heldNoteCount(), 2);
    EXPECT_EQ (rig.notesOn(), (std::vector<int> {60, 72, 67, 72})) << "the new chord replaced the latched one";

    rig.events.clear();
    const int later = (int) rig.position;
    // 72 is still down when 76 arrives, so the chord is extended, and the released 67 remains
    // latched: three notes.
    rig.run (kSixteenth, {off (67, later), on (76, later + 10)});
    EXPECT_EQ (rig.arp.heldNoteCount(), 3) << "a key pressed while one is down extends the chord";
}

// A key counts as held while it is down or kept by the pedal. Pressing a kept note again must move
// its entry rather than add a second one, and must mark the key as down, so that lifting the pedal
// removes 64 but leaves 60.
TEST (ArpeggiatorHeldNotes, PedalHoldsReleasedKeysUntilLifted)
{
    ArpRig rig;
    rig.run (1000, {pedal (true, 0), on (60, 0), on (64, 0), off (60, 100), off (64, 100), on (60, 200, 0.3f)});
    ASSERT_EQ (rig.arp.heldNoteCount(), 2) << "released keys stay while the pedal is down";
    EXPECT_EQ (rig.arp.heldNote (0).note, 64);
    EXPECT_EQ (rig.arp.heldNote (1).note, 60) << "the re-pressed note moves to the end";
    EXPECT_FLOAT_EQ (rig.arp.heldNote (1).velocity, 0.3f);
    EXPECT_GT (rig.arp.heldNote (1).order, rig.arp.heldNote (0).order);

    rig.run (100, {pedal (false, (int) rig.position)});
    ASSERT_EQ (rig.arp.heldNoteCount(), 1) << "only the key still down stays";
    EXPECT_EQ (rig.arp.heldNote (0).note, 60);

    rig.run (100, {off (60, (int) rig.position)});
    EXPECT_EQ (rig.arp.heldNoteCount(), 0);
}

TEST (ArpeggiatorHeldNotes, ReleasingAllKeysLetsTheGateFinish)
{
    ArpRig rig;
    // Runs past the steps at 6000 and 12000 to show that no further note starts once the list is
    // empty.
    rig.run (3 * kSixteenth, {on (60, 0), off (60, 1000)});
    EXPECT_EQ (rig.notesOn(), (std::vector<int> {60}));
    const auto offs = rig.of (EngineEventType::NoteOff);
    ASSERT_EQ (offs.size(), 1u);
    EXPECT_NEAR (offs[0].sampleOffset, 3600, 1);
}

// A fractional end is rounded up, here to sample 3601, which is the first sample after the block.
// With no key held the NoteOff is placed on the block's last sample instead of being left for a
// later block.
TEST (ArpeggiatorHeldNotes, GateEndInTheLastFractionOfABlockLandsOnItsLastSample)
{
    // The gate ends 3600.5 samples after the step.
    const float gate = 3600.5f / 6000.0f;
    ArpRig released;
    released.settings.arpGate = gate;
    released.block (3601, {on (60, 0), off (60, 10)});
    ASSERT_EQ (released.events.size(), 2u);
    EXPECT_EQ (released.events[1].type, EngineEventType::NoteOff);
    EXPECT_EQ (released.events[1].sampleOffset, 3600);

    ArpRig held;
    held.settings.arpGate = gate;
    held.block (3601, {on (60, 0)});
    // This block starts at 3601, so the NoteOff lies at its offset 0.
    held.block (10);
    ASSERT_EQ (held.events.size(), 2u);
    EXPECT_EQ (held.events[1].sampleOffset, 3601) << "with a key held the gate ends on its own sample";
}

TEST (ArpeggiatorHeldNotes, AllNotesOffStopsAtItsSampleEvenWhenLatched)
{
    for (auto type : {EngineEventType::AllNotesOff, EngineEventType::AllSoundOff})
    {
        ArpRig rig;
        rig.settings.arpLatch = true;
        rig.settings.arpGate = 1.0f;
        // The first NoteOff comes from the full gate at 6000. The second has to come from the stop
        // event at 6250, long before the gate of that note would end at 12000.
        rig.run (kSixteenth + 500, {on (60, 0), off (60, 100), {kSixteenth + 250, type, 0, 0.0f}});
        const auto offs = rig.of (EngineEventType::NoteOff);
        ASSERT_EQ (offs.size(), 2u);
        EXPECT_EQ (offs[1].sampleOffset, kSixteenth + 250);
        EXPECT_EQ (rig.arp.heldNoteCount(), 0);
        EXPECT_EQ (rig.arp.currentNote(), -1);
        rig.run (2 * kSixteenth);
        EXPECT_EQ (rig.notesOn().size(), 2u) << "nothing plays afterwards";
    }
}

// A block of no samples has no place to put output, yet its key events must still take effect.
TEST (ArpeggiatorHeldNotes, ZeroLengthBlocksStillChangeTheList)
{
    ArpRig rig;
    EXPECT_TRUE (rig.block (0, {on (60, 0)}).empty());
    EXPECT_EQ (rig.arp.heldNoteCount(), 1);
    const auto next = rig.block (10);
    ASSERT_EQ (next.size(), 1u);
    EXPECT_EQ (next[0].sampleOffset, 0) << "the restarted grid plays at the next block's first sample";

    rig.block (0, {off (60, 0)});
    EXPECT_EQ (rig.arp.heldNoteCount(), 0) << "a lost NoteOff would keep the pattern running";
    rig.run (2 * kSixteenth);
    EXPECT_EQ (rig.notesOn().size(), 1u);
}

// 33 keys from 40 to 72 are pressed; the last one finds the list full and is ignored, so the final
// entry stays 40 + 31 = 71.
TEST (ArpeggiatorHeldNotes, ListHoldsThirtyTwoNotes)
{
    ArpRig rig;
    std::vector<EngineEvent> input;
    for (int n = 40; n < 40 + 33; ++n)
        input.push_back (on (n, 0));
    rig.run (10, input);
    EXPECT_EQ (rig.arp.heldNoteCount(), kMaxHeldNotes);
    EXPECT_EQ (rig.arp.heldNote (kMaxHeldNotes - 1).note, 71);
}

TEST (ArpeggiatorOutput, CapacityDropsEventsButKeepsTheNoteState)
{
    // "1/32" at 400 bpm is 900 samples: 3000 steps in one long block, far more events than fit.
    ArpRig rig;
    rig.transport.bpm = 400.0;
    rig.settings.arpRate = ArpRate::ThirtySecond;
    rig.settings.arpGate = 1.0f;
    // Step 2999 is odd and so plays the second key, 64. The state must follow the steps even when
    // their events no longer fit, or the next block would send its NoteOff for the wrong note.
    const auto first = rig.block (2700000, {on (60, 0), on (64, 0)});
    EXPECT_EQ ((int) first.size(), kMaxEvents);
    EXPECT_EQ (rig.arp.currentNote(), 64) << "step 2999 sounds though its NoteOn was dropped";

    const auto next = rig.block (10);
    ASSERT_EQ (next.size(), 2u);
    EXPECT_EQ (next[0].type, EngineEventType::NoteOff);
    EXPECT_EQ (next[0].data1, 64);
    EXPECT_EQ (next[1].data1, 60);

    // The output count is appended to and never passes the capacity.
    ArpRig partly;
    // One free slot takes the NoteOn; with none free, as below, the note still counts as sounding.
    partly.block (10, {on (60, 0)}, kMaxEvents - 1);
    EXPECT_EQ (partly.events.size(), 1u);
    ArpRig full;
    full.block (10, {on (60, 0)}, kMaxEvents);
    EXPECT_TRUE (full.events.empty());
    EXPECT_EQ (full.arp.currentNote(), 60);
}

// Voices started directly, and a pedal already down, would never see their NoteOff or pedal-up
// once events go to the arpeggiator, so switching it on has to release both.
TEST (ArpeggiatorEngine, SwitchingOnReleasesHeldVoices)
{
    EngineHarness h;
    h.renderBlock (256, EngineHarness::noteOn (48));
    juce::MidiBuffer pedalDown;
    pedalDown.addEvent (juce::MidiMessage::controllerEvent (1, 64, 127), 0);
    h.renderBlock (256, pedalDown);
    ASSERT_EQ (h.engine().countVoices (VoiceState::Held), 1);

    h.settings.arp.arpOn = true;
    h.settings.arp.arpGate = 0.5f;
    h.renderBlock (256, {});
    EXPECT_EQ (h.engine().countVoices (VoiceState::Held), 0);
    EXPECT_EQ (h.engine().getMonitor().arpNote.load(), -1);
    EXPECT_FALSE (h.engine().isSustainDown()) << "a pedal left down would hold every arpeggiated note";

    h.renderBlock (100, EngineHarness::noteOn (60, 100, 40));
    EXPECT_EQ (h.engine().getMonitor().arpNote.load(), 60);
    ASSERT_EQ (h.engine().countVoices (VoiceState::Held), 1);
    // Half of a 6000-sample step is 3000. Wherever the note began in the 100-sample block, it ends
    // by sample 3100 of the 3200 rendered since.
    h.render (3100); // past the gate end at 3000 samples
    EXPECT_EQ (h.engine().countVoices (VoiceState::Held), 0);
    EXPECT_EQ (h.engine().getMonitor().arpNote.load(), -1);
}

TEST (ArpeggiatorEngine, NotesAndPedalGoThroughTheArpeggiatorOnly)
{
    EngineHarness h;
    h.settings.arp.arpOn = true;
    h.transport.isPlaying = true;
    h.transport.ppqValid = true;
    h.prepare();

    juce::MidiBuffer m;
    m.addEvent (juce::MidiMessage::controllerEvent (1, 64, 127), 0);
    m.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 3000);
    // 0x3FFF is the top of the 14-bit pitch wheel range, so the monitor should read well above
    // 0.5.
    m.addEvent (juce::MidiMessage::pitchWheel (1, 0x3FFF), 3000);
    h.renderBlock (4000, m);
    EXPECT_EQ (h.engine().countVoices (VoiceState::Held), 0) << "synced: the key waits for the next step";
    EXPECT_FALSE (h.engine().isSustainDown());
    EXPECT_GT (h.engine().getMonitor().pitchBend.load(), 0.5f) << "other events still reach the voices";
    // The test moves the song position itself: 4000 samples are 4000 / 24000 beats at 120 bpm.
    h.transport.ppqPosition += 4000.0 / 24000.0;

    // The next step is at sample 6000, offset 2000 of this block, so 2001 samples are the fewest
    // that include it.
    h.renderBlock (2001, {});
    ASSERT_EQ (h.engine().countVoices (VoiceState::Held), 1);
    EXPECT_EQ (h.engine().getMonitor().arpNote.load(), 60);
}

TEST (ArpeggiatorEngine, SwitchingOffEndsTheSoundingNoteAtSampleZero)
{
    EngineHarness h;
    h.settings.arp.arpOn = true;
    h.settings.arp.arpGate = 1.0f;
    h.prepare();
    h.render (1000, EngineHarness::noteOn (60));
    ASSERT_EQ (h.engine().getMonitor().arpNote.load(), 60);
    int arpVoice = -1;
    // Remembers the index of the held voice, because after the switch it is no longer Held and
    // could not be found by state.
    for (int i = 0; i < kMaxVoices; ++i)
        if (h.engine().getVoice (i).state == VoiceState::Held)
            arpVoice = i;
    ASSERT_GE (arpVoice, 0);
    EXPECT_EQ (h.engine().getVoice (arpVoice).note, 60);

    h.settings.arp.arpOn = false;
    // With a block of one sample, the voice can only be Released afterwards if the NoteOff was
    // placed at sample 0.
    h.renderBlock (1, {});
    EXPECT_EQ (h.engine().getVoice (arpVoice).state, VoiceState::Released);
    EXPECT_EQ (h.engine().getMonitor().arpNote.load(), -1);

    // Played notes reach the voices directly again, and the arpeggiator starts clean when switched back on.
    h.renderBlock (64, EngineHarness::noteOn (64));
    EXPECT_EQ (h.engine().countVoices (VoiceState::Held), 1);
    h.settings.arp.arpOn = true;
    h.renderBlock (64, {});
    EXPECT_EQ (h.engine().countVoices (VoiceState::Held), 0);
    EXPECT_EQ (h.engine().getMonitor().arpNote.load(), -1) << "keys held before switching on are not arpeggiated";
}
