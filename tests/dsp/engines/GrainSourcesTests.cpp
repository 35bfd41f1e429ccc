/*
 * Checks the built-in grain sources and the fast maths functions. The source tests read the one
 * shared set from builtInSources(), measure peaks over sample ranges or tone strength in copied
 * segments, and compare these with levels expected of each sound. A further test renders a second
 * set to show that the synthesis repeats exactly. The last test sweeps the approximations against
 * the standard library.
 */
#include "dsp/common/ApproxMath.h"
#include "dsp/common/Random.h"
#include "dsp/engines/GrainSources.h"
#include "support/EngineHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

using namespace caldrith;
using namespace caldrith::test;

namespace
{
// Takes the largest absolute sample of all channels over from up to, but not including, to. An
// empty range gives 0; nothing checks that to stays within the channel.
float peakOf (const SampleData& d, int from, int to)
{
    float p = 0.0f;
    for (const auto& ch : d.channelData)
        for (int i = from; i < to; ++i)
            p = std::max (p, std::abs (ch[(size_t) i]));
    return p;
}

// Copies count samples so that a measurement can start at index 0 of its own vector. The caller
// must keep from + count within the channel.
std::vector<float> segment (const SampleData& d, int channel, int from, int count)
{
    const auto& ch = d.channelData[(size_t) channel];
    return {ch.begin() + from, ch.begin() + from + count};
}
} // namespace

TEST (GrainSources, FourStereoSourcesOfSixSeconds)
{
    const auto& sources = builtInSources();
    const char* names[] {"Choir Air", "Glass Bells", "Bowed Metal", "Night Field"};
    for (int i = 0; i < kNumBuiltInSources; ++i)
    {
        const auto& s = sources[(size_t) i];
        EXPECT_EQ (s.name, juce::String (names[i]));
        EXPECT_EQ (s.sampleRate, 48000.0);
        // Six seconds at 48000 Hz: 6 x 48000 = 288000 samples per channel.
        EXPECT_EQ (s.length, 288000);
        EXPECT_EQ (s.channels, 2);
        EXPECT_EQ (s.channelData[0].size(), 288000u);
        EXPECT_EQ (s.channelData[1].size(), 288000u);
        EXPECT_NE (s.channelData[0], s.channelData[1]) << names[i] << " is really stereo";
    }
}

TEST (GrainSources, PeakAtEightTenthsWithLinearFades)
{
    for (const auto& s : builtInSources())
    {
        const int n = s.length;
        EXPECT_NEAR (peakOf (s, 0, n), 0.8f, 1e-6f) << s.name;
        EXPECT_LE (peakOf (s, 0, n), 0.8f + 1e-6f);
        for (const auto& ch : s.channelData)
        {
            EXPECT_EQ (ch[0], 0.0f);
            for (int i = 0; i < kBuiltInFade; ++i)
            {
                // The bound is a straight ramp up to the 0.8 peak: at i = 480 a sample may reach
                // 0.8 x 480 / 960 = 0.4.
                ASSERT_LE (std::abs (ch[(size_t) i]), 0.8f * (float) i / 960.0f + 1e-6f) << s.name << " " << i;
                // Counted back from the end with i + 1, so the very last sample may still be 0.8 /
                // 960, about 0.0008, while the first must be 0.
                ASSERT_LE (std::abs (ch[(size_t) (n - 1 - i)]), 0.8f * (float) (i + 1) / 960.0f + 1e-6f) << s.name;
            }
        }
        // The fades shape the ends rather than silence them (the bells strike only after 0.05 s).
        if (s.name != "Glass Bells")
        {
            EXPECT_GT (peakOf (s, 480, 960), 0.01f) << s.name;
        }
        EXPECT_GT (peakOf (s, n - 960, n - 480), 0.01f) << s.name;
    }
}

TEST (GrainSources, OverviewHoldsThePeakOfEachBin)
{
    for (const auto& s : builtInSources())
    {
        std::array<float, kOverviewBins> expected {};
        for (const auto& ch : s.channelData)
            for (int i = 0; i < s.length; ++i)
            {
                // Rounding down puts sample length - 1 in bin kOverviewBins - 1, so the index
                // stays in range. The product is taken in 64 bits to keep it from overflowing.
                const auto bin = (size_t) ((int64_t) i * kOverviewBins / s.length);
                expected[bin] = std::max (expected[bin], std::abs (ch[(size_t) i]));
            }
        EXPECT_EQ (s.overview, expected) << s.name;
    }
}

