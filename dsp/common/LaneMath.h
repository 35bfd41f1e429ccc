#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

// Branch-free elementary functions for the per-sub-block and per-sample loops. They are
// plain arithmetic, so loops over them vectorise, and they give the same bits on every
// platform, which the library functions do not promise.
namespace caldrith::lane
{
// Clamps into lo ... hi; NaN goes to lo.
inline float clampSafe (float x, float lo, float hi) noexcept
{
    x = x > lo ? x : lo;
    return x < hi ? x : hi;
}

inline float bitsToFloat (int32_t bits) noexcept
{
    float f;
    std::memcpy (&f, &bits, sizeof f);
    return f;
}

// 2^x within about 2e-7 relative; the argument is held within -126 ... 126.
inline float exp2 (float x) noexcept
{
    x = clampSafe (x, -126.0f, 126.0f);
    int32_t i = (int32_t) (x + 0.5f); // truncation; corrected to floor (x + 0.5) below
    i -= (float) i > x + 0.5f ? 1 : 0;
    const float f = (x - (float) i) * 0.69314718f; // -0.347 ... 0.347
    const float p =
        1.0f +
        f * (1.0f + f * (0.5f + f * (0.16666667f + f * (0.041666668f + f * (0.0083333338f + f * 0.0013888889f)))));
    return p * bitsToFloat ((i + 127) << 23);
}

} // namespace caldrith::lane

// CALDRITH_SIMD_LEVEL as in ApproxMath.h: 0 plain, 1 four lanes, 2 (default) eight where the machine has them.
#ifndef CALDRITH_SIMD_LEVEL
#define CALDRITH_SIMD_LEVEL 2
#endif

#if CALDRITH_SIMD_LEVEL >= 1 && (defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2))
#include <emmintrin.h>
#define CALDRITH_LANES_SSE2 1
#endif

namespace caldrith::lane
{
// Four floats processed together; SSE2 where available, a plain array otherwise.
struct F4
{
#if CALDRITH_LANES_SSE2
    __m128 v;

    F4() noexcept : v (_mm_setzero_ps()) {}
    F4 (__m128 x) noexcept : v (x) {}
    F4 (float x) noexcept : v (_mm_set1_ps (x)) {}
    F4 (float a, float b, float c, float d) noexcept : v (_mm_setr_ps (a, b, c, d)) {}
    static F4 load (const float* p) noexcept { return _mm_loadu_ps (p); }
    void store (float* p) const noexcept { _mm_storeu_ps (p, v); }
    // p[0] and p[1] in lanes 0 and 1, zeros above; and the way back.
    static F4 loadLow (const float* p) noexcept
    {
        return _mm_loadl_pi (_mm_setzero_ps(), reinterpret_cast<const __m64*> (p));
    }
    void storeLow (float* p) const noexcept { _mm_storel_pi (reinterpret_cast<__m64*> (p), v); }
    template <int k> float get() const noexcept
    {
        return _mm_cvtss_f32 (_mm_shuffle_ps (v, v, _MM_SHUFFLE (k, k, k, k)));
    }
    // Lanes 0 and 1 of a, then lanes 0 and 1 of b.
    friend F4 lowLow (F4 a, F4 b) noexcept { return _mm_movelh_ps (a.v, b.v); }
    // Lanes 2 and 3 of a, then lanes 0 and 1 of b.
    friend F4 highLow (F4 a, F4 b) noexcept { return _mm_shuffle_ps (a.v, b.v, _MM_SHUFFLE (1, 0, 3, 2)); }
    // a0 b0 a1 b1 and a2 b2 a3 b3.
    friend F4 interleaveLow (F4 a, F4 b) noexcept { return _mm_unpacklo_ps (a.v, b.v); }
    friend F4 interleaveHigh (F4 a, F4 b) noexcept { return _mm_unpackhi_ps (a.v, b.v); }
    // a0 a2 b0 b2 and a1 a3 b1 b3, undoing the interleaving.
    friend F4 evenLanes (F4 a, F4 b) noexcept { return _mm_shuffle_ps (a.v, b.v, _MM_SHUFFLE (2, 0, 2, 0)); }
    friend F4 oddLanes (F4 a, F4 b) noexcept { return _mm_shuffle_ps (a.v, b.v, _MM_SHUFFLE (3, 1, 3, 1)); }
    // Writes lanes 2 and 3 to p[0] and p[1].
    void storeHigh (float* p) const noexcept { _mm_storeh_pi (reinterpret_cast<__m64*> (p), v); }

