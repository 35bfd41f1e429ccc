#include "dsp/engines/AnalogEngine.h"

namespace caldrith
{
void initAnalog (AnalogState& state, uint32_t) noexcept { state = AnalogState {}; }

void renderAnalog (AnalogState&, float*, float*, int, const LayerSettings&, const LayerRenderContext&) noexcept {}
} // namespace caldrith
