#include "dsp/engines/EtherEngine.h"

namespace caldrith
{
void initEther (EtherState& state, uint32_t) noexcept { state = EtherState {}; }

void renderEther (EtherState&, float*, float*, int, const LayerSettings&, const LayerRenderContext&) noexcept {}
} // namespace caldrith
