#pragma once

#include "dsp/common/EngineSettings.h"

#include <array>
#include <cstddef>

namespace caldrith
{
inline constexpr int kNumModSources = kChoiceCount<ModSource>;
inline constexpr int kNumModDestinations = kChoiceCount<ModDestination>;

// The twelve-slot modulation matrix: source values in -1 ... 1 or 0 ... 1, amounts as fractions, sums per
// destination. Pure functions, called per sub-block on the audio thread.
// Index 0 ("None") is never read.
using ModSources = std::array<float, kNumModSources>;

struct ModSums
{
    std::array<float, kNumModDestinations> sum {};

    float operator[] (ModDestination d) const noexcept { return sum[toSize (d)]; }
};

// Linear sums of every slot that targets the layer; clamps are applied where the sums are used.
ModSums modulationSums (const std::array<ModSlotSettings, kNumModSlots>& slots, int layer,
                        const ModSources& sources) noexcept;

// The slots that take part for one layer, in slot order, so the sums come out the same.
struct LayerModSlots
{
    struct Slot
    {
        ModSource src = ModSource::None;
        ModDestination dst = ModDestination::None;
        float amt = 0.0f;
    };
    std::array<Slot, kNumModSlots> slots {};
    int count = 0;

    bool reads (ModSource source) const noexcept
    {
        for (int i = 0; i < count; ++i)
            if (slots[(size_t) i].src == source)
                return true;
        return false;
    }

    bool writes (ModDestination destination) const noexcept
    {
        for (int i = 0; i < count; ++i)
            if (slots[(size_t) i].dst == destination)
                return true;
        return false;
    }
};

LayerModSlots layerModSlots (const std::array<ModSlotSettings, kNumModSlots>& slots, int layer) noexcept;
ModSums modulationSums (const LayerModSlots& slots, const ModSources& sources) noexcept;
} // namespace caldrith
