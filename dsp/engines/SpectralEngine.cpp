#include "dsp/engines/SpectralEngine.h"

#include "dsp/common/ApproxMath.h"
#include "dsp/common/EngineTypes.h"
#include "dsp/common/LaneMath.h"
#include "dsp/common/Random.h"
#include "dsp/engines/TableBank.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace caldrith
{
namespace
{
using lane::F4;

// Clamp that maps NaN to the lower bound, so a bad modulation value cannot reach an index.
inline float clampFinite (float x, float lo, float hi) noexcept { return x > lo ? (x < hi ? x : hi) : lo; }

// The richest level whose top harmonic stays below 0.45 × rate, even after warping.
int mipLevel (float frequency, double sampleRate, float warp) noexcept
{
    const double room = 0.45 * sampleRate / std::max ((double) frequency, 1.0) / (1.0 + 3.0 * warp);
    for (int j = 0; j < kTableLevels; ++j)
        if (room >= (double) (kMaxHarmonics >> j))
            return j;
    return kTableLevels - 1;
}

// The running phase of one copy over a sub-block: a sequential sum, wrapped as it reaches 1. The wrap
// is a rare, well-predicted branch, which keeps the chain from one sample to the next at one addition.
inline float advancePhases (float phase, float inc, float* phases, int n) noexcept
{
    for (int s = 0; s < n; ++s)
    {
        phases[s] = phase;
        phase += inc;
        phase = phase >= 1.0f ? phase - 1.0f : phase;
    }
    return phase;
}

// The same for three copies at once, side by side in lanes: three independent chains overlap where one
// alone would stall, and four steps of them turn round into four samples of each row.
inline void advanceThreePhases (std::array<float, 3>& phase, float inc0, float inc1, float inc2, float* phases,
                                int n) noexcept
{
    const F4 inc (inc0, inc1, inc2, 0.0f), one (1.0f);
    F4 p (phase[0], phase[1], phase[2], 0.0f);
    auto step = [&]() noexcept
    {
        const F4 at = p;
        p = p + inc;
        const F4 wrap = lessEqual (one, p);
        if (anyLane (wrap))
            p = p - select (wrap, one); // less 0 leaves the others as they are
        return at;
    };
    int s = 0;
    for (; s + 4 <= n; s += 4)
    {
        F4 a = step(), b = step(), c = step(), d = step();
        transpose (a, b, c, d);
        a.store (phases + s);
        b.store (phases + kSubBlockSize + s);
        c.store (phases + 2 * kSubBlockSize + s);
    }
    for (; s < n; ++s)
    {
        const F4 at = step();
        phases[s] = at.get<0>();
        phases[kSubBlockSize + s] = at.get<1>();
        phases[2 * kSubBlockSize + s] = at.get<2>();
    }
    phase = {p.get<0>(), p.get<1>(), p.get<2>()};
}

// The warp of a phase in 0 ... 1: 0.5 (2p)^e below the middle, 1 - 0.5 (2 (1 - p))^e above it, with the
// power as 2^(e log2 x). The offset keeps log2 above -30, so 2^y stays a normal number without a clamp;
// it is lost in rounding for x above 2^-7 and moves smaller results by less than 4e-9. With x at most 1
// and e within 1 ... 4, e log2 x lies within -120 ... 0, where exp2Of's clamp does nothing.
template <typename T> inline T warpedPhaseOf (T p, T exponent) noexcept
{
    using lane::ifElse, lane::less, lane::min; // the scalar forms; lane types bring their own
    const T x = T (2.0f) * min (T (1.0f) - p, p);
    const T half = T (0.5f) * lane::exp2InRange (exponent * lane::log2Of (x + T (9.3132257e-10f)));
    return ifElse (less (p, T (0.5f)), half, T (1.0f) - half);
}

// row[i[k]] and row[i[k] + 1] for four samples, each pair in one load.
inline void taps (const float* row, const int32_t* i, F4& at, F4& next) noexcept
{
    const F4 t0 = lowLow (F4::loadLow (row + i[0]), F4::loadLow (row + i[1]));
    const F4 t1 = lowLow (F4::loadLow (row + i[2]), F4::loadLow (row + i[3]));
    at = evenLanes (t0, t1);
    next = oddLanes (t0, t1);
}

// One copy of the sub-block for the bilinear lookup of tableSample: the rows of frames h and h + 1
// and the blend between them, and per sample the tap index and the fraction past it.
struct CopyTaps
{
    const float* row0;
    const float* row1;
    float blend, scale, last;
    int32_t index[kSubBlockSize];
    float frac[kSubBlockSize];
};

// Copy i's rows, blend and scale from the set-up.
inline void startTaps (const SpectralSetUp& set, size_t i, CopyTaps& taps) noexcept
{
    taps.row0 = set.row0[i];
    taps.row1 = set.row1[i];
    taps.blend = set.blend[i];
    taps.scale = set.scale[i];
    taps.last = set.last[i];
}

// Phases from s on, warped or not, to one copy's tap indices and fractions: one vector of lanes, or
// one sample with T = float.
template <typename T, bool warped>
inline void splitPhases (const float* phases, int s, float exponent, CopyTaps& t) noexcept
{
    using lane::min, lane::truncated; // the scalar forms; lane types bring their own
    T p = T::load (phases + s);
    if constexpr (warped)
        p = warpedPhaseOf (p, T (exponent));
    const T q = p * T (t.scale);
    const T i = min (truncated (q), T (t.last));
    lane::storeWhole (i, t.index + s);
    (q - i).store (t.frac + s);
}

template <> inline void splitPhases<float, true> (const float* phases, int s, float exponent, CopyTaps& t) noexcept
{
    const float q = warpedPhaseOf (phases[s], exponent) * t.scale;
    const float i = lane::min (lane::truncated (q), t.last);
    t.index[s] = (int32_t) i;
    t.frac[s] = q - i;
}

template <> inline void splitPhases<float, false> (const float* phases, int s, float, CopyTaps& t) noexcept
{
    const float q = phases[s] * t.scale;
    const float i = lane::min (lane::truncated (q), t.last);
    t.index[s] = (int32_t) i;
    t.frac[s] = q - i;
}

// The tilt's split: a one-pole low-pass at 800 Hz; the lows drop and the highs rise by the same amount.
struct TiltRun
{
    float c, k, invK, lowL, lowR;

    // Both channels in one loop: each low-pass is a serial chain, and two chains side by side overlap.
    void apply (float* left, float* right, int n) noexcept
    {
        for (int s = 0; s < n; ++s)
        {
            lowL += (left[s] - lowL) * c;
            lowR += (right[s] - lowR) * c;
            left[s] = (left[s] - lowL) * k + lowL * invK;
            right[s] = (right[s] - lowR) * k + lowR * invK;
        }
    }
};

// The same steps for four samples held in lanes, left and right side by side in one vector per sample.
struct TiltLanes
{
    F4 c, k, invK, low;

    explicit TiltLanes (const TiltRun& t) noexcept
        : c (t.c), k (t.k), invK (t.invK), low (t.lowL, t.lowR, t.lowL, t.lowR)
    {
    }

    // Lanes 0 and 1 carry the sample; the upper two follow along unread.
    F4 step (F4 x) noexcept
    {
        low = low + (x - low) * c;
        return (x - low) * k + low * invK;
    }

    void apply (F4& left, F4& right) noexcept
    {
        const F4 first = interleaveLow (left, right), second = interleaveHigh (left, right);
        const F4 y0 = step (first);
        const F4 y1 = step (highHigh (first, first));
        const F4 y2 = step (second);
        const F4 y3 = step (highHigh (second, second));
        const F4 a = lowLow (y0, y1), b = lowLow (y2, y3);
        left = evenLanes (a, b);
        right = oddLanes (a, b);
    }

    void finish (TiltRun& t) const noexcept
    {
        t.lowL = low.get<0>();
        t.lowR = low.get<1>();
    }
};

// What every group of four samples reads: each copy's blend, mean and pan gains.
template <int copies> struct CopyLanes
{
    F4 blend[copies], mean[copies], gainL[copies], gainR[copies];

    CopyLanes (const CopyTaps* taps, const SpectralSetUp& set) noexcept
    {
        for (int i = 0; i < copies; ++i)
        {
            blend[i] = F4 (taps[i].blend);
            mean[i] = F4 (set.mean[(size_t) i]);
            gainL[i] = F4 (set.gainL[(size_t) i]);
            gainR[i] = F4 (set.gainR[(size_t) i]);
        }
    }
};

// Adds every copy's lookups at samples s ... s + 3, each less its mean (the warped frame's own mean,
// or 0 when the phase is linear) and panned, copy by copy as separate passes would, then tilts them.
template <int copies, bool tilted>
inline void addGroup (const CopyTaps* copy, const CopyLanes<copies>& k, int s, float* left, float* right,
                      TiltLanes& tilt) noexcept
{
    F4 l = F4::load (left + s), r = F4::load (right + s);
    for (int i = 0; i < copies; ++i)
    {
        const CopyTaps& t = copy[i];
        F4 a0, a1, b0, b1;
        taps (t.row0, t.index + s, a0, a1);
        taps (t.row1, t.index + s, b0, b1);
        const F4 a = F4::load (t.frac + s);
        const F4 s0 = a0 + (a1 - a0) * a;
        const F4 s1 = b0 + (b1 - b0) * a;
        const F4 v = s0 + (s1 - s0) * k.blend[i] - k.mean[i];
        l = l + v * k.gainL[i];
        r = r + v * k.gainR[i];
    }
    if constexpr (tilted)
        tilt.apply (l, r);
    l.store (left + s);
    r.store (right + s);
}

// The same for one sample.
template <int copies, bool tilted>
inline void addSample (const CopyTaps* copy, const SpectralSetUp& set, int s, float* left, float* right,
                       TiltRun& tilt) noexcept
{
    for (int i = 0; i < copies; ++i)
    {
        const CopyTaps& t = copy[i];
        const int j = t.index[s];
        const float a = t.frac[s];
        const float s0 = t.row0[j] + (t.row0[j + 1] - t.row0[j]) * a;
        const float s1 = t.row1[j] + (t.row1[j + 1] - t.row1[j]) * a;
        const float v = s0 + (s1 - s0) * t.blend - set.mean[(size_t) i];
        left[s] += v * set.gainL[(size_t) i];
        right[s] += v * set.gainR[(size_t) i];
    }
    if constexpr (tilted)
        tilt.apply (left + s, right + s, 1);
}

// One sub-block of every copy, from each copy's row of phases (a sub-block apart) to the output.
// The work goes W samples at a time through warp, lookups and tilt, so that the tilt's serial chain
// and the warp's long one overlap where whole passes would run one after the other.
template <typename T, int W, int copies, bool warped, bool tilted>
inline void renderPiece (const float* phases, int n, float exponent, CopyTaps* taps, const SpectralSetUp& set,
                         float* left, float* right, TiltRun& tilt) noexcept
{
    const CopyLanes<copies> k (taps, set);
    TiltLanes lanes (tilt);
    // Each chunk's lookups come after the next chunk's warp, which leaves the stored indices time to land.
    const int whole = n - n % W;
    if (whole > 0)
        for (int i = 0; i < copies; ++i)
            splitPhases<T, warped> (phases + i * kSubBlockSize, 0, exponent, taps[i]);
    int s = 0;
    for (; s < whole; s += W)
    {
        if (s + W < whole)
            for (int i = 0; i < copies; ++i)
                splitPhases<T, warped> (phases + i * kSubBlockSize, s + W, exponent, taps[i]);
        for (int g = s; g < s + W; g += 4)
            addGroup<copies, tilted> (taps, k, g, left, right, lanes);
    }
    for (int i = 0; i < copies; ++i)
        for (int r = s; r < n; ++r)
            splitPhases<float, warped> (phases + i * kSubBlockSize, r, exponent, taps[i]);
    for (; s + 4 <= n; s += 4)
        addGroup<copies, tilted> (taps, k, s, left, right, lanes);
    if constexpr (tilted)
        lanes.finish (tilt);
    for (; s < n; ++s)
        addSample<copies, tilted> (taps, set, s, left, right, tilt);
}

template <typename T, int W>
inline void renderPieceWith (int copies, bool warped, bool tilted, const float* phases, int n, float exponent,
                             CopyTaps* taps, const SpectralSetUp& set, float* left, float* right,
                             TiltRun& tilt) noexcept
{
    // Every combination its own loop, so the per-sample work carries no tests.
    const int which = (copies == 3 ? 4 : 0) + (warped ? 2 : 0) + (tilted ? 1 : 0);
    switch (which)
    {
    case 0:
        renderPiece<T, W, 1, false, false> (phases, n, exponent, taps, set, left, right, tilt);
        break;
    case 1:
        renderPiece<T, W, 1, false, true> (phases, n, exponent, taps, set, left, right, tilt);
        break;
    case 2:
        renderPiece<T, W, 1, true, false> (phases, n, exponent, taps, set, left, right, tilt);
        break;
    case 3:
        renderPiece<T, W, 1, true, true> (phases, n, exponent, taps, set, left, right, tilt);
        break;
    case 4:
        renderPiece<T, W, 3, false, false> (phases, n, exponent, taps, set, left, right, tilt);
        break;
    case 5:
        renderPiece<T, W, 3, false, true> (phases, n, exponent, taps, set, left, right, tilt);
        break;
    case 6:
        renderPiece<T, W, 3, true, false> (phases, n, exponent, taps, set, left, right, tilt);
        break;
    default:
        renderPiece<T, W, 3, true, true> (phases, n, exponent, taps, set, left, right, tilt);
        break;
    }
}

#if CALDRITH_LANES_AVX2
// Eight lanes for the warp and the index arithmetic; the lookups and the tilt stay in four.
CALDRITH_LANES_AVX2_FN __attribute__ ((flatten)) void
renderPieceWide (int copies, bool warped, bool tilted, const float* phases, int n, float exponent, CopyTaps* taps,
                 const SpectralSetUp& set, float* left, float* right, TiltRun& tilt) noexcept
{
    renderPieceWith<lane::F8, 8> (copies, warped, tilted, phases, n, exponent, taps, set, left, right, tilt);
}
#endif

inline void renderCopies (int copies, bool warped, bool tilted, const float* phases, int n, float exponent,
                          CopyTaps* taps, const SpectralSetUp& set, float* left, float* right, TiltRun& tilt) noexcept
{
#if CALDRITH_LANES_AVX2
    if (approx::wideVectors())
    {
        renderPieceWide (copies, warped, tilted, phases, n, exponent, taps, set, left, right, tilt);
        return;
    }
#endif
    renderPieceWith<F4, 4> (copies, warped, tilted, phases, n, exponent, taps, set, left, right, tilt);
}

// The tilt's coefficients for this call, worked out again only when the tilt or the rate moves.
TiltRun startTilt (SpectralState& state, float tilt, double sampleRate) noexcept
{
    auto& set = state.setUp;
    if (set.tilt != tilt || set.tiltRate != sampleRate)
    {
        set.tilt = tilt;
        set.tiltRate = sampleRate;
        set.tiltCoefficient = (float) (1.0 - std::exp (-5026.5483 / sampleRate));
        set.tiltGain = std::pow (10.0f, tilt * 9.0f * 0.05f);
        set.tiltInverse = 1.0f / set.tiltGain;
    }
    return {set.tiltCoefficient, set.tiltGain, set.tiltInverse, state.tiltLow[0], state.tiltLow[1]};
}
} // namespace

void initSpectral (SpectralState& state, uint32_t layerHash) noexcept
{
    uint32_t s = seedFromHash (layerHash);
    xorshiftStep (s);
    xorshiftStep (s);
    state.phase[0] = 0.0f;
    state.phase[1] = nextUniform (s);
    state.phase[2] = nextUniform (s);
    state.tiltLow = {0.0f, 0.0f};
}

void renderSpectral (SpectralState& state, float* left, float* right, int numSamples, const LayerSettings& settings,
                     const LayerRenderContext& context) noexcept
{
    if (numSamples <= 0)
        return;

    const float framePosition = clampFinite (settings.position + 0.5f * context.mPosition, 0.0f, 1.0f) * 15.0f;
    const float warp = clampFinite (settings.warp + 0.5f * context.mEngineA, 0.0f, 1.0f);
    const float tilt = clampFinite (settings.tilt + context.mEngineB, -1.0f, 1.0f);

    const int tableIndex = std::clamp (toIndex (settings.table), 0, kNumTables - 1);
    const bool warped = warp >= 0.001f;
    const float exponent = 3.0f * warp + 1.0f;

    auto& c = state.setUp;
    if (! (c.frequency == context.frequency && c.detune == settings.specDetune && c.spread == settings.specSpread &&
           c.warp == warp && c.framePosition == framePosition && c.sampleRate == context.sampleRate &&
           c.table == tableIndex))
    {
        c.frequency = context.frequency;
        c.detune = settings.specDetune;
        c.spread = settings.specSpread;
        c.warp = warp;
        c.framePosition = framePosition;
        c.sampleRate = context.sampleRate;
        c.table = tableIndex;
        const auto& table = tableBank().tables[(size_t) tableIndex];
        c.copies = settings.specDetune > 0.05f ? 3 : 1;
        const float copyGain = 1.0f / std::sqrt ((float) c.copies);
        const float rate = (float) context.sampleRate;
        for (size_t i = 0; i < (size_t) c.copies; ++i)
        {
            const float offset = c.copies == 3 ? (float) ((int) i - 1) : 0.0f;
            const float f = std::exp2 (offset * settings.specDetune / 1200.0f) * context.frequency;
            const float pan = clampFinite (offset * settings.specSpread, -1.0f, 1.0f);
            c.inc[i] = clampFinite (f / rate, 0.0f, 0.49f);
            c.level[i] = mipLevel (clampFinite (f, 0.0f, 1.0e30f), context.sampleRate, warp);
            c.gainL[i] = std::sqrt ((1.0f - pan) * 0.5f) * copyGain;
            c.gainR[i] = std::sqrt ((1.0f + pan) * 0.5f) * copyGain;
            const TableLevel& level = table.levels[(size_t) c.level[i]];
            // Warping moves the frame's mean off zero; without this the DC would thump at every note-on.
            c.mean[i] = warped ? level.warpedMean (framePosition, warp) : 0.0f;
            const int size = level.frameSize;
            const int h = splitIndex (framePosition, kTableFrames - 2, c.blend[i]);
            c.row0[i] = level.frame (h);
            c.row1[i] = c.row0[i] + (size + 1);
            c.scale[i] = (float) size;
            c.last[i] = (float) (size - 1);
        }
    }
    const int copies = c.copies;

    const bool tilted = std::abs (tilt) > 0.001f;
    TiltRun run {};
    if (tilted)
        run = startTilt (state, tilt, context.sampleRate);

    // The frame calls with at most one sub-block; longer calls run in sub-block pieces.
    for (int pos = 0; pos < numSamples; pos += kSubBlockSize)
    {
        const int n = std::min (kSubBlockSize, numSamples - pos);
        // Each copy's phases in a row of a sub-block's length.
        float phases[3 * kSubBlockSize];
        if (copies == 3)
            advanceThreePhases (state.phase, c.inc[0], c.inc[1], c.inc[2], phases, n);
        else
            state.phase[0] = advancePhases (state.phase[0], c.inc[0], phases, n);

        CopyTaps taps[3];
        for (size_t i = 0; i < (size_t) copies; ++i)
            startTaps (c, i, taps[i]);
        renderCopies (copies, warped, tilted, phases, n, exponent, taps, c, left + pos, right + pos, run);
    }

    // Tilt 0 passes the signal unchanged and clears the filter; a settled filter is flushed to 0.
    if (tilted)
    {
        state.tiltLow[0] = std::abs (run.lowL) > 1.0e-20f ? run.lowL : 0.0f;
        state.tiltLow[1] = std::abs (run.lowR) > 1.0e-20f ? run.lowR : 0.0f;
    }
    else
        state.tiltLow = {0.0f, 0.0f};
}
} // namespace caldrith
