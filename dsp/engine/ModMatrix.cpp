#include "dsp/engine/ModMatrix.h"

namespace caldrith
{
ModSums modulationSums (const std::array<ModSlotSettings, kNumModSlots>& slots, int layer,
                        const ModSources& sources) noexcept
{
    ModSums sums;
    for (const auto& slot : slots)
    {
        if (slot.src < 1 || slot.src > 12 || slot.dst < 1 || slot.dst > 9)
            continue;
        if (slot.lay != 2 && slot.lay != layer)
            continue;
        sums.sum[(size_t) slot.dst] += sources[(size_t) slot.src] * slot.amt;
    }
    return sums;
}

LayerModSlots layerModSlots (const std::array<ModSlotSettings, kNumModSlots>& slots, int layer) noexcept
{
    LayerModSlots out;
    for (const auto& slot : slots)
    {
        if (slot.src < 1 || slot.src > 12 || slot.dst < 1 || slot.dst > 9)
            continue;
        if (slot.lay != 2 && slot.lay != layer)
            continue;
        out.slots[(size_t) out.count++] = {slot.src, slot.dst, slot.amt};
    }
    return out;
}

ModSums modulationSums (const LayerModSlots& slots, const ModSources& sources) noexcept
{
    ModSums sums;
    for (int i = 0; i < slots.count; ++i)
    {
        const auto& slot = slots.slots[(size_t) i];
        sums.sum[(size_t) slot.dst] += sources[(size_t) slot.src] * slot.amt;
    }
    return sums;
}
} // namespace caldrith
