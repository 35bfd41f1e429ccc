#pragma once

#include "dsp/engines/SampleData.h"

#include <array>

namespace caldrith
{
inline constexpr int kNumBuiltInSources = 4;

// The generated sources, synthesised on the first call under a thread-safe one-time initialisation.
const std::array<SampleData, kNumBuiltInSources>& builtInSources();
} // namespace caldrith
