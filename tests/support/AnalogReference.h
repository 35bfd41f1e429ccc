#pragma once

#include "dsp/engines/AnalogEngine.h"

namespace caldrith::test
{
// The Analog layer written for clarity: one copy and one sample at a time, pitch, pan, drift and the
// polyBLEP corrections in double with the library's exponential and cosine, the shared parabolic
// sine and noise. Phases and drift clocks are the state's floats, stepped as the engine describes
// them, so the reference and the engine can start from one initAnalog.
void referenceAnalog (AnalogState& state, float* left, float* right, int numSamples, const LayerSettings& settings,
                      const LayerRenderContext& context);
} // namespace caldrith::test
