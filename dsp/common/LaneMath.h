#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

// The build's one vector switch, set by the CMake option CALDRITH_SIMD: 0 plain code only, 1 up to
// four lanes (SSE2), 2 (the default) also the eight- and sixteen-lane paths, each taken at run time
// where the machine has it.
#ifndef CALDRITH_SIMD_LEVEL
#define CALDRITH_SIMD_LEVEL 2
#endif

// CALDRITH_LANES_SSE2: F4 lives in SSE2 registers. CALDRITH_LANES_AVX2: F8 (AVX2) and F16 (AVX-512)
// exist as registers, their functions compiled for those targets and called only where the
// processor has them. The wide paths rely on GCC's per-function targets; other compilers (the
// clang fuzz build) keep the four-lane code, which gives the same results.
#if CALDRITH_SIMD_LEVEL >= 1 && (defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2))
#include <emmintrin.h>
#define CALDRITH_LANES_SSE2 1
#endif

#if CALDRITH_SIMD_LEVEL >= 2 && CALDRITH_LANES_SSE2 && defined(__GNUC__) && ! defined(__clang__) && defined(__x86_64__)
#include <immintrin.h>
#define CALDRITH_LANES_AVX2 1
#define CALDRITH_LANES_AVX2_FN __attribute__ ((target ("avx2")))
#define CALDRITH_LANES_AVX512_FN __attribute__ ((target ("avx2,avx512f,avx512vl,avx512dq,avx512bw")))
#endif

