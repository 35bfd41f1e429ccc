#include "dsp/common/Random.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace caldrith;

TEST (Random, HashWordsFollowsTheFnvStyleMix)
{
    // Written out step by step, independently of the loop in hashWords.
    uint32_t h = 0x811C9DC5u;
    for (uint32_t w : {7u, 60u, 1u})
    {
        h ^= w;
        h *= 0x01000193u;
        h ^= h >> 15;
    }
    EXPECT_EQ (hashWords (7, 60, 1), h);
    EXPECT_NE (hashWords (7, 60, 1), hashWords (7, 60, 2));
    EXPECT_NE (hashWords (1, 2, 3), hashWords (3, 2, 1));
}

TEST (Random, SeedFromHashNeverGivesZero)
{
    // The one h for which 0x6B43A9B5 + h * 0x9E3779B1 wraps to 0: h = -0x6B43A9B5 * inverse (0x9E3779B1).
    uint32_t inverse = 0x9E3779B1u; // Newton's iteration for the inverse modulo 2^32
    for (int i = 0; i < 5; ++i)
        inverse *= 2u - 0x9E3779B1u * inverse;
    ASSERT_EQ (0x9E3779B1u * inverse, 1u);
    const uint32_t zeroing = (0u - 0x6B43A9B5u) * inverse;

    EXPECT_EQ (seedFromHash (zeroing), 1u);
    EXPECT_EQ (seedFromHash (0), 0x6B43A9B5u);
}

TEST (Random, XorshiftAndUniformStayInRange)
{
    uint32_t s = seedFromHash (hashWords (1, 60, 0));
    uint32_t r = s;
    Xorshift32 gen (s);
    double sum = 0.0;
    for (int i = 0; i < 100000; ++i)
    {
        const float u = nextUniform (s);
        ASSERT_GE (u, 0.0f);
        ASSERT_LT (u, 1.0f);
        sum += u;
        ASSERT_EQ (xorshiftStep (r), gen.next());
    }
    EXPECT_NEAR (sum / 100000.0, 0.5, 0.01);

    uint32_t t = 0xFFFFFFFFu;
    for (int i = 0; i < 1000; ++i)
        ASSERT_LT (nextUniform (t), 1.0f); // the largest 24-bit value still maps below 1
}

TEST (Random, FastSineStaysCloseToTheSine)
{
    float worst = 0.0f;
    for (int i = -4000; i <= 4000; ++i)
    {
        const float phase = (float) i / 1000.0f;
        worst = std::max (worst, std::abs (fastSine (phase) - (float) std::sin (2.0 * M_PI * phase)));
    }
    EXPECT_LT (worst, 0.0011f);
    EXPECT_NEAR (fastSine (0.25f), 1.0f, 0.0011f);
    EXPECT_NEAR (fastSine (0.75f), -1.0f, 0.0011f);
}
