#pragma once

#include "dsp/common/EngineSettings.h"
#include "dsp/fx/DelayLine.h"
#include "dsp/fx/OnOffRamp.h"

#include <array>

namespace caldrith
{
// Eight damped combs coupled by a Householder reflection, fed through four all-pass diffusers per side.
class Reverb
{
public:
    static constexpr int kNumCombs = 8;
    static constexpr int kNumDiffusers = 4;
    static constexpr std::array<int, kNumCombs> kCombBaseLengths {1129, 1307, 1471, 1601, 1777, 1913, 2111, 2297};
    static constexpr std::array<int, kNumDiffusers> kDiffuserBaseLengths {142, 107, 379, 277};

    void prepare (double sampleRate, bool on);
    void reset() noexcept;
    bool isActive (const FxSettings& s) const noexcept { return ramp.isActive (s.revOn); }
    void process (float* left, float* right, int numSamples, const FxSettings& s) noexcept;

private:
    bool memoryIsSilent() const noexcept;

    double sampleRate = 48000.0;
    std::array<DelayLine, kNumCombs> combs;
    std::array<DelayLine, kNumDiffusers> diffusersLeft, diffusersRight;
    std::array<int, kNumDiffusers> diffuserLengths {};
    std::array<float, kNumCombs> combStates {};
    // Set while the reverb runs; its memory is cleared once after fading out.
    bool holdsSignal = false;
    // Every line and comb state holds zeros, so a block of silence passes through unchanged.
    bool silent = true;
    int blocksSinceCheck = 0;
    OnOffRamp ramp;
};
} // namespace caldrith