// Every kernel here is written once as a template over the lane type (float, F4, F8, F16), using
// only the operations below. A kernel over F8 or F16 must be inlined into a function compiled for
// that target (mark it with the target and flatten). A plain lane type performs the same IEEE operations in the same
// order as its registers would, so a kernel gives the same bits at every width and in the plain build. No fused
// multiply-adds anywhere: the libraries build with -ffp-contract=off.
namespace caldrith::lane
{
// How many floats a lane type holds: 1 for float itself.
template <typename T> inline constexpr int widthOf = (int) (sizeof (T) / sizeof (float));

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

// The scalar lane: masks are bools.
inline float clampSafe (float x, float lo, float hi) noexcept // NaN goes to lo
{
    x = x > lo ? x : lo;
    return x < hi ? x : hi;
}
inline bool less (float a, float b) noexcept { return a < b; }
inline bool lessEqual (float a, float b) noexcept { return a <= b; }
inline float select (bool mask, float x) noexcept { return mask ? x : 0.0f; }
inline float ifElse (bool mask, float x, float y) noexcept { return mask ? x : y; }
inline float abs (float x) noexcept { return std::fabs (x); }
// min and max as the registers take them: the second argument where either is NaN.
inline float min (float a, float b) noexcept { return a < b ? a : b; }
inline float max (float a, float b) noexcept { return a > b ? a : b; }
// Truncation toward zero as a float, for |x| < 2^31.
inline float truncated (float x) noexcept { return (float) (int32_t) x; }
// 2^n for a whole n in -126 ... 127, built from its bits.
inline float pow2Of (float n) noexcept { return bitsToFloat (((int32_t) n + 127) << 23); }
// The unbiased exponent and the mantissa in [1, 2) of a positive normal float.
inline float exponentOf (float x) noexcept { return (float) (((floatToBits (x) >> 23) & 0xFF) - 127); }
inline float mantissaOf (float x) noexcept { return bitsToFloat ((floatToBits (x) & 0x007FFFFF) | 0x3F800000); }

// N floats as a plain array, for the widths a build has no registers for; D is the lane type built
// on it, so its operations return that type.
template <int N, typename D> struct PlainLanes
{
    float v[N];

    PlainLanes() noexcept : v {} {}
    PlainLanes (float x) noexcept
    {
        for (auto& e : v)
            e = x;
    }
    static D load (const float* p) noexcept
    {
        D r;
        std::memcpy (r.v, p, sizeof r.v);
        return r;
    }
    void store (float* p) const noexcept { std::memcpy (p, v, sizeof v); }

    template <typename Op> static D map (D a, D b, Op op) noexcept
    {
        D r;
        for (int i = 0; i < N; ++i)
            r.v[i] = op (a.v[i], b.v[i]);
        return r;
    }
    static float maskOf (bool c) noexcept { return bitsToFloat (c ? -1 : 0); }
    static bool isSet (float m) noexcept { return floatToBits (m) != 0; }

    friend D operator+ (D a, D b) noexcept
    {
        return map (a, b, [] (float x, float y) { return x + y; });
    }
    friend D operator- (D a, D b) noexcept
    {
        return map (a, b, [] (float x, float y) { return x - y; });
    }
    friend D operator* (D a, D b) noexcept
    {
        return map (a, b, [] (float x, float y) { return x * y; });
    }
    friend D operator/ (D a, D b) noexcept
    {
        return map (a, b, [] (float x, float y) { return x / y; });
    }
    friend D sqrt (D a) noexcept
    {
        return map (a, a, [] (float x, float) { return std::sqrt (x); });
    }
    friend D min (D a, D b) noexcept
    {
        return map (a, b, [] (float x, float y) { return x < y ? x : y; });
    }
    friend D max (D a, D b) noexcept
    {
        return map (a, b, [] (float x, float y) { return x > y ? x : y; });
    }
    friend D clampSafe (D x, D lo, D hi) noexcept { return min (max (x, lo), hi); }
    friend D abs (D a) noexcept
    {
        return map (a, a, [] (float x, float) { return std::fabs (x); });
    }
    friend D withSignOf (D magnitude, D s) noexcept
    {
        return map (magnitude, s, [] (float m, float x) { return std::signbit (x) ? -m : m; });
    }
    friend D less (D a, D b) noexcept
    {
        return map (a, b, [] (float x, float y) { return maskOf (x < y); });
    }
    friend D lessEqual (D a, D b) noexcept
    {
        return map (a, b, [] (float x, float y) { return maskOf (x <= y); });
    }
    friend D operator| (D a, D b) noexcept
    {
        return map (a, b, [] (float x, float y) { return maskOf (isSet (x) || isSet (y)); });
    }
    friend bool anyLane (D mask) noexcept
    {
        for (float m : mask.v)
            if (isSet (m))
                return true;
        return false;
    }
    friend D select (D mask, D x) noexcept
    {
        return map (mask, x, [] (float m, float a) { return isSet (m) ? a : 0.0f; });
    }
    friend D ifElse (D mask, D x, D y) noexcept
    {
        D r;
        for (int i = 0; i < N; ++i)
            r.v[i] = isSet (mask.v[i]) ? x.v[i] : y.v[i];
        return r;
    }
    friend D truncated (D a) noexcept
    {
        return map (a, a, [] (float x, float) { return lane::truncated (x); });
    }
    friend D pow2Of (D n) noexcept
    {
        return map (n, n, [] (float x, float) { return lane::pow2Of (x); });
    }
    friend D exponentOf (D a) noexcept
    {
        return map (a, a, [] (float x, float) { return lane::exponentOf (x); });
    }
    friend D mantissaOf (D a) noexcept
    {
        return map (a, a, [] (float x, float) { return lane::mantissaOf (x); });
    }
};

template <int N> struct Plain : PlainLanes<N, Plain<N>>
{
    using PlainLanes<N, Plain<N>>::PlainLanes;
};
} // namespace caldrith::lane

