#include "dsp/engines/GrainEngine.h"

#include "dsp/common/ApproxMath.h"
#include "dsp/common/Random.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <mutex>
#include <type_traits>

namespace caldrith
{
namespace
{
constexpr int kChunk = 16;
constexpr int kMaxStarts = kChunk; // at most one grain starts per sample
constexpr int kLaneSpare = 32;     // frames the sixteen-lane reads may take beyond a grain's last one

using lane::F16;
using lane::F4;
using lane::F8;

// A long window moves so little over a chunk that a line through its values at a run's first
// sample and 15 samples on stays within 5e-7 of it: grains of about 830 ms and more at 48 kHz,
// where it saves most of the window's cost. Both ends are the window of the phases as rendering
// steps them; every width and the one-grain loops draw the same line.
constexpr float kLineStep = 2.5e-5f;
constexpr int kLineSpan = kChunk - 1;

struct LineFractions
{
    alignas (64) float at[kChunk];
    constexpr LineFractions() noexcept : at {}
    {
        for (int m = 0; m < kChunk; ++m)
            at[m] = (float) m / (float) kLineSpan;
    }
};
constexpr LineFractions kLine;

inline bool drawsLine (float windowStep) noexcept { return windowStep <= kLineStep; }

// The four frames around each of a group of reads, one lane type per frame, lane q for read q.
// Picks a width's frame loads; found where the kernels are instantiated, after every width's loads.
template <typename V> struct Width
{
};

template <typename V> struct Taps
{
    V xm1, x0, x1, x2;
};

template <typename V> inline V interpolate (const Taps<V>& t, const lane::CubicWeights<V>& w) noexcept
{
    return lane::catmullRomDot (w, t.xm1, t.x0, t.x1, t.x2);
}

// Reads at idx[0] ... idx[3]: four loads of four frames, transposed.
inline Taps<F4> tapsAt (const float* src, const int32_t* idx, Width<F4>) noexcept
{
#if CALDRITH_LANES_SSE2
    __m128 r0 = _mm_loadu_ps (src + idx[0] - 1), r1 = _mm_loadu_ps (src + idx[1] - 1);
    __m128 r2 = _mm_loadu_ps (src + idx[2] - 1), r3 = _mm_loadu_ps (src + idx[3] - 1);
    _MM_TRANSPOSE4_PS (r0, r1, r2, r3);
    return {r0, r1, r2, r3};
#else
    auto frame = [&] (int q) noexcept
    { return F4 (src[idx[0] + q - 1], src[idx[1] + q - 1], src[idx[2] + q - 1], src[idx[3] + q - 1]); };
    return {frame (0), frame (1), frame (2), frame (3)};
#endif
}

inline int64_t wrapIndex (int64_t i, int64_t length) noexcept
{
    i %= length;
    return i < 0 ? i + length : i;
}

// Frames are read without wrapping when a segment of `count` samples stays inside the source.
inline bool staysInside (const Grain& g, int count, double lengthD) noexcept
{
    return g.position >= 1.0 && g.position + g.step * (count + 1) + 3.0 < lengthD;
}

struct StartRecord
{
    int slot = 0;
    int offset = 0;
    int end = 0;
    Grain grain;
};

// Records are constructed only when a grain starts: clearing all of them for every chunk costs
// more than the rest of the chunk's bookkeeping.
union StartSlot
{
    StartSlot() noexcept {}
    StartRecord record;
};

// One grain's reads from `k` on, a group of V's width at a time, added into the sums; returns
// where the groups stopped. `line`, unless null, holds the window line's start and its rise.
template <typename V>
inline int readFrames (int k, int count, const float* frac, const float* phase, const float* line, const int32_t* index,
                       const float* srcL, const float* srcR, bool stereo, float gainLeft, float gainRight, float* outL,
                       float* outR) noexcept
{
    constexpr int width = lane::widthOf<V>;
    const V gl (gainLeft), gr (gainRight);
    for (; k + width <= count; k += width)
    {
        // One set of weights serves both channels.
        const auto w = lane::catmullRomWeights (V::load (frac + k));
        const V window =
            line != nullptr ? V (line[0]) + V::load (kLine.at + k) * V (line[1]) : lane::hann (V::load (phase + k));
        const V yl = interpolate (tapsAt (srcL, index + k, Width<V> {}), w);
        const V yr = stereo ? interpolate (tapsAt (srcR, index + k, Width<V> {}), w) : yl;
        (V::load (outL + k) + yl * window * gl).store (outL + k);
        (V::load (outR + k) + yr * window * gr).store (outR + k);
    }
    return k;
}

// Two cache lines of both channels from frame `ahead` on.
inline void prefetchFrames (const SampleData& source, int64_t ahead) noexcept
{
    if (ahead + 32 >= source.length)
        return;
    for (int c = 0; c < std::min (source.channels, 2); ++c)
    {
        const float* from = source.channel (c) + ahead;
        __builtin_prefetch (from, 0, 3);
        __builtin_prefetch (from + 16, 0, 3);
    }
}

#if CALDRITH_LANES_AVX2
#pragma GCC push_options
#pragma GCC target("avx2")
// Four reads' frames, each read's four in one 128-bit half (reads q and q + 4 in v[q]), transposed
// half by half into one vector per frame.
inline Taps<F8> transposedTaps (__m256 v0, __m256 v1, __m256 v2, __m256 v3) noexcept
{
    const __m256 t0 = _mm256_unpacklo_ps (v0, v1), t1 = _mm256_unpackhi_ps (v0, v1);
    const __m256 t2 = _mm256_unpacklo_ps (v2, v3), t3 = _mm256_unpackhi_ps (v2, v3);
    return {_mm256_shuffle_ps (t0, t2, _MM_SHUFFLE (1, 0, 1, 0)), _mm256_shuffle_ps (t0, t2, _MM_SHUFFLE (3, 2, 3, 2)),
            _mm256_shuffle_ps (t1, t3, _MM_SHUFFLE (1, 0, 1, 0)), _mm256_shuffle_ps (t1, t3, _MM_SHUFFLE (3, 2, 3, 2))};
}

// The frames i - 1 ... i + 2 of read q in the low half and of read q + 4 in the high half.
inline __m256 framePair (const float* src, const int32_t* idx, int q) noexcept
{
    return _mm256_insertf128_ps (_mm256_castps128_ps256 (_mm_loadu_ps (src + idx[q] - 1)),
                                 _mm_loadu_ps (src + idx[q + 4] - 1), 1);
}

inline Taps<F8> tapsAt (const float* src, const int32_t* idx, Width<F8>) noexcept
{
    return transposedTaps (framePair (src, idx, 0), framePair (src, idx, 1), framePair (src, idx, 2),
                           framePair (src, idx, 3));
}

// Eight reads of one grain at a time, lane for lane the operations of the four-read groups.
__attribute__ ((flatten)) int readFramesWide (int count, const float* frac, const float* phase, const float* line,
                                              const int32_t* index, const float* srcL, const float* srcR, bool stereo,
                                              float gainLeft, float gainRight, float* outL, float* outR) noexcept
{
    return readFrames<F8> (0, count, frac, phase, line, index, srcL, srcR, stereo, gainLeft, gainRight, outL, outR);
}

// Whole-chunk grains one per lane: each lane performs the additions and products of the
// one-grain loops above in the same order, so every grain gives the same samples. The four frames
// a grain reads are one unaligned load; loads of eight grains are transposed into four vectors.
// `offset` holds byte offsets of the frames.
inline __m128 frames4 (const float* src, int64_t offset) noexcept
{
    return _mm_loadu_ps ((const float*) ((const char*) src + offset) - 1);
}

inline Taps<F8> framesOfLanes (const float* src, const int64_t* idx) noexcept
{
    auto pair = [&] (int q) noexcept
    { return _mm256_insertf128_ps (_mm256_castps128_ps256 (frames4 (src, idx[q])), frames4 (src, idx[q + 4]), 1); };
    return transposedTaps (pair (0), pair (1), pair (2), pair (3));
}

// Up to eight grains' fields side by side; spare lanes repeat the first grain.
struct GrainLanes
{
    Grain* const* grains;
    int count;
    const Grain* g[8];