TEST (GrainSources, EachSourceHasItsCharacter)
{
    const auto& src = builtInSources();
    const double rate = 48000.0;

    // Choir: the lowest voice at 130.81 Hz sits left of centre (pan -0.6).
    const auto choirL = segment (src[0], 0, 96000, 32768), choirR = segment (src[0], 1, 96000, 32768);
    EXPECT_GT (toneAmplitude (choirL, rate, 130.81, 0, 32768), 1.3f * toneAmplitude (choirR, rate, 130.81, 0, 32768));
    // The ratio alone could be met by two nearly silent channels, so the tone must also be
    // present.
    EXPECT_GT (toneAmplitude (choirL, rate, 130.81, 0, 32768), 0.01f);

    // Bells: silence until the first strike at 0.05 s, and a struck C an octave above middle C.
    const auto& bells = src[1];
    EXPECT_EQ (peakOf (bells, 0, 2400), 0.0f);
    EXPECT_GT (peakOf (bells, 2400, 2400 + 480), 0.05f);
    const auto bellsL = segment (bells, 0, 2400, 16384);
    // 600 Hz serves as a nearby pitch off the struck note, so broadband noise would not pass.
    EXPECT_GT (toneAmplitude (bellsL, rate, 523.25, 0, 16384), 5.0f * toneAmplitude (bellsL, rate, 600.0, 0, 16384));

    // Bowed metal: the drone's fundamental, louder on the left (even partials 0.8 left).
    const auto metalL = segment (src[2], 0, 48000, 32768), metalR = segment (src[2], 1, 48000, 32768);
    EXPECT_NEAR (toneAmplitude (metalL, rate, 130.81, 0, 32768) / toneAmplitude (metalR, rate, 130.81, 0, 32768), 2.0f,
                 0.1f);

    // Night field: the crickets' 4200 Hz chirps reach the right side at 0.6 of the left.
    const auto nightL = segment (src[3], 0, 0, 40000), nightR = segment (src[3], 1, 0, 40000);
    const float chirpL = toneAmplitude (nightL, rate, 4200.0, 0, 40000);
    // Also keeps the division below away from a zero denominator.
    EXPECT_GT (chirpL, 1e-3f);
    EXPECT_NEAR (toneAmplitude (nightR, rate, 4200.0, 0, 40000) / chirpL, 0.6f, 0.05f);
}

TEST (GrainSources, BuiltOnceAndTheSameEveryTime)
{
    // Each thread writes only its own element and the vector is not resized meanwhile, so the
    // writes need no lock. The addresses are read after the joins.
    std::vector<const void*> seen (4, nullptr);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back ([&seen, i] { seen[i] = &builtInSources(); });
    for (auto& t : threads)
        t.join();
    for (const void* p : seen)
        EXPECT_EQ (p, &builtInSources());

    const auto fresh = synthesiseBuiltInSources();
    for (size_t i = 0; i < fresh.size(); ++i)
    {
        EXPECT_EQ (fresh[i].channelData, builtInSources()[i].channelData) << "synthesis is deterministic";
    }
}

TEST (ApproxMath, StaysWithinAFewUnitsOfTheLibraryFunctions)
{
    float worstExp = 0.0f, worstLog = 0.0f, worstSin = 0.0f;
    for (int i = 0; i <= 20000; ++i)
    {
        const float x = -60.0f + 80.0f * (float) i / 20000.0f;
        // Exp2 is judged by relative error because its results run from 2^-60 to 2^20; log2 by
        // absolute error, because it passes through zero at y = 1.
        worstExp = std::max (worstExp, std::abs (approx::exp2 (x) / std::exp2 (x) - 1.0f));
        const float y = std::exp2 (-20.0f + 40.0f * (float) i / 20000.0f);
        worstLog = std::max (worstLog, std::abs (approx::log2 (y) - std::log2 (y)));
        const float t = -3.0f + 6.0f * (float) i / 20000.0f;
        worstSin =
            std::max (worstSin, std::abs (approx::sinTurns (t) - (float) std::sin (2.0 * 3.141592653589793 * t)));
        EXPECT_EQ (approx::fastSine (t), fastSine (t));
        EXPECT_EQ (approx::floorFast (t), std::floor (t));
    }
    EXPECT_LT (worstExp, 5e-7f);
    EXPECT_LT (worstLog, 5e-7f);
    EXPECT_LT (worstSin, 5e-7f);
    // 2^-126 is the smallest normal float.
    EXPECT_EQ (approx::exp2 (-1000.0f), std::exp2 (-126.0f)) << "clamped, never a subnormal";
}
