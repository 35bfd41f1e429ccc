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
} // namespace caldrith