    GrainLanes (Grain* const* lanes, int numLanes) noexcept : grains (lanes), count (numLanes)
    {
        for (int j = 0; j < 8; ++j)
            g[j] = grains[j < count ? j : 0];
    }

    // Every field a chunk reads, from one load per grain turned round: positions and steps of
    // lanes 0 ... 3 and 4 ... 7, then the window phases and steps and the gains.
    struct Fields
    {
        __m256d position[2], step[2];
        __m256 windowPhase, windowStep, gainLeft, gainRight;
    };

    Fields fields() const noexcept
    {
        static_assert (offsetof (Grain, position) == 8 && offsetof (Grain, step) == 16 &&
                       offsetof (Grain, windowPhase) == 24 && offsetof (Grain, windowStep) == 28 &&
                       offsetof (Grain, gainLeft) == 32 && offsetof (Grain, gainRight) == 36);
        __m256 r[8];
        for (int j = 0; j < 8; ++j)
            r[j] = _mm256_loadu_ps ((const float*) &g[j]->position);
        lane::transpose8 (r); // r[0], r[1]: low and high halves of the positions; r[2], r[3] of the steps
        auto join = [&r] (int low, __m256d* out) noexcept
        {
            const __m256d a = _mm256_castps_pd (_mm256_unpacklo_ps (r[low], r[low + 1])); // lanes 0, 1, 4, 5
            const __m256d b = _mm256_castps_pd (_mm256_unpackhi_ps (r[low], r[low + 1])); // lanes 2, 3, 6, 7
            out[0] = _mm256_permute2f128_pd (a, b, 0x20);
            out[1] = _mm256_permute2f128_pd (a, b, 0x31);
        };
        Fields f;
        join (0, f.position);
        join (2, f.step);
        f.windowPhase = r[4];
        f.windowStep = r[5];
        f.gainLeft = r[6];
        f.gainRight = r[7];
        return f;
    }

    // Back to the grains: eight positions and the window phases.
    void store (const double* position, __m256 windowPhase) const noexcept
    {
        alignas (32) float phase[8];
        _mm256_store_ps (phase, windowPhase);
        for (int j = 0; j < count; ++j)
        {
            grains[j]->position = position[j];
            grains[j]->windowPhase = phase[j];
            // Kept as plain stores: GCC turns the loop into scatters, which are slow here.
            asm("" ::: "memory");
        }
    }
};

// Each lane's window line: its start, its rise over the span and the lanes that draw one, as a
// mask and as bits.
struct WindowLines
{
    F8 start, rise;
    __m256 lanes;
    int drawn = 0;

    WindowLines (__m256 phase, __m256 step) noexcept : WindowLines (phase, step, nullptr) {}

    // `last`: the phases kLineSpan steps on, as rendering steps them; stepped here when null.
    WindowLines (__m256 phase, __m256 step, const __m256* last) noexcept
        : lanes (_mm256_cmp_ps (step, _mm256_set1_ps (kLineStep), _CMP_LE_OQ))
    {
        drawn = _mm256_movemask_ps (lanes);
        if (drawn == 0)
            return;
        __m256 end = phase;
        if (last != nullptr)
            end = *last;
        else
            for (int m = 0; m < kLineSpan; ++m)
                end = _mm256_add_ps (end, step);
        start = lane::hann (F8 (phase));
        rise = lane::hann (F8 (end)) - start;
    }

