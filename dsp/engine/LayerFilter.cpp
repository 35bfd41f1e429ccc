#include "dsp/engine/LayerFilter.h"

#include "dsp/common/ApproxMath.h"
#include "dsp/common/LaneMath.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace caldrith
{
namespace
{
constexpr int kMaxSubBlock = 16;

// The prewarped gain of a cutoff, held below 0.47 of the rate so the tangent stays far from its pole.
float warpedGain (FilterState& s, float frequency, double sampleRate) noexcept
{
    const float fc = frequency < 8.0f ? 8.0f : std::min (frequency, (float) (0.47 * sampleRate));
    if (! (fc == s.warpKey && sampleRate == s.warpRate))
    {
        s.warpKey = fc;
        s.warpRate = sampleRate;
        s.warp = (float) std::tan (3.141592653589793 * (double) fc / sampleRate);
    }
    return s.warp;
}

// A pure function of g and q, so unchanged inputs keep the coefficients they made.
void setStage (FilterCoefficients& c, float g, float q) noexcept
{
    if (g == c.g && q == c.q)
        return;
    c.g = g;
    c.q = q;
    c.k = 1.0f / std::max (q, 0.5f);
    c.a1 = 1.0f / (1.0f + c.g * (c.g + c.k));
    c.a2 = c.g * c.a1;
    c.a3 = c.g * c.a2;
}

using lane::F4;

// Lanes hold left and right of stage 1 in 0 and 1, and of stage 2 in 2 and 3; eight lanes
// hold one stage of four filters (see Quad).
template <typename T> struct LanesOf
{
    T ic1, ic2, a1, a2, a3, k;
};
using Lanes = LanesOf<F4>;

template <typename T> struct TickOf
{
    T band, low;
};

// two is 2 where the compiler may not turn the doubling into an add (see runCascadeQuads).
template <typename T> inline TickOf<T> tick (LanesOf<T>& s, T x, T two = T (2.0f)) noexcept
{
    const T e = x - s.ic2;
    const T b = s.a1 * s.ic1 + s.a2 * e;
    const T l = s.ic2 + s.a2 * s.ic1 + s.a3 * e;
    s.ic1 = two * b - s.ic1;
    s.ic2 = two * l - s.ic2;
    return {b, l};
}

Lanes loadLanes (const FilterState& s) noexcept
{
    const auto& c1 = s.coef1;
    const auto& c2 = s.coef2;
    Lanes l;
    l.ic1 = F4 (s.stage1.ic1[0], s.stage1.ic1[1], s.stage2.ic1[0], s.stage2.ic1[1]);
    l.ic2 = F4 (s.stage1.ic2[0], s.stage1.ic2[1], s.stage2.ic2[0], s.stage2.ic2[1]);
    l.a1 = F4 (c1.a1, c1.a1, c2.a1, c2.a1);
    l.a2 = F4 (c1.a2, c1.a2, c2.a2, c2.a2);
    l.a3 = F4 (c1.a3, c1.a3, c2.a3, c2.a3);
    l.k = F4 (c1.k, c1.k, c2.k, c2.k);
    return l;
}

// Stores the state with values too small to matter flushed to 0.
void storeLanes (FilterState& s, const Lanes& l, bool withStage2) noexcept
{
    const F4 tiny (1.0e-20f);
    alignas (16) float ic1[4], ic2[4];
    select (less (tiny, abs (l.ic1)), l.ic1).store (ic1);
    select (less (tiny, abs (l.ic2)), l.ic2).store (ic2);
    for (int ch = 0; ch < 2; ++ch)
    {
        s.stage1.ic1[ch] = ic1[ch];
        s.stage1.ic2[ch] = ic2[ch];
        if (withStage2)
        {
            s.stage2.ic1[ch] = ic1[2 + ch];
            s.stage2.ic2[ch] = ic2[2 + ch];
        }
    }
}

// One stage on both channels; the upper lanes idle. xy holds left-right pairs, in place.
template <FilterType Type> void runSingle (FilterState& s, float* xy, int n) noexcept
{
    Lanes l = loadLanes (s);
    for (int i = 0; i < n; ++i)
    {
        const F4 x = F4::loadLow (xy + 2 * i);
        const auto o = tick (l, x);
        F4 y;
        if constexpr (Type == FilterType::Lp12)
            y = o.low;
        else if constexpr (Type == FilterType::Hp12)
            y = x - l.k * o.band - o.low;
        else if constexpr (Type == FilterType::Bp)
            y = l.k * o.band;
        else
            y = x - l.k * o.band;
        y.storeLow (xy + 2 * i);
    }
    storeLanes (s, l, false);
}

// Two stages in one vector, stage 2 a sample behind stage 1, so each step runs stage 1
// of sample i together with stage 2 of sample i - 1 on the low-pass output of the step before.
// N independent filters share the loop, so their latencies overlap; each runs the same steps.
template <int N> void runCascade (FilterState* const* s, float* const* xy, int n) noexcept
{
    if (n <= 0)
        return;
    Lanes l[N];
    TickOf<F4> o[N];
    const F4 lowLanes = less (F4 (0.0f, 0.0f, 1.0f, 1.0f), F4 (0.5f)); // lanes 0 and 1

    // First step: stage 1 only.
    for (int j = 0; j < N; ++j)
    {
        l[j] = loadLanes (*s[j]);
        const F4 keep1 = l[j].ic1, keep2 = l[j].ic2;
        o[j] = tick (l[j], F4::loadLow (xy[j]));
        l[j].ic1 = ifElse (lowLanes, l[j].ic1, keep1);
        l[j].ic2 = ifElse (lowLanes, l[j].ic2, keep2);
    }

    for (int i = 1; i < n; ++i)
        for (int j = 0; j < N; ++j)
        {
            o[j] = tick (l[j], lowLow (F4::loadLow (xy[j] + 2 * i), o[j].low));
            o[j].low.storeHigh (xy[j] + 2 * (i - 1));
        }

    // Last step: stage 2 only.
    for (int j = 0; j < N; ++j)
    {
        const F4 keep1 = l[j].ic1, keep2 = l[j].ic2;
        o[j] = tick (l[j], lowLow (F4 (0.0f), o[j].low));
        l[j].ic1 = ifElse (lowLanes, keep1, l[j].ic1);
        l[j].ic2 = ifElse (lowLanes, keep2, l[j].ic2);
        o[j].low.storeHigh (xy[j] + 2 * (n - 1));
        storeLanes (*s[j], l[j], true);
    }
}

#if CALDRITH_LANES_AVX2
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
using lane::F8;

// Eight values a step: the same operations per element as the four-lane loop.
CALDRITH_LANES_AVX2_FN __attribute__ ((flatten)) void applyDriveWide (float* xy, int n, float gain, float norm) noexcept
{
    using lane::F8;
    const F8 g (gain), makeUp (norm), lift (1.4f);
    for (int i = 0; i < 2 * n; i += 8)
        (lane::tanhOf (g * F8::load (xy + i)) * makeUp * lift).store (xy + i);
}

// Four filters' two channels side by side, lane 2 f + c for filter f and channel c.
struct Quad
{
    LanesOf<F8> stage1, stage2;
    F8 driveGain, driveNorm, driven; // driven: all ones in the lanes of a filter with drive on
    int drivenLanes, presentLanes;
};

// One filter of a cascade loop; a group of four is made up with rows whose state is null. No row
// is null: the caller gives one that reads silence, and all rows are read before any is written.
struct CascadeRow
{
    FilterState* state;
    float* left;
    float* right;
};

// What a group's missing filters start from.
constexpr FilterState kNoFilter {};

// (ic1, ic2) of a stage of four filters, from each one's {ic1 left, ic1 right, ic2 left, ic2 right}.
CALDRITH_LANES_AVX2_FN inline void loadStage (const FilterStage* const* st, F8& ic1, F8& ic2) noexcept
{
    const F8 p02 (F4::load (st[0]->ic1), F4::load (st[2]->ic1)), p13 (F4::load (st[1]->ic1), F4::load (st[3]->ic1));
    ic1 = _mm256_shuffle_ps (p02.v, p13.v, _MM_SHUFFLE (1, 0, 1, 0));
    ic2 = _mm256_shuffle_ps (p02.v, p13.v, _MM_SHUFFLE (3, 2, 3, 2));
}

CALDRITH_LANES_AVX2_FN inline void storeStage (FilterStage* const* st, F8 ic1, F8 ic2) noexcept
{
    const F8 p02 = _mm256_shuffle_ps (ic1.v, ic2.v, _MM_SHUFFLE (1, 0, 1, 0));
    const F8 p13 = _mm256_shuffle_ps (ic1.v, ic2.v, _MM_SHUFFLE (3, 2, 3, 2));
    p02.low().store (st[0]->ic1);
    p13.low().store (st[1]->ic1);
    p02.high().store (st[2]->ic1);
    p13.high().store (st[3]->ic1);
}

// a1, a2 and a3 of four filters' stages, each in both of its lanes.
CALDRITH_LANES_AVX2_FN inline void loadCoefficients (const FilterCoefficients* const* c, LanesOf<F8>& l) noexcept
{
    const F8 q02 (F4::load (&c[0]->a1), F4::load (&c[2]->a1)), q13 (F4::load (&c[1]->a1), F4::load (&c[3]->a1));
    l.a1 = _mm256_shuffle_ps (q02.v, q13.v, _MM_SHUFFLE (0, 0, 0, 0));
    l.a2 = _mm256_shuffle_ps (q02.v, q13.v, _MM_SHUFFLE (1, 1, 1, 1));
    l.a3 = _mm256_shuffle_ps (q02.v, q13.v, _MM_SHUFFLE (2, 2, 2, 2));
    l.k = F8 (0.0f);
}

// A value of each of four filters in both of its lanes.
CALDRITH_LANES_AVX2_FN inline F8 inPairs (const FilterState* const* st, float FilterState::*m) noexcept
{
    return _mm256_setr_ps (st[0]->*m, st[0]->*m, st[1]->*m, st[1]->*m, st[2]->*m, st[2]->*m, st[3]->*m, st[3]->*m);
}

// LP 24 of Q groups of four filters (rows, 4 Q of them), each lane stepping as in runCascade
// (stage 2 of a sample on the low-pass output of stage 1 of the same sample, which runCascade
// takes a step later), so the bits are the same. Samples go through in lanes over the filters,
// turned round by transposes, so no step needs a shuffle; the groups share the loop, so their
// latencies overlap. Missing filters run on silence.
template <int Q>
CALDRITH_LANES_AVX2_FN __attribute__ ((flatten)) void runCascadeQuads (const CascadeRow* rows, int n) noexcept
{
    constexpr int kRows = 8;
    const bool whole = n == kMaxSubBlock;
    alignas (32) float padded[Q][kRows][kMaxSubBlock];
    FilterStage sink[2];
    lane::Unmade<F8[Q][kMaxSubBlock]> samples;
    lane::Unmade<Quad[Q]> quads;
    auto& x = samples.value;
    auto& quad = quads.value;
    float* out[Q][kRows];
    FilterStage* to1[Q][4];
    FilterStage* to2[Q][4];
    for (int q = 0; q < Q; ++q)
    {
        const CascadeRow* r = rows + 4 * q;
        quad[q].presentLanes = 0;
        const FilterState* st[4];
        for (int f = 0; f < 4; ++f)
        {
            FilterState* state = r[f].state;
            st[f] = state != nullptr ? state : &kNoFilter;
            to1[q][f] = state != nullptr ? &state->stage1 : &sink[0];
            to2[q][f] = state != nullptr ? &state->stage2 : &sink[1];
            quad[q].presentLanes |= state != nullptr ? 3 << (2 * f) : 0;
        }
        {
            const FilterStage* s1[4] {&st[0]->stage1, &st[1]->stage1, &st[2]->stage1, &st[3]->stage1};
            const FilterStage* s2[4] {&st[0]->stage2, &st[1]->stage2, &st[2]->stage2, &st[3]->stage2};
            const FilterCoefficients* c1[4] {&st[0]->coef1, &st[1]->coef1, &st[2]->coef1, &st[3]->coef1};
            const FilterCoefficients* c2[4] {&st[0]->coef2, &st[1]->coef2, &st[2]->coef2, &st[3]->coef2};
            loadStage (s1, quad[q].stage1.ic1, quad[q].stage1.ic2);
            loadStage (s2, quad[q].stage2.ic1, quad[q].stage2.ic2);
            loadCoefficients (c1, quad[q].stage1);
            loadCoefficients (c2, quad[q].stage2);
        }
        quad[q].driveGain = inPairs (st, &FilterState::driveGain);
        quad[q].driven = less (F8 (1.001f), quad[q].driveGain);
        quad[q].drivenLanes = _mm256_movemask_ps (quad[q].driven.v);
        quad[q].driveNorm = quad[q].drivenLanes != 0 ? inPairs (st, &FilterState::driveNorm) : F8 (1.0f);

        const float* in[kRows];
        for (int k = 0; k < kRows; ++k)
            out[q][k] = k % 2 == 0 ? r[k / 2].left : r[k / 2].right;
        for (int k = 0; k < kRows; ++k)
        {
            in[k] = out[q][k];
            if (! whole)
            {
                // Only n samples are there to read and write: through a padded copy.
                float* p = padded[q][k];
                std::fill (p, p + kMaxSubBlock, 0.0f);
                std::copy (in[k], in[k] + n, p);
                in[k] = out[q][k] = p;
            }
        }
        for (int half = 0; half < kMaxSubBlock; half += 8)
        {
            F8 v[kRows];
            for (int k = 0; k < kRows; ++k)
                v[k] = F8::load (in[k] + half);
            lane::transpose (v);
            for (int t = 0; t < 8; ++t)
                x[q][half + t] = v[t];
        }
    }

    const F8 lift (1.4f);
    // Where every filter there is drives, the silent lanes of missing ones may go through the drive too.
    for (int q = 0; q < Q; ++q)
        if ((quad[q].drivenLanes & quad[q].presentLanes) == quad[q].presentLanes)
            for (int t = 0; t < n; ++t)
                x[q][t] = lane::tanhOf (quad[q].driveGain * x[q][t]) * quad[q].driveNorm * lift;
        else if (quad[q].drivenLanes != 0)
            for (int t = 0; t < n; ++t)
                x[q][t] = ifElse (quad[q].driven, lane::tanhOf (quad[q].driveGain * x[q][t]) * quad[q].driveNorm * lift,
                                  x[q][t]);

    // A doubling is exact either way, but as an add it would give the adders eight operations of a
    // step to the multipliers' four; hidden from the compiler, 2 keeps it a multiply: six and six.
    F8 two (2.0f);
    asm("" : "+x"(two.v));
    for (int t = 0; t < n; ++t)
        for (int q = 0; q < Q; ++q)
        {
            const auto o1 = tick (quad[q].stage1, x[q][t], two);
            x[q][t] = tick (quad[q].stage2, o1.low, two).low;
        }

    const F8 tiny (1.0e-20f);
    for (int q = 0; q < Q; ++q)
    {
        for (F8* v : {&quad[q].stage1.ic1, &quad[q].stage1.ic2, &quad[q].stage2.ic1, &quad[q].stage2.ic2})
            *v = select (less (tiny, abs (*v)), *v);
        storeStage (to1[q], quad[q].stage1.ic1, quad[q].stage1.ic2);
        storeStage (to2[q], quad[q].stage2.ic1, quad[q].stage2.ic2);

        for (int half = 0; half < kMaxSubBlock; half += 8)
        {
            F8 v[kRows];
            for (int t = 0; t < 8; ++t)
                v[t] = x[q][half + t];
            lane::transpose (v);
            for (int k = 0; k < kRows; ++k)
                v[k].store (out[q][k] + half);
        }
        if (! whole)
            for (int k = 0; k < kRows; ++k)
                std::copy (padded[q][k], padded[q][k] + n,
                           k % 2 == 0 ? rows[4 * q + k / 2].left : rows[4 * q + k / 2].right);
    }
}
#pragma GCC diagnostic pop
#endif

// Element by element, so the pairs' order does not matter; padding pairs are zero, and an
// odd count of four is padded to a whole eight.
void applyDrive (float* xy, int n, float gain, float norm) noexcept
{
#if CALDRITH_LANES_AVX2
    if (approx::wideVectors())
    {
        applyDriveWide (xy, n, gain, norm);
        return;
    }
#endif
    const F4 g (gain), makeUp (norm), lift (1.4f);
    for (int i = 0; i < 2 * n; i += 4)
        (lane::tanh (g * F4::load (xy + i)) * makeUp * lift).store (xy + i);
}

// Left and right as pairs, padded with zeros to whole vectors, and back.
void interleave (const float* left, const float* right, int n, float* xy) noexcept
{
    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        const F4 l = F4::load (left + i), r = F4::load (right + i);
        interleaveLow (l, r).store (xy + 2 * i);
        interleaveHigh (l, r).store (xy + 2 * i + 4);
    }
    if (i < n)
    {
        std::fill (xy + 2 * i, xy + 2 * kMaxSubBlock, 0.0f);
        for (; i < n; ++i)
        {
            xy[2 * i] = left[i];
            xy[2 * i + 1] = right[i];
        }
    }
}

void deinterleave (const float* xy, int n, float* left, float* right) noexcept
{
    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        const F4 a = F4::load (xy + 2 * i), b = F4::load (xy + 2 * i + 4);
        evenLanes (a, b).store (left + i);
        oddLanes (a, b).store (right + i);
    }
    for (; i < n; ++i)
    {
        left[i] = xy[2 * i];
        right[i] = xy[2 * i + 1];
    }
}
} // namespace

