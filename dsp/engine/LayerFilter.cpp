#include "dsp/engine/LayerFilter.h"

namespace caldrith
{
void runFilter (FilterState&, float*, float*, int, const LayerSettings&, const FilterInputs&) noexcept {}
} // namespace caldrith