    friend F4 operator+ (F4 a, F4 b) noexcept { return _mm_add_ps (a.v, b.v); }
    friend F4 operator- (F4 a, F4 b) noexcept { return _mm_sub_ps (a.v, b.v); }
    friend F4 operator* (F4 a, F4 b) noexcept { return _mm_mul_ps (a.v, b.v); }
    friend F4 operator/ (F4 a, F4 b) noexcept { return _mm_div_ps (a.v, b.v); }
    friend F4 sqrt (F4 a) noexcept { return _mm_sqrt_ps (a.v); }
    // max and min as x > lo ? x : lo and x < hi ? x : hi, so NaN goes to the bound like clampSafe.
    friend F4 clampSafe (F4 x, F4 lo, F4 hi) noexcept { return _mm_min_ps (_mm_max_ps (x.v, lo.v), hi.v); }
    friend F4 min (F4 a, F4 b) noexcept { return _mm_min_ps (a.v, b.v); }
    friend F4 max (F4 a, F4 b) noexcept { return _mm_max_ps (a.v, b.v); }
    friend F4 abs (F4 a) noexcept { return _mm_andnot_ps (_mm_set1_ps (-0.0f), a.v); }
    // A non-negative magnitude with the sign of s.
    friend F4 withSignOf (F4 magnitude, F4 s) noexcept
    {
        return _mm_or_ps (magnitude.v, _mm_and_ps (_mm_set1_ps (-0.0f), s.v));
    }
    // Comparisons give all-ones or all-zeros lanes, used only through select and ifElse.
    friend F4 less (F4 a, F4 b) noexcept { return _mm_cmplt_ps (a.v, b.v); }
    friend F4 lessEqual (F4 a, F4 b) noexcept { return _mm_cmple_ps (a.v, b.v); }
    friend F4 operator| (F4 a, F4 b) noexcept { return _mm_or_ps (a.v, b.v); }
    friend bool anyLane (F4 mask) noexcept { return _mm_movemask_ps (mask.v) != 0; }
    // mask ? x : 0
    friend F4 select (F4 mask, F4 x) noexcept { return _mm_and_ps (mask.v, x.v); }
    friend F4 ifElse (F4 mask, F4 x, F4 y) noexcept
    {
        return _mm_or_ps (_mm_and_ps (mask.v, x.v), _mm_andnot_ps (mask.v, y.v));
    }
    // The same steps as the scalar exp2, lane by lane.
    friend F4 exp2 (F4 x) noexcept
    {
        const __m128 c = clampSafe (x, F4 (-126.0f), F4 (126.0f)).v;
        const __m128 h = _mm_add_ps (c, _mm_set1_ps (0.5f));
        __m128i i = _mm_cvttps_epi32 (h);
        i = _mm_add_epi32 (i, _mm_castps_si128 (_mm_cmpgt_ps (_mm_cvtepi32_ps (i), h)));
        const F4 f = F4 (_mm_sub_ps (c, _mm_cvtepi32_ps (i))) * F4 (0.69314718f);
        const F4 p =
            F4 (1.0f) +
            f * (F4 (1.0f) +
                 f * (F4 (0.5f) + f * (F4 (0.16666667f) +
                                       f * (F4 (0.041666668f) + f * (F4 (0.0083333338f) + f * F4 (0.0013888889f))))));
        return p * F4 (_mm_castsi128_ps (_mm_slli_epi32 (_mm_add_epi32 (i, _mm_set1_epi32 (127)), 23)));
    }
#else
    float v[4];