namespace
{
// The coefficients and the drive for these settings and inputs.
void setUpFilter (FilterState& s, const LayerSettings& ls, const FilterInputs& in) noexcept
{
    const float keyOctaves = (in.currentPitch - 60.0f) * ls.fKey / 12.0f;
    const float octaves =
        lane::clampSafe (keyOctaves + ls.fEnv * 5.0f * in.envelopeLevel + in.mCutoff * 5.0f, -64.0f, 64.0f);
    if (! (octaves == s.octavesKey))
    {
        s.octavesKey = octaves;
        s.octavesFactor = std::exp2 (octaves);
    }
    const float cutoff = lane::clampSafe (ls.fCut * s.octavesFactor, 20.0f, 20000.0f);
    const float res = lane::clampSafe (ls.fRes + 0.5f * in.mResonance, 0.0f, 1.0f);
    const float q = 0.5f + 19.5f * res * res;
    const float drive = lane::clampSafe (ls.fDrive, 0.0f, 1.0f);

    s.type = ls.fType;
    s.driveGain = 1.0f + 8.0f * drive * drive;
    s.driveNorm = 1.0f / std::sqrt (s.driveGain);

    const float g = warpedGain (s, cutoff, in.sampleRate);
    if (s.type == FilterType::Lp24)
    {
        setStage (s.coef1, g, 0.5412f);
        setStage (s.coef2, g, std::max (q, 1.3066f));
    }
    else
    {
        setStage (s.coef1, g, std::max (q, 0.6f));
    }
}

// Word k (0 ... 5) of the bytes the set-up comes from: the inputs, then the settings' filter
// fields as they lie.
inline std::uint64_t setUpWord (const LayerSettings& ls, const FilterInputs& in, int k) noexcept
{
    static_assert (sizeof (FilterType) == sizeof (float) &&
                       offsetof (LayerSettings, fCut) == offsetof (LayerSettings, fType) + 4 &&
                       offsetof (LayerSettings, fRes) == offsetof (LayerSettings, fType) + 8 &&
                       offsetof (LayerSettings, fDrive) == offsetof (LayerSettings, fType) + 12 &&
                       offsetof (LayerSettings, fKey) == offsetof (LayerSettings, fType) + 16 &&
                       offsetof (LayerSettings, fEnv) == offsetof (LayerSettings, fType) + 20,
                   "the filter settings lie together");
    static_assert (sizeof (FilterInputs) == 3 * sizeof (std::uint64_t), "the inputs have no padding");
    const auto* inputs = reinterpret_cast<const unsigned char*> (&in);
    const auto* settings = reinterpret_cast<const unsigned char*> (&ls.fType);
    std::uint64_t w;
    std::memcpy (&w, k < 3 ? inputs + 8 * k : settings + 8 * (k - 3), sizeof w);
    return w;
}

__attribute__ ((noinline)) void setUpAgain (FilterState& s, const LayerSettings& ls, const FilterInputs& in) noexcept
{
    setUpFilter (s, ls, in);
    for (int k = 0; k < 6; ++k)
        s.setUpFrom[k] = setUpWord (ls, in, k);
    s.setUpValid = true;
}

// The coefficients and drive, set up again only when an input they come from has changed. The
// same bits give the same results, so comparing the bytes does (and a NaN that holds is as good as
// any other input that holds). Inline and without branches but one, as a held note takes it for
// every voice and sub-block.
inline void setUpIfChanged (FilterState& s, const LayerSettings& ls, const FilterInputs& in) noexcept
{
    std::uint64_t changed = 0;
    for (int k = 0; k < 6; ++k)
        changed |= setUpWord (ls, in, k) ^ s.setUpFrom[k];
    if (changed != 0 || ! s.setUpValid)
        setUpAgain (s, ls, in);
}

// Coefficients for this sub-block, then the input as padded pairs, driven where drive is on.
void beginFilter (FilterState& s, const float* left, const float* right, int n, const LayerSettings& ls,
                  const FilterInputs& in, float* xy) noexcept
{
    setUpIfChanged (s, ls, in);
    interleave (left, right, n, xy);

    if (s.driveGain > 1.001f)
        applyDrive (xy, n, s.driveGain, s.driveNorm);
}

// Every type but LP 24, which goes through runCascade.
void runSingleOfType (FilterState& s, float* xy, int n) noexcept
{
    switch (s.type)
    {
    case FilterType::Lp12:
        runSingle<FilterType::Lp12> (s, xy, n);
        break;
    case FilterType::Hp12:
        runSingle<FilterType::Hp12> (s, xy, n);
        break;
    case FilterType::Bp:
        runSingle<FilterType::Bp> (s, xy, n);
        break;
    default:
        runSingle<FilterType::Notch> (s, xy, n);
        break;
    }
}

void endFilter (FilterState& s, const float* xy, int n, float* left, float* right) noexcept
{
    deinterleave (xy, n, left, right);

    // Stage 2 idles outside LP 24 but still holds its last state; flush it too. LP 24 stored it flushed.
    if (s.type == FilterType::Lp24)
        return;
    for (int ch = 0; ch < 2; ++ch)
    {
        for (float* v : {&s.stage2.ic1[ch], &s.stage2.ic2[ch]})
            *v = std::abs (*v) > 1.0e-20f ? *v : 0.0f;
    }
}

#if CALDRITH_LANES_AVX2
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
// LP 24 filters in groups of four, all groups in one loop; the other types one at a time.
CALDRITH_LANES_AVX2_FN void runFiltersWide (const FilterJob* jobs, int count, int n) noexcept
{
    CascadeRow cascades[kMaxFilterJobs];
    alignas (32) float silence[kMaxSubBlock] {}; // read by missing rows, and where they are written
    int numCascades = 0;
    for (int j = 0; j < count; ++j)
    {
        const auto& job = jobs[j];
        if (job.settings->fType == FilterType::Lp24)
        {
            setUpIfChanged (*job.state, *job.settings, job.inputs);
            cascades[numCascades++] = {job.state, job.left != nullptr ? job.left : silence,
                                       job.right != nullptr ? job.right : silence};
        }
        else
        {
            alignas (16) float xy[2 * kMaxSubBlock];
            beginFilter (*job.state, job.left, job.right, n, *job.settings, job.inputs, xy);
            runSingleOfType (*job.state, xy, n);
            endFilter (*job.state, xy, n, job.left, job.right);
        }
    }
    if (n <= 0)
        return;
    // All of them in one loop: a step's chain takes longer than two groups' operations, so up to four
    // groups fill the wait.
    for (int j = numCascades; j % 4 != 0; ++j)
        cascades[j] = {nullptr, silence, silence};
    switch ((numCascades + 3) / 4)
    {
    case 0:
        break;
    case 1:
        runCascadeQuads<1> (cascades, n);
        break;
    case 2:
        runCascadeQuads<2> (cascades, n);
        break;
    case 3:
        runCascadeQuads<3> (cascades, n);
        break;
    default:
        runCascadeQuads<4> (cascades, n);
        break;
    }
}
#pragma GCC diagnostic pop
#endif
} // namespace