namespace caldrith::lane
{
// Four floats processed together; SSE2 where available, a plain array otherwise.
#if CALDRITH_LANES_SSE2
struct F4
{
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
    // a2 a3 b2 b3
    friend F4 highHigh (F4 a, F4 b) noexcept { return _mm_movehl_ps (b.v, a.v); }
    friend F4 truncated (F4 a) noexcept { return _mm_cvtepi32_ps (_mm_cvttps_epi32 (a.v)); }
    friend F4 pow2Of (F4 n) noexcept
    {
        return _mm_castsi128_ps (_mm_slli_epi32 (_mm_add_epi32 (_mm_cvttps_epi32 (n.v), _mm_set1_epi32 (127)), 23));
    }
    friend F4 exponentOf (F4 x) noexcept
    {
        const __m128i bits = _mm_castps_si128 (x.v);
        return _mm_cvtepi32_ps (
            _mm_sub_epi32 (_mm_and_si128 (_mm_srli_epi32 (bits, 23), _mm_set1_epi32 (0xFF)), _mm_set1_epi32 (127)));
    }
    friend F4 mantissaOf (F4 x) noexcept
    {
        const __m128i bits = _mm_castps_si128 (x.v);
        return _mm_castsi128_ps (
            _mm_or_si128 (_mm_and_si128 (bits, _mm_set1_epi32 (0x007FFFFF)), _mm_set1_epi32 (0x3F800000)));
    }
};
#else
struct F4 : PlainLanes<4, F4>
{
    using PlainLanes::PlainLanes;
    F4() noexcept = default;
    F4 (float a, float b, float c, float d) noexcept
    {
        v[0] = a;
        v[1] = b;
        v[2] = c;
        v[3] = d;
    }
    template <int k> float get() const noexcept { return v[k]; }
    static F4 loadLow (const float* p) noexcept { return F4 (p[0], p[1], 0.0f, 0.0f); }
    void storeLow (float* p) const noexcept
    {
        p[0] = v[0];
        p[1] = v[1];
    }
    void storeHigh (float* p) const noexcept
    {
        p[0] = v[2];
        p[1] = v[3];
    }
    friend F4 lowLow (F4 a, F4 b) noexcept { return F4 (a.v[0], a.v[1], b.v[0], b.v[1]); }
    friend F4 highLow (F4 a, F4 b) noexcept { return F4 (a.v[2], a.v[3], b.v[0], b.v[1]); }
    friend F4 highHigh (F4 a, F4 b) noexcept { return F4 (a.v[2], a.v[3], b.v[2], b.v[3]); }
    friend F4 interleaveLow (F4 a, F4 b) noexcept { return F4 (a.v[0], b.v[0], a.v[1], b.v[1]); }
    friend F4 interleaveHigh (F4 a, F4 b) noexcept { return F4 (a.v[2], b.v[2], a.v[3], b.v[3]); }
    friend F4 evenLanes (F4 a, F4 b) noexcept { return F4 (a.v[0], a.v[2], b.v[0], b.v[2]); }
    friend F4 oddLanes (F4 a, F4 b) noexcept { return F4 (a.v[1], a.v[3], b.v[1], b.v[3]); }
};
#endif

// Four rows of four to four columns, in place: afterwards a holds lane 0 of each row, b lane 1 and so on.
inline void transpose (F4& a, F4& b, F4& c, F4& d) noexcept
{
    const F4 t0 = interleaveLow (a, b), t1 = interleaveLow (c, d);
    const F4 t2 = interleaveHigh (a, b), t3 = interleaveHigh (c, d);
    a = lowLow (t0, t1);
    b = highHigh (t0, t1);
    c = lowLow (t2, t3);
    d = highHigh (t2, t3);
}
} // namespace caldrith::lane

