#include "FxTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

using namespace caldrith;
using namespace caldrith::test;

namespace
{
// Ordinary, tiny, signed-zero and non-finite values alike.
StereoBuffer awkwardInput (int n)
{
    auto b = noise (n);
    const float odd[] = {-0.0f,
                         1e-40f,
                         -1e-42f,
                         1e30f,
                         -3e38f,
                         std::numeric_limits<float>::infinity(),
                         std::numeric_limits<float>::quiet_NaN(),
                         0.25f};
    for (int i = 0; i < n; i += 7)
    {
        b.left[(size_t) i] = odd[(size_t) (i / 7) % 8];
        b.right[(size_t) i] = odd[(size_t) (i / 7 + 3) % 8];
    }
    return b;
}

bool bitIdentical (const StereoBuffer& a, const StereoBuffer& b)
{
    return std::memcmp (a.left.data(), b.left.data(), a.left.size() * sizeof (float)) == 0 &&
           std::memcmp (a.right.data(), b.right.data(), a.right.size() * sizeof (float)) == 0;
}
} // namespace

TEST (EffectsChain, AllOffPassesTheInputThroughBitForBit)
{
    EffectsChain chain;
    chain.prepare (48000.0, allEffectsOff());
    const auto input = awkwardInput (4096);
    EXPECT_TRUE (bitIdentical (processed (chain, input, allEffectsOff()), input));
}

TEST (EffectsChain, EffectsSwitchedOffAndFadedOutPassTheInputThroughBitForBit)
{
    EffectsChain chain;
    chain.prepare (48000.0, allEffectsOn());
    (void) processed (chain, noise (24000), allEffectsOn());
    (void) processed (chain, StereoBuffer (4800), allEffectsOff()); // 100 ms: fades done

    const auto input = awkwardInput (4096);
    EXPECT_TRUE (bitIdentical (processed (chain, input, allEffectsOff()), input));
}

TEST (EffectsChain, PrepareStartsEffectsAtTheirSwitchState)
{
    FxSettings s = allEffectsOff();
    s.satOn = true;
    s.satDrive = 1.0f;

    EffectsChain on;
    on.prepare (48000.0, s);
    StereoBuffer b (1);
    b.left[0] = 1.0f;
    on.process (b.left.data(), b.right.data(), 1, s, 120.0);
    const float full = std::tanh (13.0f) * 0.25f / std::tanh (0.25f * 13.0f);
    EXPECT_NEAR (b.left[0], full, 1e-5f) << "switched on in prepare: no fade-in";

    EffectsChain off;
    off.prepare (48000.0, allEffectsOff());
    StereoBuffer c (1);
    c.left[0] = 1.0f;
    off.process (c.left.data(), c.right.data(), 1, s, 120.0);
    EXPECT_NEAR (c.left[0], 1.0f + (full - 1.0f) / 960.0f, 1e-5f) << "first step of the 20 ms fade";
}

TEST (EffectsChain, SwitchesFadeLinearlyOverTwentyMilliseconds)
{
    for (double rate : {8000.0, 44100.0, 48000.0, 96000.0})
    {
        SCOPED_TRACE (rate);
        FxSettings s = allEffectsOff();
        s.satOn = true;
        s.satDrive = 1.0f;
        const float full = std::tanh (13.0f) * 0.25f / std::tanh (0.25f * 13.0f);
        const int fade = (int) std::lround (rate * 0.02);

        EffectsChain chain;
        chain.prepare (rate, allEffectsOff());
        StereoBuffer in (2 * fade);
        std::fill (in.left.begin(), in.left.end(), 1.0f);
        auto up = processed (chain, in, s);
        for (int i : {0, fade / 2 - 1, fade - 2})
            EXPECT_NEAR (up.left[(size_t) i], 1.0f + (full - 1.0f) * (float) (i + 1) / (float) fade, 2e-4f) << i;
        EXPECT_NEAR (up.left[(size_t) fade + 1], full, 1e-5f);

        s.satOn = false;
        auto down = processed (chain, in, s);
        EXPECT_NEAR (down.left[(size_t) fade / 2 - 1], 1.0f + (full - 1.0f) * 0.5f, 2e-4f);
        EXPECT_EQ (down.left[(size_t) fade + 1], 1.0f);
    }
}

