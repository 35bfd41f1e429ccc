#pragma once

#include "dsp/common/EngineSettings.h"

#include <array>
#include <cstdint>

namespace caldrith
{
// The copies' pitch, pan, level, rows and mean, and the tilt's coefficients, as the last call worked
// them out; reused while the values they come from hold, since their library calls cost more than a
// sub-block of the oscillator.
struct SpectralSetUp
{
    float frequency = -1.0f, detune = 0.0f, spread = 0.0f, warp = 0.0f, framePosition = 0.0f;
    double sampleRate = 0.0;
    int table = -1, copies = 0;
    std::array<float, 3> inc {}, gainL {}, gainR {}, mean {};
    std::array<int, 3> level {};
    // Per copy, the level's rows of the two frames read and the blend between them, and the level's
    // frame size and last index, as floats for the lanes.
    std::array<const float*, 3> row0 {}, row1 {};
    std::array<float, 3> blend {}, scale {}, last {};

    float tilt = 2.0f; // outside -1 ... 1, so the first call works the tilt out
    double tiltRate = 0.0;
    float tiltCoefficient = 0.0f, tiltGain = 1.0f, tiltInverse = 1.0f;
};

struct SpectralState
{
    std::array<float, 3> phase {};
    std::array<float, 2> tiltLow {};
    SpectralSetUp setUp {};
};

// Scans the shared table bank, adding into left and right. initSpectral starts a voice's layer from its
// hash; renderSpectral takes at most kSubBlockSize samples per call (audio thread, no allocation;
// tableBank() must have been built, which the engine's construction does).
void initSpectral (SpectralState& state, uint32_t layerHash) noexcept;
void renderSpectral (SpectralState& state, float* left, float* right, int numSamples, const LayerSettings& settings,
                     const LayerRenderContext& context) noexcept;
} // namespace caldrith
