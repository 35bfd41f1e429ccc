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

// The same for three copies at once: three independent chains overlap where one alone would stall.
inline void advanceThreePhases (std::array<float, 3>& phase, float inc0, float inc1, float inc2, float* phases,
                                int n) noexcept
{
    float p0 = phase[0], p1 = phase[1], p2 = phase[2];
    for (int s = 0; s < n; ++s)
    {
        phases[s] = p0;
        phases[kSubBlockSize + s] = p1;
        phases[2 * kSubBlockSize + s] = p2;
        p0 += inc0;
        p1 += inc1;
        p2 += inc2;
        p0 = p0 >= 1.0f ? p0 - 1.0f : p0;
        p1 = p1 >= 1.0f ? p1 - 1.0f : p1;
        p2 = p2 >= 1.0f ? p2 - 1.0f : p2;
    }
    phase = {p0, p1, p2};
}

// The warp of a phase in 0 ... 1: 0.5 (2p)^e below the middle, 1 - 0.5 (2 (1 - p))^e above it, with the
// power as 2^(e log2 x). The offset keeps log2 above -30, so 2^y stays a normal number without a clamp;
// it is lost in rounding for x above 2^-7 and moves smaller results by less than 4e-9.
template <typename T> inline T warpedPhaseOf (T p, T exponent) noexcept
{
    using lane::ifElse, lane::less, lane::min; // the scalar forms; lane types bring their own
    const T x = min (T (2.0f) * (T (1.0f) - p), T (2.0f) * p);
    const T half = T (0.5f) * lane::exp2Of (exponent * lane::log2Of (x + T (9.3132257e-10f)));
    const auto lower = less (p, T (0.5f));
    return ifElse (lower, T (0.0f), T (1.0f)) + ifElse (lower, half, T (0.0f) - half);
}

#if CALDRITH_LANES_AVX2
CALDRITH_LANES_AVX2_FN __attribute__ ((flatten)) void warpPhasesWide (float* phases, int n, float exponent) noexcept
{
    int s = 0;
    for (; s + 8 <= n; s += 8)
        warpedPhaseOf (lane::F8::load (phases + s), lane::F8 (exponent)).store (phases + s);
    for (; s < n; ++s)
        phases[s] = warpedPhaseOf (phases[s], exponent);
}
#endif

inline void warpPhases (float* phases, int n, float exponent) noexcept
{
#if CALDRITH_LANES_AVX2
    if (approx::wideVectors())
    {
        warpPhasesWide (phases, n, exponent);
        return;
    }
#endif
    int s = 0;
    for (; s + 4 <= n; s += 4)
        warpedPhaseOf (F4::load (phases + s), F4 (exponent)).store (phases + s);
    for (; s < n; ++s)
        phases[s] = warpedPhaseOf (phases[s], exponent);
}

// row[i[k]] and row[i[k] + 1] for four samples, each pair in one load.
inline void taps (const float* row, const int* i, F4& at, F4& next) noexcept
{
    const F4 t0 = lowLow (F4::loadLow (row + i[0]), F4::loadLow (row + i[1]));
    const F4 t1 = lowLow (F4::loadLow (row + i[2]), F4::loadLow (row + i[3]));
    at = evenLanes (t0, t1);
    next = oddLanes (t0, t1);
}