void runFilter (FilterState& s, float* left, float* right, int numSamples, const LayerSettings& ls,
                const FilterInputs& in) noexcept
{
    const int n = std::clamp (numSamples, 0, kMaxSubBlock);
    alignas (16) float xy[2 * kMaxSubBlock];
    beginFilter (s, left, right, n, ls, in, xy);
    if (s.type == FilterType::Lp24)
    {
        FilterState* states[1] {&s};
        float* pairs[1] {xy};
        runCascade<1> (states, pairs, n);
    }
    else
    {
        runSingleOfType (s, xy, n);
    }
    endFilter (s, xy, n, left, right);
}

void runFilters (const FilterJob* jobs, int count, int numSamples) noexcept
{
    const int n = std::clamp (numSamples, 0, kMaxSubBlock);
    count = std::clamp (count, 0, kMaxFilterJobs);
#if CALDRITH_LANES_AVX2
    if (approx::wideVectors())
    {
        runFiltersWide (jobs, count, n);
        return;
    }
#endif
    alignas (16) float xy[kMaxFilterJobs][2 * kMaxSubBlock];
    FilterState* cascades[kMaxFilterJobs];
    float* cascadePairs[kMaxFilterJobs];
    int numCascades = 0;
    for (int j = 0; j < count; ++j)
    {
        const auto& job = jobs[j];
        beginFilter (*job.state, job.left, job.right, n, *job.settings, job.inputs, xy[j]);
        if (job.state->type == FilterType::Lp24)
        {
            cascades[numCascades] = job.state;
            cascadePairs[numCascades++] = xy[j];
        }
        else
        {
            runSingleOfType (*job.state, xy[j], n);
        }
    }

    int at = 0;
    for (; at + 4 <= numCascades; at += 4)
        runCascade<4> (cascades + at, cascadePairs + at, n);
    for (; at + 2 <= numCascades; at += 2)
        runCascade<2> (cascades + at, cascadePairs + at, n);
    if (at < numCascades)
        runCascade<1> (cascades + at, cascadePairs + at, n);

    for (int j = 0; j < count; ++j)
        endFilter (*jobs[j].state, xy[j], n, jobs[j].left, jobs[j].right);
}
} // namespace caldrith
