#include "dsp/engine/EnvelopeBlock.h"
#include "support/VectorPaths.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

using namespace caldrith;

TEST (EnvelopeBlock, StepsExactlyLikeOneSampleAtATime)
{
    // Through every stage and transition, with block lengths that split runs anywhere.
    struct Case
    {
        EnvelopeSettings settings;
        int releaseAt; // samples after the start
    };
    const Case cases[] {
        {{0.001f, 0.002f, 0.5f, 0.003f}, 300},
        {{0.0f, 0.0f, 0.0f, 0.0f}, 5},
        {{0.01f, 0.05f, 1.0f, 0.01f}, 200},
        {{0.002f, 0.01f, 0.3f, 0.001f}, 50},
    };
    for (const auto& c : cases)
        for (int block : {1, 3, 16})
        {
            EnvelopeState a, b;
            setEnvelopeCoefficients (a, c.settings, 48000.0);
            setEnvelopeCoefficients (b, c.settings, 48000.0);
            startEnvelope (a);
            startEnvelope (b);
            std::vector<float> levels ((size_t) block);
            for (int t = 0; t < 2000; t += block)
            {
                if (t <= c.releaseAt && c.releaseAt < t + block)
                {
                    releaseEnvelope (a);
                    releaseEnvelope (b);
                }
                stepEnvelopeBlock (a, block, levels.data());
                for (int i = 0; i < block; ++i)
                {
                    stepEnvelope (b);
                    ASSERT_EQ (levels[(size_t) i], b.level) << t + i;
                }
                ASSERT_EQ (a.level, b.level);
                ASSERT_EQ (a.stage, b.stage);
            }
            EXPECT_EQ (a.stage, EnvelopeState::Idle);
        }
}

namespace
{
class EnvelopeBlockPaths : public test::VectorPaths
{
};
} // namespace

TEST_P (EnvelopeBlockPaths, SixEnvelopesSideBySideStepLikeOneAtATime)
{
    // Two layers with envelopes of different speeds, released part-way, in sub-blocks of 16.
    const EnvelopeSettings settings[6] {
        {0.001f, 0.003f, 0.6f, 0.002f}, {0.0f, 0.01f, 0.2f, 0.004f},  {0.004f, 0.0f, 1.0f, 0.0f},
        {0.002f, 0.002f, 0.0f, 0.001f}, {0.003f, 0.02f, 0.9f, 0.01f}, {0.0f, 0.0f, 0.5f, 0.003f},
    };
    std::array<EnvelopeState, kNumEnvelopes> a, b;
    std::array<EnvelopeState, 6> reference;
    for (int k = 0; k < 6; ++k)
    {
        auto& e = k < 3 ? a[(size_t) k] : b[(size_t) k - 3];
        setEnvelopeCoefficients (e, settings[k], 48000.0);
        startEnvelope (e);
        reference[(size_t) k] = e;
    }
    float ampA[16], ampB[16];
    for (int t = 0; t < 4000; t += 16)
    {
        if (t == 800)
        {
            for (auto* e : {&a[0], &a[1], &a[2], &b[0], &b[1], &b[2]})
                releaseEnvelope (*e);
            for (auto& e : reference)
                releaseEnvelope (e);
        }
        stepVoiceEnvelopes (a, b, 16, ampA, ampB);
        for (int i = 0; i < 16; ++i)
        {
            for (auto& e : reference)
                stepEnvelope (e);
            ASSERT_EQ (ampA[i], reference[0].level) << t + i;
            ASSERT_EQ (ampB[i], reference[3].level) << t + i;
        }
        for (int k = 0; k < 6; ++k)
        {
            const auto& e = k < 3 ? a[(size_t) k] : b[(size_t) k - 3];
            ASSERT_EQ (e.level, reference[(size_t) k].level) << k << " at " << t;
            ASSERT_EQ (e.stage, reference[(size_t) k].stage) << k << " at " << t;
        }
    }
    EXPECT_EQ (a[0].stage, EnvelopeState::Idle);
}

INSTANTIATE_TEST_SUITE_P (Paths, EnvelopeBlockPaths,
                          ::testing::Values (test::VectorPath::narrowest, test::VectorPath::eightLanes),
                          test::vectorPathName);
