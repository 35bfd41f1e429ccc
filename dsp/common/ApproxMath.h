#pragma once

#include "dsp/common/LaneMath.h"

#include <cmath>
#include <cstdint>

// Scalar names for the lane functions, and the run-time choice of the wider paths.
namespace caldrith::approx
{
using lane::bitsToFloat;
using lane::floatToBits;

inline float floorFast (float x) noexcept { return lane::floorFast (x); }

inline double floorFast (double x) noexcept
{
    const double t = (double) (int32_t) x;
    return t - (t > x ? 1.0 : 0.0);
}

inline float fastSine (float phase) noexcept { return lane::fastSine (phase); }
inline float exp2 (float x) noexcept { return lane::exp2 (x); }
inline float exp (float x) noexcept { return lane::exp2 (x * 1.44269504f); }
inline float log2 (float x) noexcept { return lane::log2 (x); }
inline float sinTurns (float x) noexcept { return lane::sinTurns (x); }
inline float cosTurns (float x) noexcept { return lane::cosTurns (x); }

// The fraction of a phase in turns, reduced in double so long phases keep their precision.
inline float fractionOf (double turns) noexcept { return (float) (turns - floorFast (turns)); }

// sin of an argument in radians, reduced in double.
inline float sinRadians (double x) noexcept { return sinTurns (fractionOf (x * 0.15915494309189535)); }

#if CALDRITH_LANES_AVX2
// Hot loops have an eight-lane twin chosen at run time. The twins are compiled for "avx2" without
// "fma", so no multiply-add can be contracted and every lane rounds exactly as the four-lane path.
inline bool& wideVectorsFlag() noexcept
{
    static bool enabled = []
    {
        __builtin_cpu_init();
        return __builtin_cpu_supports ("avx2") != 0;
    }();
    return enabled;
}

inline bool wideVectors() noexcept { return wideVectorsFlag(); }

// A few loops have a sixteen-lane twin on top. The build never contracts multiply-adds (it
// passes -ffp-contract=off), so these round exactly as the narrower paths too.
inline bool cpuHasWidestVectors() noexcept
{
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx512f") != 0 && __builtin_cpu_supports ("avx512vl") != 0 &&
           __builtin_cpu_supports ("avx512dq") != 0 && __builtin_cpu_supports ("avx512bw") != 0;
}

inline bool& widestVectorsFlag() noexcept
{
    static bool enabled = cpuHasWidestVectors();
    return enabled;
}

inline bool widestVectors() noexcept { return widestVectorsFlag() && wideVectorsFlag(); }

// Lets tests compare both paths on a machine that has the wide one; returns the previous setting.
inline bool setWideVectors (bool on) noexcept
{
    const bool before = wideVectorsFlag();
    wideVectorsFlag() = on && __builtin_cpu_supports ("avx2") != 0;
    return before;
}

inline bool setWidestVectors (bool on) noexcept
{
    const bool before = widestVectorsFlag();
    widestVectorsFlag() = on && cpuHasWidestVectors();
    return before;
}
#else
// Builds without the wide paths: the switches exist, and stay off.
inline bool wideVectors() noexcept { return false; }
inline bool widestVectors() noexcept { return false; }
inline bool setWideVectors (bool) noexcept { return false; }
inline bool setWidestVectors (bool) noexcept { return false; }
#endif
} // namespace caldrith::approx
