/*
 * Checks that stepping envelopes in blocks, several at once, gives exactly the levels and stages
 * of calling stepEnvelope one sample at a time. Each test sets up the same states twice, moves one
 * copy with a block function and the other with stepEnvelope, and compares them after each
 * sub-block without tolerance. The tests widen from one envelope to the six of a voice and then to
 * groups of voices, and end with stage ends near sub-block edges and envelopes at rest. Those on
 * the EnvelopeBlockPaths fixture run once for each vector path listed at the end.
 */
#include "dsp/engine/EnvelopeBlock.h"
#include "support/VectorPaths.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

using namespace caldrith;

// Settings of all zeros are included so that stages that take no time are passed through as well.
// The block length of 3 does not divide 2000, so the last block runs one sample over, for both
// copies alike.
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
                // True for exactly one block. The release takes effect at that block's start, so
                // releaseAt = 300 with blocks of 16 means sample 288, the same for both copies.
                if (t <= c.releaseAt && c.releaseAt < t + block)
                {
                    releaseEnvelope (a);
                    releaseEnvelope (b);
                }
                stepEnvelopeBlock (a, block, levels.data());
                for (int i = 0; i < block; ++i)
                {
                    stepEnvelope (b);
                    // Exact equality is intended: the block version has to reproduce the rounding
                    // of each single step, not just come close.
                    ASSERT_EQ (levels[(size_t) i], b.level) << t + i;
                }
                ASSERT_EQ (a.level, b.level);
                ASSERT_EQ (a.stage, b.stage);
            }
            // Makes sure the comparison covered the whole course down to the end of the release.
            EXPECT_EQ (a.stage, EnvelopeState::Idle);
        }
}

namespace
{
// Takes the vector path from the test parameter, so that one test body checks both the narrow and
// the wide code.
class EnvelopeBlockPaths : public test::VectorPaths
{
};
} // namespace

