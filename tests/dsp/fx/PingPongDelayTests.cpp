/*
 * Sends single clicks through a chain with just the delay switched on and checks at which sample,
 * on which channel and how strongly they return. The tests cover the echo length in synced and
 * free mode, the crossing of the feedback between channels, the glide after a change of time, the
 * clearing on switch-off and the limit on feedback. Several of them run one chain more than once,
 * so each buffer continues where the last one ended.
 */
#include "FxTestSupport.h"

#include <gtest/gtest.h>

#include <limits>

using namespace caldrith;
using namespace caldrith::test;

namespace
{
FxSettings delayOnly (float feedback = 0.0f)
{
    FxSettings s = allEffectsOff();
    s.dlyOn = true;
    s.dlySync = true;
    s.dlyDiv = Division::QuarterDotted; // "1/4 D"
    s.dlyFb = feedback;
    s.dlyMix = 1.0f;
    s.dlyTone = 1.0f;
    return s;
}

// Starts at 1 by default to skip the click itself at sample 0.
int echoPosition (const std::vector<float>& v, int from = 1) { return firstAbove (v, 1e-3f, from); }
} // namespace

TEST (PingPongDelay, EchoLengthFollowsDivisionTempoAndTime)
{
    struct Case
    {
        const char* name;
        bool sync;
        int division;
        double bpm;
        float timeMs;
        int samples; // at 48 kHz
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Synced lengths are beats times 60 / bpm times 48000: 1/4 D is 1.5 beats, so 1.5 * 0.5 s
    // gives 36000. At 1000 BPM a 1/32 is 0.125 * 0.06 s = 7.5 ms, which is raised to 10 ms, or 480
    // samples. Four bars at 120 BPM would last 8 s and are cut to 4 s.
    const Case cases[] = {
        {"1/4 D at 120 BPM", true, 11, 120.0, 0.0f, 36000},
        {"1/4 at 10 BPM counts as 20 BPM", true, 4, 10.0, 0.0f, 144000},
        {"4 Bars at 120 BPM is clamped to 4 s", true, 0, 120.0, 0.0f, 192000},
        {"2 Bars at 10 BPM is clamped to 4 s", true, 1, 10.0, 0.0f, 192000},
        {"1/32 at 1000 BPM is held at 10 ms", true, 7, 1000.0, 0.0f, 480},
        {"1/8 T at 100 BPM", true, 9, 100.0, 0.0f, 9600},
        {"1/8 D at 120 BPM", true, 12, 120.0, 0.0f, 18000},
        {"division beyond the list is the last", true, 40, 120.0, 0.0f, 18000},
        {"negative division is the first", true, -3, 120.0, 0.0f, 192000},
        {"no usable tempo counts as 120 BPM", true, 11, nan, 0.0f, 36000},
        {"free 375 ms", false, 0, 120.0, 375.0f, 18000},
        {"free 10 ms", false, 0, 120.0, 10.0f, 480},
        {"free 2000 ms", false, 0, 120.0, 2000.0f, 96000},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto s = delayOnly();
        s.dlySync = c.sync;
        s.dlyDiv = choiceAt<Division> (c.division);
        s.dlyTime = c.timeMs;
        // A new chain for each case has no earlier length to glide from, so the echo can be
        // expected on the exact sample.
        EffectsChain chain;
        chain.prepare (48000.0, s);
        // The extra 600 samples show what follows the echo; in the 480-sample cases they reach
        // past 960, where a second echo would fall.
        const auto out = processed (chain, click (c.samples + 600), s, c.bpm);
        EXPECT_EQ (echoPosition (out.left), c.samples);
        EXPECT_EQ (out.left[(size_t) c.samples], 1.0f) << "the output tap is not filtered";
        EXPECT_EQ (peak (out.left, c.samples + 1), 0.0f);
        EXPECT_EQ (peak (out.right), 0.0f) << "no feedback, so nothing crosses over";
    }
}

TEST (PingPongDelay, EchoesAlternateChannelsAndOnlyTheFeedbackIsToneFiltered)
{
    for (float tone : {0.0f, 1.0f})
    {
        SCOPED_TRACE (tone);
        auto s = delayOnly (0.5f);
        s.dlyTone = tone;
        EffectsChain chain;
        chain.prepare (48000.0, s);
        const auto out = processed (chain, click (36000 * 3 + 4000), s);

        EXPECT_EQ (echoPosition (out.left), 36000);
        EXPECT_EQ (out.left[36000], 1.0f);
        // The click enters on the left only, so the right channel can be searched from 0.
        EXPECT_EQ (echoPosition (out.right, 0), 72000);
        EXPECT_EQ (echoPosition (out.left, 36001), 108000);
        // The range is 76000 to 112000: it begins once the second echo's filter tail has had 4000
        // samples to die away and spans the third echo.
        EXPECT_EQ (peak (out.right, 108000 - 36000 + 4000, 108000 + 4000), 0.0f) << "the third echo is left only";

        // Coefficient of a one-pole low-pass at 800 Hz for tone 0 and 11800 Hz for tone 1. Its
        // first output for a click is h times the input, so about 0.05 or 0.39 after the feedback
        // of 0.5. The whole response sums to 1, which is why the energy below comes to 0.5 for
        // both tones.
        const float h = 1.0f - std::exp (-6.2831855f * (tone * tone * 11000.0f + 800.0f) / 48000.0f);
        EXPECT_NEAR (out.right[72000], 0.5f * h, 1e-5f);
        float energy = 0.0f;
        for (int i = 72000; i < 76000; ++i)
            energy += out.right[(size_t) i];
        EXPECT_NEAR (energy, 0.5f, 1e-3f) << "the tone filter passes the echo's DC level";
    }
}

TEST (PingPongDelay, ChangingTheTimeGlidesTheEcho)
{
    // 250 ms, then 260 ms shortly before the echo is due: a jump would return it at 12480 samples.
    auto s = delayOnly();
    s.dlySync = false;
    s.dlyTime = 250.0f;
    EffectsChain chain;
    chain.prepare (48000.0, s);
    const auto before = processed (chain, click (11000), s);
    EXPECT_EQ (peak (before.left, 1), 0.0f);
    s.dlyTime = 260.0f;
    const auto after = processed (chain, StereoBuffer (4000), s);
    // The click went in 11000 samples earlier, so that offset is added back. The old length is
    // 12000 samples and the new one 12480; the bounds lie strictly between them.
    const int echo = 11000 + echoPosition (after.left, 0);
    EXPECT_GT (echo, 12050);
    EXPECT_LT (echo, 12380);
}

TEST (PingPongDelay, GlideReachesTheNewSyncedLengthExactly)
{
    auto s = delayOnly();
    s.dlyDiv = Division::Quarter; // "1/4": 24000 samples
    EffectsChain chain;
    chain.prepare (48000.0, s);
    (void) processed (chain, StereoBuffer (24000), s);
    // The two seconds of silence that follow let the glide end before the click is sent.
    s.dlyDiv = Division::QuarterDotted;
    (void) processed (chain, StereoBuffer (96000), s);

    const auto settled = processed (chain, click (40000), s);
    EXPECT_EQ (peakIndex (settled.left, 1), 36000);
    EXPECT_GT (settled.left[36000], 0.999f);
    // A length resting between two samples would leave part of the click in a neighbour.
    EXPECT_LT (std::abs (settled.left[35999]) + std::abs (settled.left[36001]), 1e-3f);
}

TEST (PingPongDelay, SwitchingOffForgetsTheEchoesAndTheNextSwitchOnDoesNotGlide)
{
    auto s = delayOnly (0.9f);
    s.dlySync = false;
    s.dlyTime = 250.0f;
    EffectsChain chain;
    chain.prepare (48000.0, s);
    (void) processed (chain, click (6000), s);

    // Only 6000 of the 12000 samples have passed, so the echo is still waiting in the delay when
    // it is switched off.
    s.dlyOn = false;
    (void) processed (chain, StereoBuffer (4800), s);

    s.dlyOn = true;
    s.dlyTime = 500.0f;
    // Two seconds are long enough for a surviving echo to come out at either the old or the new
    // time.
    const auto after = processed (chain, StereoBuffer (96000), s);
    EXPECT_EQ (peak (after.left), 0.0f);
    EXPECT_EQ (peak (after.right), 0.0f);

    s.dlyOn = false;
    (void) processed (chain, StereoBuffer (4800), s);
    s.dlyOn = true;
    const auto fresh = processed (chain, click (25000), s);
    EXPECT_EQ (echoPosition (fresh.left), 24000);
    EXPECT_EQ (fresh.left[24000], 1.0f);
}

TEST (PingPongDelay, FeedbackBeyondTheLimitStillDecays)
{
    auto s = delayOnly (10.0f);
    s.dlyDiv = Division::ThirtySecond; // "1/32" at 300 BPM: 25 ms, so 160 round trips in 4 s
    EffectsChain chain;
    chain.prepare (48000.0, s);
    const auto out = processed (chain, click (5 * 48000), s, 300.0);
    // Passing the raw 10 on would make the echoes grow at each crossing, so this needs an
    // effective feedback below 1.
    EXPECT_LT (peak (out.left, 4 * 48000), 1e-3f);
    EXPECT_LT (peak (out.right, 4 * 48000), 1e-3f);
}
