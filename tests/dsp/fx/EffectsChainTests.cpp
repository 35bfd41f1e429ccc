/*
 * Checks the whole effects chain: exact bypass, the fades of the switches, stereo behaviour,
 * reset, sample rates and extreme input. Last, it renders a list of cases through the chain and
 * through a separate reference and compares the two. A chain is prepared with a rate and settings,
 * then processes its buffers in place, with the settings passed again on each call. Effects keep
 * memory between calls, so a test that needs a fresh state builds its own chain.
 */
#include "FxTestSupport.h"
#include "support/EffectsReference.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <utility>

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
    // The right side runs three entries ahead, so the two sides hold different odd values at the
    // same sample: at sample 0 the left has -0 and the right 1e30.
    for (int i = 0; i < n; i += 7)
    {
        b.left[(size_t) i] = odd[(size_t) (i / 7) % 8];
        b.right[(size_t) i] = odd[(size_t) (i / 7 + 3) % 8];
    }
    return b;
}

// Compares bytes, because == would call -0 equal to 0 and a NaN unequal to itself. The lengths
// come from a, so b must be at least as long.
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
    // The chain first fills its memories with noise, then fades out, so this covers the way back
    // to bypass and not only a chain that never had an effect on.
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
    // Full drive multiplies the input by 13 before the tanh, and the scaling maps an input of 0.25
    // back to 0.25. An input of 1 therefore comes out near 0.2508.
    const float full = std::tanh (13.0f) * 0.25f / std::tanh (0.25f * 13.0f);
    EXPECT_NEAR (b.left[0], full, 1e-5f) << "switched on in prepare: no fade-in";

    EffectsChain off;
    off.prepare (48000.0, allEffectsOff());
    StereoBuffer c (1);
    c.left[0] = 1.0f;
    off.process (c.left.data(), c.right.data(), 1, s, 120.0);
    // The fade lasts 48000 × 0.02 = 960 samples and its first step already acts on the first
    // sample: 1 - 0.749 / 960, about 0.9992.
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
        // From 160 samples at 8 kHz to 1920 at 96 kHz.
        const int fade = (int) std::lround (rate * 0.02);

        EffectsChain chain;
        chain.prepare (rate, allEffectsOff());
        // With a constant input the output traces the fade itself, since the dry and the saturated
        // value are both fixed. Twice the fade length leaves room to see the settled value.
        StereoBuffer in (2 * fade);
        std::fill (in.left.begin(), in.left.end(), 1.0f);
        auto up = processed (chain, in, s);
        // Sample i has taken i + 1 steps, so fade / 2 - 1 is exactly halfway and fade - 2 is one
        // step short of the end.
        for (int i : {0, fade / 2 - 1, fade - 2})
            EXPECT_NEAR (up.left[(size_t) i], 1.0f + (full - 1.0f) * (float) (i + 1) / (float) fade, 2e-4f) << i;
        EXPECT_NEAR (up.left[(size_t) fade + 1], full, 1e-5f);

        s.satOn = false;
        auto down = processed (chain, in, s);
        EXPECT_NEAR (down.left[(size_t) fade / 2 - 1], 1.0f + (full - 1.0f) * 0.5f, 2e-4f);
        // Exact, unlike the checks above: once faded out, the effect must not touch the signal at
        // all.
        EXPECT_EQ (down.left[(size_t) fade + 1], 1.0f);
    }
}

TEST (EffectsChain, MonoStaysMonoThroughSaturationAndDelayButNotChorusOrReverb)
{
    struct Case
    {
        const char* name;
        // A pointer to the switch's member lets one loop turn on a different effect for each case.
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
        // The dot binds tighter than .*, so this reads s.*(c.on).
        s.*c.on = true;
        // Set in every case, but heard only where the delay or the chorus is on.
        s.dlyFb = 0.9f;
        s.choMix = 1.0f;
        EffectsChain chain;
        chain.prepare (48000.0, s);
        auto in = noise (96000);
        in.right = in.left;
        const auto out = processed (chain, in, s);
        // Compares every sample exactly: one differing sample is enough to count as stereo, and a
        // mono case allows none.
        EXPECT_EQ (out.left == out.right, c.staysMono);
    }
}

