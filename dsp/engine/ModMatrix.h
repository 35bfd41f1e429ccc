#pragma once

#include "dsp/engine/EngineSettings.h"

#include <array>
#include <cstddef>

namespace caldrith
{
inline constexpr int kNumModSources = 13;
inline constexpr int kNumModDestinations = 10;

enum ModDestination
{
    destNone = 0,
    destPitch,
    destFine,
    destCutoff,
    destResonance,
    destLevel,
    destPan,
    destPosition,
    destEngineA,
    destEngineB
};

// Index 0 ("None") is never read.
using ModSources = std::array<float, kNumModSources>;

struct ModSums
{
    std::array<float, kNumModDestinations> sum {};

    float operator[] (ModDestination d) const noexcept { return sum[(size_t) d]; }
};

// Linear sums of every slot that targets the layer; clamps are applied where the sums are used.
ModSums modulationSums (const std::array<ModSlotSettings, kNumModSlots>& slots, int layer,
                        const ModSources& sources) noexcept;
} // namespace caldrith