    F8 at (int k) const noexcept { return start + F8 (kLine.at[k]) * rise; }
};

// Up to eight grains that sound through all `n` samples (a multiple of four) without leaving the
// source. Writes each grain's share of every sample to its row; `rows` of unused lanes are scratch.
__attribute__ ((flatten)) void renderLanes (Grain* const* grains, int count, const SampleData& source, int n,
                                            float* const* rowsL, float* const* rowsR) noexcept
{
    const float* srcL = source.channel (0);
    const float* srcR = source.channel (1);
    const bool stereo = source.channels > 1;

    const GrainLanes lanes (grains, count);
    const auto fields = lanes.fields();
    __m256d p0 = fields.position[0], p1 = fields.position[1];
    const __m256d s0 = fields.step[0], s1 = fields.step[1];
    __m256 ph = fields.windowPhase;
    const __m256 phStep = fields.windowStep;
    const F8 gl = fields.gainLeft, gr = fields.gainRight;

    const WindowLines windowLines (ph, phStep);

    alignas (32) int64_t offset[8]; // in bytes, so addresses need no scaling or sign extension
    __m256 outL[kChunk], outR[kChunk];
    // One loop for each way of drawing the windows, so none tests it on every sample.
    enum Windows
    {
        shapes,
        lines,
        both
    };
    auto run = [&] (auto windows) noexcept
    {
        for (int k = 0; k < n; ++k)
        {
            const __m128i i0 = _mm256_cvttpd_epi32 (p0), i1 = _mm256_cvttpd_epi32 (p1);
            const __m128 f0 = _mm256_cvtpd_ps (_mm256_sub_pd (p0, _mm256_cvtepi32_pd (i0)));
            const __m128 f1 = _mm256_cvtpd_ps (_mm256_sub_pd (p1, _mm256_cvtepi32_pd (i1)));
            _mm256_store_si256 ((__m256i*) offset, _mm256_slli_epi64 (_mm256_cvtepi32_epi64 (i0), 2));
            _mm256_store_si256 ((__m256i*) (offset + 4), _mm256_slli_epi64 (_mm256_cvtepi32_epi64 (i1), 2));
            // Read back as plain loads: lane extracts would crowd the shuffle units.
            asm("" : "+m"(offset));
            const auto weights = lane::catmullRomWeights (F8 (f0, f1));
            F8 w;
            if constexpr (decltype (windows)::value == lines)
                w = windowLines.at (k);
            else if constexpr (decltype (windows)::value == shapes)
                w = lane::hann (F8 (ph));
            else
                w = _mm256_blendv_ps (lane::hann (F8 (ph)).v, windowLines.at (k).v, windowLines.lanes);
            const F8 yl = interpolate (framesOfLanes (srcL, offset), weights);
            const F8 yr = stereo ? interpolate (framesOfLanes (srcR, offset), weights) : yl;
            outL[k] = (yl * w * gl).v;
            outR[k] = (yr * w * gr).v;
            p0 = _mm256_add_pd (p0, s0);
            p1 = _mm256_add_pd (p1, s1);
            ph = _mm256_add_ps (ph, phStep);
        }
    };
    if (windowLines.drawn == 0)
        run (std::integral_constant<int, shapes> {});
    else if (windowLines.drawn == 0xFF)
        run (std::integral_constant<int, lines> {});
    else
        run (std::integral_constant<int, both> {});

    // Next chunk's frames, fetched while this one is summed (see renderSegment).
    for (int j = 0; j < count; ++j)
        prefetchFrames (source, offset[j] / 4 + 3 + 16);

    for (int k = n; k < ((n + 7) & ~7); ++k)
        outL[k] = outR[k] = _mm256_setzero_ps();
    for (int b = 0; b < n; b += 8)
    {
        lane::transpose8 (outL + b);
        lane::transpose8 (outR + b);
        for (int j = 0; j < 8; ++j)
        {
            _mm256_storeu_ps (rowsL[j] + b, outL[b + j]);
            _mm256_storeu_ps (rowsR[j] + b, outR[b + j]);
        }
    }

    alignas (32) double position[8];
    _mm256_store_pd (position, p0);
    _mm256_store_pd (position + 4, p1);
    lanes.store (position, ph);
}

// Adds the rows of the sounding slots to `left` and `right` in slot order, each sample's sum
// starting at +0 as in the one-slot-at-a-time loop; a whole chunk stays in registers.
__attribute__ ((flatten)) void addRowsWide (const float (*rowsL)[kChunk], const float (*rowsR)[kChunk],
                                            const int* slots, int numSlots, float* left, float* right) noexcept
{
    F8 l0, l1, r0, r1;
    for (int i = 0; i < numSlots; ++i)
    {
        const float* rowL = rowsL[slots[i]];
        const float* rowR = rowsR[slots[i]];
        l0 = l0 + F8::load (rowL);
        l1 = l1 + F8::load (rowL + 8);
        r0 = r0 + F8::load (rowR);
        r1 = r1 + F8::load (rowR + 8);
    }
    (F8::load (left) + l0).store (left);
    (F8::load (left + 8) + l1).store (left + 8);
    (F8::load (right) + r0).store (right);
    (F8::load (right + 8) + r1).store (right + 8);
}
#pragma GCC pop_options
#endif

#if CALDRITH_LANES_AVX2
#pragma GCC push_options
#pragma GCC target("avx2,avx512f,avx512vl,avx512dq,avx512bw")
// Eight rows of 16 from sixteen vectors of eight (sample k, lane j): row j holds lane j's samples.
inline void rowsOfSixteen (__m256* byLane, __m512* rows) noexcept
{
    lane::transpose8 (byLane);
    lane::transpose8 (byLane + 8);
    for (int j = 0; j < 8; ++j)
        rows[j] = _mm512_insertf32x8 (_mm512_castps256_ps512 (byLane[j]), byLane[8 + j], 1);
}

// Frames from one window of 32 source values starting at `first`; `d` counts from `first` + 1.
inline Taps<F16> tapsFromWindow (const float* first, __m512i d) noexcept
{
    const __m512 lo = _mm512_loadu_ps (first), hi = _mm512_loadu_ps (first + 16);
    const __m512i one = _mm512_set1_epi32 (1);
    const __m512i d1 = _mm512_add_epi32 (d, one), d2 = _mm512_add_epi32 (d1, one), d3 = _mm512_add_epi32 (d2, one);
    return {_mm512_permutex2var_ps (lo, d, hi), _mm512_permutex2var_ps (lo, d1, hi),
            _mm512_permutex2var_ps (lo, d2, hi), _mm512_permutex2var_ps (lo, d3, hi)};
}

// Grain reads that move at most 28 frames in a half chunk: each half from its own window.
inline Taps<F16> tapsFromHalves (const float* src, int baseLow, int baseHigh, __m512i d) noexcept
{
    const Taps<F16> low = tapsFromWindow (src + baseLow - 1, d);
    const Taps<F16> high = tapsFromWindow (src + baseHigh - 1, d);
    constexpr __mmask16 upper = 0xFF00;
    return {_mm512_mask_blend_ps (upper, low.xm1.v, high.xm1.v), _mm512_mask_blend_ps (upper, low.x0.v, high.x0.v),
            _mm512_mask_blend_ps (upper, low.x1.v, high.x1.v), _mm512_mask_blend_ps (upper, low.x2.v, high.x2.v)};
}

// Grains that move more than 28 frames in half a chunk (steps above about 3.8): one gather per frame.
inline Taps<F16> tapsGathered (const float* src, __m512i index) noexcept
{
    auto gather = [index] (const float* from) noexcept
    { return _mm512_mask_i32gather_ps (_mm512_setzero_ps(), 0xFFFF, index, from, 4); };
    return {gather (src - 1), gather (src), gather (src + 1), gather (src + 2)};
}

// Up to eight grains through a whole chunk without leaving the source (with 32 frames to spare).
// Positions and window phases advance side by side in lanes exactly as in renderLanes; then each
// grain's 16 reads are taken from a window of source frames held in two registers, so one grain's
// chunk costs a handful of permutes instead of 32 loads and their transposes.
// With `sumL` and `sumR` the grains' shares are added to those sums in lane order instead of going
// to rows: when every sounding slot of a chunk is in lanes, that is the order of the slots.
__attribute__ ((flatten)) void renderLanesSixteen (Grain* const* grains, int count, const SampleData& source,
                                                   float* const* rowsL, float* const* rowsR, float* sumL = nullptr,
                                                   float* sumR = nullptr) noexcept
{
    const float* srcL = source.channel (0);
    const float* srcR = source.channel (1);
    const bool stereo = source.channels > 1;

    const GrainLanes lanes (grains, count);
    const auto fields = lanes.fields();
    // The masked inserts: GCC 12's plain ones warn about their own scratch value.
    const __m512d zeros = _mm512_setzero_pd();
    __m512d p = _mm512_maskz_insertf64x4 (0xFF, _mm512_maskz_insertf64x4 (0xFF, zeros, fields.position[0], 0),
                                          fields.position[1], 1);
    const __m512d step =
        _mm512_maskz_insertf64x4 (0xFF, _mm512_maskz_insertf64x4 (0xFF, zeros, fields.step[0], 0), fields.step[1], 1);
    __m256 ph = fields.windowPhase;
    const __m256 phStep = fields.windowStep;

    // The positions turn into fractions in lanes, one vector per sample; the frames are found per
    // grain below, so only the fractions need turning round. p - trunc (p) is exact, as is the
    // subtraction of the truncated integer it stands for.
    __m256 frac[kChunk], phase[kChunk];
    __m256i at[4]; // the frames the reads at samples 0, 7, 8 and 15 start from
    for (int k = 0; k < kChunk; ++k)
    {
        // The masked forms: GCC 12's plain ones warn about their own scratch value.
        if (k == 0 || k == 7 || k == 8 || k == kChunk - 1)
            at[k == 0 ? 0 : k == 7 ? 1 : k == 8 ? 2 : 3] = _mm512_maskz_cvttpd_epi32 (0xFF, p);
        frac[k] =
            _mm512_maskz_cvtpd_ps (0xFF, _mm512_maskz_reduce_pd (0xFF, p, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC));
        phase[k] = ph;
        p = _mm512_add_pd (p, step);
        ph = _mm256_add_ps (ph, phStep);
    }
    const WindowLines lines (phase[0], phStep, &phase[kLineSpan]);
    alignas (32) float lineStart[8], lineRise[8];
    lines.start.store (lineStart);
    lines.rise.store (lineRise);

    // Stored long before they are read: a row stored and read back at once would wait for the
    // store on every grain.
    alignas (32) int32_t at0[8], at7[8], at8[8], at15[8];
    _mm256_store_si256 ((__m256i*) at0, at[0]);
    _mm256_store_si256 ((__m256i*) at7, at[1]);
    _mm256_store_si256 ((__m256i*) at8, at[2]);
    _mm256_store_si256 ((__m256i*) at15, at[3]);
    alignas (32) float startFrac[8], stepOf[8];
    _mm256_store_ps (startFrac, frac[0]);
    _mm256_store_ps (stepOf, _mm512_maskz_cvtpd_ps (0xFF, step));
    __m512 fracRows[8], phaseRows[8];
    rowsOfSixteen (frac, fracRows);
    if (lines.drawn != 0xFF) // usually every grain of a group draws a line or none does
        rowsOfSixteen (phase, phaseRows);
    alignas (64) static constexpr float kRamp[kChunk] {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    const F16 ramp = F16::load (kRamp);
    const F16 lineAt = F16::load (kLine.at);

    F16 accL = sumL != nullptr ? F16::load (sumL) : F16(), accR = sumR != nullptr ? F16::load (sumR) : F16();
    for (int j = 0; j < count; ++j)
    {
        const auto weights = lane::catmullRomWeights (F16 (fracRows[j]));
        const F16 w = ((lines.drawn >> j) & 1) != 0 ? F16 (lineStart[j]) + lineAt * F16 (lineRise[j])
                                                    : lane::hann (F16 (phaseRows[j]));

        // Each read's frame past the first: the position past the first frame, from the step
        // within a small fraction of a frame, less the read's exact fraction, is an integer
        // to within far less than half a frame.
        const F16 past = F16 (startFrac[j]) + ramp * F16 (stepOf[j]) - F16 (fracRows[j]);
        const __m512i d =
            _mm512_maskz_cvt_roundps_epi32 (0xFFFF, past.v, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
        const int first = at0[j], last = at15[j];
        auto read = [&] (const float* src) noexcept
        {
            if (last - first <= 28)
                return tapsFromWindow (src + first - 1, d);
            if (at7[j] - first <= 28 && last - at8[j] <= 28)
            {
                const __m512i bases =
                    _mm512_inserti32x8 (_mm512_setzero_si512(), _mm256_set1_epi32 (at8[j] - first), 1);
                return tapsFromHalves (src, first, at8[j], _mm512_sub_epi32 (d, bases));
            }
            return tapsGathered (src, _mm512_add_epi32 (d, _mm512_set1_epi32 (first)));
        };
        const F16 yl = interpolate (read (srcL), weights);
        const F16 yr = stereo ? interpolate (read (srcR), weights) : yl;
        const F16 shareL = yl * w * F16 (grains[j]->gainLeft), shareR = yr * w * F16 (grains[j]->gainRight);
        if (sumL != nullptr)
        {
            accL = accL + shareL;
            accR = accR + shareR;
        }
        else
        {
            shareL.store (rowsL[j]);
            shareR.store (rowsR[j]);
        }

        // The next chunk's window, fetched while the other grains are rendered.
        prefetchFrames (source, (int64_t) last + 16);
    }

    if (sumL != nullptr)
    {
        accL.store (sumL);
        accR.store (sumR);
    }

    alignas (64) double position[8];
    _mm512_store_pd (position, p);
    lanes.store (position, ph);
}
#pragma GCC pop_options
#endif

// Renders samples [begin, end) of one grain into the sums, advancing it exactly as the per-sample
// schedule would.
void renderSegment (Grain& g, const SampleData& source, int begin, int end, float* sumL, float* sumR) noexcept
{
    const int64_t length = source.length;
    const double lengthD = (double) length;
    const float* srcL = source.channel (0);
    const float* srcR = source.channel (1);
    const bool stereo = source.channels > 1;
    const int count = end - begin;
    if (count <= 0)
        return;

    alignas (16) float phase[kChunk], frac[kChunk];
    alignas (16) int32_t index[kChunk];

    const bool inside = staysInside (g, count, lengthD);
    int k = 0;
    if (inside)
    {
        for (int j = 0; j < count; ++j)
        {
            const double p = g.position;
            g.position += g.step;
            phase[j] = g.windowPhase;
            g.windowPhase += g.windowStep;
            index[j] = (int32_t) p;
            frac[j] = (float) (p - (double) index[j]);
        }

        // Hundreds of grains read their own places in the sources: fetch the frames of the next
        // sub-block now, so they are in the cache by then.
        prefetchFrames (source, (int64_t) index[count - 1] + 3 + 16);
    }
    else
    {
        for (int j = 0; j < count; ++j)
        {
            phase[j] = g.windowPhase;
            g.windowPhase += g.windowStep;
            const auto i = (int64_t) g.position;
            frac[j] = (float) (g.position - (double) i);
            index[j] = (int32_t) i; // wrapped when read
            g.position += g.step;
            if (g.position >= lengthD)
                g.position -= lengthD;
        }
    }

    float lineEnds[2];
    const float* line = nullptr;
    if (drawsLine (g.windowStep))
    {
        float last = count > kLineSpan ? phase[kLineSpan] : g.windowPhase;
        for (int m = count; m < kLineSpan; ++m)
            last += g.windowStep;
        lineEnds[0] = lane::hann (phase[0]);
        lineEnds[1] = lane::hann (last) - lineEnds[0];
        line = lineEnds;
    }

    if (inside)
    {
#if CALDRITH_LANES_AVX2
        if (approx::wideVectors())
            k = readFramesWide (count, frac, phase, line, index, srcL, srcR, stereo, g.gainLeft, g.gainRight,
                                sumL + begin, sumR + begin);
#endif
        k = readFrames<F4> (k, count, frac, phase, line, index, srcL, srcR, stereo, g.gainLeft, g.gainRight,
                            sumL + begin, sumR + begin);
    }

    // The rest one read at a time, with the groups' operations.
    for (; k < count; ++k)
    {
        const int64_t i = index[k];
        auto tap = [&] (const float* src, int q) noexcept { return src[wrapIndex (i - 1 + q, length)]; };
        const auto w = lane::catmullRomWeights (frac[k]);
        const float window = line != nullptr ? line[0] + kLine.at[k] * line[1] : lane::hann (phase[k]);
        const float yl = lane::catmullRomDot (w, tap (srcL, 0), tap (srcL, 1), tap (srcL, 2), tap (srcL, 3));
        const float yr =
            stereo ? lane::catmullRomDot (w, tap (srcR, 0), tap (srcR, 1), tap (srcR, 2), tap (srcR, 3)) : yl;
        sumL[begin + k] += yl * window * g.gainLeft;
        sumR[begin + k] += yr * window * g.gainRight;
    }
}

// Whether n steps of `rate` from `playhead` stay below `length` on a grid of 2^-32 frames below
// 2^21 frames: then every sum is exact, and one addition of n * rate gives the bits of n. A
// playhead set from a float position and a source at the output's rate stay on it.
bool playheadStepsExactly (double playhead, double rate, int n, double length) noexcept
{
    constexpr double grid = 4294967296.0, below = 2097152.0;
    const double end = playhead + (double) n * rate;
    if (! (playhead >= 0.0 && end < length && end < below))
        return false;
    const double p = playhead * grid, r = rate * grid;
    return (double) (int64_t) p == p && (double) (int64_t) r == r;
}

// The sample (counted from 0) after which a window running from `phase` by `step` reaches 1, or -1
// when it stays below 1 for `limit` samples.
int windowEnd (float phase, float step, int limit, float reach) noexcept
{
    // Far from the end no sample can reach it (`reach` is limit + 1); close to it, step exactly as
    // rendering will.
    if (phase + step * reach < 0.999f)
        return -1;
    for (int k = 0; k < limit; ++k)
    {
        phase += step;
        if (phase >= 1.0f)
            return k;
    }
    return -1;
}

// One slot's grains rendered one at a time: the one already running (up to `runningEnd`), then any
// that starts in the slot during the chunk.
void renderSlotSegments (GrainState& state, const SampleData& source, int slot, bool running, int runningEnd,
                         const StartSlot* starts, int numStarts, float* sumL, float* sumR) noexcept
{
    auto& g = state.grains[(size_t) slot];
    if (running)
    {
        renderSegment (g, source, 0, runningEnd, sumL, sumR);
        if (g.windowPhase >= 1.0f)
            g.active = false;
    }
    for (int i = 0; i < numStarts; ++i)
    {
        const auto& start = starts[i].record;
        if (start.slot != slot)
            continue;
        g = start.grain;
        renderSegment (g, source, start.offset, start.end, sumL, sumR);
        if (g.windowPhase >= 1.0f)
            g.active = false;
    }
}

#if CALDRITH_LANES_AVX2
// staysInside for four grains, as bits.
CALDRITH_LANES_AVX2_FN inline uint32_t slotsInside (__m256d position, __m256d step, __m256d span, __m256d three,
                                                    __m256d one, __m256d limit) noexcept
{
    const __m256d last = _mm256_add_pd (_mm256_add_pd (position, _mm256_mul_pd (step, span)), three);
    return (uint32_t) _mm256_movemask_pd (
        _mm256_and_pd (_mm256_cmp_pd (position, one, _CMP_GE_OQ), _mm256_cmp_pd (last, limit, _CMP_LT_OQ)));
}

// The schedule's first look at the slots, eight at a time: the tests of the one-slot loop in
// renderGrain on the same values, so the same bits. Only a window that may end within the chunk
// goes on to windowEnd's steps. The fields come in as GrainLanes turns them round: gathers are
// slower here than loads and a transpose.
CALDRITH_LANES_AVX2_FN void scanSlotsWide (GrainState& state, int n, double laneLimit, int* firstEnd, int* freeFrom,
                                           uint32_t& activeSlots, uint32_t& laneSlots) noexcept
{
    static_assert (kMaxGrains % 8 == 0);
    const float windowReach = (float) (n + 1);
    const __m256 reach = _mm256_set1_ps (windowReach), nearEnd = _mm256_set1_ps (0.999f);
    const __m256d span = _mm256_set1_pd ((double) (n + 1)), three = _mm256_set1_pd (3.0), one = _mm256_set1_pd (1.0),
                  limit = _mm256_set1_pd (laneLimit);
    const __m256i bit = _mm256_setr_epi32 (1, 2, 4, 8, 16, 32, 64, 128);
    uint32_t active = 0, lanes = 0;
    for (int first = 0; first < kMaxGrains; first += 8)
    {
        Grain* slots[8];
        uint32_t live = 0;
        for (int j = 0; j < 8; ++j)
        {
            slots[j] = &state.grains[(size_t) (first + j)];
            live |= (uint32_t) slots[j]->active << j;
        }
        const auto f = GrainLanes (slots, 8).fields();
        // Not (phase + step x reach < 0.999), NaN included: where windowEnd takes its steps.
        const __m256 mayEnd =
            _mm256_cmp_ps (_mm256_add_ps (f.windowPhase, _mm256_mul_ps (f.windowStep, reach)), nearEnd, _CMP_NLT_UQ);
        const uint32_t ending = (uint32_t) _mm256_movemask_ps (mayEnd) & live;
        const uint32_t within = slotsInside (f.position[0], f.step[0], span, three, one, limit) |
                                (slotsInside (f.position[1], f.step[1], span, three, one, limit) << 4);
        const __m256i on = _mm256_cmpeq_epi32 (_mm256_and_si256 (_mm256_set1_epi32 ((int) live), bit), bit);
        const __m256i ends = _mm256_and_si256 (on, _mm256_set1_epi32 (n));
        _mm256_storeu_si256 ((__m256i*) (firstEnd + first), ends);
        _mm256_storeu_si256 ((__m256i*) (freeFrom + first), ends);
        active |= live << first;
        lanes |= (live & ~ending & within) << first;
        for (uint32_t bits = ending; bits != 0; bits &= bits - 1)
        {
            const int s = first + __builtin_ctz (bits);
            const auto& grain = state.grains[(size_t) s];
            const int last = windowEnd (grain.windowPhase, grain.windowStep, n, windowReach);
            firstEnd[s] = freeFrom[s] = last < 0 ? n : last + 1;
            if (last < 0 && ((within >> (s - first)) & 1u) != 0)
                lanes |= 1u << s;
        }
    }
    activeSlots = active;
    laneSlots = lanes;
}

// One chunk with the grains that sound throughout it side by side in lanes. Every slot's share
// goes to its own row first (at most one grain of a slot sounds at a sample), then the rows add up
// in slot order. The sums start at +0 and so never become -0, which makes adding a silent +0 or a
// row that holds 0 + x exact. Kept out of renderGrain: inlined there, its loop counters lived on
// the stack.
__attribute__ ((noinline)) void renderChunkInLanes (GrainState& state, const SampleData& source, int n,
                                                    const int* firstEnd, uint32_t laneSlots, uint32_t activeSlots,
                                                    const StartSlot* starts, int numStarts, float* left,
                                                    float* right) noexcept
{
    alignas (64) float rowsL[kMaxGrains][kChunk];
    alignas (64) float rowsR[kMaxGrains][kChunk];
    alignas (64) float spare[kChunk];
    int soundingSlots[kMaxGrains]; // in slot order
    int numSounding = 0;
    Grain* laneGrains[kMaxGrains];
    float* laneRowsL[kMaxGrains + 8];
    float* laneRowsR[kMaxGrains + 8];
    int numLanes = 0;

    // Slots rendered one grain at a time: running grains that end or leave the source, and new grains.
    uint32_t segmentSlots = activeSlots & ~laneSlots;
    for (int i = 0; i < numStarts; ++i)
        segmentSlots |= 1u << starts[i].record.slot;

    const bool sixteen = n == kChunk && approx::widestVectors();
    // Usually every sounding grain is in lanes: then they add up there, in slot order, from +0,
    // and no rows are needed.
    const bool sumInLanes = sixteen && segmentSlots == 0;

    // Separate loops without calls keep the counters in registers.
    if (sumInLanes)
        for (uint32_t slots = laneSlots; slots != 0; slots &= slots - 1)
            laneGrains[numLanes++] = &state.grains[(size_t) __builtin_ctz (slots)];
    else
    {
        for (uint32_t slots = laneSlots | segmentSlots; slots != 0; slots &= slots - 1)
            soundingSlots[numSounding++] = __builtin_ctz (slots);
        for (uint32_t slots = laneSlots; slots != 0; slots &= slots - 1)
        {
            const int s = __builtin_ctz (slots);
            laneGrains[numLanes] = &state.grains[(size_t) s];
            laneRowsL[numLanes] = rowsL[s];
            laneRowsR[numLanes] = rowsR[s];
            ++numLanes;
        }
        for (int j = numLanes; j < numLanes + 8; ++j)
            laneRowsL[j] = laneRowsR[j] = spare;
        for (uint32_t slots = segmentSlots; slots != 0; slots &= slots - 1)
        {
            const int s = __builtin_ctz (slots);
            std::fill (rowsL[s], rowsL[s] + n, 0.0f);
            std::fill (rowsR[s], rowsR[s] + n, 0.0f);
            renderSlotSegments (state, source, s, ((activeSlots >> s) & 1u) != 0, firstEnd[s], starts, numStarts,
                                rowsL[s], rowsR[s]);
        }
    }

    alignas (64) float laneSumL[kChunk] {};
    alignas (64) float laneSumR[kChunk] {};
    for (int first = 0; first < numLanes; first += 8)
    {
        const int count = std::min (8, numLanes - first);
        if (sumInLanes)
            renderLanesSixteen (laneGrains + first, count, source, laneRowsL + first, laneRowsR + first, laneSumL,
                                laneSumR);
        else if (sixteen)
            renderLanesSixteen (laneGrains + first, count, source, laneRowsL + first, laneRowsR + first);
        else
            renderLanes (laneGrains + first, count, source, n, laneRowsL + first, laneRowsR + first);
    }
    for (int j = 0; j < numLanes; ++j)
        if (laneGrains[j]->windowPhase >= 1.0f) // a window may end on the chunk's last sample
            laneGrains[j]->active = false;

    if (sumInLanes)
    {
        const int none[1] {0};
        const float (*sumRowL)[kChunk] = &laneSumL;
        const float (*sumRowR)[kChunk] = &laneSumR;
        addRowsWide (sumRowL, sumRowR, none, 1, left, right);
        return;
    }
    if (n == kChunk)
    {
        addRowsWide (rowsL, rowsR, soundingSlots, numSounding, left, right);
        return;
    }
    float sumL[kChunk] {};
    float sumR[kChunk] {};
    for (int i = 0; i < numSounding; ++i)
    {
        const int s = soundingSlots[i];
        for (int k = 0; k < n; ++k)
        {
            sumL[k] += rowsL[s][k];
            sumR[k] += rowsR[s][k];
        }
    }
    for (int k = 0; k < n; ++k)
    {
        left[k] += sumL[k];
        right[k] += sumR[k];
    }
}

// Seconds for `chunks` chunks of eight grains read on eight or sixteen lanes, over a noise source.
double timeLanes (bool sixteen, const SampleData& source, int chunks) noexcept
{
    Grain grains[8];
    Grain* lanes[8];
    alignas (64) float rows[16][kChunk];
    float* rowsL[8];
    float* rowsR[8];
    for (int j = 0; j < 8; ++j)
    {
        grains[j].active = true;
        grains[j].position = 64.0 + 300.37 * j;
        grains[j].step = 0.8 + 0.06 * j;
        grains[j].windowStep = 1.0e-5f;
        grains[j].gainLeft = grains[j].gainRight = 0.5f;
        lanes[j] = &grains[j];
        rowsL[j] = rows[j];
        rowsR[j] = rows[8 + j];
    }
    const auto start = std::chrono::steady_clock::now();
    for (int c = 0; c < chunks; ++c)
    {
        if (sixteen)
            renderLanesSixteen (lanes, 8, source, rowsL, rowsR);
        else
            renderLanes (lanes, 8, source, kChunk, rowsL, rowsR);
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    return took.count();
}

bool sixteenLanesAreFaster()
{
    if (! approx::widestVectors())
        return false;
    SampleData source;
    source.channels = 2;
    source.length = 8192;
    uint32_t seed = 0x2545F491u;
    for (auto& channel : source.channelData)
    {
        channel.resize ((size_t) source.length);
        for (auto& x : channel)
            x = nextUniform (seed) - 0.5f;
    }
    // Best of several interleaved rounds, so a round that lost the processor does not decide. The
    // grains start at most 2200 frames in and move at most 20 frames a chunk, so 256 chunks stay
    // inside the source; all rounds together take about 1 ms.
    double eight = 1.0e9, sixteen = 1.0e9;
    for (int round = 0; round < 7; ++round)
    {
        eight = std::min (eight, timeLanes (false, source, 256));
        sixteen = std::min (sixteen, timeLanes (true, source, 256));
    }
    return sixteen < eight;
}
#endif
} // namespace

void chooseGrainLanes()
{
#if CALDRITH_LANES_AVX2
    static std::once_flag once;
    std::call_once (once, [] { approx::setWidestVectors (sixteenLanesAreFaster()); });
#endif
}

void initGrain (GrainState& state, uint32_t layerHash, const SampleData* source, float gPos) noexcept
{
    for (auto& g : state.grains)
        g = Grain {};
    state.playhead = source != nullptr ? (double) source->length * (double) std::clamp (gPos, 0.0f, 1.0f) : 0.0;
    state.countdown = 0.0;
    state.rng = seedFromHash (layerHash);
    xorshiftStep (state.rng);
    xorshiftStep (state.rng);
}

void renderGrain (GrainState& state, float* left, float* right, int numSamples, const LayerSettings& settings,
                  const LayerRenderContext& context, const SampleData* source) noexcept
{
    if (source == nullptr || source->length < 64 || source->channels < 1 || numSamples <= 0)
        return;

    const double sampleRate = context.sampleRate;
    const double lengthD = (double) source->length;
    const double rateRatio = source->sampleRate / sampleRate;
    // Equal arguments give equal results (+0 and -0 both give exactly 1); NaN never matches.
    if (! (context.mEngineA == state.sizeMod))
    {
        state.sizeMod = context.mEngineA;
        state.sizeScale = std::exp2 (2.0f * context.mEngineA);
    }
    if (! (context.mEngineB == state.densityMod))
    {
        state.densityMod = context.mEngineB;
        state.densityScale = std::exp2 (2.0f * context.mEngineB);
    }
    const float semitones = context.pitch - 60.0f + settings.gPitch;
    if (! (semitones == state.semitones))
    {
        state.semitones = semitones;
        state.pitchRatio = std::exp2 ((double) semitones / 12.0);
    }
    const float size = std::clamp (settings.gSize * state.sizeScale, 5.0f, 1000.0f);
    const float density = std::clamp (settings.gDensity * state.densityScale, 0.5f, 200.0f);
    const float pos = std::clamp (settings.gPos + 0.5f * context.mPosition, 0.0f, 1.0f);
    const float basePos = std::clamp (settings.gPos, 0.0f, 1.0f);
    const double pitchRatio = state.pitchRatio;
    const float norm = 1.0f / std::sqrt (std::max (density * size * 0.001f, 1.0f));
    const float windowStep = (float) (1000.0 / ((double) size * sampleRate));
    const double interval = sampleRate / (double) density;
    const double sprayFrames = (double) settings.gSpray * 0.001 * sampleRate;
    const double frozenBase = (double) pos * lengthD;
    const double modOffset = (double) (pos - basePos) * lengthD;
    const bool freeze = settings.gFreeze;
    const double laneLimit = lengthD - kLaneSpare;

    StartSlot starts[kMaxStarts]; // only the first numStarts of each chunk are constructed and read
    for (int chunkStart = 0; chunkStart < numSamples; chunkStart += kChunk)
    {
        const int n = std::min (kChunk, numSamples - chunkStart);

        // Schedule first: which slots sound where in this chunk, and which grains start.
        // A slot is free from sample `freeFrom` on; a running grain that does not end keeps it.
        int freeFrom[kMaxGrains];
        int firstEnd[kMaxGrains];                // end of the segment of the grain already running
        uint32_t activeSlots = 0, laneSlots = 0; // laneSlots: sounding through the chunk, reads inside the source
        const float windowReach = (float) (n + 1);
#if CALDRITH_LANES_AVX2
        if (approx::wideVectors())
            scanSlotsWide (state, n, laneLimit, firstEnd, freeFrom, activeSlots, laneSlots);
        else
#endif
            for (int s = 0; s < kMaxGrains; ++s)
            {
                const auto& g = state.grains[(size_t) s];
                int end = 0;
                if (g.active)
                {
                    activeSlots |= 1u << s;
                    const int last = windowEnd (g.windowPhase, g.windowStep, n, windowReach);
                    end = last < 0 ? n : last + 1;
                    if (last < 0 && staysInside (g, n, laneLimit))
                        laneSlots |= 1u << s;
                }
                firstEnd[s] = end;
                freeFrom[s] = end;
            }

        int numStarts = 0;

        // Kept in registers through the chunk.
        double countdown = state.countdown;
        double playhead = state.playhead;
        // Most chunks start no grain. Then every step subtracts 1 from at least 1, which is exact,
        // so one subtraction gives the bits of n.
        const bool startsNone = countdown >= (double) n;
        // Without starts, the playhead alone moves; on the grid it takes no rounding.
        const bool stepsAtOnce = startsNone && (freeze || playheadStepsExactly (playhead, rateRatio, n, lengthD));
        if (stepsAtOnce && ! freeze)
            playhead += (double) n * rateRatio;
        for (int k = stepsAtOnce ? n : 0; k < n; ++k)
        {
            if (! startsNone && countdown <= 0.0)
            {
                int slot = -1;
                for (int s = 0; s < kMaxGrains; ++s)
                    if (freeFrom[s] <= k)
                    {
                        slot = s;
                        break;
                    }

                if (slot >= 0)
                {
                    const double base = freeze ? frozenBase : modOffset + playhead;
                    float r = 2.0f * nextUniform (state.rng) - 1.0f;
                    double start = base + (double) (r * settings.gPosRand * 0.5f) * lengthD;
                    start = std::fmod (start, lengthD);
                    if (start < 0.0)
                        start += lengthD;

                    auto& rec = *new (&starts[numStarts++].record) StartRecord;
                    rec.slot = slot;
                    rec.offset = k;
                    rec.grain.position = start;
                    r = 2.0f * nextUniform (state.rng) - 1.0f;
                    rec.grain.step = pitchRatio * rateRatio * std::exp2 ((double) (r * settings.gPitchRand) / 12.0);
                    rec.grain.windowPhase = 0.0f;
                    rec.grain.windowStep = windowStep;
                    r = 2.0f * nextUniform (state.rng) - 1.0f;
                    const float pan = std::clamp (r * settings.gSpread, -1.0f, 1.0f);
                    rec.grain.gainLeft = std::sqrt ((1.0f - pan) * 0.5f) * norm;
                    rec.grain.gainRight = std::sqrt ((1.0f + pan) * 0.5f) * norm;
                    rec.grain.active = true;

                    // The new grain sounds from this sample on; very short windows may end in the chunk.
                    const int last = windowEnd (0.0f, windowStep, n - k, (float) (n - k + 1));
                    rec.end = last < 0 ? n : k + last + 1;
                    freeFrom[slot] = rec.end;
                }

                const float u = nextUniform (state.rng);
                countdown += (double) u * sprayFrames + interval;
            }
            if (! startsNone)
                countdown -= 1.0;

            if (! freeze)
            {
                playhead += rateRatio;
                if (playhead >= lengthD)
                    playhead -= lengthD;
            }
        }
        state.countdown = startsNone ? countdown - (double) n : countdown;
        state.playhead = playhead;

        // Then render slot by slot; per sample the grains still add up in slot order.
#if CALDRITH_LANES_AVX2
        if (approx::wideVectors() && (n & 3) == 0)
        {
            renderChunkInLanes (state, *source, n, firstEnd, laneSlots, activeSlots, starts, numStarts,
                                left + chunkStart, right + chunkStart);
            continue;
        }
#endif
        float sumL[kChunk] {};
        float sumR[kChunk] {};
        for (int s = 0; s < kMaxGrains; ++s)
            renderSlotSegments (state, *source, s, ((activeSlots >> s) & 1u) != 0, firstEnd[s], starts, numStarts, sumL,
                                sumR);

        for (int k = 0; k < n; ++k)
        {
            left[chunkStart + k] += sumL[k];
            right[chunkStart + k] += sumR[k];
        }
    }
}
} // namespace caldrith