TEST (EffectsChain, ResetSilencesPendingEchoesAndTails)
{
    FxSettings s = allEffectsOff();
    // The three effects with a memory; saturation has no echo or tail to silence.
    s.choOn = s.dlyOn = s.revOn = true;
    EffectsChain chain;
    chain.prepare (48000.0, s);
    (void) processed (chain, noise (4800), s);
    // The switches stay on across the reset, so no fade can hide what is left. Two seconds of
    // silence then give late echoes time to appear.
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
        // The settings are pushed to their ends, with high feedback and an undamped reverb of full
        // size, so that a loop which grows at some rate shows up in the level.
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
        // Silent input, so whatever sounds here comes from the memories the loud half filled.
        auto tail = processed (chain, StereoBuffer (second / 2), s);
        EXPECT_TRUE (allFinite (loud) && allFinite (tail));
        EXPECT_LT (std::max (peak (loud.left), peak (tail.left)), 20.0f);
        EXPECT_GT (peak (tail.left), 0.01f) << "the reverb and delay still ring";

        // "1/2" at 120 BPM is one second at every rate.
        FxSettings d = allEffectsOff();
        // A half note is two beats of 0.5 s. Without feedback and at full mix there is one echo,
        // at full level, and the delay must be able to hold a whole second even at 384 kHz.
        d.dlyOn = true;
        d.dlyDiv = Division::Half;
        d.dlyFb = 0.0f;
        d.dlyMix = 1.0f;
        EffectsChain delay;
        delay.prepare (rate, d);
        // The 16 extra samples leave room for the echo, which lands at index second.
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
    // Opposite signs cancel when the sides are added, while equal ones overflow a float, since
    // twice the largest value is infinite. Alternating samples do the same to sums over time.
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
                // Odd samples are flipped, which is the fastest change the sample rate allows.
                const float sign = c.alternate && (i & 1) ? -1.0f : 1.0f;
                in.left[(size_t) i] = c.left * sign;
                in.right[(size_t) i] = c.right * sign;
            }
            const auto out = processed (chain, in, s);
            EXPECT_TRUE (allFinite (out));
            // Ordinary noise follows on the same chain: a NaN or infinity caught in a feedback
            // loop would keep coming back.
            EXPECT_TRUE (allFinite (processed (chain, noise (48000), s))) << "and afterwards";
        }
}

namespace
{
// One comparison case. The functions change settings that start with every effect off, so an
// effect that a function does not switch on is off in that part.
struct EffectsCase
{
    const char* name;
    double rate, bpm;
    std::function<void (FxSettings&)> first, second; // from all off: the first and last third, the middle one
};

// Each effect alone and all together, fades both ways, the delay's glide, sync and tempo floor,
// the phase wraps of the chorus and the clearing of faded-out memories.
const EffectsCase effectsCases[] = {{"saturation, driven and fading out", 48000.0, 120.0,
                                     [] (FxSettings& s)
                                     {
                                         s.satOn = true;
                                         s.satDrive = 0.8f;
                                         s.satMix = 0.7f;
                                     },
                                     [] (FxSettings& s)
                                     {
                                         // The switch is left off while drive and mix are
                                         // repeated, so the sound being faded out does not change
                                         // during the fade.
                                         s.satDrive = 0.8f;
                                         s.satMix = 0.7f;
                                     }},
                                    {"saturation fading in at drive 0", 44100.0, 120.0, [] (FxSettings&) {},
                                     [] (FxSettings& s)
                                     {
                                         // The first function is empty, so the effect fades in at
                                         // a third of the render and out again at two thirds.
                                         s.satOn = true;
                                         s.satDrive = 0.0f;
                                     }},
                                    {"chorus, deep and fast, faded out and on again", 48000.0, 120.0,
                                     [] (FxSettings& s)
                                     {
                                         s.choOn = true;
                                         s.choRate = 5.0f;
                                         s.choDepth = 1.0f;
                                         s.choMix = 1.0f;
                                     },
                                     [] (FxSettings& s)
                                     {
                                         s.choRate = 0.7f;
                                         s.choMix = 0.5f;
                                     }},
                                    {"delay gliding from 120 to 40 ms, dark and full of feedback", 48000.0, 120.0,
                                     [] (FxSettings& s)
                                     {
                                         s.dlyOn = true;
                                         s.dlySync = false;
                                         s.dlyTime = 120.0f;
                                         s.dlyFb = 0.95f;
                                         s.dlyTone = 0.1f;
                                         s.dlyMix = 0.8f;
                                     },
                                     [] (FxSettings& s)
                                     {
                                         s.dlyOn = true;
                                         s.dlySync = false;
                                         // The delay shortens from 5760 to 1920 samples while full
                                         // of sound, and goes back in the last third.
                                         s.dlyTime = 40.0f;
                                         s.dlyFb = 0.6f;
                                         s.dlyTone = 1.0f;
                                         s.dlyMix = 0.8f;
                                     }},
                                    {"delay synchronised, below the tempo floor", 96000.0, 10.0,
                                     [] (FxSettings& s)
                                     {
                                         s.dlyOn = true;
                                         s.dlySync = true;
                                         // At 10 BPM a thirty-second note would last 6 s / 8 =
                                         // 0.75 s, longer than the half second rendered. Only a
                                         // raised tempo brings an echo into the comparison.
                                         s.dlyDiv = Division::ThirtySecond;
                                         s.dlyFb = 0.5f;
                                         s.dlyMix = 1.0f;
                                     },
                                     [] (FxSettings& s)
                                     {
                                         s.dlyOn = true;
                                         s.dlySync = true;
                                         s.dlyDiv = Division::ThirtySecond;
                                         s.dlyFb = 0.2f;
                                         s.dlyMix = 0.5f;
                                     }},
                                    {"delay faded out and on again", 48000.0, 120.0,
                                     [] (FxSettings& s)
                                     {
                                         s.dlyOn = true;
                                         s.dlySync = false;
                                         s.dlyTime = 30.0f;
                                         s.dlyFb = 0.8f;
                                         s.dlyMix = 0.7f;
                                     },
                                     [] (FxSettings& s)
                                     {
                                         // Sync and time are repeated, so the delay time holds
                                         // still while the effect fades out.
                                         s.dlySync = false;
                                         s.dlyTime = 30.0f;
                                     }},
                                    {"reverb, small and damped, faded out and on again", 48000.0, 120.0,
                                     [] (FxSettings& s)
                                     {
                                         s.revOn = true;
                                         s.revSize = 0.1f;
                                         s.revDamp = 0.9f;
                                         s.revMix = 1.0f;
                                     },
                                     [] (FxSettings& s) { s.revMix = 1.0f; }},
                                    {"reverb, largest and bright, at 96 kHz", 96000.0, 120.0,
                                     [] (FxSettings& s)
                                     {
                                         s.revOn = true;
                                         s.revSize = 1.0f;
                                         s.revDamp = 0.0f;
                                         s.revMix = 0.6f;
                                     },
                                     [] (FxSettings& s)
                                     {
                                         // The reverb stays on here, so size and damping change
                                         // under a ringing tail, without a fade to cover it.
                                         s.revOn = true;
                                         s.revSize = 0.4f;
                                         s.revDamp = 0.3f;
                                         s.revMix = 0.6f;
                                     }},
                                    {"all four at 44.1 kHz", 44100.0, 137.0, [] (FxSettings& s) { s = allEffectsOn(); },
                                     [] (FxSettings& s)
                                     {
                                         // Replaces the whole struct; the two lines below must
                                         // come after it or they would be lost.
                                         s = allEffectsOn();
                                         s.dlyDiv = Division::Eighth;
                                         s.choOn = false;
                                     }}};

struct Halves
{
    FxSettings first = allEffectsOff(), second = allEffectsOff();
};

// Builds both settings afresh from all off, so the second does not inherit anything from the
// first.
Halves halvesOf (const EffectsCase& c)
{
    Halves h;
    c.first (h.first);
    c.second (h.second);
    return h;
}

// Half a second of a loud saw with noise on top, the second half only the tails, in uneven host
// blocks; the middle third has the second settings.
template <typename Effects> StereoBuffer renderEffectsCase (const EffectsCase& c, Effects& effects)
{
    const int length = (int) c.rate / 2;
    // The fixed seed gives both renders the same noise.
    StereoBuffer b = noise (length, 0.3f, 7u);
    for (int i = 0; i < length; ++i)
    {
        const float saw = 2.0f * (float) std::fmod (i * 180.0 / c.rate, 1.0) - 1.0f;
        // The saw enters the two sides with opposite signs and different levels, so a mix-up of
        // the sides would show. Sound stops at one half, inside the middle third, so the last
        // third runs on silent input.
        b.left[(size_t) i] = i < length / 2 ? b.left[(size_t) i] + 0.6f * saw : 0.0f;
        b.right[(size_t) i] = i < length / 2 ? b.right[(size_t) i] - 0.5f * saw : 0.0f;
    }
    const Halves h = halvesOf (c);
    for (int i = 0, block = 0; i < length; ++block)
    {
        const int n = std::min (block % 2 == 0 ? 512 : 131, length - i);
        effects.process (b.left.data() + i, b.right.data() + i, n,
                         i >= length / 3 && i < 2 * length / 3 ? h.second : h.first, c.bpm);
        i += n;
    }
    return b;
}
} // namespace

