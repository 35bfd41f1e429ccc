#pragma once

#include "dsp/engine/LayerFilter.h"

namespace caldrith::test
{
// The layer filter written for clarity: one channel and one sample at a time, in double precision
// with the library's tangent, exponential and tanh. Its own state, so it can run beside the engine.
struct FilterReferenceState
{
    double ic1[2][2] {}, ic2[2][2] {}; // [stage][channel]
};

void referenceFilter (FilterReferenceState& state, float* left, float* right, int numSamples,
                      const LayerSettings& settings, const FilterInputs& inputs);
} // namespace caldrith::test