// Index 0 of each layer is the amp envelope, whose level is written out for each sample; the other
// two show only in their state after the sub-block. In the reference array 0 to 2 belong to layer
// a and 3 to 5 to layer b, so the amp envelopes are 0 and 3.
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
        // Copied after the start, so both sides begin from an identical state.
        reference[(size_t) k] = e;
    }
    float ampA[16], ampB[16];
    for (int t = 0; t < 4000; t += 16)
    {
        // 800 is a multiple of 16, so this sub-block start is certain to be reached.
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
            // All six step here, though two are compared per sample, because the stages and levels
            // of the rest are checked after the loop.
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

// Voices that have not started yet are in the group from the first sub-block on, and must stay as
// they are while their neighbours move.
TEST_P (EnvelopeBlockPaths, AGroupOfVoicesStepsLikeEachVoiceAlone)
{
    // Voices that start, rest and release at different times, so the group's side-by-side runs
    // break for one voice's stage change while the others are mid-stage; some sub-blocks are short.
    struct VoiceCase
    {
        EnvelopeSettings amp, other;
        int startAt, releaseAt;
    };
    const VoiceCase cases[] {
        {{0.001f, 0.003f, 0.6f, 0.002f}, {0.0f, 0.01f, 0.2f, 0.004f}, 0, 900},
        {{0.004f, 0.0f, 1.0f, 0.0f}, {0.002f, 0.002f, 0.0f, 0.001f}, 37, 400},
        {{0.003f, 0.02f, 0.9f, 0.01f}, {0.0f, 0.0f, 0.5f, 0.003f}, 200, 2500},
        {{0.0f, 0.0f, 0.0f, 0.0f}, {0.01f, 0.01f, 0.3f, 0.01f}, 16, 17},
        {{0.002f, 0.005f, 0.4f, 0.02f}, {0.001f, 0.004f, 0.7f, 0.002f}, 5, 1200},
        {{0.0005f, 0.001f, 0.8f, 0.005f}, {0.003f, 0.006f, 0.1f, 0.006f}, 64, 700},
    };
    constexpr int kVoices = (int) std::size (cases);
    // Value-initialised, because the voices get their coefficients here but are started only
    // later, inside the loop.
    std::array<std::array<EnvelopeState, kNumEnvelopes>, kVoices> a {}, b {};
    std::array<std::array<EnvelopeState, 6>, kVoices> reference {};
    for (int j = 0; j < kVoices; ++j)
        for (int k = 0; k < 6; ++k)
        {
            auto& e = k < 3 ? a[(size_t) j][(size_t) k] : b[(size_t) j][(size_t) k - 3];
            // 0 and 3 are the amp envelopes of the two layers; the other four share the second
            // settings.
            setEnvelopeCoefficients (e, k % 3 == 0 ? cases[j].amp : cases[j].other, 48000.0);
            reference[(size_t) j][(size_t) k] = e;
        }

    float amp[kVoices][2][16];
    // The seven lengths add up to 85, so sub-block starts shift against multiples of 16 from one
    // round to the next.
    const int lengths[] {16, 16, 7, 16, 1, 16, 13};
    int t = 0;
    for (int block = 0; t < 5000; ++block)
    {
        const int n = lengths[block % (int) std::size (lengths)];
        for (int j = 0; j < kVoices; ++j)
        {
            // Applies the same call to the six tested envelopes of voice j and to their six
            // references, so that the two sides cannot drift apart through the setup.
            auto each = [&] (auto fn)
            {
                for (auto* e : {&a[(size_t) j][0], &a[(size_t) j][1], &a[(size_t) j][2], &b[(size_t) j][0],
                                &b[(size_t) j][1], &b[(size_t) j][2]})
                    fn (*e);
                for (auto& e : reference[(size_t) j])
                    fn (e);
            };
            // The start must come before the release: the fourth voice has 16 and 17, both inside
            // the sub-block from 16 to 31, and is started and released before a single step.
            if (cases[j].startAt >= t && cases[j].startAt < t + n)
                each ([] (EnvelopeState& e) { startEnvelope (e); });
            if (cases[j].releaseAt >= t && cases[j].releaseAt < t + n)
                each ([] (EnvelopeState& e) { releaseEnvelope (e); });
        }
        VoiceEnvelopes voices[kVoices];
        // The layers are passed by pointer, so stepping changes a and b themselves; the amp arrays
        // are filled again from index 0 for each sub-block.
        for (int j = 0; j < kVoices; ++j)
            voices[j] = {&a[(size_t) j], &b[(size_t) j], amp[j][0], amp[j][1]};
        stepVoicesEnvelopes (voices, kVoices, n);

        for (int j = 0; j < kVoices; ++j)
        {
            for (int i = 0; i < n; ++i)
            {
                for (auto& e : reference[(size_t) j])
                    stepEnvelope (e);
                ASSERT_EQ (amp[j][0][i], reference[(size_t) j][0].level) << "voice " << j << " at " << t + i;
                ASSERT_EQ (amp[j][1][i], reference[(size_t) j][3].level) << "voice " << j << " at " << t + i;
            }
            for (int k = 0; k < 6; ++k)
            {
                const auto& e = k < 3 ? a[(size_t) j][(size_t) k] : b[(size_t) j][(size_t) k - 3];
                ASSERT_EQ (e.level, reference[(size_t) j][(size_t) k].level) << j << ", " << k << " at " << t;
                ASSERT_EQ (e.stage, reference[(size_t) j][(size_t) k].stage) << j << ", " << k << " at " << t;
            }
        }
        t += n;
    }
    // The last release is at 2500, which leaves about 2500 samples for all voices to run out.
    for (int j = 0; j < kVoices; ++j)
        EXPECT_EQ (a[(size_t) j][0].stage, EnvelopeState::Idle) << j;
}

TEST_P (EnvelopeBlockPaths, StagesEndingNearASubBlockEdgeStepLikeOneAtATime)
{
    // A sub-block's steps look at stage ends only after the last one, which is exact only while every
    // level moves monotonically; start levels that end a stage on the first, the last or just past
    // the last step, an ulp either side, show a missed or invented end. Eight voices share a group.
    struct StageCase
    {
        int stage;
        // A negative value is used for an attack that moves away from its target; the decay and
        // release coefficients take its absolute value.
        float coef; // the attack step, or the decay or release coefficient
        float sustain;
    };
    const StageCase stages[] {
        {EnvelopeState::Attack, 0.01f, 0.5f},     {EnvelopeState::Attack, 1.0f / 2400.0f, 0.5f},
        {EnvelopeState::Decay, 0.05f, 0.3f},      {EnvelopeState::Decay, 0.0004f, 0.0f},
        {EnvelopeState::Decay, 0.9999f, 1.0f},    {EnvelopeState::Release, 0.02f, 0.5f},
        {EnvelopeState::Release, 0.00019f, 0.5f}, {EnvelopeState::Attack, -0.01f, 0.5f}, // not monotone
    };
    // Works backwards from the end of a stage to the level that reaches it after k steps. An
    // attack adds coef per step up to 1, so coef 0.01 and k = 16 give 0.84. Decay and release
    // shrink the distance to their target by the factor 1 - coef, so a distance of 1.0e-4 / (1 -
    // coef)^k has become 1.0e-4 after k steps.
    auto levelFor = [] (const StageCase& c, int k) -> double
    {
        const double keep = std::pow (1.0 - (double) c.coef, k);
        switch (c.stage)
        {
        case EnvelopeState::Attack:
            return 1.0 - k * (double) c.coef;
        case EnvelopeState::Decay:
            // With a sustain level above 0.5 the start lies below it, so that a decay rising
            // towards its target is covered too.
            return c.sustain + (c.sustain > 0.5f ? -1.0e-4 : 1.0e-4) / keep;
        default:
            return 1.0e-4 / keep;
        }
    };
    std::vector<std::array<EnvelopeState, 6>> starts;
    for (const auto& c : stages)
        for (int k : {1, 2, 15, 16, 17})
            for (int ulps : {-2, -1, 0, 1, 2})
            {
                float level = (float) levelFor (c, k);
                // With coef 0.9999 the factor is about 1.0e-4 per step, so for k = 15 the level
                // would be near 1.0e56, beyond the float range.
                if (! std::isfinite (level))
                    continue;
                // Moves the level by single representable values, since rounding decides on which
                // step the threshold is crossed.
                for (int u = 0; u < std::abs (ulps); ++u)
                    level = std::nextafter (level, ulps < 0 ? -1.0f : 2.0f);
                std::array<EnvelopeState, 6> six {};
                for (int e = 0; e < 6; ++e)
                {
                    auto& s = six[(size_t) e];
                    setEnvelopeCoefficients (s, {0.01f, 0.2f, 0.5f, 0.3f}, 48000.0);
                    // One envelope in each layer, the amp of a and the second of b, gets the stage
                    // under test; the other four rest in Sustain, so an end has to be noticed in
                    // either place.
                    s.stage = e == 0 || e == 4 ? c.stage : EnvelopeState::Sustain;
                    s.level = e == 0 || e == 4 ? level : 0.25f;
                    // Set after setEnvelopeCoefficients, which would otherwise overwrite these
                    // hand-picked values.
                    s.attackStep = c.coef;
                    s.decayCoef = s.releaseCoef = std::abs (c.coef);
                    s.sustainLevel = c.sustain;
                }
                starts.push_back (six);
            }

    // Single voices and full groups of eight use the same starts. Starts that do not fill a last
    // group of eight are left out there but have been run alone.
    for (int groupSize : {1, 8})
        for (size_t at = 0; at + (size_t) groupSize <= starts.size(); at += (size_t) groupSize)
        {
            std::array<std::array<EnvelopeState, kNumEnvelopes>, 8> a {}, b {};
            std::array<std::array<EnvelopeState, 6>, 8> reference {};
            float amp[8][2][16];
            VoiceEnvelopes voices[8];
            for (int j = 0; j < groupSize; ++j)
            {
                reference[(size_t) j] = starts[at + (size_t) j];
                for (int e = 0; e < 3; ++e)
                {
                    a[(size_t) j][(size_t) e] = reference[(size_t) j][(size_t) e];
                    b[(size_t) j][(size_t) e] = reference[(size_t) j][(size_t) e + 3];
                }
                voices[j] = {&a[(size_t) j], &b[(size_t) j], amp[j][0], amp[j][1]};
            }
            // The further sub-blocks catch the ends at k = 17 and show that the following stage
            // goes on correctly.
            for (int block = 0; block < 3; ++block)
            {
                stepVoicesEnvelopes (voices, groupSize, 16);
                for (int j = 0; j < groupSize; ++j)
                {
                    // The number is the index into starts, so a failure names the same start level
                    // for both group sizes.
                    const auto where = "case " + std::to_string (at + (size_t) j) + ", block " + std::to_string (block);
                    for (int i = 0; i < 16; ++i)
                    {
                        for (auto& e : reference[(size_t) j])
                            stepEnvelope (e);
                        ASSERT_EQ (amp[j][0][i], reference[(size_t) j][0].level) << where << ", step " << i;
                        ASSERT_EQ (amp[j][1][i], reference[(size_t) j][3].level) << where << ", step " << i;
                    }
                    for (int e = 0; e < 6; ++e)
                    {
                        const auto& s = e < 3 ? a[(size_t) j][(size_t) e] : b[(size_t) j][(size_t) e - 3];
                        ASSERT_EQ (s.level, reference[(size_t) j][(size_t) e].level) << where << ", envelope " << e;
                        ASSERT_EQ (s.stage, reference[(size_t) j][(size_t) e].stage) << where << ", envelope " << e;
                    }
                }
            }
        }
}

// Skipping must depend on the exact condition that a step leaves the level unchanged, for the
// whole group. Each case breaks that condition in one place or meets it in an unusual way.
TEST_P (EnvelopeBlockPaths, EnvelopesAtRestBesideMovingOnesStepLikeOneAtATime)
{
    // An envelope whose step cannot change its level is skipped only where all voices' are so; one
    // voice still moving (in any of its six), a level close to its sustain level, a level of -0
    // (a step makes it +0), or missing amp buffers must still give every level of stepping each one.
    const float nearSustain = 0.7f + 0.001f; // close, but still moving
    struct RestCase
    {
        const char* what;
        int ampStage, otherStage;        // of every voice's amp and other envelopes
        // A case with level 0 or -0 also gets a sustain level of 0, set in the loop below.
        float ampLevel;                  // at a sustain level of 0 where -0
        // Index 0 to 2 is in layer a and 3 to 5 in layer b; with movingVoice -1 no voice matches
        // and movingEnvelope has no effect.
        int movingVoice, movingEnvelope; // whose envelope (0 ... 5) decays instead, or -1
        bool layerBIdle, someAmpBuffersMissing, othersAtRest;
    };
    const RestCase cases[] {
        {"amp at its sustain level, the others decaying", EnvelopeState::Sustain, EnvelopeState::Decay, 0.7f, -1, 0,
         false, false, false},
        {"the first voice's amp still decaying", EnvelopeState::Sustain, EnvelopeState::Decay, 0.7f, 0, 0, false, false,
         false},
        {"the third voice's amp still decaying", EnvelopeState::Sustain, EnvelopeState::Decay, 0.7f, 2, 0, false, false,
         false},
        {"amp close to its sustain level", EnvelopeState::Sustain, EnvelopeState::Decay, nearSustain, -1, 0, false,
         false, false},
        {"amp resting at -0, the others decaying", EnvelopeState::Sustain, EnvelopeState::Decay, -0.0f, -1, 0, false,
         false, false},
        {"layer b idle, layer a attacking", EnvelopeState::Attack, EnvelopeState::Sustain, 0.2f, -1, 0, true, false,
         false},
        {"the others resting, amp releasing, some buffers missing", EnvelopeState::Release, EnvelopeState::Sustain,
         0.5f, -1, 0, false, true, false},
        {"all resting but the second voice's last envelope of layer b", EnvelopeState::Sustain, EnvelopeState::Sustain,
         0.7f, 1, 5, false, false, true},
        {"all resting but the second voice's filter envelope of layer a", EnvelopeState::Sustain,
         EnvelopeState::Sustain, 0.7f, 1, 1, false, false, true},
    };
    // Compares bit patterns, because -0.0f == 0.0f is true and would hide a step left out on a
    // level of -0.
    const auto bits = [] (float x) { return lane::floatToBits (x); };
    for (const auto& c : cases)
        for (int groupSize : {3, 8})
        {
            SCOPED_TRACE (std::string (c.what) + ", " + std::to_string (groupSize) + " voices");
            std::array<std::array<EnvelopeState, kNumEnvelopes>, 8> a {}, b {};
            std::array<std::array<EnvelopeState, 6>, 8> reference {};
            float amp[8][2][16];
            VoiceEnvelopes voices[8];
            for (int j = 0; j < groupSize; ++j)
            {
                for (int e = 0; e < 6; ++e)
                {
                    auto& s = e < 3 ? a[(size_t) j][(size_t) e] : b[(size_t) j][(size_t) e - 3];
                    setEnvelopeCoefficients (s, {0.01f, 0.05f, 0.7f, 0.02f}, 48000.0);
                    const bool isAmp = e % 3 == 0;
                    s.stage = isAmp ? c.ampStage : c.otherStage;
                    // Envelopes not at rest start at levels that vary with voice and index, for
                    // example 0.7 + 0.01 x 3 for voice 2, envelope 1, so that mixed-up lanes show
                    // as wrong values.
                    s.level = isAmp ? c.ampLevel : c.othersAtRest ? s.sustainLevel : 0.7f + 0.01f * (float) (j + e);
                    // The comparison holds for -0.0f as well, which is the case it serves.
                    if (isAmp && c.ampLevel == 0.0f)
                        s.sustainLevel = 0.0f;
                    // Comes after the general assignment so that this one envelope leaves its
                    // rest: it decays from 0.9 towards 0.7.
                    if (j == c.movingVoice && e == c.movingEnvelope)
                    {
                        s.stage = EnvelopeState::Decay;
                        s.level = 0.9f;
                    }
                    if (e >= 3 && c.layerBIdle)
                        s = EnvelopeState {};
                    // Taken last, once all the overrides above are in place.
                    reference[(size_t) j][(size_t) e] = s;
                }
                // Every second voice passes no buffer for layer a. Its envelopes must step all the
                // same, which the level and stage checks after the sample loop confirm.
                const bool missing = c.someAmpBuffersMissing && j % 2 == 1;
                voices[j] = {&a[(size_t) j], &b[(size_t) j], missing ? nullptr : amp[j][0], amp[j][1]};
            }
            // The states carry over, so the later sub-blocks start from wherever the earlier ones
            // left the envelopes.
            for (int n : {16, 7, 16})
            {
                stepVoicesEnvelopes (voices, groupSize, n);
                for (int j = 0; j < groupSize; ++j)
                {
                    for (int i = 0; i < n; ++i)
                    {
                        for (auto& e : reference[(size_t) j])
                            stepEnvelope (e);
                        // The reference has already been stepped at this point, so leaving out the
                        // comparison does not put the two sides out of step.
                        if (voices[j].ampA != nullptr)
                        {
                            ASSERT_EQ (bits (amp[j][0][i]), bits (reference[(size_t) j][0].level))
                                << "voice " << j << ", step " << i;
                        }
                        ASSERT_EQ (bits (amp[j][1][i]), bits (reference[(size_t) j][3].level))
                            << "voice " << j << ", step " << i;
                    }
                    for (int e = 0; e < 6; ++e)
                    {
                        const auto& s = e < 3 ? a[(size_t) j][(size_t) e] : b[(size_t) j][(size_t) e - 3];
                        ASSERT_EQ (bits (s.level), bits (reference[(size_t) j][(size_t) e].level))
                            << "voice " << j << ", " << e;
                        ASSERT_EQ (s.stage, reference[(size_t) j][(size_t) e].stage) << "voice " << j << ", " << e;
                    }
                }
            }
        }
}

// Runs each TEST_P of the fixture on both paths and uses the path in the test name, so a failure
// shows which one differs.
INSTANTIATE_TEST_SUITE_P (Paths, EnvelopeBlockPaths,
                          ::testing::Values (test::VectorPath::narrowest, test::VectorPath::eightLanes),
                          test::vectorPathName);
