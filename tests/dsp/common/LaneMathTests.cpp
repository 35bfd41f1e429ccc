#include "dsp/common/LaneMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace caldrith;

TEST (LaneMath, FunctionsStayCloseToTheLibrary)
{
    double exp2Error = 0.0, cosError = 0.0, tanhError = 0.0;
    for (int k = 0; k <= 200000; ++k)
    {
        const float t = (float) k / 200000.0f;
        const float x = -40.0f + 80.0f * t;
        exp2Error = std::max (exp2Error, std::abs (lane::exp2 (x) / std::exp2 ((double) x) - 1.0));
        cosError = std::max (cosError, std::abs (lane::cosPi (t) - std::cos (3.141592653589793 * (double) t)));
        const float y = -12.0f + 24.0f * t;
        tanhError = std::max (tanhError, std::abs (lane::tanh (y) - std::tanh ((double) y)));

        // The four-lane forms give the same bits as the scalar ones.
        float lanes[4];
        exp2 (lane::F4 (x)).store (lanes);
        ASSERT_EQ (lanes[2], lane::exp2 (x));
        lane::cosPi (lane::F4 (t)).store (lanes);
        ASSERT_EQ (lanes[1], lane::cosPi (t));
        lane::tanh (lane::F4 (y)).store (lanes);
        ASSERT_EQ (lanes[3], lane::tanh (y));
    }
    EXPECT_LT (exp2Error, 5e-7);
    EXPECT_LT (cosError, 5e-7);
    EXPECT_LT (tanhError, 1e-6);
}

TEST (LaneMath, NonFiniteArgumentsGiveFiniteResults)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (float x : {nan, inf, -inf, 1e30f, -1e30f})
    {
        EXPECT_TRUE (std::isfinite (lane::exp2 (x))) << x;
        EXPECT_TRUE (std::isfinite (lane::tanh (x))) << x;
        EXPECT_TRUE (std::isfinite (lane::clampSafe (x, -1.0f, 1.0f))) << x;
    }
    EXPECT_EQ (lane::clampSafe (nan, -1.0f, 1.0f), -1.0f);
    EXPECT_EQ (lane::tanh (inf), lane::tanh (7.9053111f));
    EXPECT_NEAR (lane::tanh (inf), 1.0f, 1e-6f);
}

// The window's shortcut reduction must give the bits of the full sine over every phase a grain
// reads, including the last ones past 1 that a chunk may compute; and every width must agree.
TEST (LaneMath, WindowMatchesTheFullSineBitForBit)
{
    for (int k = 0; k <= 1250000; ++k)
    {
        const float phase = (float) k * 1.0e-6f;
        const float expected = 0.5f - 0.5f * lane::fastSine (phase + 0.25f);
        ASSERT_EQ (lane::hann (phase), expected) << phase;
        float lanes[4];
        lane::hann (lane::F4 (phase)).store (lanes);
        ASSERT_EQ (lanes[2], expected) << phase;
    }
}