// The bilinear lookup of tableSample for phases already in 0 ... 1, between frames h and h + 1.
// The index arithmetic runs as one vector pass, the loads and the blend four samples at a time.
// `mean` is taken from every value: the warped frame's own mean, or 0 when the phase is linear.
inline void addLookups (const TableLevel& level, float framePosition, float mean, const float* phases, int n,
                        float gainL, float gainR, float* left, float* right) noexcept
{
    const int size = level.frameSize;
    const float scale = (float) size;
    float b;
    const int h = splitIndex (framePosition, kTableFrames - 2, b);
    const float* row0 = level.frame (h);
    const float* row1 = row0 + (size + 1);

    int index[kSubBlockSize];
    float frac[kSubBlockSize];
    for (int s = 0; s < n; ++s)
    {
        const float q = phases[s] * scale;
        const int i = (int) q;
        index[s] = i < size - 1 ? i : size - 1;
        frac[s] = q - (float) index[s];
    }

    // Four samples' taps go straight into lanes: stored one by one and loaded as a vector, they
    // would stall on store forwarding.
    const F4 blend (b), meanLanes (mean), gl (gainL), gr (gainR);
    int s = 0;
    for (; s + 4 <= n; s += 4)
    {
        const int* i = index + s;
        F4 a0, a1, b0, b1;
        taps (row0, i, a0, a1);
        taps (row1, i, b0, b1);
        const F4 a = F4::load (frac + s);
        const F4 s0 = a0 + (a1 - a0) * a;
        const F4 s1 = b0 + (b1 - b0) * a;
        const F4 v = s0 + (s1 - s0) * blend - meanLanes;
        (F4::load (left + s) + v * gl).store (left + s);
        (F4::load (right + s) + v * gr).store (right + s);
    }
    for (; s < n; ++s)
    {
        const int i = index[s];
        const float a = frac[s];
        const float s0 = row0[i] + (row0[i + 1] - row0[i]) * a;
        const float s1 = row1[i] + (row1[i + 1] - row1[i]) * a;
        const float v = s0 + (s1 - s0) * b - mean;
        left[s] += v * gainL;
        right[s] += v * gainR;
    }
}

void applyTilt (SpectralState& state, float* left, float* right, int n, float tilt, double sampleRate) noexcept
{
    if (std::abs (tilt) <= 0.001f)
    {
        state.tiltLow = {0.0f, 0.0f};
        return;
    }

    // A one-pole low-pass at 800 Hz splits the signal; the lows drop and the highs rise by the same amount.
    auto& set = state.setUp;
    if (set.tilt != tilt || set.tiltRate != sampleRate)
    {
        set.tilt = tilt;
        set.tiltRate = sampleRate;
        set.tiltCoefficient = (float) (1.0 - std::exp (-5026.5483 / sampleRate));
        set.tiltGain = std::pow (10.0f, tilt * 9.0f * 0.05f);
        set.tiltInverse = 1.0f / set.tiltGain;
    }
    const float c = set.tiltCoefficient, k = set.tiltGain, invK = set.tiltInverse;
    // Both channels in one loop: each low-pass is a serial chain, and two chains side by side overlap.
    float lowL = state.tiltLow[0];
    float lowR = state.tiltLow[1];
    for (int s = 0; s < n; ++s)
    {
        lowL += (left[s] - lowL) * c;
        lowR += (right[s] - lowR) * c;
        left[s] = (left[s] - lowL) * k + lowL * invK;
        right[s] = (right[s] - lowR) * k + lowR * invK;
    }
    state.tiltLow[0] = std::abs (lowL) > 1.0e-20f ? lowL : 0.0f;
    state.tiltLow[1] = std::abs (lowR) > 1.0e-20f ? lowR : 0.0f;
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
    const auto& table = tableBank().tables[(size_t) tableIndex];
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
            // Warping moves the frame's mean off zero; without this the DC would thump at every note-on.
            c.mean[i] = warped ? table.levels[(size_t) c.level[i]].warpedMean (framePosition, warp) : 0.0f;
        }
    }
    const int copies = c.copies;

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

        // A full sub-block's rows lie end to end, so they warp as one run with more work in flight.
        const bool together = warped && n == kSubBlockSize;
        if (together)
            warpPhases (phases, copies * kSubBlockSize, exponent);
        for (size_t i = 0; i < (size_t) copies; ++i)
        {
            float* row = phases + i * kSubBlockSize;
            if (warped && ! together)
                warpPhases (row, n, exponent);
            addLookups (table.levels[(size_t) c.level[i]], framePosition, c.mean[i], row, n, c.gainL[i], c.gainR[i],
                        left + pos, right + pos);
        }
    }

    applyTilt (state, left, right, numSamples, tilt, context.sampleRate);
}
} // namespace caldrith
