/*
 * Checks the chorus, on its own and through the effects chain: the shape of its sweep, the delay
 * of each side, and that switching it off clears its memory. Clicks show the delays directly, and
 * silence after noise shows what is still stored.
 */
#include "FxTestSupport.h"

#include <gtest/gtest.h>

using namespace caldrith;
using namespace caldrith::test;

namespace
{
FxSettings chorusOnly()
{
    FxSettings s = allEffectsOff();
    s.choOn = true;
    s.choRate = 0.05f;
    s.choDepth = 0.0f;
    s.choMix = 1.0f;
    return s;
}
} // namespace

TEST (Chorus, SweepIsTheSharedSine)
{
    // Exact equality, over two cycles, so phases beyond 1 are covered too.
    for (float p = 0.0f; p < 2.0f; p += 0.000731f)
        ASSERT_EQ (Chorus::sweep (p), fastSine (p)) << p;
}

TEST (Chorus, ClickArrivesAfterEachSidesDelayWithTheRightSweepAQuarterAhead)
{
    // Depth 0 sweeps 0.5 ms around 8 ms: at phase 0 the left reads 8 ms back, the right, at its peak, 8.5 ms.
    for (double rate : {48000.0, 96000.0})
    {
        SCOPED_TRACE (rate);
        const auto s = chorusOnly();
        EffectsChain chain;
        chain.prepare (rate, s);
        const auto out = processed (chain, click (2048, 1.0f, 1.0f), s);
        EXPECT_NEAR (out.left[0], 0.1f, 1e-6f) << "full mix keeps 10 % dry";
        // The search starts at 1 to skip the dry click at sample 0. At 48 kHz the peaks belong at
        // samples 384 and 408.
        EXPECT_EQ (peakIndex (out.left, 1), (int) (rate * 0.008));
        EXPECT_EQ (peakIndex (out.right, 1), (int) (rate * 0.0085));
        const int at = peakIndex (out.left, 1);
        EXPECT_NEAR (out.left[(size_t) at] + out.left[(size_t) at + 1], 0.9f, 1e-3f)
            << "90 % wet, split by the fraction";
    }
}

TEST (Chorus, SwitchedOffChorusForgetsItsSignal)
{
    auto s = chorusOnly();
    s.choDepth = 1.0f;
    EffectsChain chain;
    chain.prepare (48000.0, s);
    (void) processed (chain, noise (4800), s);
    s.choOn = false;
    auto fading = processed (chain, StereoBuffer (4800), s);
    EXPECT_GT (peak (fading.left, 0, 200), 0.0f) << "the tail fades rather than stops";
    EXPECT_EQ (peak (fading.left, 1000), 0.0f);
    s.choOn = true;
    // The input is silent, so only leftover noise could sound here.
    const auto out = processed (chain, StereoBuffer (4800), s);
    EXPECT_EQ (peak (out.left), 0.0f);
    EXPECT_EQ (peak (out.right), 0.0f);
}
