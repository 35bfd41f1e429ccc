#pragma once

#include "dsp/engines/SampleData.h"

#include <array>

namespace caldrith
{
inline constexpr int kNumBuiltInSources = 4;
inline constexpr double kBuiltInSampleRate = 48000.0;
inline constexpr int kBuiltInLength = 288000; // 6 s
inline constexpr int kBuiltInFade = 960;

// The generated sources, synthesised on the first call under a thread-safe one-time initialisation.
const std::array<SampleData, kNumBuiltInSources>& builtInSources();

// Synthesises a fresh set; builtInSources keeps the one the process uses.
std::array<SampleData, kNumBuiltInSources> synthesiseBuiltInSources();
} // namespace caldrith
