#pragma once

#include <cstdint>

namespace caldrith
{
// Slow random wander between two random targets, stepped once per cycle.
struct DriftState
{
    uint32_t rng = 1;
    float previous = 0.0f;
    float next = 0.0f;
    float phase = 0.0f;
};
} // namespace caldrith
