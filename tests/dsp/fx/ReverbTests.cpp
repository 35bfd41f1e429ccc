#include "FxTestSupport.h"
#include "support/VectorPaths.h"

#include <gtest/gtest.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cstring>

using namespace caldrith;
using namespace caldrith::test;

namespace
{
FxSettings reverbOnly (float size, float damping = 0.45f)
{
    FxSettings s = allEffectsOff();
    s.revOn = true;
    s.revSize = size;
    s.revDamp = damping;
    s.revMix = 1.0f;
    return s;
}

float rmsDb (const std::vector<float>& v, int from, int to)
{
    double sum = 0.0;
    for (int i = from; i < to; ++i)
        sum += (double) v[(size_t) i] * v[(size_t) i];
    return (float) (10.0 * std::log10 (sum / (to - from) + 1e-300));
}
} // namespace

TEST (Reverb, SwitchedOffTailFadesThenClearsAndDoesNotReturn)
{
    struct Case
    {
        const char* name;
        float size;
        bool clickAtSwitchOff; // the input reaches the combs but not yet their outputs
    };
    const Case cases[] = {{"noise, default size", 0.55f, false},
                          {"noise, smallest", 0.0f, false},
                          {"noise, largest", 1.0f, false},
                          {"click as it switches off, largest", 1.0f, true},
                          {"click as it switches off, default size", 0.55f, true}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto s = reverbOnly (c.size);
        EffectsChain chain;
        chain.prepare (48000.0, s);
        (void) processed (chain, c.clickAtSwitchOff ? StereoBuffer (48000) : noise (24000), s);

        s.revOn = false;
        const auto fading = processed (chain, c.clickAtSwitchOff ? click (9600, 1.0f, 1.0f) : StereoBuffer (9600), s);
        if (! c.clickAtSwitchOff)
        {
            EXPECT_GT (peak (fading.left, 0, 480), 0.01f) << "the tail fades rather than stops";
        }
        EXPECT_EQ (peak (fading.left, 1000), 0.0f);
        EXPECT_EQ (peak (fading.right, 1000), 0.0f);

        s.revOn = true;
        const auto again = processed (chain, StereoBuffer (96000), s);
        EXPECT_EQ (peak (again.left), 0.0f);
        EXPECT_EQ (peak (again.right), 0.0f);
    }
}

TEST (Reverb, DecayTimeFollowsTheSize)
{
    // The combs lose 60 dB over 0.8 s at the smallest size and 9.8 s at the largest.
    struct Case
    {
        float size;
        float decaySeconds;
        float from, to; // measuring window after the burst, seconds
    };
    for (const auto& c : {Case {0.0f, 0.8f, 0.3f, 0.9f}, Case {1.0f, 9.8f, 1.0f, 4.0f}})
    {
        SCOPED_TRACE (c.size);
        const auto s = reverbOnly (c.size, 0.0f);
        EffectsChain chain;
        chain.prepare (48000.0, s);
        (void) processed (chain, noise (9600), s);
        const auto tail = processed (chain, StereoBuffer ((int) (48000 * (c.to + 0.1f))), s);
        const int a = (int) (48000 * c.from), b = (int) (48000 * c.to), w = 4800;
        const float drop = rmsDb (tail.left, a, a + w) - rmsDb (tail.left, b - w, b);
        const float expected = 60.0f * (c.to - c.from - 0.1f) / c.decaySeconds;
        EXPECT_NEAR (drop, expected, expected * 0.2f);
    }
}

TEST (Reverb, SilentTailEndsInExactZerosWithDenormalsFlushedAsThePluginRunsIt)
{
    const juce::ScopedNoDenormals noDenormals;
    const auto s = reverbOnly (0.0f, 0.0f);
    EffectsChain chain;
    chain.prepare (8000.0, s);
    (void) processed (chain, noise (800), s);
    const auto tail = processed (chain, StereoBuffer (8000 * 20), s);
    EXPECT_EQ (peak (tail.left, 8000 * 19), 0.0f);
    EXPECT_EQ (peak (tail.right, 8000 * 19), 0.0f);
}

// Silence over a reverb whose memory is all zeros is skipped; what comes after must have the same bits
// as on a fresh reverb, wherever the zeros lie in the lines and whatever their signs.
TEST (Reverb, SoundAfterSkippedSilenceHasTheBitsOfAFreshReverb)
{
    struct Case
    {
        const char* name;
        int noiseFirst;   // samples of noise before the silence, 0 for none
        float silence;    // the value of the silent samples, +0 or -0
        int silentLength; // samples
    };
    const Case cases[] = {{"silence of +0 from the start", 0, 0.0f, 8000 * 3 + 77},
                          {"silence of -0 from the start", 0, -0.0f, 8000 * 3 + 77},
                          {"a tail faded to zeros", 800, 0.0f, 8000 * 20},
                          {"a tail faded to zeros, then -0", 800, -0.0f, 8000 * 20}};
    const juce::ScopedNoDenormals noDenormals;
    const auto s = reverbOnly (0.0f, 0.0f);
    const auto burst = noise (4000, 0.5f, 7u);

    EffectsChain fresh;
    fresh.prepare (8000.0, s);
    const auto expected = processed (fresh, burst, s);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EffectsChain chain;
        chain.prepare (8000.0, s);
        if (c.noiseFirst > 0)
            (void) processed (chain, noise (c.noiseFirst), s);
        StereoBuffer quiet (c.silentLength);
        std::fill (quiet.left.begin(), quiet.left.end(), c.silence);
        std::fill (quiet.right.begin(), quiet.right.end(), c.silence);
        const auto tail = processed (chain, quiet, s);
        EXPECT_EQ (peak (tail.left, c.silentLength - 4000), 0.0f);

        const auto after = processed (chain, burst, s);
        EXPECT_EQ (std::memcmp (after.left.data(), expected.left.data(), expected.left.size() * sizeof (float)), 0);
        EXPECT_EQ (std::memcmp (after.right.data(), expected.right.data(), expected.right.size() * sizeof (float)), 0);
    }
}

// The reverb works through a block in pieces no longer than its shortest line; how the host cuts the
// blocks must not change a bit, including remainders that do not fill a lane group, and neither may
// the lane width: every path is held to the narrowest one's whole block.
class ReverbPaths : public VectorPaths
{
};

TEST_P (ReverbPaths, BlockSizesAndWidthsDoNotChangeTheBits)
{
    const auto s = reverbOnly (0.3f, 0.2f);
    const auto input = noise (9000, 0.5f, 3u);
    const auto expected = onNarrowest (
        [&]
        {
            EffectsChain whole;
            whole.prepare (44100.0, s);
            auto out = input;
            whole.process (out.left.data(), out.right.data(), (int) input.left.size(), s, 120.0);
            return out;
        });

    for (const int blockSize : {1, 3, 7, 64, 131, 517, 9000})
    {
        SCOPED_TRACE (blockSize);
        EffectsChain chain;
        chain.prepare (44100.0, s);
        auto b = input;
        for (int i = 0; i < (int) b.left.size(); i += blockSize)
        {
            const int n = std::min (blockSize, (int) b.left.size() - i);
            chain.process (b.left.data() + i, b.right.data() + i, n, s, 120.0);
        }
        EXPECT_TRUE (bitIdentical (b.left, expected.left));
        EXPECT_TRUE (bitIdentical (b.right, expected.right));
    }
}

INSTANTIATE_TEST_SUITE_P (Paths, ReverbPaths, ::testing::Values (VectorPath::narrowest, VectorPath::eightLanes),
                          vectorPathName);