// Once per build, on the path the machine chooses: the reverb, the one effect with a path chosen at run
// time, gives the same bits on each (ReverbPaths).
TEST (EffectsChain, MatchesThePlainReference)
{
    // Of the reference's peak; measured at most 9e-5 (the deep chorus, whose float delay times move
    // its taps on noise), 3e-6 elsewhere. The chain runs in float, the reference in double.
    constexpr float kTolerance = 3.0e-4f;
    for (const auto& c : effectsCases)
    {
        SCOPED_TRACE (c.name);
        EffectsChain chain;
        // Both sides start from the first settings, so effects that are on at the start need no
        // fade-in.
        chain.prepare (c.rate, halvesOf (c).first);
        test::EffectsReference reference (c.rate, halvesOf (c).first);
        const StereoBuffer engine = renderEffectsCase (c, chain), expected = renderEffectsCase (c, reference);
        // Pairs of pointers, so the same check runs on each side without copying the buffers.
        for (const auto& [actual, wanted] :
             {std::pair (&engine.left, &expected.left), std::pair (&engine.right, &expected.right)})
        {
            float worst = 0.0f, top = 0.0f;
            for (size_t i = 0; i < wanted->size(); ++i)
            {
                top = std::max (top, std::abs ((*wanted)[i]));
                worst = std::max (worst, std::abs ((*actual)[i] - (*wanted)[i]));
            }
            // A nearly silent reference would make the comparison below say nothing.
            EXPECT_GT (top, 0.1f);
            // The limit scales with the peak of each side: for a peak of 0.8 the worst sample may
            // be off by 2.4e-4.
            EXPECT_LE (worst, kTolerance * top) << "worst " << worst << " of peak " << top;
        }
    }
}
