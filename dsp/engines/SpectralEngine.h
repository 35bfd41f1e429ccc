#pragma once

#include "dsp/common/EngineSettings.h"

#include <array>
#include <cstdint>

namespace caldrith
{
struct SpectralState
{
    std::array<float, 3> phase {};
    std::array<float, 2> tiltLow {};
};

// Scans the shared table bank, adding into left and right. initSpectral starts a voice's layer from its
// hash; renderSpectral takes at most kSubBlockSize samples per call (audio thread, no allocation;
// tableBank() must have been built, which the engine's construction does).
void initSpectral (SpectralState& state, uint32_t layerHash) noexcept;
void renderSpectral (SpectralState& state, float* left, float* right, int numSamples, const LayerSettings& settings,
                     const LayerRenderContext& context) noexcept;
} // namespace caldrith
