#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

// The build's CALDRITH_SIMD option: 0 plain code only, 1 up to four lanes (SSE2), 2 (the default)
// also the wider paths, each chosen at run time where the machine has it.
#ifndef CALDRITH_SIMD_LEVEL
#define CALDRITH_SIMD_LEVEL 2
#endif

#if CALDRITH_SIMD_LEVEL >= 1 && (defined(__SSE2__) || defined(_M_X64))
#include <emmintrin.h>
#define CALDRITH_SSE2 1
#endif

// The wide paths rely on GCC's per-function target pragmas; other compilers (the clang fuzz
// build) keep the four-lane code, which gives the same results.
#if CALDRITH_SIMD_LEVEL >= 2 && CALDRITH_SSE2 && defined(__GNUC__) && ! defined(__clang__) && defined(__x86_64__)
#include <immintrin.h>
#define CALDRITH_AVX2 1
#endif

// Float versions of exp2, log2 and sine that stay within a few units in the last place
// and are plain enough for the compiler to vectorise the loops that use them.
namespace caldrith::approx
{
inline float bitsToFloat (int32_t bits) noexcept
{
    float f;
    std::memcpy (&f, &bits, sizeof f);
    return f;
}

inline int32_t floatToBits (float f) noexcept
{
    int32_t bits;
    std::memcpy (&bits, &f, sizeof bits);
    return bits;
}

// floor for |x| < 2^31; equal to std::floor there. The selects below only ever pick between
// values already computed, so the loops stay vectorisable with strict floating-point semantics.
inline float floorFast (float x) noexcept
{
    const float t = (float) (int32_t) x;
    return t - (t > x ? 1.0f : 0.0f);
}

inline double floorFast (double x) noexcept
{
    const double t = (double) (int32_t) x;
    return t - (t > x ? 1.0 : 0.0);
}

// The wave helper of the engine with a floor the compiler can vectorise; same results.
inline float fastSine (float phase) noexcept
{
    float f = phase - floorFast (phase);
    f -= f >= 0.5f ? 1.0f : 0.0f;
    const float x = f * 6.2831855f;
    const float y = x * (1.0f - std::fabs (x) * 0.31830987f) * 1.2732395f;
    return y * (std::fabs (y) * 0.225f + 0.775f);
}

// 2^x; arguments below -126 give 2^-126, above 127 give 2^127.
inline float exp2 (float x) noexcept
{
    x = std::min (std::max (x, -126.0f), 127.0f);
    const float n = floorFast (x + 0.5f);
    const float f = (x - n) * 0.69314718f; // f in [-ln2/2, ln2/2]
    float p = 1.0f / 5040.0f;
    p = p * f + 1.0f / 720.0f;
    p = p * f + 1.0f / 120.0f;
    p = p * f + 1.0f / 24.0f;
    p = p * f + 1.0f / 6.0f;
    p = p * f + 0.5f;
    p = p * f + 1.0f;
    p = p * f + 1.0f;
    return p * bitsToFloat (((int32_t) n + 127) << 23);
}

inline float exp (float x) noexcept { return approx::exp2 (x * 1.44269504f); }

// log2 of a positive normal float.
inline float log2 (float x) noexcept
{
    const int32_t bits = floatToBits (x);
    int32_t e = ((bits >> 23) & 0xFF) - 127;
    float m = bitsToFloat ((bits & 0x007FFFFF) | 0x3F800000); // [1, 2)
    const bool high = m > 1.41421356f;
    m *= high ? 0.5f : 1.0f;
    e += high ? 1 : 0;
    const float r = (m - 1.0f) / (m + 1.0f);
    const float r2 = r * r;
    float p = 1.0f / 9.0f;
    p = p * r2 + 1.0f / 7.0f;
    p = p * r2 + 1.0f / 5.0f;
    p = p * r2 + 1.0f / 3.0f;
    p = p * r2 + 1.0f;
    return (float) e + r * p * 2.88539008f; // 2 / ln 2
}

// sin (2 pi x) for a phase in turns.
inline float sinTurns (float x) noexcept
{
    float r = x - floorFast (x + 0.5f); // [-0.5, 0.5]
    // fold into [-0.25, 0.25]: sin (pi - z) = sin z
    const float s = r < 0.0f ? -0.5f : 0.5f;
    const float folded = s - r;
    r = std::fabs (r) > 0.25f ? folded : r;
    const float z = r * 6.28318531f;
    const float z2 = z * z;
    float p = 1.0f / 6227020800.0f;
    p = p * z2 - 1.0f / 39916800.0f;
    p = p * z2 + 1.0f / 362880.0f;
    p = p * z2 - 1.0f / 5040.0f;
    p = p * z2 + 1.0f / 120.0f;
    p = p * z2 - 1.0f / 6.0f;
    p = p * z2 + 1.0f;
    return z * p;
}

inline float cosTurns (float x) noexcept { return sinTurns (x + 0.25f); }

// The fraction of a phase in turns, reduced in double so long phases keep their precision.
inline float fractionOf (double turns) noexcept { return (float) (turns - floorFast (turns)); }

// sin of an argument in radians, reduced in double.
inline float sinRadians (double x) noexcept { return sinTurns (fractionOf (x * 0.15915494309189535)); }

#if CALDRITH_SSE2
// Four-lane versions of the above with the same operations, so they give the same results.
namespace simd
{
inline __m128 floorFast (__m128 x) noexcept
{
    const __m128 t = _mm_cvtepi32_ps (_mm_cvttps_epi32 (x));
    return _mm_sub_ps (t, _mm_and_ps (_mm_cmpgt_ps (t, x), _mm_set1_ps (1.0f)));
}

inline __m128 fastSine (__m128 phase) noexcept
{
    __m128 f = _mm_sub_ps (phase, floorFast (phase));
    f = _mm_sub_ps (f, _mm_and_ps (_mm_cmpge_ps (f, _mm_set1_ps (0.5f)), _mm_set1_ps (1.0f)));
    const __m128 absMask = _mm_castsi128_ps (_mm_set1_epi32 (0x7FFFFFFF));
    const __m128 x = _mm_mul_ps (f, _mm_set1_ps (6.2831855f));
    const __m128 ax = _mm_and_ps (x, absMask);
    const __m128 y =
        _mm_mul_ps (_mm_mul_ps (x, _mm_sub_ps (_mm_set1_ps (1.0f), _mm_mul_ps (ax, _mm_set1_ps (0.31830987f)))),
                    _mm_set1_ps (1.2732395f));
    const __m128 ay = _mm_and_ps (y, absMask);
    return _mm_mul_ps (y, _mm_add_ps (_mm_mul_ps (ay, _mm_set1_ps (0.225f)), _mm_set1_ps (0.775f)));
}

inline __m128 exp2 (__m128 x) noexcept
{
    x = _mm_min_ps (_mm_max_ps (x, _mm_set1_ps (-126.0f)), _mm_set1_ps (127.0f));
    const __m128 n = floorFast (_mm_add_ps (x, _mm_set1_ps (0.5f)));
    const __m128 f = _mm_mul_ps (_mm_sub_ps (x, n), _mm_set1_ps (0.69314718f));
    __m128 p = _mm_set1_ps (1.0f / 5040.0f);
    p = _mm_add_ps (_mm_mul_ps (p, f), _mm_set1_ps (1.0f / 720.0f));
    p = _mm_add_ps (_mm_mul_ps (p, f), _mm_set1_ps (1.0f / 120.0f));
    p = _mm_add_ps (_mm_mul_ps (p, f), _mm_set1_ps (1.0f / 24.0f));
    p = _mm_add_ps (_mm_mul_ps (p, f), _mm_set1_ps (1.0f / 6.0f));
    p = _mm_add_ps (_mm_mul_ps (p, f), _mm_set1_ps (0.5f));
    p = _mm_add_ps (_mm_mul_ps (p, f), _mm_set1_ps (1.0f));
    p = _mm_add_ps (_mm_mul_ps (p, f), _mm_set1_ps (1.0f));
    const __m128i e = _mm_slli_epi32 (_mm_add_epi32 (_mm_cvttps_epi32 (n), _mm_set1_epi32 (127)), 23);
    return _mm_mul_ps (p, _mm_castsi128_ps (e));
}

inline __m128 select (__m128 mask, __m128 ifTrue, __m128 ifFalse) noexcept
{
    return _mm_or_ps (_mm_and_ps (mask, ifTrue), _mm_andnot_ps (mask, ifFalse));
}

inline __m128 log2 (__m128 x) noexcept
{
    const __m128i bits = _mm_castps_si128 (x);
    __m128i e = _mm_sub_epi32 (_mm_and_si128 (_mm_srli_epi32 (bits, 23), _mm_set1_epi32 (0xFF)), _mm_set1_epi32 (127));
    __m128 m = _mm_castsi128_ps (
        _mm_or_si128 (_mm_and_si128 (bits, _mm_set1_epi32 (0x007FFFFF)), _mm_set1_epi32 (0x3F800000)));
    const __m128 high = _mm_cmpgt_ps (m, _mm_set1_ps (1.41421356f));
    m = _mm_mul_ps (m, select (high, _mm_set1_ps (0.5f), _mm_set1_ps (1.0f)));
    e = _mm_sub_epi32 (e, _mm_castps_si128 (high)); // the mask is -1 where high
    const __m128 one = _mm_set1_ps (1.0f);
    const __m128 r = _mm_div_ps (_mm_sub_ps (m, one), _mm_add_ps (m, one));
    const __m128 r2 = _mm_mul_ps (r, r);
    __m128 p = _mm_set1_ps (1.0f / 9.0f);
    p = _mm_add_ps (_mm_mul_ps (p, r2), _mm_set1_ps (1.0f / 7.0f));
    p = _mm_add_ps (_mm_mul_ps (p, r2), _mm_set1_ps (1.0f / 5.0f));
    p = _mm_add_ps (_mm_mul_ps (p, r2), _mm_set1_ps (1.0f / 3.0f));
    p = _mm_add_ps (_mm_mul_ps (p, r2), one);
    return _mm_add_ps (_mm_cvtepi32_ps (e), _mm_mul_ps (_mm_mul_ps (r, p), _mm_set1_ps (2.88539008f)));
}

inline __m128 sinTurns (__m128 x) noexcept
{
    __m128 r = _mm_sub_ps (x, floorFast (_mm_add_ps (x, _mm_set1_ps (0.5f))));
    const __m128 s = select (_mm_cmplt_ps (r, _mm_setzero_ps()), _mm_set1_ps (-0.5f), _mm_set1_ps (0.5f));
    const __m128 folded = _mm_sub_ps (s, r);
    const __m128 absR = _mm_and_ps (r, _mm_castsi128_ps (_mm_set1_epi32 (0x7FFFFFFF)));
    r = select (_mm_cmpgt_ps (absR, _mm_set1_ps (0.25f)), folded, r);
    const __m128 z = _mm_mul_ps (r, _mm_set1_ps (6.28318531f));
    const __m128 z2 = _mm_mul_ps (z, z);
    __m128 p = _mm_set1_ps (1.0f / 6227020800.0f);
    p = _mm_sub_ps (_mm_mul_ps (p, z2), _mm_set1_ps (1.0f / 39916800.0f));
    p = _mm_add_ps (_mm_mul_ps (p, z2), _mm_set1_ps (1.0f / 362880.0f));
    p = _mm_sub_ps (_mm_mul_ps (p, z2), _mm_set1_ps (1.0f / 5040.0f));
    p = _mm_add_ps (_mm_mul_ps (p, z2), _mm_set1_ps (1.0f / 120.0f));
    p = _mm_sub_ps (_mm_mul_ps (p, z2), _mm_set1_ps (1.0f / 6.0f));
    p = _mm_add_ps (_mm_mul_ps (p, z2), _mm_set1_ps (1.0f));
    return _mm_mul_ps (z, p);
}

inline __m128 cosTurns (__m128 x) noexcept { return sinTurns (_mm_add_ps (x, _mm_set1_ps (0.25f))); }

inline float horizontalSum (__m128 v) noexcept
{
    const __m128 pairs = _mm_add_ps (v, _mm_movehl_ps (v, v));
    return _mm_cvtss_f32 (_mm_add_ss (pairs, _mm_shuffle_ps (pairs, pairs, 1)));
}
} // namespace simd
#endif

#if CALDRITH_AVX2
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

#pragma GCC push_options
#pragma GCC target("avx2")
namespace wide
{
inline __m256 floorFast (__m256 x) noexcept
{
    const __m256 t = _mm256_cvtepi32_ps (_mm256_cvttps_epi32 (x));
    return _mm256_sub_ps (t, _mm256_and_ps (_mm256_cmp_ps (t, x, _CMP_GT_OQ), _mm256_set1_ps (1.0f)));
}

inline __m256 fastSine (__m256 phase) noexcept
{
    __m256 f = _mm256_sub_ps (phase, floorFast (phase));
    f = _mm256_sub_ps (f, _mm256_and_ps (_mm256_cmp_ps (f, _mm256_set1_ps (0.5f), _CMP_GE_OQ), _mm256_set1_ps (1.0f)));
    const __m256 absMask = _mm256_castsi256_ps (_mm256_set1_epi32 (0x7FFFFFFF));
    const __m256 x = _mm256_mul_ps (f, _mm256_set1_ps (6.2831855f));
    const __m256 ax = _mm256_and_ps (x, absMask);
    const __m256 y = _mm256_mul_ps (
        _mm256_mul_ps (x, _mm256_sub_ps (_mm256_set1_ps (1.0f), _mm256_mul_ps (ax, _mm256_set1_ps (0.31830987f)))),
        _mm256_set1_ps (1.2732395f));
    const __m256 ay = _mm256_and_ps (y, absMask);
    return _mm256_mul_ps (y, _mm256_add_ps (_mm256_mul_ps (ay, _mm256_set1_ps (0.225f)), _mm256_set1_ps (0.775f)));
}

inline __m256 exp2 (__m256 x) noexcept
{
    x = _mm256_min_ps (_mm256_max_ps (x, _mm256_set1_ps (-126.0f)), _mm256_set1_ps (127.0f));
    const __m256 n = floorFast (_mm256_add_ps (x, _mm256_set1_ps (0.5f)));
    const __m256 f = _mm256_mul_ps (_mm256_sub_ps (x, n), _mm256_set1_ps (0.69314718f));
    __m256 p = _mm256_set1_ps (1.0f / 5040.0f);
    p = _mm256_add_ps (_mm256_mul_ps (p, f), _mm256_set1_ps (1.0f / 720.0f));
    p = _mm256_add_ps (_mm256_mul_ps (p, f), _mm256_set1_ps (1.0f / 120.0f));
    p = _mm256_add_ps (_mm256_mul_ps (p, f), _mm256_set1_ps (1.0f / 24.0f));
    p = _mm256_add_ps (_mm256_mul_ps (p, f), _mm256_set1_ps (1.0f / 6.0f));
    p = _mm256_add_ps (_mm256_mul_ps (p, f), _mm256_set1_ps (0.5f));
    p = _mm256_add_ps (_mm256_mul_ps (p, f), _mm256_set1_ps (1.0f));
    p = _mm256_add_ps (_mm256_mul_ps (p, f), _mm256_set1_ps (1.0f));
    const __m256i e = _mm256_slli_epi32 (_mm256_add_epi32 (_mm256_cvttps_epi32 (n), _mm256_set1_epi32 (127)), 23);
    return _mm256_mul_ps (p, _mm256_castsi256_ps (e));
}

inline __m256 select (__m256 mask, __m256 ifTrue, __m256 ifFalse) noexcept
{
    return _mm256_or_ps (_mm256_and_ps (mask, ifTrue), _mm256_andnot_ps (mask, ifFalse));
}

inline __m256 log2 (__m256 x) noexcept
{
    const __m256i bits = _mm256_castps_si256 (x);
    __m256i e = _mm256_sub_epi32 (_mm256_and_si256 (_mm256_srli_epi32 (bits, 23), _mm256_set1_epi32 (0xFF)),
                                  _mm256_set1_epi32 (127));
    __m256 m = _mm256_castsi256_ps (
        _mm256_or_si256 (_mm256_and_si256 (bits, _mm256_set1_epi32 (0x007FFFFF)), _mm256_set1_epi32 (0x3F800000)));
    const __m256 high = _mm256_cmp_ps (m, _mm256_set1_ps (1.41421356f), _CMP_GT_OQ);
    m = _mm256_mul_ps (m, select (high, _mm256_set1_ps (0.5f), _mm256_set1_ps (1.0f)));
    e = _mm256_sub_epi32 (e, _mm256_castps_si256 (high));
    const __m256 one = _mm256_set1_ps (1.0f);
    const __m256 r = _mm256_div_ps (_mm256_sub_ps (m, one), _mm256_add_ps (m, one));
    const __m256 r2 = _mm256_mul_ps (r, r);
    __m256 p = _mm256_set1_ps (1.0f / 9.0f);
    p = _mm256_add_ps (_mm256_mul_ps (p, r2), _mm256_set1_ps (1.0f / 7.0f));
    p = _mm256_add_ps (_mm256_mul_ps (p, r2), _mm256_set1_ps (1.0f / 5.0f));
    p = _mm256_add_ps (_mm256_mul_ps (p, r2), _mm256_set1_ps (1.0f / 3.0f));
    p = _mm256_add_ps (_mm256_mul_ps (p, r2), one);
    return _mm256_add_ps (_mm256_cvtepi32_ps (e), _mm256_mul_ps (_mm256_mul_ps (r, p), _mm256_set1_ps (2.88539008f)));
}

inline __m256 sinTurns (__m256 x) noexcept
{
    __m256 r = _mm256_sub_ps (x, floorFast (_mm256_add_ps (x, _mm256_set1_ps (0.5f))));
    const __m256 s =
        select (_mm256_cmp_ps (r, _mm256_setzero_ps(), _CMP_LT_OQ), _mm256_set1_ps (-0.5f), _mm256_set1_ps (0.5f));
    const __m256 folded = _mm256_sub_ps (s, r);
    const __m256 absR = _mm256_and_ps (r, _mm256_castsi256_ps (_mm256_set1_epi32 (0x7FFFFFFF)));
    r = select (_mm256_cmp_ps (absR, _mm256_set1_ps (0.25f), _CMP_GT_OQ), folded, r);
    const __m256 z = _mm256_mul_ps (r, _mm256_set1_ps (6.28318531f));
    const __m256 z2 = _mm256_mul_ps (z, z);
    __m256 p = _mm256_set1_ps (1.0f / 6227020800.0f);
    p = _mm256_sub_ps (_mm256_mul_ps (p, z2), _mm256_set1_ps (1.0f / 39916800.0f));
    p = _mm256_add_ps (_mm256_mul_ps (p, z2), _mm256_set1_ps (1.0f / 362880.0f));
    p = _mm256_sub_ps (_mm256_mul_ps (p, z2), _mm256_set1_ps (1.0f / 5040.0f));
    p = _mm256_add_ps (_mm256_mul_ps (p, z2), _mm256_set1_ps (1.0f / 120.0f));
    p = _mm256_sub_ps (_mm256_mul_ps (p, z2), _mm256_set1_ps (1.0f / 6.0f));
    p = _mm256_add_ps (_mm256_mul_ps (p, z2), _mm256_set1_ps (1.0f));
    return _mm256_mul_ps (z, p);
}

inline __m256 cosTurns (__m256 x) noexcept { return sinTurns (_mm256_add_ps (x, _mm256_set1_ps (0.25f))); }
} // namespace wide
#pragma GCC pop_options
#else
// Builds without the wide paths: the switches exist, and stay off.
inline bool wideVectors() noexcept { return false; }
inline bool widestVectors() noexcept { return false; }
inline bool setWideVectors (bool) noexcept { return false; }
inline bool setWidestVectors (bool) noexcept { return false; }
#endif
} // namespace caldrith::approx
