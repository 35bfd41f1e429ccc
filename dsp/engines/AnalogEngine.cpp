#include "dsp/engines/AnalogEngine.h"

#include "dsp/common/ApproxMath.h"
#include "dsp/common/DriftStep.h"
#include "dsp/common/LaneMath.h"
#include "dsp/common/Random.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>

// GCC compiles the eight-lane paths for AVX2 (without FMA) and picks them at run time through
// the shared wide-vector switch; other compilers keep four.

#if CALDRITH_SIMD_LEVEL == 0
// GCC 12 stops with an internal error vectorising the plain lanes' sign copies here.
#pragma GCC optimize("no-tree-vectorize")
#endif

namespace caldrith
{
namespace
{
constexpr int kMaxSubBlock = 16;

using lane::F4;
#if CALDRITH_LANES_AVX2
using lane::F8;
#endif

// Per-copy values of one oscillator for one call, in lanes of four copies: increments from the
// set-up, gains from the state, where they are kept.
struct CopyValues
{
    const float* inc;
    const float* invInc;
    const float* gainL;
    const float* gainR;
};

inline CopyValues copyValuesOf (const AnalogState& state, const AnalogSetUp& u, size_t o) noexcept
{
    return {u.copies[o].inc, u.copies[o].invInc, state.gainL[o].data(), state.gainR[o].data()};
}

// The oscillators' sum over a sub-block, from +0.
struct Accumulator
{
    alignas (16) float left[kMaxSubBlock];
    alignas (16) float right[kMaxSubBlock];

