/*
 * Sums source value times amount per destination over the slots that take part for a layer;
 * layerModSlots filters them once, so that the second modulationSums can skip the test.
 */
#include "dsp/engine/ModMatrix.h"

namespace caldrith
{
namespace
{
// A slot counts when it has a source and a destination and targets this layer (0 A, 1 B) or both.
bool takesPart (const ModSlotSettings& slot, int layer) noexcept
{
    // Index 0 is None, and an index past the arrays' ends would read or write outside them, so
    // both are refused here.
    const int src = toIndex (slot.src), dst = toIndex (slot.dst);
    if (src < 1 || src >= kNumModSources || dst < 1 || dst >= kNumModDestinations)
        return false;
    return slot.lay == ModLayer::Both || toIndex (slot.lay) == layer;
}
} // namespace

ModSums modulationSums (const std::array<ModSlotSettings, kNumModSlots>& slots, int layer,
                        const ModSources& sources) noexcept
{
    ModSums sums;
    for (const auto& slot : slots)
    {
        if (! takesPart (slot, layer))
            continue;
        // Slots with the same destination add up: 0.5 * 0.4 and -1 * 0.1 give 0.1.
        sums.sum[toSize (slot.dst)] += sources[toSize (slot.src)] * slot.amt;
    }
    return sums;
}

LayerModSlots layerModSlots (const std::array<ModSlotSettings, kNumModSlots>& slots, int layer) noexcept
{
    LayerModSlots out;
    for (const auto& slot : slots)
    {
        if (! takesPart (slot, layer))
            continue;
        // At most kNumModSlots pass, so the count cannot outrun the array.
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
        sums.sum[toSize (slot.dst)] += sources[toSize (slot.src)] * slot.amt;
    }
    return sums;
}
} // namespace caldrith
