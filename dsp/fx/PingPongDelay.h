#pragma once

#include "dsp/common/EngineSettings.h"
#include "dsp/fx/DelayLine.h"
#include "dsp/fx/OnOffRamp.h"

namespace caldrith
{
// Stereo delay whose feedback crosses over, so each echo returns on the other channel.
class PingPongDelay
{
public:
    static constexpr double kMaxSeconds = 4.0;

    void prepare (double sampleRate, bool on);
    void reset() noexcept;
    bool isActive (const FxSettings& s) const noexcept { return ramp.isActive (s.dlyOn); }
    void process (float* left, float* right, int numSamples, const FxSettings& s, double bpm) noexcept;

    // The echo length the settings ask for, in seconds.
    static double targetSeconds (const FxSettings& s, double bpm) noexcept;

private:
    double sampleRate = 48000.0;
    double glideCoefficient = 0.0;
    DelayLine lineLeft, lineRight;
    float toneLeft = 0.0f, toneRight = 0.0f;
    // In double: in single precision the 80 ms glide stalls short of long targets at high rates.
    double smoothedLength = -1.0; // samples; below 0 until the delay first runs
    OnOffRamp ramp;
};
} // namespace caldrith
