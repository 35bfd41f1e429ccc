#include "dsp/engine/Arpeggiator.h"

namespace caldrith
{
void Arpeggiator::reset() noexcept { current = -1; }

void Arpeggiator::process (const EngineEvent*, int, EngineEvent*, int&, int, const ArpSettings&, const TransportInfo&,
                           double, uint32_t) noexcept
{
}
} // namespace caldrith