    F4() noexcept : v {0.0f, 0.0f, 0.0f, 0.0f} {}
    F4 (float x) noexcept : v {x, x, x, x} {}
    F4 (float a, float b, float c, float d) noexcept : v {a, b, c, d} {}
    template <int k> float get() const noexcept { return v[k]; }
    friend F4 lowLow (F4 a, F4 b) noexcept { return F4 (a.v[0], a.v[1], b.v[0], b.v[1]); }
    friend F4 highLow (F4 a, F4 b) noexcept { return F4 (a.v[2], a.v[3], b.v[0], b.v[1]); }
    friend F4 interleaveLow (F4 a, F4 b) noexcept { return F4 (a.v[0], b.v[0], a.v[1], b.v[1]); }
    friend F4 interleaveHigh (F4 a, F4 b) noexcept { return F4 (a.v[2], b.v[2], a.v[3], b.v[3]); }
    friend F4 evenLanes (F4 a, F4 b) noexcept { return F4 (a.v[0], a.v[2], b.v[0], b.v[2]); }
    friend F4 oddLanes (F4 a, F4 b) noexcept { return F4 (a.v[1], a.v[3], b.v[1], b.v[3]); }
    void storeHigh (float* p) const noexcept
    {
        p[0] = v[2];
        p[1] = v[3];
    }
    static F4 load (const float* p) noexcept
    {
        F4 r;
        std::memcpy (r.v, p, sizeof r.v);
        return r;
    }
    void store (float* p) const noexcept { std::memcpy (p, v, sizeof v); }
    static F4 loadLow (const float* p) noexcept { return F4 (p[0], p[1], 0.0f, 0.0f); }
    void storeLow (float* p) const noexcept
    {
        p[0] = v[0];
        p[1] = v[1];
    }

    template <typename Op> static F4 map (F4 a, F4 b, Op op) noexcept
    {
        F4 r;
        for (int i = 0; i < 4; ++i)
            r.v[i] = op (a.v[i], b.v[i]);
        return r;
    }
    static float maskOf (bool c) noexcept { return bitsToFloat (c ? -1 : 0); }
    static bool isSet (float m) noexcept
    {
        int32_t b;
        std::memcpy (&b, &m, sizeof b);
        return b != 0;
    }

