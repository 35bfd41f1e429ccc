#pragma once

#include "dsp/engine/SynthEngine.h"
#include "tools/ReferenceWorkload.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace caldrith::bench
{
inline constexpr double kRate = 48000.0;
inline constexpr int kBlock = 512;

// count notes from `first` upwards in steps of `step` semitones.
std::vector<int> noteRow (int count, int first, int step);

// Holds the notes on a fresh engine with these settings, renders warmUpBlocks blocks, then
// times 512-sample blocks with denormals flushed as the processor does. Reports "realtime"
// (audio seconds per CPU second) and "us_per_voice_second" (CPU microseconds per voice per
// audio second) and "x_reference".
// Adds "x_reference": the CPU time of one iteration (cpuSeconds over all of them) divided by the
// reference workload's, measured in this run.
void reportAgainstReference (benchmark::State& state, double cpuSeconds);

void renderHeldNotes (benchmark::State& state, const EngineSettings& settings, const std::vector<int>& notes,
                      int warmUpBlocks = 0);
} // namespace caldrith::bench
