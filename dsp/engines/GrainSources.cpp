#include "dsp/engines/GrainSources.h"

namespace caldrith
{
const std::array<SampleData, kNumBuiltInSources>& builtInSources()
{
    static const std::array<SampleData, kNumBuiltInSources> sources {};
    return sources;
}
} // namespace caldrith
