#pragma once

#include "dsp/engine/EngineSettings.h"

namespace caldrith
{
class EffectsChain
{
public:
    // Sizes the delay lines for the rate; may allocate, so never called on the audio thread while rendering.
    void prepare (double sampleRate, const FxSettings& settings);
    void reset() noexcept;
    void process (float* left, float* right, int numSamples, const FxSettings& settings, double bpm) noexcept;

private:
    double sampleRate = 48000.0;
};
} // namespace caldrith
