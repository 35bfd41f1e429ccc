#pragma once

#include "dsp/engine/EngineSettings.h"
#include "dsp/engines/Drift.h"

#include <array>
#include <cstdint>

namespace caldrith
{
inline constexpr int kMaxPartials = 24;

struct EtherState
{
    std::array<float, kMaxPartials> phasorX {}, phasorY {}, amplitude {}, gainLeft {}, gainRight {};
    std::array<DriftState, kMaxPartials> drift {};
    std::array<float, kMaxPartials> motionRate {}, motionPhase {};
};

void initEther (EtherState& state, uint32_t layerHash) noexcept;
void renderEther (EtherState& state, float* left, float* right, int numSamples, const LayerSettings& settings,
                  const LayerRenderContext& context) noexcept;
} // namespace caldrith