#if CALDRITH_LANES_AVX2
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
    // Four lanes below, four above.
    CALDRITH_LANES_AVX2_FN F8 (F4 low, F4 high) noexcept
        : v (_mm256_insertf128_ps (_mm256_castps128_ps256 (low.v), high.v, 1))
    {
    }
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
    CALDRITH_LANES_AVX2_FN friend F8 operator| (F8 a, F8 b) noexcept { return _mm256_or_ps (a.v, b.v); }
    CALDRITH_LANES_AVX2_FN friend bool anyLane (F8 mask) noexcept { return _mm256_movemask_ps (mask.v) != 0; }
    CALDRITH_LANES_AVX2_FN friend F8 truncated (F8 a) noexcept
    {
        return _mm256_cvtepi32_ps (_mm256_cvttps_epi32 (a.v));
    }
    CALDRITH_LANES_AVX2_FN friend F8 pow2Of (F8 n) noexcept
    {
        return _mm256_castsi256_ps (
            _mm256_slli_epi32 (_mm256_add_epi32 (_mm256_cvttps_epi32 (n.v), _mm256_set1_epi32 (127)), 23));
    }
    CALDRITH_LANES_AVX2_FN friend F8 exponentOf (F8 x) noexcept
    {
        const __m256i bits = _mm256_castps_si256 (x.v);
        return _mm256_cvtepi32_ps (_mm256_sub_epi32 (
            _mm256_and_si256 (_mm256_srli_epi32 (bits, 23), _mm256_set1_epi32 (0xFF)), _mm256_set1_epi32 (127)));
    }
    CALDRITH_LANES_AVX2_FN friend F8 mantissaOf (F8 x) noexcept
    {
        const __m256i bits = _mm256_castps_si256 (x.v);
        return _mm256_castsi256_ps (
            _mm256_or_si256 (_mm256_and_si256 (bits, _mm256_set1_epi32 (0x007FFFFF)), _mm256_set1_epi32 (0x3F800000)));
    }
};

// Sixteen lanes, for the loops where the start-up measurement shows AVX-512 wins. Comparisons give
// all-ones lanes as the narrower types do.
struct F16
{
    __m512 v;

    CALDRITH_LANES_AVX512_FN F16() noexcept : v (_mm512_setzero_ps()) {}
    CALDRITH_LANES_AVX512_FN F16 (__m512 x) noexcept : v (x) {}
    CALDRITH_LANES_AVX512_FN F16 (float x) noexcept : v (_mm512_set1_ps (x)) {}
    CALDRITH_LANES_AVX512_FN static F16 load (const float* p) noexcept { return _mm512_loadu_ps (p); }
    CALDRITH_LANES_AVX512_FN void store (float* p) const noexcept { _mm512_storeu_ps (p, v); }

