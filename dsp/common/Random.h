#pragma once

#include "dsp/common/LaneMath.h"

#include <cmath>
#include <cstdint>
#include <initializer_list>

// The engine's only sources of randomness; every choice derives from the seed parameter.
namespace caldrith
{
inline uint32_t hashWords (uint32_t a, uint32_t b, uint32_t c) noexcept
{
    uint32_t h = 0x811C9DC5u;
    for (uint32_t w : {a, b, c})
    {
        h ^= w;
        h *= 0x01000193u;
        h ^= h >> 15;
    }
    return h;
}

inline uint32_t seedFromHash (uint32_t h) noexcept
{
    uint32_t s = 0x6B43A9B5u + h * 0x9E3779B1u;
    return s == 0 ? 1u : s;
}

struct Xorshift32
{
    uint32_t state = 1;

    Xorshift32() = default;
    explicit Xorshift32 (uint32_t s) noexcept : state (s) {}

    uint32_t next() noexcept
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
};

inline uint32_t xorshiftStep (uint32_t& s) noexcept
{
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
}

// One step of s, as a float in [0, 1).
inline float nextUniform (uint32_t& s) noexcept { return (float) (xorshiftStep (s) >> 8) * 5.9604644775390625e-8f; }

inline float nextUniform (Xorshift32& r) noexcept { return nextUniform (r.state); }

// Parabolic sine of a phase in turns, within 0.0011 of the true sine.
inline float fastSine (float phase) noexcept { return lane::fastSineOf (phase); }
} // namespace caldrith