    // Vector stores: zeroing 128 bytes as a string store costs more than the stores themselves.
    Accumulator() noexcept
    {
        static_assert (kMaxSubBlock == 16);
        const F4 zero;
        zero.store (left);
        zero.store (left + 4);
        zero.store (left + 8);
        zero.store (left + 12);
        zero.store (right);
        zero.store (right + 4);
        zero.store (right + 8);
        zero.store (right + 12);
    }
};

// Two-sample polynomial correction around the wrap at t = 0: -(1 - t/dt)^2 just after it,
// (1 - (1 - t)/dt)^2 just before it, 0 elsewhere; the usual polynomials, factored. With dt = 0
// the reciprocal is infinite and the correction 0. V is F4, or F8 where the processor has it.
template <typename V> inline V blep (V t, V invDt) noexcept
{
    const V one (1.0f);
    const V distance = min (t, one - t);
    const V y = max (one - distance * invDt, V (0.0f)); // NaN from 0 * infinity goes to 0 as well
    return withSignOf (y * y, t - V (0.5f));
}

// Kernel numbers: Square shares the Pulse kernel, its edge fixed at one half.
enum Kernel
{
    kernelSine = 0,
    kernelTriangle = 1,
    kernelSaw = 2,
    kernelPulse = 3
};

// +1 where the mask is set, -1 elsewhere; eight lanes have a single instruction for it.
template <typename V> inline V plusOrMinusOne (V mask) noexcept { return ifElse (mask, V (1.0f), V (-1.0f)); }
#if CALDRITH_LANES_AVX2
CALDRITH_LANES_AVX2_FN inline F8 plusOrMinusOne (F8 mask) noexcept { return blend (F8 (-1.0f), F8 (1.0f), mask); }
#endif

template <int K, typename V> inline V waveValue (V p, V invDt, V edge, V dc) noexcept
{
    const V one (1.0f);
    if constexpr (K == kernelSine)
    {
        // fastSine for a phase already in 0 ... 1
        return lane::parabolicSineOf (p - select (lessEqual (V (0.5f), p), one));
    }
    else if constexpr (K == kernelTriangle)
    {
        return abs (p - V (0.5f)) * V (4.0f) - one;
    }
    else if constexpr (K == kernelSaw)
    {
        return V (2.0f) * p - one - blep (p, invDt);
    }
    else
    {
        const V shifted = p - edge + one; // 0.05 ... 1.95, so frac is one subtraction
        const V q = shifted - select (lessEqual (one, shifted), one);
        const V level = plusOrMinusOne (less (p, edge));
        return level + blep (p, invDt) - blep (q, invDt) - dc;
    }
}

// Four copies' values as lanes, zero beyond the copy count. Built from scalars in registers:
// a vector load of separately stored floats would stall on store forwarding.
template <typename Get> inline F4 gatherCopies (int first, int numCopies, Get get) noexcept
{
    float v[4];
    for (int k = 0; k < 4; ++k)
        v[k] = first + k < numCopies ? get (first + k) : 0.0f;
    return F4 (v[0], v[1], v[2], v[3]);
}

// The waveform of a single copy over its phases (zero-padded to kMaxSubBlock), four samples at a time.
template <int K>
void addSingleWave (const float* p, float invInc, float gainL, float gainR, float edge, float dc, int n,
                    Accumulator& acc) noexcept
{
    const F4 invLanes (invInc), gl (gainL), gr (gainR), edgeLanes (edge), dcLanes (dc);
    for (int at = 0; at < n; at += 4)
    {
        const F4 w = waveValue<K, F4> (F4::load (p + at), invLanes, edgeLanes, dcLanes);
        (F4::load (acc.left + at) + w * gl).store (acc.left + at);
        (F4::load (acc.right + at) + w * gr).store (acc.right + at);
    }
}

// The first count lanes of l and r into left and right.
template <int W, typename V> inline void addFirstLanes (V l, V r, float* left, float* right, int count) noexcept
{
    alignas (32) float sl[W], sr[W];
    l.store (sl);
    r.store (sr);
    for (int i = 0; i < count; ++i)
    {
        left[i] += sl[i];
        right[i] += sr[i];
    }
}

// Out of line: the loops that call it need no stack frame without it.
__attribute__ ((noinline)) void addPart (F4 l, F4 r, float* left, float* right, int count) noexcept
{
    addFirstLanes<4> (l, r, left, right, count);
}
#if CALDRITH_LANES_AVX2
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
CALDRITH_LANES_AVX2_FN __attribute__ ((noinline)) void addPart (F8 l, F8 r, float* left, float* right,
                                                                int count) noexcept
{
    addFirstLanes<8> (l, r, left, right, count);
}
#pragma GCC diagnostic pop
#endif

// Both oscillators' single copies straight into left and right, without the accumulator's
// stores and reloads. The sums keep the accumulator's order: ((+0 + osc 0) + osc 1), then the output.
template <int K0, int K1, typename V, int W>
inline void addTwoSingleWavesTo (AnalogState& state, const AnalogSetUp& u, float* left, float* right) noexcept
{
    const float* p0 = u.phases[0].data();
    const float* p1 = u.phases[1].data();
    const int n = u.numSamples;
    // The gains fill their rows' lanes and are read where they lie: broadcast into registers, they
    // would not all fit beside the kernels' constants.
    const float *gl0 = state.gainL[0].data(), *gr0 = state.gainR[0].data();
    const float *gl1 = state.gainL[1].data(), *gr1 = state.gainR[1].data();
    const V inv0 (u.copies[0].invInc[0]), edge0 (state.shape.edges[0]), dc0 (state.shape.dcs[0]);
    const V inv1 (u.copies[1].invInc[0]), edge1 (state.shape.edges[1]), dc1 (state.shape.dcs[1]);
    const V zero (0.0f);
    const auto sumsAt = [&] (int at, V& l, V& r)
    {
        const V w0 = waveValue<K0, V> (V::load (p0 + at), inv0, edge0, dc0);
        const V w1 = waveValue<K1, V> (V::load (p1 + at), inv1, edge1, dc1);
        l = (zero + w0 * V::load (gl0)) + w1 * V::load (gl1);
        r = (zero + w0 * V::load (gr0)) + w1 * V::load (gr1);
    };
    const auto addAt = [&] (int at)
    {
        V l, r;
        sumsAt (at, l, r);
        (V::load (left + at) + l).store (left + at);
        (V::load (right + at) + r).store (right + at);
    };
    // A whole sub-block, the usual call, spelt out without a loop.
    if (n == kMaxSubBlock)
    {
#pragma GCC unroll 4
        for (int at = 0; at < kMaxSubBlock; at += W)
            addAt (at);
        return;
    }
    const int whole = n - n % W;
    for (int at = 0; at < whole; at += W)
        addAt (at);
    if (whole < n)
    {
        V l, r;
        sumsAt (whole, l, r);
        addPart (l, r, left + whole, right + whole, n - whole);
    }
}

template <int K0, int K1>
void addTwoSingleWaves (AnalogState& state, const AnalogSetUp& u, float* left, float* right) noexcept
{
    addTwoSingleWavesTo<K0, K1, F4, 4> (state, u, left, right);
}

// Several copies side by side in lanes, sample by sample, so up to four phase recurrences
// share each vector step; lanes beyond the copy count have zero gain.
template <int K, int Groups>
void addCopyLanes (std::array<float, kMaxUnison>& phases, const CopyValues& c, int numCopies, float edge, float dc,
                   int n, Accumulator& acc) noexcept
{
    F4 p[Groups], inc[Groups], invInc[Groups], gainL[Groups], gainR[Groups];
    for (int g = 0; g < Groups; ++g)
    {
        p[g] = gatherCopies (4 * g, numCopies, [&phases] (int j) { return phases[(size_t) j]; });
        inc[g] = F4::load (c.inc + 4 * g);
        invInc[g] = F4::load (c.invInc + 4 * g);
        gainL[g] = F4::load (c.gainL + 4 * g);
        gainR[g] = F4::load (c.gainR + 4 * g);
    }
    const F4 edgeLanes (edge), dcLanes (dc), one (1.0f);

    alignas (16) float sumL[kMaxSubBlock][4];
    alignas (16) float sumR[kMaxSubBlock][4];
    for (int i = 0; i < n; ++i)
    {
        // The sums start from the first group rather than from zero: only the sign of a zero can
        // differ, and adding to the accumulator (never -0) removes it.
        F4 l, r;
        for (int g = 0; g < Groups; ++g)
        {
            const F4 w = waveValue<K, F4> (p[g], invInc[g], edgeLanes, dcLanes);
            const F4 next = p[g] + inc[g];
            p[g] = next - select (lessEqual (one, next), one);
            l = g == 0 ? w * gainL[g] : l + w * gainL[g];
            r = g == 0 ? w * gainR[g] : r + w * gainR[g];
        }
        l.store (sumL[i]);
        r.store (sumR[i]);
    }

    alignas (16) float out[8];
    for (int g = 0; g < Groups; ++g)
        p[g].store (out + 4 * g);
    std::copy (out, out + numCopies, phases.begin());

    for (int i = 0; i < n; ++i)
    {
        acc.left[i] += (sumL[i][0] + sumL[i][1]) + (sumL[i][2] + sumL[i][3]);
        acc.right[i] += (sumR[i][0] + sumR[i][1]) + (sumR[i][2] + sumR[i][3]);
    }
}

// A copy's place in the spread, -1 ... 1, lane by lane.
template <typename V> inline V copyPosition (V index, int numCopies) noexcept
{
    const float span = numCopies == 1 ? 1.0f : (float) (numCopies - 1);
    return numCopies == 1 ? V (0.0f) : V (2.0f) * index / V (span) - V (1.0f);
}

// copyPosition of every lane for each copy count, made by the same float operations.
constexpr std::array<std::array<float, 8>, kMaxUnison + 1> kPositions = []
{
    std::array<std::array<float, 8>, kMaxUnison + 1> table {};
    for (int count = 2; count <= kMaxUnison; ++count)
        for (int j = 0; j < 8; ++j)
            table[(size_t) count][(size_t) j] = 2.0f * (float) j / (float) (count - 1) - 1.0f;
    return table;
}();

// Pan gains of an oscillator's copies for a copy count, spread and level; lanes beyond the copy
// count get 0. Kept apart so the usual unchanged call is only the comparison below.
__attribute__ ((noinline)) void makeGains (AnalogState& state, size_t o, int numCopies, float spread,
                                           float level) noexcept
{
    const float copyGain = level / std::sqrt ((float) numCopies);
    const F4 one (1.0f), half (0.5f);
    for (int at = 0; at < 8; at += 4)
    {
        const F4 index ((float) at, (float) at + 1.0f, (float) at + 2.0f, (float) at + 3.0f);
        // A single copy's gain fills every lane, so its loops read it as a whole vector.
        const F4 gain =
            numCopies == 1 ? F4 (copyGain) : gatherCopies (at, numCopies, [copyGain] (int) { return copyGain; });
        const F4 pan = clampSafe (copyPosition (index, numCopies) * F4 (spread), F4 (-1.0f), one);
        (sqrt ((one - pan) * half) * gain).store (state.gainL[o].data() + at);
        (sqrt ((one + pan) * half) * gain).store (state.gainR[o].data() + at);
    }
}

inline uint32_t bitsOf (float x) noexcept { return (uint32_t) lane::floatToBits (x); }

// Made again only when copy count, spread or level change (the square roots are a good part of a
// call's set-up).
inline void refreshGains (AnalogState& state, size_t o, int numCopies, float spread, float level) noexcept
{
    // Compared as bits one by one: an array built on the stack and read back whole would stall.
    const uint32_t spreadBits = bitsOf (spread), levelBits = bitsOf (level);
    auto& key = state.gainKey[o];
    if (key[0] == (uint32_t) numCopies && key[1] == spreadBits && key[2] == levelBits)
        return;
    key = {(uint32_t) numCopies, spreadBits, levelBits};
    makeGains (state, o, numCopies, spread, level);
}

// The copies' pitch inputs of several layers, gathered so the set-up's long chain (cosine, exp2,
// divide) runs in lanes across oscillators and layers instead of once per oscillator. Single
// copies take one lane each, from the start; oscillators with more copies a row of eight from
// kRowsAt, lanes past the copy count fed zeros.
constexpr int kBatchLayers = 8;
struct PitchLanes;

// A drift clock that reached a full cycle: advanceDrift's wrap (adding 0 to a clock of 1 or more
// leaves it as it is).
__attribute__ ((noinline)) void wrapDrift (DriftState& d) noexcept { advanceDrift (d, 0.0f); }
#if CALDRITH_LANES_AVX2
CALDRITH_LANES_AVX2_FN bool rowLanesAvx (PitchLanes& b, int at, std::array<DriftState, kMaxUnison>& drifts,
                                         int numCopies, float step, float freq, float driftDepth, float detuneCents,
                                         float perSampleStep) noexcept;
#endif
struct PitchLanes
{
    static constexpr int kRowsAt = 2 * kBatchLayers;
    static constexpr int kLanes = kRowsAt + 8 * 2 * kBatchLayers;
    // pos and detune are read for the rows only.
    alignas (32) float prev[kLanes], next[kLanes], clock[kLanes], pos[kLanes];
    alignas (32) float frequency[kLanes], drift[kLanes], detune[kLanes], perSample[kLanes];
    alignas (32) float inc[kLanes], invInc[kLanes];