    // The arithmetic in its explicit-rounding forms: the target has FMA, and a plain vector
    // product and sum could be fused where a translation unit allows contraction. Zero-masked
    // forms throughout, with every lane on: GCC 12's plain ones warn about their own scratch value.
    static constexpr __mmask16 all = 0xFFFF;
    CALDRITH_LANES_AVX512_FN static F16 maskOf (__mmask16 m) noexcept
    {
        return _mm512_castsi512_ps (_mm512_movm_epi32 (m));
    }
    CALDRITH_LANES_AVX512_FN friend F16 operator+ (F16 a, F16 b) noexcept
    {
        return _mm512_maskz_add_round_ps (all, a.v, b.v, _MM_FROUND_CUR_DIRECTION);
    }
    CALDRITH_LANES_AVX512_FN friend F16 operator- (F16 a, F16 b) noexcept
    {
        return _mm512_maskz_sub_round_ps (all, a.v, b.v, _MM_FROUND_CUR_DIRECTION);
    }
    CALDRITH_LANES_AVX512_FN friend F16 operator* (F16 a, F16 b) noexcept
    {
        return _mm512_maskz_mul_round_ps (all, a.v, b.v, _MM_FROUND_CUR_DIRECTION);
    }
    CALDRITH_LANES_AVX512_FN friend F16 operator/ (F16 a, F16 b) noexcept
    {
        return _mm512_maskz_div_round_ps (all, a.v, b.v, _MM_FROUND_CUR_DIRECTION);
    }
    CALDRITH_LANES_AVX512_FN friend F16 sqrt (F16 a) noexcept { return _mm512_sqrt_ps (a.v); }
    CALDRITH_LANES_AVX512_FN friend F16 min (F16 a, F16 b) noexcept { return _mm512_maskz_min_ps (all, a.v, b.v); }
    CALDRITH_LANES_AVX512_FN friend F16 max (F16 a, F16 b) noexcept { return _mm512_maskz_max_ps (all, a.v, b.v); }
    CALDRITH_LANES_AVX512_FN friend F16 clampSafe (F16 x, F16 lo, F16 hi) noexcept
    {
        return _mm512_maskz_min_ps (all, _mm512_maskz_max_ps (all, x.v, lo.v), hi.v);
    }
    CALDRITH_LANES_AVX512_FN friend F16 abs (F16 a) noexcept { return _mm512_andnot_ps (_mm512_set1_ps (-0.0f), a.v); }
    CALDRITH_LANES_AVX512_FN friend F16 withSignOf (F16 magnitude, F16 s) noexcept
    {
        return _mm512_or_ps (magnitude.v, _mm512_and_ps (_mm512_set1_ps (-0.0f), s.v));
    }
    CALDRITH_LANES_AVX512_FN friend F16 less (F16 a, F16 b) noexcept
    {
        return maskOf (_mm512_cmp_ps_mask (a.v, b.v, _CMP_LT_OS));
    }
    CALDRITH_LANES_AVX512_FN friend F16 lessEqual (F16 a, F16 b) noexcept
    {
        return maskOf (_mm512_cmp_ps_mask (a.v, b.v, _CMP_LE_OS));
    }
    CALDRITH_LANES_AVX512_FN friend F16 operator| (F16 a, F16 b) noexcept { return _mm512_or_ps (a.v, b.v); }
    CALDRITH_LANES_AVX512_FN friend bool anyLane (F16 mask) noexcept
    {
        return _mm512_movepi32_mask (_mm512_castps_si512 (mask.v)) != 0;
    }
    CALDRITH_LANES_AVX512_FN friend F16 select (F16 mask, F16 x) noexcept { return _mm512_and_ps (mask.v, x.v); }
    CALDRITH_LANES_AVX512_FN friend F16 ifElse (F16 mask, F16 x, F16 y) noexcept
    {
        return _mm512_or_ps (_mm512_and_ps (mask.v, x.v), _mm512_andnot_ps (mask.v, y.v));
    }
    CALDRITH_LANES_AVX512_FN friend F16 truncated (F16 a) noexcept
    {
        return _mm512_maskz_cvtepi32_ps (all, _mm512_maskz_cvttps_epi32 (all, a.v));
    }
    CALDRITH_LANES_AVX512_FN friend F16 pow2Of (F16 n) noexcept
    {
        return _mm512_castsi512_ps (_mm512_maskz_slli_epi32 (
            all, _mm512_add_epi32 (_mm512_maskz_cvttps_epi32 (all, n.v), _mm512_set1_epi32 (127)), 23));
    }
    CALDRITH_LANES_AVX512_FN friend F16 exponentOf (F16 x) noexcept
    {
        const __m512i bits = _mm512_castps_si512 (x.v);
        return _mm512_maskz_cvtepi32_ps (
            0xFFFF,
            _mm512_sub_epi32 (_mm512_and_si512 (_mm512_maskz_srli_epi32 (all, bits, 23), _mm512_set1_epi32 (0xFF)),
                              _mm512_set1_epi32 (127)));
    }
    CALDRITH_LANES_AVX512_FN friend F16 mantissaOf (F16 x) noexcept
    {
        const __m512i bits = _mm512_castps_si512 (x.v);
        return _mm512_castsi512_ps (
            _mm512_or_si512 (_mm512_and_si512 (bits, _mm512_set1_epi32 (0x007FFFFF)), _mm512_set1_epi32 (0x3F800000)));
    }
};
} // namespace caldrith::lane
#pragma GCC diagnostic pop
#else
namespace caldrith::lane
{
using F8 = Plain<8>;
using F16 = Plain<16>;
} // namespace caldrith::lane
#endif