TEST (EffectsChain, MonoStaysMonoThroughSaturationAndDelayButNotChorusOrReverb)
{
    struct Case
    {
        const char* name;
        bool FxSettings::*on;
        bool staysMono;
    };
    const Case cases[] = {{"saturation", &FxSettings::satOn, true},
                          {"delay", &FxSettings::dlyOn, true},
                          {"chorus", &FxSettings::choOn, false},
                          {"reverb", &FxSettings::revOn, false}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        FxSettings s = allEffectsOff();
        s.*c.on = true;
        s.dlyFb = 0.9f;
        s.choMix = 1.0f;
        EffectsChain chain;
        chain.prepare (48000.0, s);
        auto in = noise (96000);
        in.right = in.left;
        const auto out = processed (chain, in, s);
        EXPECT_EQ (out.left == out.right, c.staysMono);
    }
}

TEST (EffectsChain, ResetSilencesPendingEchoesAndTails)
{
    FxSettings s = allEffectsOff();
    s.choOn = s.dlyOn = s.revOn = true;
    EffectsChain chain;
    chain.prepare (48000.0, s);
    (void) processed (chain, noise (4800), s);
    chain.reset();
    const auto out = processed (chain, StereoBuffer (96000), s);
    EXPECT_EQ (peak (out.left), 0.0f);
    EXPECT_EQ (peak (out.right), 0.0f);
}

TEST (EffectsChain, EverySampleRateWorksAndStaysFinite)
{
    for (double rate :
         {8000.0, 11025.0, 22050.0, 32000.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0, 384000.0})
    {
        SCOPED_TRACE (rate);
        const int second = (int) rate;

        FxSettings s = allEffectsOn();
        s.satDrive = 1.0f;
        s.choDepth = 1.0f;
        s.choRate = 5.0f;
        s.dlyFb = 0.95f;
        s.dlyTone = 1.0f;
        s.revSize = 1.0f;
        s.revDamp = 0.0f;
        s.revMix = 1.0f;
        EffectsChain chain;
        chain.prepare (rate, s);
        auto loud = noise (second / 2, 1.0f);
        run (chain, loud, s);
        auto tail = processed (chain, StereoBuffer (second / 2), s);
        EXPECT_TRUE (allFinite (loud) && allFinite (tail));
        EXPECT_LT (std::max (peak (loud.left), peak (tail.left)), 20.0f);
        EXPECT_GT (peak (tail.left), 0.01f) << "the reverb and delay still ring";

        // "1/2" at 120 BPM is one second at every rate.
        FxSettings d = allEffectsOff();
        d.dlyOn = true;
        d.dlyDiv = Division::Half;
        d.dlyFb = 0.0f;
        d.dlyMix = 1.0f;
        EffectsChain delay;
        delay.prepare (rate, d);
        const auto echo = processed (delay, click (second + 16), d);
        EXPECT_EQ (peakIndex (echo.left, 1), second);
        EXPECT_NEAR (echo.left[(size_t) second], 1.0f, 1e-6f);
    }
}

TEST (EffectsChain, AbsurdInputsNeverProduceNonFiniteOutput)
{
    const float big = std::numeric_limits<float>::max();
    struct Case
    {
        const char* name;
        float left, right;
        bool alternate;
    };
    const Case cases[] = {{"largest, alternating", big, -big, true},
                          {"largest, constant", big, big, false},
                          {"1e30, alternating", 1e30f, 1e30f, true},
                          {"most negative, constant", -big, -big, false}};

    for (const auto& c : cases)
        for (bool saturated : {true, false}) // the saturation alone would bound what follows
        {
            SCOPED_TRACE (c.name);
            SCOPED_TRACE (saturated);
            FxSettings s = allEffectsOn();
            s.satOn = saturated;
            s.dlyFb = 0.95f;
            s.revSize = 1.0f;
            s.revMix = 1.0f;
            s.dlyMix = 1.0f;
            EffectsChain chain;
            chain.prepare (48000.0, s);
            StereoBuffer in (96000);
            for (int i = 0; i < in.size(); ++i)
            {
                const float sign = c.alternate && (i & 1) ? -1.0f : 1.0f;
                in.left[(size_t) i] = c.left * sign;
                in.right[(size_t) i] = c.right * sign;
            }
            const auto out = processed (chain, in, s);
            EXPECT_TRUE (allFinite (out));
            EXPECT_TRUE (allFinite (processed (chain, noise (48000), s))) << "and afterwards";
        }
}