    // Where each row's results go.
    struct Target
    {
        AnalogSetUp::Copies* out;
        int at;
    };
    std::array<Target, 2 * kBatchLayers> targets;
    // A single copy's phase, where its phases before each sample go and where its 1 / increment
    // goes; padding lanes write to spare.
    std::array<float*, kRowsAt> phaseOf, samplesOf, invIncOf;
    alignas (32) float start[kRowsAt];
    alignas (16) float spare[kMaxSubBlock];
    int numSingles = 0, numRows = 0;

    void addSingle (int at, AnalogSetUp::Copies& out, DriftState& d, float& phase, float* samples, float step,
                    float freq, float driftDepth, float perSampleStep) noexcept
    {
        // advanceDrift, with the rare wrap out of the way.
        d.phase += step;
        if (__builtin_expect (d.phase >= 1.0f, 0))
            wrapDrift (d);
        phaseOf[at] = &phase;
        samplesOf[at] = samples;
        invIncOf[at] = out.invInc;
        start[at] = phase;
        prev[at] = d.previous;
        next[at] = d.next;
        clock[at] = d.phase;
        frequency[at] = freq;
        drift[at] = driftDepth;
        perSample[at] = perSampleStep;
    }

    void addRow (AnalogSetUp::Copies& out, std::array<DriftState, kMaxUnison>& drifts, int numCopies, float step,
                 float freq, float driftDepth, float detuneCents, float perSampleStep) noexcept
    {
        const int at = kRowsAt + 8 * numRows++;
        targets[(size_t) numRows - 1] = {&out, at};
#if CALDRITH_LANES_AVX2
        if (approx::wideVectors())
        {
            if (rowLanesAvx (*this, at, drifts, numCopies, step, freq, driftDepth, detuneCents, perSampleStep))
                stepRowByItself (at, drifts, numCopies, step);
            return;
        }
#endif
        for (int g = 0; g < 8; g += 4)
        {
            F4::load (kPositions[(size_t) numCopies].data() + g).store (pos + at + g);
            F4 (freq).store (frequency + at + g);
            F4 (driftDepth).store (drift + at + g);
            F4 (detuneCents).store (detune + at + g);
            F4 (perSampleStep).store (perSample + at + g);
        }
        // The clocks as whole rows, turned round: separate scalar steps would cost more than the
        // pitches themselves. A clock that wraps takes the row through the scalar steps instead.
        static_assert (sizeof (DriftState) == 16 && offsetof (DriftState, previous) == 4 &&
                       offsetof (DriftState, next) == 8 && offsetof (DriftState, phase) == 12);
        const auto row = [&drifts] (int j)
        {
            if (j >= kMaxUnison)
                return F4();
            alignas (16) float v[4];
            std::memcpy (v, &drifts[(size_t) j], sizeof v);
            return F4::load (v);
        };
        const F4 one (1.0f), count ((float) numCopies);
        bool wraps = false;
        for (int g = 0; g < 8; g += 4)
        {
            F4 r0 = row (g), r1 = row (g + 1), r2 = row (g + 2), r3 = row (g + 3);
            transpose (r0, r1, r2, r3); // r1 previous, r2 next, r3 clock
            const F4 on = less (F4 ((float) g, (float) g + 1.0f, (float) g + 2.0f, (float) g + 3.0f), count);
            const F4 clockNext = select (on, r3 + F4 (step));
            wraps = wraps || anyLane (select (on, lessEqual (one, clockNext)));
            select (on, r1).store (prev + at + g);
            select (on, r2).store (next + at + g);
            clockNext.store (clock + at + g);
        }
        if (wraps)
            stepRowByItself (at, drifts, numCopies, step);
        else
            for (int j = 0; j < numCopies; ++j)
                drifts[(size_t) j].phase = clock[at + j];
    }

    void stepRowByItself (int at, std::array<DriftState, kMaxUnison>& drifts, int numCopies, float step) noexcept
    {
        for (int j = 0; j < numCopies; ++j)
        {
            auto& d = drifts[(size_t) j];
            advanceDrift (d, step);
            prev[at + j] = d.previous;
            next[at + j] = d.next;
            clock[at + j] = d.phase;
        }
    }