// The kernels take F8 and F16 by value; GCC notes that their passing changed long ago.
#if CALDRITH_LANES_AVX2
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
#endif
namespace caldrith::lane
{
// floor for |x| < 2^31, equal to std::floor there.
template <typename T> inline T floorOf (T x) noexcept
{
    const T t = truncated (x);
    return t - select (less (x, t), T (1.0f));
}

// 2^x for x in -0.5 ... 0.4999, where exp2Of's reduction leaves x as it is (a detune of a few
// cents): the same bits without the clamp and the floor.
template <typename T> inline T exp2Near (T x) noexcept
{
    const T f = x * T (0.69314718f); // within +-ln2 / 2
    T p = T (1.0f / 5040.0f);
    p = p * f + T (1.0f / 720.0f);
    p = p * f + T (1.0f / 120.0f);
    p = p * f + T (1.0f / 24.0f);
    p = p * f + T (1.0f / 6.0f);
    p = p * f + T (0.5f);
    p = p * f + T (1.0f);
    return p * f + T (1.0f);
}

// 2^x within about 1e-7 relative; the argument is held within -126 ... 127, NaN going to -126.
template <typename T> inline T exp2Of (T x) noexcept
{
    x = clampSafe (x, T (-126.0f), T (127.0f));
    const T n = floorOf (x + T (0.5f));
    return exp2Near (x - n) * pow2Of (n);
}

// log2 of a positive normal float.
template <typename T> inline T log2Of (T x) noexcept
{
    T e = exponentOf (x);
    T m = mantissaOf (x); // [1, 2)
    const auto high = less (T (1.41421356f), m);
    m = m * ifElse (high, T (0.5f), T (1.0f));
    e = e + select (high, T (1.0f));
    const T r = (m - T (1.0f)) / (m + T (1.0f));
    const T r2 = r * r;
    T p = T (1.0f / 9.0f);
    p = p * r2 + T (1.0f / 7.0f);
    p = p * r2 + T (1.0f / 5.0f);
    p = p * r2 + T (1.0f / 3.0f);
    p = p * r2 + T (1.0f);
    return e + r * p * T (2.88539008f); // 2 / ln 2
}

// sin (2 pi r) for a phase already within -0.5 ... 0.4999, where sinTurnsOf's reduction leaves it
// as it is: the same bits without the floor.
template <typename T> inline T sinTurnsNear (T r) noexcept
{
    // fold into [-0.25, 0.25]: sin (pi - z) = sin z
    const T s = ifElse (less (r, T (0.0f)), T (-0.5f), T (0.5f));
    const T folded = s - r;
    r = ifElse (less (T (0.25f), abs (r)), folded, r);
    const T z = r * T (6.28318531f);
    const T z2 = z * z;
    T p = T (1.0f / 6227020800.0f);
    p = p * z2 - T (1.0f / 39916800.0f);
    p = p * z2 + T (1.0f / 362880.0f);
    p = p * z2 - T (1.0f / 5040.0f);
    p = p * z2 + T (1.0f / 120.0f);
    p = p * z2 - T (1.0f / 6.0f);
    p = p * z2 + T (1.0f);
    return z * p;
}

// sin (2 pi x) for a phase in turns, within about 1e-7: oscillators and rotations.
template <typename T> inline T sinTurnsOf (T x) noexcept { return sinTurnsNear (x - floorOf (x + T (0.5f))); }

template <typename T> inline T cosTurnsOf (T x) noexcept { return sinTurnsOf (x + T (0.25f)); }

// cos (pi x), the half turn of a raised-cosine fade.
template <typename T> inline T cosPiOf (T x) noexcept { return cosTurnsOf (x * T (0.5f)); }

// A parabolic sine of a phase in turns, within about 1e-3 and a third of the cost: LFO shapes,
// grain windows and the built-in sources, where that error is part of the sound. The first form
// takes the phase already reduced to -0.5 ... 0.5.
template <typename T> inline T parabolicSineOf (T f) noexcept
{
    const T x = f * T (6.2831855f);
    const T y = x * (T (1.0f) - abs (x) * T (0.31830987f)) * T (1.2732395f);
    return y * (abs (y) * T (0.225f) + T (0.775f));
}

template <typename T> inline T fastSineOf (T phase) noexcept
{
    const T f = phase - floorOf (phase);
    return parabolicSineOf (f - select (lessEqual (T (0.5f), f), T (1.0f)));
}

// The grain window, 0.5 - 0.5 fastSine (phase + 0.25), for a phase in 0 ... 1. The sine's argument
// stays within 0.25 ... 1.25 there, where one subtraction reduces it to the same bits as the floor
// and the half-turn fold together.
template <typename T> inline T hannOf (T phase) noexcept
{
    const T u = phase + T (0.25f);
    return T (0.5f) - T (0.5f) * parabolicSineOf (u - select (lessEqual (T (0.5f), u), T (1.0f)));
}

// tanh within a few units in the last place (a rational fit, saturating beyond |x| = 7.9).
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

// Catmull-Rom interpolation as weights of the frames x-1, x0, x1 and x2 at a fraction f, so one
// set of weights serves both channels.
template <typename T> struct CubicWeights
{
    T xm1, x0, x1, x2;
};

template <typename T> inline CubicWeights<T> catmullRomWeights (T f) noexcept
{
    const T half (0.5f), onePointFive (1.5f);
    const T f2 = f * f;
    const T f3 = f2 * f;
    const T halfF = half * f, halfF3 = half * f3;
    // x-1: -f/2 + f^2 - f^3/2; x0: 1 - 2.5 f^2 + 1.5 f^3; x1: f/2 + 2 f^2 - 1.5 f^3; x2: -f^2/2 + f^3/2
    return {(f2 - halfF) - halfF3, (T (1.0f) - T (2.5f) * f2) + onePointFive * f3,
            (halfF + (f2 + f2)) - onePointFive * f3, halfF3 - half * f2};
}

template <typename T> inline T catmullRomDot (const CubicWeights<T>& w, T xm1, T x0, T x1, T x2) noexcept
{
    return (xm1 * w.xm1 + x1 * w.x1) + (x0 * w.x0 + x2 * w.x2);
}

#define CALDRITH_LANE_FUNCTIONS(T, TARGET)                                                                             \
    TARGET inline T floorFast (T x) noexcept { return floorOf (x); }                                                   \
    TARGET inline T exp2 (T x) noexcept { return exp2Of (x); }                                                         \
    TARGET inline T log2 (T x) noexcept { return log2Of (x); }                                                         \
    TARGET inline T sinTurns (T x) noexcept { return sinTurnsOf (x); }                                                 \
    TARGET inline T cosTurns (T x) noexcept { return cosTurnsOf (x); }                                                 \
    TARGET inline T cosPi (T x) noexcept { return cosPiOf (x); }                                                       \
    TARGET inline T fastSine (T x) noexcept { return fastSineOf (x); }                                                 \
    TARGET inline T hann (T x) noexcept { return hannOf (x); }                                                         \
    TARGET inline T tanh (T x) noexcept { return tanhOf (x); }

CALDRITH_LANE_FUNCTIONS (float, )
CALDRITH_LANE_FUNCTIONS (F4, )
#if CALDRITH_LANES_AVX2
// Flattened, so the templates are compiled inside the target: a call across targets would pass
// the registers by a different convention.
CALDRITH_LANE_FUNCTIONS (F8, CALDRITH_LANES_AVX2_FN __attribute__ ((flatten)))
CALDRITH_LANE_FUNCTIONS (F16, CALDRITH_LANES_AVX512_FN __attribute__ ((flatten)))
#else
CALDRITH_LANE_FUNCTIONS (F8, )
CALDRITH_LANE_FUNCTIONS (F16, )
#endif
#undef CALDRITH_LANE_FUNCTIONS

// Shortcuts that give the same bits as the forms above where their arguments are known to be in
// range; added, so the forms above stay as they are.

// floorOf, through the rounding instruction where the lanes have one: the same values, but -0 may
// keep its sign there, where floorOf gives +0.
template <typename T> inline T floorRounded (T x) noexcept { return floorOf (x); }
#if CALDRITH_LANES_AVX2
CALDRITH_LANES_AVX2_FN inline F8 floorRounded (F8 x) noexcept { return _mm256_floor_ps (x.v); }
#endif

// Lanes holding whole numbers (within the int32 range) stored as int32, for indexing.
inline void storeWhole (float x, int32_t* p) noexcept { *p = (int32_t) x; }
template <typename T> inline void storeWhole (T x, int32_t* p) noexcept
{
    float f[sizeof (T) / sizeof (float)];
    x.store (f);
    for (size_t k = 0; k < sizeof (T) / sizeof (float); ++k)
        p[k] = (int32_t) f[k];
}
#if CALDRITH_LANES_SSE2
inline void storeWhole (F4 x, int32_t* p) noexcept
{
    _mm_storeu_si128 (reinterpret_cast<__m128i*> (p), _mm_cvttps_epi32 (x.v));
}
#endif
#if CALDRITH_LANES_AVX2
CALDRITH_LANES_AVX2_FN inline void storeWhole (F8 x, int32_t* p) noexcept
{
    _mm256_storeu_si256 (reinterpret_cast<__m256i*> (p), _mm256_cvttps_epi32 (x.v));
}
#endif

// exp2Of for an argument already within -126 ... 127 and never NaN: the same bits without the clamp
// (x + 0.5 is never -0, so the floor's sign of zero cannot differ).
template <typename T> inline T exp2InRange (T x) noexcept
{
    const T n = floorRounded (x + T (0.5f));
    return exp2Near (x - n) * pow2Of (n);
}
} // namespace caldrith::lane
#if CALDRITH_LANES_AVX2
#pragma GCC diagnostic pop
#endif

