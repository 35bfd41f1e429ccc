/*
 * Checks the LFO at two levels: its shape, random and rate functions are called directly, and its
 * behaviour over time is read back from a running engine. For the timed tests, withLfo installs
 * one LFO and prepares the harness, then lfoTrace plays a note and records one monitor value per
 * sub-block. Settings and transport have to be in place before the trace starts. The expected
 * values are worked out from the phase step per sub-block, which is rate times 16 / 48000.
 */
#include "dsp/common/Random.h"
#include "dsp/engine/Lfo.h"
#include "support/EngineHarness.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace caldrith;
using namespace caldrith::test;

namespace
{
// Renders sub-block by sub-block and collects the newest voice's LFO 1 of layer A after each.
std::vector<float> lfoTrace (EngineHarness& h, int subBlocks, const juce::MidiBuffer& first)
{
    std::vector<float> trace;
    for (int i = 0; i < subBlocks; ++i)
    {
        h.renderBlock (kSubBlockSize, i == 0 ? first : juce::MidiBuffer {});
        trace.push_back (h.engine().getMonitor().layers[0].lfo1.load());
        // The position moves on after the render, so the first sub-block starts exactly at the
        // caller's beat. At 120 bpm one step is 16 / 48000 * 2, about 0.00067 beats.
        if (h.transport.isPlaying)
            h.transport.ppqPosition += kSubBlockSize / h.sampleRate * h.transport.bpm / 60.0;
    }
    return trace;
}

EngineHarness& withLfo (EngineHarness& h, LfoSettings lfo)
{
    h.settings.layers[0].lfos[0] = lfo;
    h.settings.layers[0].envelopes[ampEnvelope].sustain = 1.0f;
    h.prepare();
    return h;
}
} // namespace

TEST (Lfo, ShapesFollowTheirFormulas)
{
    struct Row
    {
        LfoShape shape;
        float phase;
        float expected;
    };
    // The square's two rows pin its edge: half a turn already belongs to the low part.
    const Row rows[] {
        {LfoShape::Sine, 0.25f, fastSine (0.25f)},
        {LfoShape::Tri, 0.0f, -1.0f},
        {LfoShape::Tri, 0.5f, 1.0f},
        {LfoShape::Tri, 0.75f, 0.0f},
        {LfoShape::Saw, 0.0f, -1.0f},
        {LfoShape::Saw, 0.75f, 0.5f},
        {LfoShape::Sqr, 0.49f, 1.0f},
        {LfoShape::Sqr, 0.5f, -1.0f},
    };
    for (const auto& r : rows)
        EXPECT_FLOAT_EQ (lfoShapeValue (r.shape, r.phase, 0, 1234u), r.expected) << toIndex (r.shape) << " " << r.phase;

    // Smooth glides from the previous cycle's random value to this cycle's one.
    EXPECT_FLOAT_EQ (lfoShapeValue (LfoShape::Smooth, 0.0f, 7, 99u), lfoRandom (99u, 6));
    EXPECT_NEAR (lfoShapeValue (LfoShape::Smooth, 0.9999f, 7, 99u), lfoRandom (99u, 7), 1e-4f);
    EXPECT_EQ (lfoShapeValue (choiceAt<LfoShape> (9), 0.3f, 7, 99u), lfoShapeValue (LfoShape::Smooth, 0.3f, 7, 99u))
        << "higher shapes act as Smooth";
    // Negative cycles count too, because Smooth reads the cycle before the current one and so asks
    // for -1 during cycle 0.
    for (int64_t c = -3; c < 1000; ++c)
    {
        const float r = lfoRandom (42u, c);
        ASSERT_GE (r, -1.0f);
        ASSERT_LE (r, 1.0f);
    }
}

TEST (Lfo, RetriggeredSquareWithHalfTurnOffsetStartsLow)
{
    EngineHarness h;
    withLfo (h, {LfoShape::Sqr, 2.0f, false, Division::Quarter, 0.5f, 1.0f, true});
    const auto trace = lfoTrace (h, 4, EngineHarness::noteOn (60));
    EXPECT_EQ (trace[0], -1.0f);
}