    // Pads the single lanes with zeros to 8 or 16, so every lane computed is defined and the loops
    // over them have a fixed length.
    int singlesEnd() noexcept
    {
        const int end = numSingles == 0 ? 0 : numSingles <= 8 ? 8 : kRowsAt;
        for (int at = numSingles; at < end; ++at)
        {
            prev[at] = next[at] = clock[at] = frequency[at] = drift[at] = perSample[at] = start[at] = 0.0f;
            phaseOf[at] = samplesOf[at] = invIncOf[at] = spare;
        }
        return end;
    }
};

#if CALDRITH_LANES_AVX2
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
// addRow's lanes in eight: one store per input, and the clocks of copies j and 4 + j in the
// halves of one register, turned round by one in-lane transpose. True when a clock wraps, with
// the states untouched; otherwise the stepped clocks are written back.
CALDRITH_LANES_AVX2_FN bool rowLanesAvx (PitchLanes& b, int at, std::array<DriftState, kMaxUnison>& drifts,
                                         int numCopies, float step, float freq, float driftDepth, float detuneCents,
                                         float perSampleStep) noexcept
{
    F8::load (kPositions[(size_t) numCopies].data()).store (b.pos + at);
    F8 (freq).store (b.frequency + at);
    F8 (driftDepth).store (b.drift + at);
    F8 (detuneCents).store (b.detune + at);
    F8 (perSampleStep).store (b.perSample + at);

    // Only the float fields are read; the word of random state rides along in lane 0 unused.
    const float* d = reinterpret_cast<const float*> (drifts.data());
    static_assert (kMaxUnison == 7);
    __m256 r[4];
    for (int j = 0; j < 4; ++j)
        r[j] = _mm256_insertf128_ps (_mm256_castps128_ps256 (_mm_loadu_ps (d + 4 * j)),
                                     j < 3 ? _mm_loadu_ps (d + 4 * (j + 4)) : _mm_setzero_ps(), 1);
    const __m256 t0 = _mm256_unpacklo_ps (r[0], r[1]), t1 = _mm256_unpackhi_ps (r[0], r[1]);
    const __m256 t2 = _mm256_unpacklo_ps (r[2], r[3]), t3 = _mm256_unpackhi_ps (r[2], r[3]);
    const F8 previous = _mm256_shuffle_ps (t0, t2, _MM_SHUFFLE (3, 2, 3, 2));
    const F8 next = _mm256_shuffle_ps (t1, t3, _MM_SHUFFLE (1, 0, 1, 0));
    const F8 clock = _mm256_shuffle_ps (t1, t3, _MM_SHUFFLE (3, 2, 3, 2));

    const F8 on = less (F8 (_mm256_setr_ps (0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f)), F8 ((float) numCopies));
    const F8 stepped = clock + F8 (step), clockNext = select (on, stepped);
    select (on, previous).store (b.prev + at);
    select (on, next).store (b.next + at);
    clockNext.store (b.clock + at);
    if (anyLane (select (on, lessEqual (F8 (1.0f), clockNext))))
        return true;
    // Every state's clock, the copies' stepped and the others' as they were.
    const __m256 kept = blend (clock, stepped, on).v;
    const __m128 low = _mm256_castps256_ps128 (kept), high = _mm256_extractf128_ps (kept, 1);
    const auto put = [&drifts] (int j, int bits) { std::memcpy (&drifts[(size_t) j].phase, &bits, sizeof bits); };
    put (0, _mm_cvtsi128_si32 (_mm_castps_si128 (low)));
    put (1, _mm_extract_ps (low, 1));
    put (2, _mm_extract_ps (low, 2));
    put (3, _mm_extract_ps (low, 3));
    put (4, _mm_cvtsi128_si32 (_mm_castps_si128 (high)));
    put (5, _mm_extract_ps (high, 1));
    put (6, _mm_extract_ps (high, 2));
    return false;
}

#pragma GCC diagnostic pop
#endif

// Pitch of copies from their drift values, lane by lane, each lane alone: lanes may come from any
// oscillators of any layers. U vectors step by step, so U chains are in flight at once. V is F4,
// or F8 where the processor has it.
template <typename V, int W, int U, bool Centred> inline void pitchVectors (PitchLanes& b, int at) noexcept
{
    const V one (1.0f), half (0.5f);
    V e[U];
    for (int u = 0; u < U; ++u)
        e[u] = half - half * lane::cosPiOf (V::load (b.clock + at + u * W));
    for (int u = 0; u < U; ++u)
    {
        const int k = at + u * W;
        const V prev = V::load (b.prev + k);
        const V value = prev + e[u] * (V::load (b.next + k) - prev);
        // A single copy sits at the centre: its detune term is 0 * 0, +0, and its lanes keep neither.
        const V centre = Centred ? V (0.0f) : V::load (b.pos + k) * V::load (b.detune + k);
        const V cents = value * V::load (b.drift + k) * V (9.0f) + centre;
        e[u] = exp2 (cents * V (1.0f / 1200.0f));
    }
    for (int u = 0; u < U; ++u)
    {
        const int k = at + u * W;
        const V inc = clampSafe (e[u] * V::load (b.frequency + k) * V::load (b.perSample + k), V (0.0f), V (0.49f));
        inc.store (b.inc + k);
        (one / inc).store (b.invInc + k); // infinite for a silent copy, whose correction is then 0
    }
}

// The single copies' phases before each sample, four copies to a vector and the vectors of a
// sample side by side: the recurrence is sequential per copy, and this way the copies' chains
// overlap. Turned round into each copy's row of samples, zero past the call's length.
// The phase recurrence of the first Lanes single lanes, W lanes to a vector, each sample's
// phases stored as a row; rows past the call's length zero.
template <typename V, int W, int Lanes>
inline void singleRows (PitchLanes& b, int n, float (*rows)[PitchLanes::kRowsAt]) noexcept
{
    const V one (1.0f);
    constexpr int groups = Lanes / W;
    V p[groups], inc[groups];
    for (int g = 0; g < groups; ++g)
    {
        p[g] = V::load (b.start + W * g);
        inc[g] = V::load (b.inc + W * g);
    }
    for (int i = 0; i < n; ++i)
        for (int g = 0; g < groups; ++g)
        {
            p[g].store (rows[i] + W * g);
            const V next = p[g] + inc[g];
            p[g] = next - select (lessEqual (one, next), one);
        }
    for (int i = n; i < kMaxSubBlock; ++i)
        for (int g = 0; g < groups; ++g)
            V().store (rows[i] + W * g);
    for (int g = 0; g < groups; ++g)
        p[g].store (b.start + W * g);
}

// The single copies' phases before each sample, several copies to a vector and the vectors of a
// sample side by side: the recurrence is sequential per copy, and this way the copies' chains
// overlap. Turned round into each copy's row of samples, zero past the call's length.
template <int Groups> inline void singleScalarsOut (PitchLanes& b) noexcept
{
    for (int k = 0; k < 4 * Groups; ++k)
    {
        *b.phaseOf[(size_t) k] = b.start[k];
        *b.invIncOf[(size_t) k] = b.invInc[k];
    }
}

template <int Groups> void singlesOut (PitchLanes& b, const float (*rows)[PitchLanes::kRowsAt]) noexcept
{
    constexpr int groups = Groups;
    singleScalarsOut<Groups> (b);
    for (int g = 0; g < groups; ++g)
        for (int i = 0; i < kMaxSubBlock; i += 4)
        {
            F4 r[4] {F4::load (rows[i] + 4 * g), F4::load (rows[i + 1] + 4 * g), F4::load (rows[i + 2] + 4 * g),
                     F4::load (rows[i + 3] + 4 * g)};
            transpose (r[0], r[1], r[2], r[3]);
            for (int k = 0; k < 4; ++k)
                r[k].store (b.samplesOf[(size_t) (4 * g + k)] + i);
        }
}

template <typename V, int W, bool Centred> inline void pitchLanes (PitchLanes& b, int from, int to) noexcept
{
    constexpr int kTogether = 4;
    int at = from;
    for (; at + kTogether * W <= to; at += kTogether * W)
        pitchVectors<V, W, kTogether, Centred> (b, at);
    for (; at < to; at += W)
        pitchVectors<V, W, 1, Centred> (b, at);
}

#if CALDRITH_LANES_AVX2
#pragma GCC push_options
#pragma GCC target("avx2")
// The kernels' four-lane templates take F8 too; only instances inlined into AVX code run.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

template <bool Centred>
CALDRITH_LANES_AVX2_FN __attribute__ ((flatten)) void pitchLanesAvx (PitchLanes& b, int from, int to) noexcept
{
    pitchLanes<F8, 8, Centred> (b, from, to);
}

template <int Lanes>
CALDRITH_LANES_AVX2_FN __attribute__ ((flatten)) void singleRowsAvx (PitchLanes& b, int n,
                                                                     float (*rows)[PitchLanes::kRowsAt]) noexcept
{
    // The usual whole sub-block as a fixed length, so its loops need no count.
    if (n == kMaxSubBlock)
        singleRows<F8, 8, Lanes> (b, kMaxSubBlock, rows);
    else
        singleRows<F8, 8, Lanes> (b, n, rows);
}

// singlesOut with 8 x 8 transposes: half the shuffles of the four-lane ones.
template <int Groups>
CALDRITH_LANES_AVX2_FN __attribute__ ((flatten)) void singlesOutAvx (PitchLanes& b,
                                                                     const float (*rows)[PitchLanes::kRowsAt]) noexcept
{
    static_assert (Groups % 2 == 0 && kMaxSubBlock == 16);
    singleScalarsOut<Groups> (b);
    for (int g = 0; g < 4 * Groups; g += 8)
        for (int i = 0; i < kMaxSubBlock; i += 8)
        {
            __m256 r[8];
            for (int k = 0; k < 8; ++k)
                r[k] = _mm256_load_ps (rows[i + k] + g);
            lane::transpose8 (r);
            for (int k = 0; k < 8; ++k)
                _mm256_storeu_ps (b.samplesOf[(size_t) (g + k)] + i, r[k]);
        }
}

// A single copy's waveform eight samples at a time.
template <int K>
CALDRITH_LANES_AVX2_FN __attribute__ ((flatten)) void addSingleWaveAvx (const float* p, float invInc, float gainL,
                                                                        float gainR, float edge, float dc, int n,
                                                                        Accumulator& acc) noexcept
{
    const F8 invLanes (invInc), gl (gainL), gr (gainR), edgeLanes (edge), dcLanes (dc);
    for (int at = 0; at < n; at += 8)
    {
        const F8 w = waveValue<K, F8> (F8::load (p + at), invLanes, edgeLanes, dcLanes);
        (F8::load (acc.left + at) + w * gl).store (acc.left + at);
        (F8::load (acc.right + at) + w * gr).store (acc.right + at);
    }
}

// Copies 0 to 3 in the low half, 4 to 7 in the high half; lane j of a sample's sums is then
// (0 + copy j) + copy j + 4, as with two four-lane groups.
struct CopyRow
{
    F8 p, inc, invInc, edge, dc, gainsAsIs, gainsSwapped;

