#include "dsp/engines/AnalogEngine.h"

#include "dsp/engine/LaneMath.h"
#include "dsp/engine/Random.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace caldrith
{
namespace
{
enum Waveform
{
    waveSine = 0,
    waveTriangle = 1,
    waveSaw = 2,
    waveSquare = 3,
    wavePulse = 4,
    waveNoise = 5
};

constexpr int kMaxSubBlock = 16;

using lane::F4;

// Per-copy values of one oscillator for one call, in lanes of four copies.
struct CopyValues
{
    alignas (16) float inc[8];
    alignas (16) float invInc[8];
    alignas (16) float gainL[8];
    alignas (16) float gainR[8];
};

// The oscillators' sum over a sub-block.
struct Accumulator
{
    alignas (16) float left[kMaxSubBlock] {};
    alignas (16) float right[kMaxSubBlock] {};
};

// Two-sample polynomial correction around the wrap at t = 0: -(1 - t/dt)^2 just after it,
// (1 - (1 - t)/dt)^2 just before it, 0 elsewhere; the usual polynomials, factored. With dt = 0
// the reciprocal is infinite and the correction 0.
inline F4 blep (F4 t, F4 invDt) noexcept
{
    const F4 one (1.0f);
    const F4 distance = min (t, one - t);
    const F4 y = max (one - distance * invDt, F4 (0.0f)); // NaN from 0 * infinity goes to 0 as well
    return withSignOf (y * y, t - F4 (0.5f));
}

// Kernel numbers: Square shares the Pulse kernel, its edge fixed at one half.
enum Kernel
{
    kernelSine = 0,
    kernelTriangle = 1,
    kernelSaw = 2,
    kernelPulse = 3
};

template <int K>
inline F4 waveValue (F4 p, F4 invDt, F4 edge, F4 dc) noexcept
{
    const F4 one (1.0f);
    if constexpr (K == kernelSine)
    {
        // fastSine for a phase already in 0 ... 1
        const F4 f = p - select (lessEqual (F4 (0.5f), p), one);
        const F4 x = f * F4 (6.2831855f);
        const F4 y = x * (one - abs (x) * F4 (0.31830987f)) * F4 (1.2732395f);
        return y * (abs (y) * F4 (0.225f) + F4 (0.775f));
    }
    else if constexpr (K == kernelTriangle)
    {
        return abs (p - F4 (0.5f)) * F4 (4.0f) - one;
    }
    else if constexpr (K == kernelSaw)
    {
        return F4 (2.0f) * p - one - blep (p, invDt);
    }
    else
    {
        const F4 shifted = p - edge + one; // 0.05 ... 1.95, so frac is one subtraction
        const F4 q = shifted - select (lessEqual (one, shifted), one);
        const F4 level = ifElse (less (p, edge), one, F4 (-1.0f));
        return level + blep (p, invDt) - blep (q, invDt) - dc;
    }
}

// Four copies' values as lanes, zero beyond the copy count. Built from scalars in registers:
// a vector load of separately stored floats would stall on store forwarding.
template <typename Get>
inline F4 gatherCopies (int first, int numCopies, Get get) noexcept
{
    float v[4];
    for (int k = 0; k < 4; ++k)
        v[k] = first + k < numCopies ? get (first + k) : 0.0f;
    return F4 (v[0], v[1], v[2], v[3]);
}

// A single copy: its phase steps sample by sample, then the waveform runs four samples at a
// time, so only the phase recurrence is sequential.
template <int K>
void addSingleCopy (float& phase, const CopyValues& c, float edge, float dc, int n, Accumulator& acc) noexcept
{
    alignas (16) float p[kMaxSubBlock] {};
    float ph = phase;
    const float inc = c.inc[0];
    for (int i = 0; i < n; ++i)
    {
        p[i] = ph;
        ph += inc;
        ph = ph >= 1.0f ? ph - 1.0f : ph;
    }
    phase = ph;

    const F4 invInc (c.invInc[0]), gainL (c.gainL[0]), gainR (c.gainR[0]), edgeLanes (edge), dcLanes (dc);
    for (int at = 0; at < n; at += 4)
    {
        const F4 w = waveValue<K> (F4::load (p + at), invInc, edgeLanes, dcLanes);
        (F4::load (acc.left + at) + w * gainL).store (acc.left + at);
        (F4::load (acc.right + at) + w * gainR).store (acc.right + at);
    }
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
        F4 l, r;
        for (int g = 0; g < Groups; ++g)
        {
            const F4 w = waveValue<K> (p[g], invInc[g], edgeLanes, dcLanes);
            const F4 next = p[g] + inc[g];
            p[g] = next - select (lessEqual (one, next), one);
            l = l + w * gainL[g];
            r = r + w * gainR[g];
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

template <int K>
void addCopies (std::array<float, kMaxUnison>& phases, const CopyValues& c, int numCopies, float edge, float dc,
                int n, Accumulator& acc) noexcept
{
    if (numCopies == 1)
        addSingleCopy<K> (phases[0], c, edge, dc, n, acc);
    else if (numCopies <= 4)
        addCopyLanes<K, 1> (phases, c, numCopies, edge, dc, n, acc);
    else
        addCopyLanes<K, 2> (phases, c, numCopies, edge, dc, n, acc);
}

struct CopySetUp
{
    float frequency = 0.0f, detune = 0.0f, driftStep = 0.0f, drift = 0.0f, spread = 0.0f, copyGain = 0.0f,
          perSample = 0.0f;
    int numCopies = 1;
};

// Advances the drift clocks and sets pitch, pan and gain of every copy for one call, four
// copies at a time.
void prepareCopies (CopyValues& out, std::array<DriftState, kMaxUnison>& drifts, const CopySetUp& c) noexcept
{
    for (int j = 0; j < c.numCopies; ++j)
    {
        auto& d = drifts[(size_t) j];
        d.phase += c.driftStep;
        if (d.phase >= 1.0f)
        {
            d.phase -= std::floor (d.phase);
            d.previous = d.next;
            d.next = 2.0f * nextUniform (d.rng) - 1.0f;
        }
    }

    const F4 one (1.0f), half (0.5f);
    const float span = c.numCopies == 1 ? 1.0f : (float) (c.numCopies - 1);
    const auto* d = drifts.data();
    for (int at = 0; at < c.numCopies; at += 4)
    {
        const F4 index ((float) at, (float) at + 1.0f, (float) at + 2.0f, (float) at + 3.0f);
        const F4 pos = c.numCopies == 1 ? F4 (0.0f) : F4 (2.0f) * index / F4 (span) - one;
        const F4 prev = gatherCopies (at, c.numCopies, [d] (int j) { return d[j].previous; });
        const F4 next = gatherCopies (at, c.numCopies, [d] (int j) { return d[j].next; });
        const F4 clock = gatherCopies (at, c.numCopies, [d] (int j) { return d[j].phase; });

        const F4 blend = half - half * lane::cosPi (clock);
        const F4 value = prev + blend * (next - prev);
        const F4 cents = value * F4 (c.drift) * F4 (9.0f) + pos * F4 (c.detune);
        const F4 inc = clampSafe (exp2 (cents * F4 (1.0f / 1200.0f)) * F4 (c.frequency) * F4 (c.perSample), F4 (0.0f),
                                  F4 (0.49f));
        const F4 pan = clampSafe (pos * F4 (c.spread), F4 (-1.0f), one);
        const F4 gain = gatherCopies (at, c.numCopies, [&c] (int) { return c.copyGain; });
        inc.store (out.inc + at);
        (one / inc).store (out.invInc + at); // infinite for a silent copy, whose correction is then 0
        (sqrt ((one - pan) * half) * gain).store (out.gainL + at);
        (sqrt ((one + pan) * half) * gain).store (out.gainR + at);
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

            auto& d = state.drift[o][j];
            d.phase = 0.0f;
            uint32_t e = (uint32_t) j * 0x538453D7u + 0x097B2366u + c;
            if (e == 0)
                e = 1;
            xorshiftStep (e);
            xorshiftStep (e);
            d.previous = 2.0f * nextUniform (e) - 1.0f;
            d.next = 2.0f * nextUniform (e) - 1.0f;
            d.rng = e;
        }
        c += 0x28B7BC6Fu;
    }

    state.noiseRng = seedFromHash (layerHash ^ 0x5BD1E995u);
    xorshiftStep (state.noiseRng);
    xorshiftStep (state.noiseRng);
}

void renderAnalog (AnalogState& state, float* left, float* right, int numSamples, const LayerSettings& s,
                   const LayerRenderContext& ctx) noexcept
{
    const int n = std::clamp (numSamples, 0, kMaxSubBlock);
    if (n == 0)
        return;

    const int numCopies = std::clamp (s.unison, 1, kMaxUnison);
    const float width = lane::clampSafe (s.pw + 0.5f * ctx.mPosition, 0.05f, 0.95f);
    const float mix = lane::clampSafe (s.oscMix + 0.5f * ctx.mEngineA, 0.0f, 1.0f);
    // The upper bound only keeps huge sums finite; increments saturate long before it.
    const float detune = lane::clampSafe (s.uniDetune * (1.0f + 2.0f * ctx.mEngineB), 0.0f, 1.0e5f);
    const float driftStep = (float) (n * 0.35 / ctx.sampleRate);

    const int waves[2] { s.wave1, s.wave2 };
    const float gains[2] { 1.0f - mix, mix };
    const float ratios[2] { 1.0f, std::exp2 (lane::clampSafe (s.osc2Pitch, -120.0f, 120.0f) / 12.0f) };

    CopySetUp setUp;
    setUp.detune = detune;
    setUp.driftStep = driftStep;
    setUp.drift = s.drift;
    setUp.spread = numCopies == 1 ? 0.0f : s.uniSpread;
    setUp.perSample = (float) (1.0 / ctx.sampleRate);
    setUp.numCopies = numCopies;

    Accumulator acc;
    bool any = false;
    for (int o = 0; o < 2; ++o)
    {
        if (gains[o] < 0.0001f)
            continue; // phases and drift clocks stand still

        if (waves[o] == waveNoise)
        {
            renderNoise (state.noiseRng, left, right, n, gains[o]);
            continue;
        }

        setUp.frequency = ratios[o] * ctx.frequency;
        setUp.copyGain = gains[o] / std::sqrt ((float) numCopies);
        CopyValues copies;
        prepareCopies (copies, state.drift[(size_t) o], setUp);

        const float edge = waves[o] == waveSquare ? 0.5f : width;
        const float dc = 2.0f * edge - 1.0f;
        auto& phases = state.phase[(size_t) o];
        switch (waves[o])
        {
            case waveSine: addCopies<kernelSine> (phases, copies, numCopies, edge, dc, n, acc); break;
            case waveTriangle: addCopies<kernelTriangle> (phases, copies, numCopies, edge, dc, n, acc); break;
            case waveSaw: addCopies<kernelSaw> (phases, copies, numCopies, edge, dc, n, acc); break;
            default: addCopies<kernelPulse> (phases, copies, numCopies, edge, dc, n, acc); break;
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
} // namespace caldrith
