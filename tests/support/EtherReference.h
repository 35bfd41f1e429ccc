#pragma once

#include "dsp/engines/EtherEngine.h"

namespace caldrith::test
{
// The Ether layer written for clarity, in double precision with the library's sine, exponential
// and logarithm: partial set, drift, pitch instability, pans, amplitude ramps and phasor
// rotation, the way the engine describes them. It shares the state and the drift clocks with the
// engine, so both can start from one initEther.
void referenceEther (EtherState& state, float* left, float* right, int numSamples, const LayerSettings& settings,
                     const LayerRenderContext& context);
} // namespace caldrith::test