    // Five to seven copies here. Built in registers: a vector load of the scalars just stored would
    // stall on store forwarding.
    CALDRITH_LANES_AVX2_FN CopyRow (const std::array<float, kMaxUnison>& phases, const CopyValues& c, int numCopies,
                                    float edgeValue, float dcValue) noexcept
        : inc (F8::load (c.inc)), invInc (F8::load (c.invInc)), edge (edgeValue), dc (dcValue)
    {
        const __m128 high =
            _mm_setr_ps (phases[4], numCopies > 5 ? phases[5] : 0.0f, numCopies > 6 ? phases[6] : 0.0f, 0.0f);
        p = _mm256_insertf128_ps (_mm256_castps128_ps256 (_mm_loadu_ps (phases.data())), high, 1);
        const __m256 gainL = _mm256_loadu_ps (c.gainL), gainR = _mm256_loadu_ps (c.gainR);
        // Left gains of copies 0 to 3 and right gains of 4 to 7, then the other halves, for the
        // copies in their own order and with the halves swapped.
        gainsAsIs = _mm256_blend_ps (gainL, gainR, 0xF0);
        gainsSwapped = _mm256_permute2f128_ps (gainL, gainR, 0x21);
    }

    // Lanes j and 4 + j of a sample's row are copy j + copy j + 4 of left and of right (the right
    // sum added the other way round, which gives the same bits). Starting from zero would change
    // only the sign of a zero, which adding to the accumulator (never -0) removes.
    template <int K> CALDRITH_LANES_AVX2_FN inline void step (float* row) noexcept
    {
        const F8 one (1.0f);
        const F8 w = waveValue<K, F8> (p, invInc, edge, dc);
        const F8 swapped = _mm256_permute2f128_ps (w.v, w.v, 0x01);
        (w * gainsAsIs + swapped * gainsSwapped).store (row);
        // next - 0 is next, so picking between next and next - 1 gives the same bits with a
        // shorter chain from one sample's phase to the next.
        const F8 next = p + inc;
        p = blend (next, next - one, lessEqual (one, next));
    }

    CALDRITH_LANES_AVX2_FN void storePhases (std::array<float, kMaxUnison>& phases, int numCopies) const noexcept
    {
        alignas (32) float start[8];
        p.store (start);
        for (int j = 0; j < kMaxUnison; ++j)
            phases[(size_t) j] = j < numCopies ? start[j] : phases[(size_t) j];
    }
};

template <int K>
CALDRITH_LANES_AVX2_FN inline void copyRowsAvx (std::array<float, kMaxUnison>& phases, const CopyValues& c,
                                                int numCopies, float edge, float dc, int n, float (*sums)[8]) noexcept
{
    CopyRow row (phases, c, numCopies, edge, dc);
    for (int i = 0; i < n; ++i)
        row.step<K> (sums[i]);
    row.storePhases (phases, numCopies);
}

// (s0 + s1) + (s2 + s3) of four samples' rows at once, left in the low half and right in the high.
CALDRITH_LANES_AVX2_FN inline __m256 sumRows (const float (*sums)[8]) noexcept
{
    return _mm256_hadd_ps (_mm256_hadd_ps (_mm256_load_ps (sums[0]), _mm256_load_ps (sums[1])),
                           _mm256_hadd_ps (_mm256_load_ps (sums[2]), _mm256_load_ps (sums[3])));
}

template <int K>
CALDRITH_LANES_AVX2_FN __attribute__ ((flatten)) void addCopyLanesAvx (std::array<float, kMaxUnison>& phases,
                                                                       const CopyValues& c, int numCopies, float edge,
                                                                       float dc, int n, Accumulator& acc) noexcept
{
    alignas (32) float sums[kMaxSubBlock][8];
    copyRowsAvx<K> (phases, c, numCopies, edge, dc, n, sums);
    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        const __m256 both = sumRows (sums + i);
        _mm_store_ps (acc.left + i, _mm_add_ps (_mm_load_ps (acc.left + i), _mm256_castps256_ps128 (both)));
        _mm_store_ps (acc.right + i, _mm_add_ps (_mm_load_ps (acc.right + i), _mm256_extractf128_ps (both, 1)));
    }
    for (; i < n; ++i)
    {
        acc.left[i] += (sums[i][0] + sums[i][1]) + (sums[i][2] + sums[i][3]);
        acc.right[i] += (sums[i][4] + sums[i][5]) + (sums[i][6] + sums[i][7]);
    }
}

// Both oscillators' copies straight into left and right, without the accumulator's stores and
// reloads. The sums keep its order: ((+0 + osc 0) + osc 1), then the output.
template <int K0, int K1>
CALDRITH_LANES_AVX2_FN __attribute__ ((flatten)) void addTwoCopyRowsAvx (AnalogState& state, const AnalogSetUp& u,
                                                                         float* left, float* right) noexcept
{
    const int n = u.numSamples, numCopies = state.shape.numCopies;
    alignas (32) float sums[2][kMaxSubBlock][8];
    // Both oscillators in one loop, so their phase chains overlap.
    CopyRow row0 (state.phase[0], copyValuesOf (state, u, 0), numCopies, state.shape.edges[0], state.shape.dcs[0]);
    CopyRow row1 (state.phase[1], copyValuesOf (state, u, 1), numCopies, state.shape.edges[1], state.shape.dcs[1]);
    for (int i = 0; i < n; ++i)
    {
        row0.step<K0> (sums[0][i]);
        row1.step<K1> (sums[1][i]);
    }
    row0.storePhases (state.phase[0], numCopies);
    row1.storePhases (state.phase[1], numCopies);
    const __m256 zero = _mm256_setzero_ps();
    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        const __m256 both = _mm256_add_ps (_mm256_add_ps (zero, sumRows (sums[0] + i)), sumRows (sums[1] + i));
        _mm_storeu_ps (left + i, _mm_add_ps (_mm_loadu_ps (left + i), _mm256_castps256_ps128 (both)));
        _mm_storeu_ps (right + i, _mm_add_ps (_mm_loadu_ps (right + i), _mm256_extractf128_ps (both, 1)));
    }
    for (; i < n; ++i)
    {
        const auto& a = sums[0][i];
        const auto& b = sums[1][i];
        left[i] += (0.0f + ((a[0] + a[1]) + (a[2] + a[3]))) + ((b[0] + b[1]) + (b[2] + b[3]));
        right[i] += (0.0f + ((a[4] + a[5]) + (a[6] + a[7]))) + ((b[4] + b[5]) + (b[6] + b[7]));
    }
}

