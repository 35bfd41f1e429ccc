#include "dsp/engine/LayerFilter.h"

#include "dsp/engine/LaneMath.h"

#include <algorithm>
#include <cmath>

namespace caldrith
{
namespace
{
enum FilterType
{
    lowPass12 = 0,
    lowPass24 = 1,
    highPass12 = 2,
    bandPass = 3,
    notch = 4
};

constexpr int kMaxSubBlock = 16;

void setStage (FilterCoefficients& c, float frequency, float q, double sampleRate) noexcept
{
    // Held below 0.47 of the rate so the tangent stays far from its pole.
    const float fc = frequency < 8.0f ? 8.0f : std::min (frequency, (float) (0.47 * sampleRate));
    c.g = (float) std::tan (3.141592653589793 * (double) fc / sampleRate);
    c.k = 1.0f / std::max (q, 0.5f);
    c.a1 = 1.0f / (1.0f + c.g * (c.g + c.k));
    c.a2 = c.g * c.a1;
    c.a3 = c.g * c.a2;
}

using lane::F4;

// Lanes hold left and right of stage 1 in 0 and 1, and of stage 2 in 2 and 3.
struct Lanes
{
    F4 ic1, ic2, a1, a2, a3, k;
};

struct Tick
{
    F4 band, low;
};

inline Tick tick (Lanes& s, F4 x) noexcept
{
    const F4 e = x - s.ic2;
    const F4 b = s.a1 * s.ic1 + s.a2 * e;
    const F4 l = s.ic2 + s.a2 * s.ic1 + s.a3 * e;
    s.ic1 = F4 (2.0f) * b - s.ic1;
    s.ic2 = F4 (2.0f) * l - s.ic2;
    return { b, l };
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

// One stage on both channels; the upper lanes idle.
template <int Type>
void runSingle (FilterState& s, float* left, float* right, int n) noexcept
{
    Lanes l = loadLanes (s);
    for (int i = 0; i < n; ++i)
    {
        const F4 x (left[i], right[i], 0.0f, 0.0f);
        const Tick o = tick (l, x);
        F4 y;
        if constexpr (Type == lowPass12)
            y = o.low;
        else if constexpr (Type == highPass12)
            y = x - l.k * o.band - o.low;
        else if constexpr (Type == bandPass)
            y = l.k * o.band;
        else
            y = x - l.k * o.band;
        left[i] = y.get<0>();
        right[i] = y.get<1>();
    }
    storeLanes (s, l, false);
}

// Two stages in one vector, stage 2 a sample behind stage 1, so each step runs stage 1
// of sample i together with stage 2 of sample i - 1 on the low-pass output of the step before.
void runCascade (FilterState& s, float* left, float* right, int n) noexcept
{
    if (n <= 0)
        return;
    Lanes l = loadLanes (s);
    const F4 lowLanes = less (F4 (0.0f, 0.0f, 1.0f, 1.0f), F4 (0.5f)); // lanes 0 and 1

    // First step: stage 1 only.
    F4 keep1 = l.ic1, keep2 = l.ic2;
    Tick o = tick (l, F4 (left[0], right[0], 0.0f, 0.0f));
    l.ic1 = ifElse (lowLanes, l.ic1, keep1);
    l.ic2 = ifElse (lowLanes, l.ic2, keep2);

    for (int i = 1; i < n; ++i)
    {
        o = tick (l, lowLow (F4 (left[i], right[i], 0.0f, 0.0f), o.low));
        left[i - 1] = o.low.get<2>();
        right[i - 1] = o.low.get<3>();
    }

    // Last step: stage 2 only.
    keep1 = l.ic1;
    keep2 = l.ic2;
    o = tick (l, lowLow (F4 (0.0f), o.low));
    l.ic1 = ifElse (lowLanes, keep1, l.ic1);
    l.ic2 = ifElse (lowLanes, keep2, l.ic2);
    left[n - 1] = o.low.get<2>();
    right[n - 1] = o.low.get<3>();

    storeLanes (s, l, true);
}

void applyDrive (float* left, float* right, int n, float gain, float norm) noexcept
{
    alignas (16) float bufL[kMaxSubBlock + 3] {}, bufR[kMaxSubBlock + 3] {};
    std::copy (left, left + n, bufL);
    std::copy (right, right + n, bufR);
    const F4 g (gain), makeUp (norm), lift (1.4f);
    for (int i = 0; i < n; i += 4)
    {
        (lane::tanh (g * F4::load (bufL + i)) * makeUp * lift).store (bufL + i);
        (lane::tanh (g * F4::load (bufR + i)) * makeUp * lift).store (bufR + i);
    }
    std::copy (bufL, bufL + n, left);
    std::copy (bufR, bufR + n, right);
}
} // namespace

void runFilter (FilterState& s, float* left, float* right, int numSamples, const LayerSettings& ls,
                const FilterInputs& in) noexcept
{
    const int n = std::clamp (numSamples, 0, kMaxSubBlock);

    const float keyOctaves = (in.currentPitch - 60.0f) * ls.fKey / 12.0f;
    const float octaves = keyOctaves + ls.fEnv * 5.0f * in.envelopeLevel + in.mCutoff * 5.0f;
    const float cutoff = lane::clampSafe (ls.fCut * std::exp2 (lane::clampSafe (octaves, -64.0f, 64.0f)), 20.0f, 20000.0f);
    const float res = lane::clampSafe (ls.fRes + 0.5f * in.mResonance, 0.0f, 1.0f);
    const float q = 0.5f + 19.5f * res * res;
    const float drive = lane::clampSafe (ls.fDrive, 0.0f, 1.0f);

    s.type = ls.fType;
    s.driveGain = 1.0f + 8.0f * drive * drive;
    s.driveNorm = 1.0f / std::sqrt (s.driveGain);

    if (s.type == lowPass24)
    {
        setStage (s.coef1, cutoff, 0.5412f, in.sampleRate);
        setStage (s.coef2, cutoff, std::max (q, 1.3066f), in.sampleRate);
    }
    else
    {
        setStage (s.coef1, cutoff, std::max (q, 0.6f), in.sampleRate);
    }

    if (s.driveGain > 1.001f)
        applyDrive (left, right, n, s.driveGain, s.driveNorm);

    switch (s.type)
    {
        case lowPass12: runSingle<lowPass12> (s, left, right, n); break;
        case lowPass24: runCascade (s, left, right, n); break;
        case highPass12: runSingle<highPass12> (s, left, right, n); break;
        case bandPass: runSingle<bandPass> (s, left, right, n); break;
        default: runSingle<notch> (s, left, right, n); break;
    }

    // Stage 2 idles outside LP 24 but still holds its last state; flush it too.
    for (int ch = 0; ch < 2; ++ch)
    {
        for (float* v : { &s.stage2.ic1[ch], &s.stage2.ic2[ch] })
            *v = std::abs (*v) > 1.0e-20f ? *v : 0.0f;
    }
}
} // namespace caldrith
