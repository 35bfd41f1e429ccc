#include "dsp/engine/EnvelopeBlock.h"

#include <gtest/gtest.h>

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
        { { 0.001f, 0.002f, 0.5f, 0.003f }, 300 }, { { 0.0f, 0.0f, 0.0f, 0.0f }, 5 },
        { { 0.01f, 0.05f, 1.0f, 0.01f }, 200 },    { { 0.002f, 0.01f, 0.3f, 0.001f }, 50 },
    };
    for (const auto& c : cases)
        for (int block : { 1, 3, 16 })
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