template <int K0, int K1>
CALDRITH_LANES_AVX2_FN __attribute__ ((flatten)) void addTwoSingleWavesAvx (AnalogState& state, const AnalogSetUp& u,
                                                                            float* left, float* right) noexcept
{
    addTwoSingleWavesTo<K0, K1, F8, 8> (state, u, left, right);
}

#pragma GCC diagnostic pop
#pragma GCC pop_options
#endif

inline bool wide() noexcept
{
#if CALDRITH_LANES_AVX2
    return approx::wideVectors();
#else
    return false;
#endif
}

template <int K>
void addSingleWaveAny (const float* p, const CopyValues& c, float edge, float dc, int n, Accumulator& acc) noexcept
{
#if CALDRITH_LANES_AVX2
    if (wide())
    {
        addSingleWaveAvx<K> (p, c.invInc[0], c.gainL[0], c.gainR[0], edge, dc, n, acc);
        return;
    }
#endif
    addSingleWave<K> (p, c.invInc[0], c.gainL[0], c.gainR[0], edge, dc, n, acc);
}

void addSingleWaveOf (Wave wave, const float* p, const CopyValues& c, float edge, float dc, int n,
                      Accumulator& acc) noexcept
{
    switch (wave)
    {
    case Wave::Sine:
        addSingleWaveAny<kernelSine> (p, c, edge, dc, n, acc);
        break;
    case Wave::Triangle:
        addSingleWaveAny<kernelTriangle> (p, c, edge, dc, n, acc);
        break;
    case Wave::Saw:
        addSingleWaveAny<kernelSaw> (p, c, edge, dc, n, acc);
        break;
    default:
        addSingleWaveAny<kernelPulse> (p, c, edge, dc, n, acc);
        break;
    }
}

int kernelOf (Wave wave) noexcept
{
    switch (wave)
    {
    case Wave::Sine:
        return kernelSine;
    case Wave::Triangle:
        return kernelTriangle;
    case Wave::Saw:
        return kernelSaw;
    default:
        return kernelPulse;
    }
}

// The render's loops by shape: two single copies (4 x kernel + kernel), two rows of five to seven
// copies (16 + that), and everything else (kOtherLoops) through the accumulator.
constexpr int kRowLoops = 16, kOtherLoops = 32;
__attribute__ ((noinline)) void renderThroughAccumulator (AnalogState& state, const AnalogSetUp& u, float* left,
                                                          float* right) noexcept;
using LoopTable = std::array<AnalogRender, kOtherLoops + 1>;

constexpr LoopTable loopsNarrow() noexcept
{
    LoopTable t {};
    const AnalogRender singles[16] {
        &addTwoSingleWaves<0, 0>, &addTwoSingleWaves<0, 1>, &addTwoSingleWaves<0, 2>, &addTwoSingleWaves<0, 3>,
        &addTwoSingleWaves<1, 0>, &addTwoSingleWaves<1, 1>, &addTwoSingleWaves<1, 2>, &addTwoSingleWaves<1, 3>,
        &addTwoSingleWaves<2, 0>, &addTwoSingleWaves<2, 1>, &addTwoSingleWaves<2, 2>, &addTwoSingleWaves<2, 3>,
        &addTwoSingleWaves<3, 0>, &addTwoSingleWaves<3, 1>, &addTwoSingleWaves<3, 2>, &addTwoSingleWaves<3, 3>};
    for (size_t i = 0; i < t.size(); ++i)
        t[i] = i < 16 ? singles[i] : &renderThroughAccumulator;
    return t;
}
constexpr LoopTable kLoops = loopsNarrow();

#if CALDRITH_LANES_AVX2
template <int K0> constexpr void putWide (LoopTable& t) noexcept
{
    const AnalogRender singles[4] {&addTwoSingleWavesAvx<K0, 0>, &addTwoSingleWavesAvx<K0, 1>,
                                   &addTwoSingleWavesAvx<K0, 2>, &addTwoSingleWavesAvx<K0, 3>};
    const AnalogRender rows[4] {&addTwoCopyRowsAvx<K0, 0>, &addTwoCopyRowsAvx<K0, 1>, &addTwoCopyRowsAvx<K0, 2>,
                                &addTwoCopyRowsAvx<K0, 3>};
    for (size_t k = 0; k < 4; ++k)
    {
        t[4 * K0 + k] = singles[k];
        t[kRowLoops + 4 * K0 + k] = rows[k];
    }
}

constexpr LoopTable loopsWide() noexcept
{
    LoopTable t {};
    putWide<0> (t);
    putWide<1> (t);
    putWide<2> (t);
    putWide<3> (t);
    t[kOtherLoops] = &renderThroughAccumulator;
    return t;
}
constexpr LoopTable kLoopsWide = loopsWide();
#endif

// The loops for a width; picked by the set-up, so a render uses the width its set-up had.
inline const LoopTable& loopsFor (bool wideNow) noexcept
{
#if CALDRITH_LANES_AVX2
    if (wideNow)
        return kLoopsWide;
#endif
    return kLoops;
}

template <int K>
void addCopies (std::array<float, kMaxUnison>& phases, const CopyValues& c, int numCopies, float edge, float dc, int n,
                Accumulator& acc) noexcept
{
    if (numCopies <= 4)
        addCopyLanes<K, 1> (phases, c, numCopies, edge, dc, n, acc);
    else
    {
#if CALDRITH_LANES_AVX2
        if (wide())
        {
            addCopyLanesAvx<K> (phases, c, numCopies, edge, dc, n, acc);
            return;
        }
#endif
        addCopyLanes<K, 2> (phases, c, numCopies, edge, dc, n, acc);
    }
}

