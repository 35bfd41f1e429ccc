#include "dsp/engines/SpectralEngine.h"

namespace caldrith
{
void initSpectral (SpectralState& state, uint32_t) noexcept { state = SpectralState {}; }

void renderSpectral (SpectralState&, float*, float*, int, const LayerSettings&, const LayerRenderContext&) noexcept {}
} // namespace caldrith