// For the loops that keep voices, filters or grains in lanes and samples in steps: an 8 x 8
// transpose, row k of r to lane k of every row.
#if CALDRITH_LANES_AVX2
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
namespace caldrith::lane
{
CALDRITH_LANES_AVX2_FN inline void transpose8 (__m256* r) noexcept
{
    __m256 t[8], u[8];
    for (int k = 0; k < 8; k += 2)
    {
        t[k] = _mm256_unpacklo_ps (r[k], r[k + 1]);
        t[k + 1] = _mm256_unpackhi_ps (r[k], r[k + 1]);
    }
    for (int k = 0; k < 8; k += 4)
    {
        u[k] = _mm256_shuffle_ps (t[k], t[k + 2], _MM_SHUFFLE (1, 0, 1, 0));
        u[k + 1] = _mm256_shuffle_ps (t[k], t[k + 2], _MM_SHUFFLE (3, 2, 3, 2));
        u[k + 2] = _mm256_shuffle_ps (t[k + 1], t[k + 3], _MM_SHUFFLE (1, 0, 1, 0));
        u[k + 3] = _mm256_shuffle_ps (t[k + 1], t[k + 3], _MM_SHUFFLE (3, 2, 3, 2));
    }
    for (int k = 0; k < 4; ++k)
    {
        r[k] = _mm256_permute2f128_ps (u[k], u[k + 4], 0x20);
        r[k + 4] = _mm256_permute2f128_ps (u[k], u[k + 4], 0x31);
    }
}

CALDRITH_LANES_AVX2_FN inline void transpose (F8 (&r)[8]) noexcept
{
    __m256 v[8];
    for (int k = 0; k < 8; ++k)
        v[k] = r[k].v;
    transpose8 (v);
    for (int k = 0; k < 8; ++k)
        r[k] = F8 (v[k]);
}
} // namespace caldrith::lane
#pragma GCC diagnostic pop
#endif

namespace caldrith::lane
{
// Room for a T that is not made: a vector zeroes itself when made, which a kernel holding many of
// them would pay for on every call. Everything in it must be written before it is read.
template <typename T> union Unmade
{
    static_assert (std::is_trivially_destructible_v<T>);
    Unmade() noexcept {}
    T value;
};
} // namespace caldrith::lane
