#pragma once

#include "dsp/engines/SpectralEngine.h"
#include "dsp/engines/TableBank.h"

#include <map>
#include <tuple>

namespace caldrith::test
{
// The Spectral layer written for clarity: one copy and one sample at a time, pitch, mip level,
// warp, the bilinear lookup and the tilt in double with the library's power and exponential,
// reading the bank's frames. Each copy takes off the mean of its warped frame, found by summing
// the warped lookup over a fine grid of the cycle (kept per level, position and warp, since that
// sum is slow). Phases are the state's floats, so the reference and the engine can start from one
// initSpectral.
class SpectralReference
{
public:
    void render (SpectralState& state, float* left, float* right, int numSamples, const LayerSettings& settings,
                 const LayerRenderContext& context);

private:
    double warpedMean (const TableLevel& level, double framePosition, double warp);

    std::map<std::tuple<const TableLevel*, double, double>, double> means;
};
} // namespace caldrith::test