TEST (Lfo, RetriggeredPhaseAdvancesPerSubBlockAndDepthScales)
{
    EngineHarness h;
    withLfo (h, {LfoShape::Saw, 3.0f, false, Division::Quarter, 0.0f, 0.5f, true});
    const auto trace = lfoTrace (h, 40, EngineHarness::noteOn (60));
    float phase = 0.0f;
    for (size_t i = 0; i < trace.size(); ++i)
    {
        // The step comes before the comparison because a free clock is seen after its advance: the
        // first phase is 0.001, giving (0.002 - 1) * 0.5 = -0.499. Forty steps reach only 0.04, so
        // no wrap is needed.
        phase += (float) (16 * 3.0 / 48000.0);
        EXPECT_NEAR (trace[i], (2.0f * phase - 1.0f) * 0.5f, 1e-5f) << i;
    }
}

TEST (Lfo, SampleAndHoldChangesExactlyAtCycleBoundaries)
{
    // Free-running at 48000 / 16 / 8 Hz: one cycle every eight sub-blocks.
    EngineHarness h;
    withLfo (h, {LfoShape::SampleAndHold, 375.0f, false, Division::Quarter, 0.0f, 1.0f, false});
    const auto trace = lfoTrace (h, 64, EngineHarness::noteOn (60));
    const uint32_t stream = hashWords (1, 0, 99);
    for (size_t i = 0; i < trace.size(); ++i)
    {
        // The clock has advanced i + 1 times by trace[i], so index 6 is still in cycle 0 and index
        // 7 opens cycle 1. The step of 0.125 is exact in binary, which keeps the boundary free of
        // rounding.
        const int64_t cycle = (int64_t) ((i + 1) / 8);
        EXPECT_EQ (trace[i], lfoRandom (stream, cycle)) << i;
    }

    // The sequence depends only on seed, layer, LFO and cycle: a second render repeats it.
    EngineHarness again;
    withLfo (again, {LfoShape::SampleAndHold, 375.0f, false, Division::Quarter, 0.0f, 1.0f, false});
    EXPECT_EQ (lfoTrace (again, 64, EngineHarness::noteOn (72)), trace);
}

TEST (Lfo, SyncedLfoLocksToTheHostBeatAndFallsBackToItsClock)
{
    EngineHarness h;
    h.transport = {120.0, 3.25, true, true};
    withLfo (h, {LfoShape::Saw, 1.0f, true, Division::Quarter, 0.0f, 1.0f, false}); // saw, one cycle per beat
    const auto trace = lfoTrace (h, 3, EngineHarness::noteOn (60));
    // Each value belongs to its sub-block's start position within the block of 16 samples.
    EXPECT_NEAR (trace[0], 2.0f * 0.25f - 1.0f, 1e-4f);
    EXPECT_NEAR (trace[2], 2.0f * (float) (0.25 + 32.0 / 48000.0 * 2.0) - 1.0f, 1e-4f);

    // Stopped: the free clock runs at the synced rate.
    EngineHarness stopped;
    stopped.transport = {120.0, 3.25, false, true};
    withLfo (stopped, {LfoShape::Saw, 1.0f, true, Division::Quarter, 0.0f, 1.0f, false});
    const auto free = lfoTrace (stopped, 3, EngineHarness::noteOn (60));
    // The stopped host's beat of 3.25 would give -0.5; the free clock starts from zero at 2 Hz
    // instead, giving about -0.9987.
    EXPECT_NEAR (free[0], 2.0f * (float) (16.0 * 2.0 / 48000.0) - 1.0f, 1e-5f);
}

TEST (Lfo, TempoIsClampedForSyncedRates)
{
    LfoSettings s {LfoShape::Sine, 1.0f, true, Division::Quarter, 0.0f, 1.0f, false};
    EXPECT_DOUBLE_EQ (lfoRate (s, 1000.0), 400.0 / 60.0);
    EXPECT_DOUBLE_EQ (lfoRate (s, 1.0), 20.0 / 60.0);
    s.division = choiceAt<Division> (99);
    EXPECT_DOUBLE_EQ (lfoRate (s, 120.0), 2.0 / 0.75) << "division index clamped to the last one";
    s.sync = false;
    // Without sync the tempo drops out and the rate field is used as it is.
    EXPECT_DOUBLE_EQ (lfoRate (s, 120.0), 1.0);
}
