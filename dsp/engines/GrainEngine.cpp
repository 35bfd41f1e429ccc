#include "dsp/engines/GrainEngine.h"

namespace caldrith
{
void initGrain (GrainState& state, uint32_t, const SampleData*, float) noexcept { state = GrainState {}; }

void renderGrain (GrainState&, float*, float*, int, const LayerSettings&, const LayerRenderContext&,
                  const SampleData*) noexcept
{
}
} // namespace caldrith