void renderNoise (uint32_t& rng, float* left, float* right, int n, float oscGain) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        const float v = (2.0f * nextUniform (rng) - 1.0f) * oscGain * 0.5f;
        left[i] += v;
        right[i] += v;
    }
}
template <int Groups> void singlePhasesIn (PitchLanes& b, int n, bool wideNow) noexcept
{
    alignas (32) float rows[kMaxSubBlock][PitchLanes::kRowsAt];
#if CALDRITH_LANES_AVX2
    if (wideNow)
    {
        singleRowsAvx<4 * Groups> (b, n, rows);
        singlesOutAvx<Groups> (b, rows);
        return;
    }
#endif
    singleRows<F4, 4, 4 * Groups> (b, n, rows);
    singlesOut<Groups> (b, rows);
}

void singlePhases (PitchLanes& b, int end, int n, bool wideNow) noexcept
{
    if (end == 8)
        singlePhasesIn<2> (b, n, wideNow);
    else if (end == PitchLanes::kRowsAt)
        singlePhasesIn<4> (b, n, wideNow);
}

template <bool Centred> void pitchLanesAny (PitchLanes& b, int from, int to, bool wideNow) noexcept
{
#if CALDRITH_LANES_AVX2
    if (wideNow)
    {
        pitchLanesAvx<Centred> (b, from, to);
        return;
    }
#endif
    pitchLanes<F4, 4, Centred> (b, from, to);
}

// In two vector moves; std::copy of so few floats becomes a call to memmove.
inline void copyEight (const float* from, float* to) noexcept
{
    F4::load (from).store (to);
    F4::load (from + 4).store (to + 4);
}

// The shape's inputs as they lie: eight words of the settings, from the first wave through the
// spread, and two of the context. The second pitch rides along and has its ratio made with the
// shape; so does the detune, whose change only makes the shape again.
constexpr size_t kShapeSettingsAt = offsetof (LayerSettings, wave1), kShapeSettingsBytes = 32;
constexpr size_t kShapeContextAt = offsetof (LayerRenderContext, mPosition), kShapeContextBytes = 8;
constexpr bool inShapeSettings (size_t at, size_t size) noexcept
{
    return at >= kShapeSettingsAt && at + size <= kShapeSettingsAt + kShapeSettingsBytes;
}
static_assert (inShapeSettings (offsetof (LayerSettings, wave1), sizeof (Wave)) &&
               inShapeSettings (offsetof (LayerSettings, wave2), sizeof (Wave)) &&
               inShapeSettings (offsetof (LayerSettings, osc2Pitch), sizeof (float)) &&
               inShapeSettings (offsetof (LayerSettings, oscMix), sizeof (float)) &&
               inShapeSettings (offsetof (LayerSettings, pw), sizeof (float)) &&
               inShapeSettings (offsetof (LayerSettings, unison), sizeof (int)) &&
               inShapeSettings (offsetof (LayerSettings, uniDetune), sizeof (float)) &&
               offsetof (LayerSettings, uniSpread) + sizeof (float) == kShapeSettingsAt + kShapeSettingsBytes);
static_assert (offsetof (LayerRenderContext, mEngineA) + sizeof (float) == kShapeContextAt + kShapeContextBytes);
static_assert (sizeof (AnalogState::shapeKey) == kShapeSettingsBytes + kShapeContextBytes);

inline const unsigned char* shapeSettingsBytes (const LayerSettings& s) noexcept
{
    return reinterpret_cast<const unsigned char*> (&s) + kShapeSettingsAt;
}
inline const unsigned char* shapeContextBytes (const LayerRenderContext& ctx) noexcept
{
    return reinterpret_cast<const unsigned char*> (&ctx) + kShapeContextAt;
}

inline bool shapeHolds (const AnalogState& state, const LayerSettings& s, const LayerRenderContext& ctx) noexcept
{
    const auto* key = reinterpret_cast<const unsigned char*> (state.shapeKey.data());
    return state.shapeKept && std::memcmp (key, shapeSettingsBytes (s), kShapeSettingsBytes) == 0 &&
           std::memcmp (key + kShapeSettingsBytes, shapeContextBytes (ctx), kShapeContextBytes) == 0;
}

inline void refreshOsc2Ratio (AnalogState& state, float osc2Pitch) noexcept
{
    if (state.osc2Pitch == osc2Pitch)
        return;
    state.osc2Pitch = osc2Pitch;
    state.osc2Ratio = std::exp2 (lane::clampSafe (osc2Pitch, -120.0f, 120.0f) / 12.0f);
}

// Edges, gains and copy count from the settings; the usual unchanged call is only shapeHolds.
__attribute__ ((noinline)) void makeShape (AnalogState& state, const LayerSettings& s,
                                           const LayerRenderContext& ctx) noexcept
{
    auto* key = reinterpret_cast<unsigned char*> (state.shapeKey.data());
    std::memcpy (key, shapeSettingsBytes (s), kShapeSettingsBytes);
    std::memcpy (key + kShapeSettingsBytes, shapeContextBytes (ctx), kShapeContextBytes);
    state.shapeKept = true;
    // The second pitch is among the key's bits, so its ratio holds while the shape does.
    refreshOsc2Ratio (state, s.osc2Pitch);
    auto& shape = state.shape;
    const int numCopies = std::clamp (s.unison, 1, kMaxUnison);
    shape.numCopies = numCopies;
    const float width = lane::clampSafe (s.pw + 0.5f * ctx.mPosition, 0.05f, 0.95f);
    const float mix = lane::clampSafe (s.oscMix + 0.5f * ctx.mEngineA, 0.0f, 1.0f);
    shape.waves = {s.wave1, s.wave2};
    shape.gains = {1.0f - mix, mix};
    shape.spread = numCopies == 1 ? 0.0f : s.uniSpread;
    for (size_t o = 0; o < 2; ++o)
    {
        shape.kernels[o] = (uint8_t) kernelOf (shape.waves[o]);
        shape.edges[o] = shape.waves[o] == Wave::Square ? 0.5f : width;
        shape.dcs[o] = 2.0f * shape.edges[o] - 1.0f;
        shape.sounding[o] = shape.gains[o] >= 0.0001f && shape.waves[o] != Wave::Noise;
        if (shape.sounding[o])
            refreshGains (state, o, numCopies, shape.spread, shape.gains[o]);
    }
    const int pair = 4 * shape.kernels[0] + shape.kernels[1];
    shape.loops = (uint8_t) (! (shape.sounding[0] && shape.sounding[1]) ? kOtherLoops
                             : numCopies == 1                           ? pair
                             : numCopies > 4                            ? kRowLoops + pair
                                                                        : kOtherLoops);
}

// Rows of copies; out of line, so the single copies' usual path keeps its values in registers.
__attribute__ ((noinline)) void prepareRows (PitchLanes& b, AnalogState& state, AnalogSetUp& u, const LayerSettings& s,
                                             const LayerRenderContext& ctx) noexcept
{
    const float ratios[2] {1.0f, state.osc2Ratio};
    for (size_t o = 0; o < 2; ++o)
    {
        if (! state.shape.sounding[o])
            continue;
        // The upper bound only keeps huge sums finite; increments saturate long before it.
        const float detune = lane::clampSafe (s.uniDetune * (1.0f + 2.0f * ctx.mEngineB), 0.0f, 1.0e5f);
        b.addRow (u.copies[o], state.drift[o], state.shape.numCopies, state.driftStep, ratios[o] * ctx.frequency,
                  s.drift, detune, state.perSample);
    }
}

