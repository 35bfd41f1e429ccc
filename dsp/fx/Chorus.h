#pragma once

#include "dsp/common/EngineSettings.h"
#include "dsp/fx/DelayLine.h"
#include "dsp/fx/OnOffRamp.h"

namespace caldrith
{
// Two modulated short delays; the right sweep runs a quarter cycle ahead of the left.
class Chorus
{
public:
    void prepare (double sampleRate, bool on);
    void reset() noexcept;
    bool isActive (const FxSettings& s) const noexcept { return ramp.isActive (s.choOn); }
    void process (float* left, float* right, int numSamples, const FxSettings& s) noexcept;

    // The shared parabolic sine, for phases in [0, 2).
    static float sweep (float phase) noexcept;

private:
    double sampleRate = 48000.0;
    DelayLine lineLeft, lineRight;
    float phase = 0.0f; // turns
    bool holdsSignal = false;
    OnOffRamp ramp;
};
} // namespace caldrith
