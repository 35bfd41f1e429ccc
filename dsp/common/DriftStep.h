#pragma once

#include "dsp/common/ApproxMath.h"
#include "dsp/common/Drift.h"
#include "dsp/common/Random.h"

#include <cmath>

namespace caldrith
{
// Starts a drift clock from its seed word e: three steps give `previous`, a fourth gives `next`.
inline void seedDrift (DriftState& d, uint32_t e) noexcept
{
    if (e == 0)
        e = 1;
    xorshiftStep (e);
    xorshiftStep (e);
    d.previous = 2.0f * nextUniform (e) - 1.0f;
    d.next = 2.0f * nextUniform (e) - 1.0f;
    d.rng = e;
    d.phase = 0.0f;
}

// Advances the clock by `step` turns; a full cycle moves on to a new random target.
inline void advanceDrift (DriftState& d, float step) noexcept
{
    d.phase += step;
    if (d.phase >= 1.0f)
    {
        d.phase -= std::floor (d.phase);
        d.previous = d.next;
        d.next = 2.0f * nextUniform (d.rng) - 1.0f;
    }
}

// The cosine-smoothed value between the two targets; cos (pi x) is the cosine of x half turns.
inline float driftValue (const DriftState& d) noexcept
{
    return d.previous + (0.5f - 0.5f * approx::cosTurns (0.5f * d.phase)) * (d.next - d.previous);
}

inline float stepDrift (DriftState& d, float step) noexcept
{
    advanceDrift (d, step);
    return driftValue (d);
}
} // namespace caldrith
