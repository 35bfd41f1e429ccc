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

void initSpectral (SpectralState& state, uint32_t layerHash) noexcept;
void renderSpectral (SpectralState& state, float* left, float* right, int numSamples, const LayerSettings& settings,
                     const LayerRenderContext& context) noexcept;
} // namespace caldrith