    friend F4 operator+ (F4 a, F4 b) noexcept
    {
        return map (a, b, [] (float x, float y) { return x + y; });
    }
    friend F4 operator- (F4 a, F4 b) noexcept
    {
        return map (a, b, [] (float x, float y) { return x - y; });
    }
    friend F4 operator* (F4 a, F4 b) noexcept
    {
        return map (a, b, [] (float x, float y) { return x * y; });
    }
    friend F4 operator/ (F4 a, F4 b) noexcept
    {
        return map (a, b, [] (float x, float y) { return x / y; });
    }
    friend F4 sqrt (F4 a) noexcept
    {
        return map (a, a, [] (float x, float) { return std::sqrt (x); });
    }
    friend F4 clampSafe (F4 x, F4 lo, F4 hi) noexcept
    {
        F4 r;
        for (int i = 0; i < 4; ++i)
            r.v[i] = lane::clampSafe (x.v[i], lo.v[i], hi.v[i]);
        return r;
    }
    friend F4 exp2 (F4 x) noexcept
    {
        return map (x, x, [] (float a, float) { return lane::exp2 (a); });
    }
    friend F4 min (F4 a, F4 b) noexcept
    {
        return map (a, b, [] (float x, float y) { return x < y ? x : y; });
    }
    friend F4 max (F4 a, F4 b) noexcept
    {
        return map (a, b, [] (float x, float y) { return x > y ? x : y; });
    }
    friend F4 abs (F4 a) noexcept
    {
        return map (a, a, [] (float x, float) { return x < 0.0f ? -x : x; });
    }
    friend F4 withSignOf (F4 magnitude, F4 s) noexcept
    {
        return map (magnitude, s, [] (float m, float x) { return std::signbit (x) ? -m : m; });
    }
    friend F4 less (F4 a, F4 b) noexcept
    {
        return map (a, b, [] (float x, float y) { return maskOf (x < y); });
    }
    friend F4 lessEqual (F4 a, F4 b) noexcept
    {
        return map (a, b, [] (float x, float y) { return maskOf (x <= y); });
    }
    friend F4 select (F4 mask, F4 x) noexcept
    {
        return map (mask, x, [] (float m, float a) { return isSet (m) ? a : 0.0f; });
    }
    friend F4 operator| (F4 a, F4 b) noexcept
    {
        return map (a, b, [] (float x, float y) { return maskOf (isSet (x) || isSet (y)); });
    }
    friend bool anyLane (F4 mask) noexcept
    {
        return isSet (mask.v[0]) || isSet (mask.v[1]) || isSet (mask.v[2]) || isSet (mask.v[3]);
    }
    friend F4 ifElse (F4 mask, F4 x, F4 y) noexcept
    {
        F4 r;
        for (int i = 0; i < 4; ++i)
            r.v[i] = isSet (mask.v[i]) ? x.v[i] : y.v[i];
        return r;
    }
#endif
};

// cos (pi x) for x in 0 ... 1 within about 2e-7, and tanh within a few units in the last
// place (a rational fit, saturating beyond |x| = 7.9); for floats and F4 alike.
template <typename T> inline T cosPiOf (T x) noexcept
{
    const T t = (T (0.5f) - x) * T (3.14159265f); // cos (pi x) = sin (pi (0.5 - x))
    const T t2 = t * t;
    return t * (T (1.0f) + t2 * (T (-0.16666667f) +
                                 t2 * (T (0.0083333333f) +
                                       t2 * (T (-1.984127e-4f) + t2 * (T (2.7557319e-6f) + t2 * T (-2.5052108e-8f))))));
}

template <typename T> inline T tanhOf (T x) noexcept
{
    x = clampSafe (x, T (-7.90531110763549805f), T (7.90531110763549805f));
    const T x2 = x * x;
    T p = T (-2.76076847742355e-16f);
    p = p * x2 + T (2.00018790482477e-13f);
    p = p * x2 + T (-8.60467152213735e-11f);
    p = p * x2 + T (5.12229709037114e-08f);
    p = p * x2 + T (1.48572235717979e-05f);
    p = p * x2 + T (6.37261928875436e-04f);
    p = p * x2 + T (4.89352455891786e-03f);
    p = p * x;
    T q = T (1.19825839466702e-06f);
    q = q * x2 + T (1.18534705686654e-04f);
    q = q * x2 + T (2.26843463243900e-03f);
    q = q * x2 + T (4.89352518554385e-03f);
    return p / q;
}

inline float cosPi (float x) noexcept { return cosPiOf (x); }
inline float tanh (float x) noexcept { return tanhOf (x); }
inline F4 cosPi (F4 x) noexcept { return cosPiOf (x); }
inline F4 tanh (F4 x) noexcept { return tanhOf (x); }
} // namespace caldrith::lane

// Eight floats for the paths chosen at run time where the processor has AVX2; GCC only.
#if CALDRITH_SIMD_LEVEL >= 2 && CALDRITH_LANES_SSE2 && defined(__GNUC__) && ! defined(__clang__) && defined(__x86_64__)
#define CALDRITH_LANES_AVX2 1
#include <immintrin.h>
#define CALDRITH_LANES_AVX2_FN __attribute__ ((target ("avx2")))
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

namespace caldrith::lane
{
// Eight lanes: one vector step instead of two. Only plain AVX arithmetic, no fused
// multiply-add, so every lane rounds as the four-lane path does.
struct F8
{
    __m256 v;

    CALDRITH_LANES_AVX2_FN F8() noexcept : v (_mm256_setzero_ps()) {}
    CALDRITH_LANES_AVX2_FN F8 (__m256 x) noexcept : v (x) {}
    CALDRITH_LANES_AVX2_FN F8 (float x) noexcept : v (_mm256_set1_ps (x)) {}
    CALDRITH_LANES_AVX2_FN static F8 load (const float* p) noexcept { return _mm256_loadu_ps (p); }
    CALDRITH_LANES_AVX2_FN void store (float* p) const noexcept { _mm256_storeu_ps (p, v); }
    CALDRITH_LANES_AVX2_FN F4 low() const noexcept { return _mm256_castps256_ps128 (v); }
    CALDRITH_LANES_AVX2_FN F4 high() const noexcept { return _mm256_extractf128_ps (v, 1); }

