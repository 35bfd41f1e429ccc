/*
 * Checks the saturation curve against tanh, mostly by sending single samples through a chain with
 * the other effects off. The expected curve is tanh (k * x) times a normalisation that pins an
 * input of 0.25 to 0.25, with k rising from 1 to 13 as drive goes from 0 to 1. The last test calls
 * the shaper directly.
 */
#include "FxTestSupport.h"

#include <gtest/gtest.h>

using namespace caldrith;
using namespace caldrith::test;

namespace
{
FxSettings saturationOnly (float drive, float mix = 1.0f)
{
    FxSettings s = allEffectsOff();
    s.satOn = true;
    s.satDrive = drive;
    s.satMix = mix;
    return s;
}

float saturate (float x, float drive, float mix = 1.0f)
{
    const auto s = saturationOnly (drive, mix);
    EffectsChain chain;
    chain.prepare (48000.0, s);
    // The right channel gets the negated input, so one comparison covers both odd symmetry and
    // equal channels.
    float l = x, r = -x;
    chain.process (&l, &r, 1, s, 120.0);
    EXPECT_EQ (l, -r) << "symmetric, and the channels are alike";
    return l;
}

float norm (float drive)
{
    const float k = drive * drive * 12.0f + 1.0f;
    // About 1.021 at drive 0 and 0.251 at drive 1. As tanh stays within 1, this is also the
    // ceiling of the wet output.
    return 0.25f / std::tanh (0.25f * k);
}
} // namespace

TEST (Saturation, AQuarterStaysAQuarterAtAnyDrive)
{
    for (float drive : {0.0f, 0.1f, 0.25f, 0.5f, 0.75f, 1.0f})
        EXPECT_NEAR (saturate (0.25f, drive), 0.25f, 1e-7f) << drive;
}

TEST (Saturation, LouderInputsAreCompressedAndNeverExceedTheNormalisation)
{
    for (float drive : {0.0f, 0.5f, 1.0f})
        for (float x : {0.5f, 1.0f, 4.0f, 1000.0f, 1e6f})
        {
            const float y = saturate (x, drive);
            EXPECT_LT (y, x) << drive << " " << x;
            EXPECT_LE (y, norm (drive) + 1e-5f) << drive << " " << x;
        }
    // Below the fixed point of 0.25 the curve lifts: 0.1 becomes about 0.216 at full drive.
    EXPECT_GT (saturate (0.1f, 1.0f), 0.1f) << "quiet inputs are lifted towards the curve";
}

TEST (Saturation, DriveZeroStillShapesPeaksAndMixZeroChangesNothing)
{
    EXPECT_NEAR (saturate (1.0f, 0.0f), std::tanh (1.0f) * norm (0.0f), 1e-6f);
    for (float x : {0.01f, 0.25f, 1.0f, 3.0f})
        EXPECT_EQ (saturate (x, 1.0f, 0.0f), x);
    // Half dry and half wet: 0.5 * (1 + 0.251), about 0.625.
    EXPECT_NEAR (saturate (1.0f, 1.0f, 0.5f), 0.5f * (1.0f + std::tanh (13.0f) * norm (1.0f)), 1e-6f);
}

TEST (Saturation, ShaperFollowsTanhAndStaysWithinOne)
{
    float worst = 0.0f;
    for (float x = -12.0f; x <= 12.0f; x += 0.0007f)
    {
        const float y = Saturation::shape (x);
        worst = std::max (worst, std::abs (y - (float) std::tanh ((double) x)));
        ASSERT_LE (std::abs (y), 1.0f) << x;
    }
    EXPECT_LT (worst, 1e-6f);
    // Far beyond the swept range the result must be exactly 1, not merely close.
    EXPECT_EQ (Saturation::shape (1e30f), 1.0f);
    EXPECT_EQ (Saturation::shape (-1e30f), -1.0f);
}
