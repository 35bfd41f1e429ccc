#include "support/EngineHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace caldrith;
using namespace caldrith::test;

namespace
{
// A square wave so slow that its first half-cycle is a constant: the output is then the amp
// envelope times a fixed gain, measured sample by sample.
EngineSettings constantTone (float attack, float release)
{
    EngineSettings s;
    s.fx.revOn = false;
    auto& a = s.layers[0];
    a.wave1 = Wave::Square;
    a.oscMix = 0.0f;
    a.unison = 1;
    a.drift = 0.0f;
    a.pitch = -48.0f; // note 0 four octaves down: about 0.52 Hz
    a.fType = FilterType::Lp12;
    a.fCut = 20000.0f;
    a.fRes = 0.0f;
    a.fKey = 0.0f;
    a.fEnv = 0.0f;
    a.envelopes[ampEnvelope] = {attack, 0.1f, 1.0f, release};
    s.layers[1].envelopes[ampEnvelope] = a.envelopes[ampEnvelope]; // the silent layer B ends with A
    return s;
}
} // namespace

TEST (EnvelopeTiming, AttackReachesOneAndReleaseFallsEightyDecibelsInTheSetTimes)
{
    struct Case
    {
        double rate;
        float attack, release;
    };
    const Case cases[] {
        {48000.0, 0.005f, 0.05f},
        {48000.0, 0.05f, 0.3f},
        {48000.0, 0.2f, 0.02f},
        {96000.0, 0.1f, 0.25f},
    };
    for (const auto& c : cases)
    {
        EngineHarness h (c.rate);
        h.settings = constantTone (c.attack, c.release);
        h.prepare();
        const int attackSamples = (int) std::lround (c.attack * c.rate);
        const int releaseSamples = (int) std::lround (c.release * c.rate);
        const int noteOff = attackSamples + (int) (0.1 * c.rate);

        auto out = h.render (noteOff, EngineHarness::noteOn (0, 100));
        const auto tail = h.render (releaseSamples * 2, EngineHarness::noteOff (0));
        out.left.insert (out.left.end(), tail.left.begin(), tail.left.end());

        const float steady = out.left[(size_t) noteOff - 1];
        ASSERT_GT (steady, 0.01f);
        auto level = [&] (int i) { return out.left[(size_t) i] / steady; };

        // Linear attack: sample i carries the level after i + 1 steps of 1 / attackSamples.
        EXPECT_NEAR (level (attackSamples / 2 - 1), 0.5f, 2e-3f) << c.attack;
        EXPECT_LT (level (attackSamples - 3), 1.0f - 1.0f / (float) attackSamples) << c.attack;
        EXPECT_NEAR (level (attackSamples + 1), 1.0f, 1e-5f) << c.attack;

        // Exponential release: -40 dB at half the time, still above -80 dB just before the end,
        // and the voice is gone just after it.
        EXPECT_NEAR (20.0 * std::log10 (level (noteOff + releaseSamples / 2)), -40.0, 0.3) << c.release;
        EXPECT_GT (level (noteOff + (int) (releaseSamples * 0.97)), 1.0e-4f) << c.release;
        const int gone = noteOff + (int) (releaseSamples * 1.001) + 2;
        for (size_t i = (size_t) gone; i < out.left.size(); ++i)
            ASSERT_EQ (out.left[i], 0.0f) << c.release << " at " << i - (size_t) noteOff;
        EXPECT_EQ (h.engine().countVoices (VoiceState::Free), kMaxVoices);
    }
}
