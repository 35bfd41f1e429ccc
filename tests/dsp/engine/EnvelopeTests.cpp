/*
 * Steps the envelope sample by sample and checks its level and stage against figures worked out
 * from the set times and the sample rate. makeEnvelope returns a state with its coefficients set
 * and already started. Each test then advances that state itself or through samplesUntil, and
 * moves it on by releasing, retriggering or setting new coefficients.
 */
#include "dsp/engine/Envelope.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace caldrith;

namespace
{
EnvelopeState makeEnvelope (float attack, float decay, float sustain, float release, double sr = 48000.0)
{
    EnvelopeState s;
    setEnvelopeCoefficients (s, {attack, decay, sustain, release}, sr);
    startEnvelope (s);
    return s;
}

// Counts the step that enters the stage, so a result of 1 means the very next sample. It always
// steps at least once, leaves the state advanced, and gives -1 if the limit runs out first.
int samplesUntil (EnvelopeState& s, int stage, int limit = 10'000'000)
{
    for (int i = 1; i <= limit; ++i)
    {
        stepEnvelope (s);
        if (s.stage == stage)
            return i;
    }
    return -1;
}
} // namespace

TEST (Envelope, AttackIsLinearAndReachesOneInTheSetTime)
{
    auto s = makeEnvelope (0.01f, 1.0f, 0.5f, 1.0f);
    stepEnvelope (s);
    // 0.01 s at 48 kHz is 480 samples, so one step adds 1/480.
    EXPECT_NEAR (s.level, 1.0f / 480.0f, 1e-6f);
    for (int i = 1; i < 240; ++i)
        stepEnvelope (s);
    EXPECT_NEAR (s.level, 0.5f, 1e-3f);
    // 240 of the 480 steps are done by now, which leaves 240 to the top.
    EXPECT_NEAR (samplesUntil (s, EnvelopeState::Decay), 240, 1);
    EXPECT_EQ (s.level, 1.0f);
}

TEST (Envelope, DecayAndReleaseCoverAllButATenThousandthInTheSetTime)
{
    struct Case
    {
        float seconds;
        double rate;
    };
    for (const auto c : {Case {0.1f, 48000.0}, Case {1.0f, 44100.0}, Case {2.5f, 96000.0}})
    {
        const int expected = (int) std::lround (c.seconds * c.rate);

        auto d = makeEnvelope (0.0f, c.seconds, 0.0f, 1.0f, c.rate);
        stepEnvelope (d); // attack 0: level 1 on the first sample
        ASSERT_EQ (d.stage, EnvelopeState::Decay);
        const int decaySamples = samplesUntil (d, EnvelopeState::Sustain);
        EXPECT_NEAR (decaySamples, expected, expected * 0.01 + 2) << c.seconds;

        // Sustain 1 holds the level at the top, so the release, like the decay to 0 above, covers
        // the full range.
        auto r = makeEnvelope (0.0f, 1.0f, 1.0f, c.seconds, c.rate);
        stepEnvelope (r);
        releaseEnvelope (r);
        const int releaseSamples = samplesUntil (r, EnvelopeState::Idle);
        EXPECT_NEAR (releaseSamples, expected, expected * 0.01 + 2) << c.seconds;
        EXPECT_EQ (r.level, 0.0f);
    }
}

TEST (Envelope, ZeroTimesAndSustainRules)
{
    auto s = makeEnvelope (0.0f, 0.0f, 0.3f, 0.0f);
    stepEnvelope (s);
    EXPECT_EQ (s.level, 1.0f);
    stepEnvelope (s);
    stepEnvelope (s);
    EXPECT_EQ (s.stage, EnvelopeState::Sustain);
    EXPECT_EQ (s.level, 0.3f);

    // Sustain 0 decays to silence but keeps the stage, so a held note keeps its voice.
    auto z = makeEnvelope (0.0f, 0.01f, 0.0f, 0.1f);
    for (int i = 0; i < 48000; ++i)
        stepEnvelope (z);
    EXPECT_EQ (z.stage, EnvelopeState::Sustain);
    EXPECT_EQ (z.level, 0.0f);

    // Sustain follows a changed setting smoothly rather than jumping.
    setEnvelopeCoefficients (s, {0.0f, 0.0f, 0.8f, 0.0f}, 48000.0);
    stepEnvelope (s);
    // One step closes 0.002 of the gap of 0.5 between the old and new sustain, giving 0.301.
    EXPECT_NEAR (s.level, 0.3f + 0.5f * 0.002f, 1e-6f);
    for (int i = 0; i < 48000; ++i)
        stepEnvelope (s);
    EXPECT_NEAR (s.level, 0.8f, 1e-4f);
}

TEST (Envelope, ReleaseAndRetriggerStartFromTheCurrentLevel)
{
    auto s = makeEnvelope (0.01f, 1.0f, 0.5f, 0.1f);
    for (int i = 0; i < 120; ++i)
        stepEnvelope (s);
    // 120 of 480 attack steps, so about 0.25.
    const float mid = s.level;
    releaseEnvelope (s);
    EXPECT_EQ (s.stage, EnvelopeState::Release);
    stepEnvelope (s);
    EXPECT_LT (s.level, mid);
    EXPECT_GT (s.level, mid * 0.99f);

    const float before = s.level;
    retriggerEnvelope (s);
    stepEnvelope (s);
    // The attack goes on from the level the release had reached; a restart from zero would give
    // only 1/480.
    EXPECT_NEAR (s.level, before + 1.0f / 480.0f, 1e-6f);

    EnvelopeState idle;
    releaseEnvelope (idle);
    EXPECT_EQ (idle.stage, EnvelopeState::Idle);
}
