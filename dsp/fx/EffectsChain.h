#pragma once

#include "dsp/common/EngineSettings.h"
#include "dsp/fx/Chorus.h"
#include "dsp/fx/PingPongDelay.h"
#include "dsp/fx/Reverb.h"
#include "dsp/fx/Saturation.h"

namespace caldrith
{
// Saturation, chorus, delay and reverb, always in that order, in place on both channels.
class EffectsChain
{
public:
    // Beyond this the input is limited while any effect runs, so the recursive memories cannot overflow.
    static constexpr float kInputLimit = 1.0e6f;

    // Sizes the delay lines for the rate; may allocate, so never called on the audio thread while rendering.
    void prepare (double sampleRate, const FxSettings& settings);
    void reset() noexcept;
    void process (float* left, float* right, int numSamples, const FxSettings& settings, double bpm) noexcept;

private:
    double sampleRate = 48000.0;
    Saturation saturation;
    Chorus chorus;
    PingPongDelay delay;
    Reverb reverb;
};
} // namespace caldrith