    CALDRITH_LANES_AVX2_FN friend F8 operator+ (F8 a, F8 b) noexcept { return _mm256_add_ps (a.v, b.v); }
    CALDRITH_LANES_AVX2_FN friend F8 operator- (F8 a, F8 b) noexcept { return _mm256_sub_ps (a.v, b.v); }
    CALDRITH_LANES_AVX2_FN friend F8 operator* (F8 a, F8 b) noexcept { return _mm256_mul_ps (a.v, b.v); }
    CALDRITH_LANES_AVX2_FN friend F8 operator/ (F8 a, F8 b) noexcept { return _mm256_div_ps (a.v, b.v); }
    CALDRITH_LANES_AVX2_FN friend F8 sqrt (F8 a) noexcept { return _mm256_sqrt_ps (a.v); }
    CALDRITH_LANES_AVX2_FN friend F8 clampSafe (F8 x, F8 lo, F8 hi) noexcept
    {
        return _mm256_min_ps (_mm256_max_ps (x.v, lo.v), hi.v);
    }
    CALDRITH_LANES_AVX2_FN friend F8 min (F8 a, F8 b) noexcept { return _mm256_min_ps (a.v, b.v); }
    CALDRITH_LANES_AVX2_FN friend F8 max (F8 a, F8 b) noexcept { return _mm256_max_ps (a.v, b.v); }
    CALDRITH_LANES_AVX2_FN friend F8 abs (F8 a) noexcept { return _mm256_andnot_ps (_mm256_set1_ps (-0.0f), a.v); }
    CALDRITH_LANES_AVX2_FN friend F8 withSignOf (F8 magnitude, F8 s) noexcept
    {
        return _mm256_or_ps (magnitude.v, _mm256_and_ps (_mm256_set1_ps (-0.0f), s.v));
    }
    CALDRITH_LANES_AVX2_FN friend F8 less (F8 a, F8 b) noexcept { return _mm256_cmp_ps (a.v, b.v, _CMP_LT_OS); }
    CALDRITH_LANES_AVX2_FN friend F8 lessEqual (F8 a, F8 b) noexcept { return _mm256_cmp_ps (a.v, b.v, _CMP_LE_OS); }
    CALDRITH_LANES_AVX2_FN friend F8 select (F8 mask, F8 x) noexcept { return _mm256_and_ps (mask.v, x.v); }
    // mask ? y : x, in one instruction
    CALDRITH_LANES_AVX2_FN friend F8 blend (F8 x, F8 y, F8 mask) noexcept
    {
        return _mm256_blendv_ps (x.v, y.v, mask.v);
    }
    CALDRITH_LANES_AVX2_FN friend F8 ifElse (F8 mask, F8 x, F8 y) noexcept
    {
        return _mm256_or_ps (_mm256_and_ps (mask.v, x.v), _mm256_andnot_ps (mask.v, y.v));
    }
    // The steps of the four-lane exp2, lane by lane.
    CALDRITH_LANES_AVX2_FN friend F8 exp2 (F8 x) noexcept
    {
        const __m256 c = clampSafe (x, F8 (-126.0f), F8 (126.0f)).v;
        const __m256 h = _mm256_add_ps (c, _mm256_set1_ps (0.5f));
        __m256i i = _mm256_cvttps_epi32 (h);
        i = _mm256_add_epi32 (i, _mm256_castps_si256 (_mm256_cmp_ps (_mm256_cvtepi32_ps (i), h, _CMP_GT_OS)));
        const F8 f = F8 (_mm256_sub_ps (c, _mm256_cvtepi32_ps (i))) * F8 (0.69314718f);
        const F8 p =
            F8 (1.0f) +
            f * (F8 (1.0f) +
                 f * (F8 (0.5f) + f * (F8 (0.16666667f) +
                                       f * (F8 (0.041666668f) + f * (F8 (0.0083333338f) + f * F8 (0.0013888889f))))));
        return p * F8 (_mm256_castsi256_ps (_mm256_slli_epi32 (_mm256_add_epi32 (i, _mm256_set1_epi32 (127)), 23)));
    }
};
} // namespace caldrith::lane

#pragma GCC diagnostic pop
#endif
