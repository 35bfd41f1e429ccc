#pragma once

#include "dsp/common/EngineSettings.h"
#include "dsp/fx/OnOffRamp.h"

#include <algorithm>

namespace caldrith
{
// Normalised tanh shaper: 0.25 stays 0.25 at any drive, louder peaks are compressed.
class Saturation
{
public:
    void prepare (double sampleRate, bool on) noexcept { ramp.prepare (sampleRate, on); }
    bool isActive (const FxSettings& s) const noexcept { return ramp.isActive (s.satOn); }
    void process (float* left, float* right, int numSamples, const FxSettings& s) noexcept;

    // The tanh used by the shaper.
    static float shape (float x) noexcept;

private:
    OnOffRamp ramp;
};
} // namespace caldrith