// Divides at the head of the set-up's long chain, so kept while rate and length hold.
__attribute__ ((noinline)) void makeRateSteps (AnalogState& state, double rate, int n) noexcept
{
    state.rate = rate;
    state.rateLength = n;
    state.perSample = (float) (1.0 / rate);
    state.driftStep = (float) (n * 0.35 / rate);
}

// The scalar part of a layer's set-up for a call of n samples, 1 ... kMaxSubBlock; the copies'
// pitches go into the lanes, single copies from lane `singles` on.
inline void prepareLayer (PitchLanes& b, int& singles, const LoopTable& loops, AnalogState& state, AnalogSetUp& u,
                          int n, const LayerSettings& s, const LayerRenderContext& ctx) noexcept
{
    u.numSamples = n;
    if (! shapeHolds (state, s, ctx))
        makeShape (state, s, ctx);
    const auto& shape = state.shape;
    u.render = loops[shape.loops];

    if (! (state.rate == ctx.sampleRate && state.rateLength == n))
        makeRateSteps (state, ctx.sampleRate, n);
    const float driftStep = state.driftStep;
    const int numCopies = shape.numCopies;
    auto& copies = u.copies;
    if (numCopies == 1)
    {
        // The first oscillator's frequency is the note's (its ratio is 1).
        if (shape.sounding[0])
            b.addSingle (singles++, copies[0], state.drift[0][0], state.phase[0][0], u.phases[0].data(), driftStep,
                         ctx.frequency, s.drift, state.perSample);
        if (shape.sounding[1])
            b.addSingle (singles++, copies[1], state.drift[1][0], state.phase[1][0], u.phases[1].data(), driftStep,
                         state.osc2Ratio * ctx.frequency, s.drift, state.perSample);
        return;
    }

    prepareRows (b, state, u, s, ctx);
}
} // namespace

void initAnalog (AnalogState& state, uint32_t layerHash) noexcept
{
    uint32_t s = seedFromHash (layerHash);
    xorshiftStep (s);
    xorshiftStep (s);

    uint32_t c = layerHash * 0x9E3779B1u;
    for (size_t o = 0; o < 2; ++o)
    {
        for (size_t j = 0; j < (size_t) kMaxUnison; ++j)
        {
            state.phase[o][j] = j == 0 ? 0.0f : nextUniform (s);

            seedDrift (state.drift[o][j], (uint32_t) j * 0x538453D7u + 0x097B2366u + c);
        }
        c += 0x28B7BC6Fu;
    }

    state.noiseRng = seedFromHash (layerHash ^ 0x5BD1E995u);
    xorshiftStep (state.noiseRng);
    xorshiftStep (state.noiseRng);
}

void prepareAnalogLayers (const AnalogJob* jobs, int count, int numSamples) noexcept
{
    const int n = std::clamp (numSamples, 0, kMaxSubBlock);
    if (n == 0)
    {
        for (int k = 0; k < count; ++k)
        {
            jobs[k].setUp->numSamples = 0;
            jobs[k].setUp->render = nullptr;
        }
        return;
    }
    const bool wideNow = wide();
    const auto& loops = loopsFor (wideNow);
    for (int first = 0; first < count; first += kBatchLayers)
    {
        PitchLanes b;
        const int last = std::min (count, first + kBatchLayers);
        // Counted here, where the compiler can keep it in a register.
        int singles = 0;
        for (int k = first; k < last; ++k)
            prepareLayer (b, singles, loops, *jobs[k].state, *jobs[k].setUp, n, *jobs[k].settings, *jobs[k].context);
        b.numSingles = singles;
        if (b.numSingles == 0 && b.numRows == 0)
            continue;

        const int singlesEnd = b.singlesEnd();
        if (singlesEnd > 0)
            pitchLanesAny<true> (b, 0, singlesEnd, wideNow);
        if (b.numRows > 0)
            pitchLanesAny<false> (b, PitchLanes::kRowsAt, PitchLanes::kRowsAt + 8 * b.numRows, wideNow);
        singlePhases (b, singlesEnd, n, wideNow);
        for (int t = 0; t < b.numRows; ++t)
        {
            const auto& target = b.targets[(size_t) t];
            copyEight (b.inc + target.at, target.out->inc);
            copyEight (b.invInc + target.at, target.out->invInc);
        }
    }
}

void prepareAnalog (AnalogState& state, AnalogSetUp& setUp, int numSamples, const LayerSettings& settings,
                    const LayerRenderContext& context) noexcept
{
    const AnalogJob job {&state, &setUp, &settings, &context};
    prepareAnalogLayers (&job, 1, numSamples);
}

namespace
{
// Everything but the two-oscillator loops, through the accumulator. Kept out of line so the usual
// calls below need no stack frame.
__attribute__ ((noinline)) void renderThroughAccumulator (AnalogState& state, const AnalogSetUp& u, float* left,
                                                          float* right) noexcept
{
    const int n = u.numSamples;
    const int numCopies = state.shape.numCopies;
    const auto& waves = state.shape.waves;
    Accumulator acc;
    bool any = false;
    for (size_t o = 0; o < 2; ++o)
    {
        if (state.shape.gains[o] < 0.0001f)
            continue; // phases and drift clocks stand still

        if (waves[o] == Wave::Noise)
        {
            renderNoise (state.noiseRng, left, right, n, state.shape.gains[o]);
            continue;
        }

        const CopyValues c = copyValuesOf (state, u, o);
        auto& phases = state.phase[o];
        const float edge = state.shape.edges[o], dc = state.shape.dcs[o];
        if (numCopies == 1)
        {
            addSingleWaveOf (waves[o], u.phases[o].data(), c, edge, dc, n, acc);
        }
        else
        {
            switch (waves[o])
            {
            case Wave::Sine:
                addCopies<kernelSine> (phases, c, numCopies, edge, dc, n, acc);
                break;
            case Wave::Triangle:
                addCopies<kernelTriangle> (phases, c, numCopies, edge, dc, n, acc);
                break;
            case Wave::Saw:
                addCopies<kernelSaw> (phases, c, numCopies, edge, dc, n, acc);
                break;
            default:
                addCopies<kernelPulse> (phases, c, numCopies, edge, dc, n, acc);
                break;
            }
        }
        any = true;
    }
    if (! any)
        return;

    for (int i = 0; i < n; ++i)
    {
        left[i] += acc.left[i];
        right[i] += acc.right[i];
    }
}
} // namespace

void renderAnalogPrepared (AnalogState& state, const AnalogSetUp& u, float* left, float* right) noexcept
{
    if (u.render != nullptr)
        u.render (state, u, left, right);
}

void renderAnalog (AnalogState& state, float* left, float* right, int numSamples, const LayerSettings& s,
                   const LayerRenderContext& ctx) noexcept
{
    AnalogSetUp setUp;
    prepareAnalog (state, setUp, numSamples, s, ctx);
    renderAnalogPrepared (state, setUp, left, right);
}
} // namespace caldrith
