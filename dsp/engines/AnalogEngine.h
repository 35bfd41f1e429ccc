#pragma once

#include "dsp/common/Drift.h"
#include "dsp/common/EngineSettings.h"

#include <array>
#include <cstdint>

namespace caldrith
{
inline constexpr int kMaxUnison = 7;

struct AnalogState
{
    std::array<std::array<float, kMaxUnison>, 2> phase {};
    std::array<std::array<DriftState, kMaxUnison>, 2> drift {};
    uint32_t noiseRng = 1;
    float osc2Pitch = 0.0f, osc2Ratio = 1.0f; // the second oscillator's ratio for the last pitch
    // Each oscillator's copy gains and the copy count, spread and level they were made for (count 0:
    // none yet).
    std::array<std::array<float, 8>, 2> gainL {}, gainR {};
    std::array<std::array<uint32_t, 3>, 2> gainKey {};
    // 1 / rate and the drift clocks' step for the last rate and call length (length 0: none yet).
    double rate = 0.0;
    int rateLength = 0;
    float perSample = 0.0f, driftStep = 0.0f;
};

// Two band-limited oscillators with unison and drift, adding into left and right. initAnalog starts
// a voice's layer from its hash; renderAnalog takes at most kSubBlockSize samples per call (audio
// thread, no allocation). Pitches in semitones, detune in cents.
void initAnalog (AnalogState& state, uint32_t layerHash) noexcept;
void renderAnalog (AnalogState& state, float* left, float* right, int numSamples, const LayerSettings& settings,
                   const LayerRenderContext& context) noexcept;
} // namespace caldrith
