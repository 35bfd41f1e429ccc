#include "dsp/engines/SpectralEngine.h"

#include "dsp/engine/Random.h"
#include "dsp/engines/TableBank.h"

#include <algorithm>
#include <cmath>

namespace caldrith
{
namespace
{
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

void renderCopy (float& phase, float inc, const TableLevel& level, float framePosition, float gainL, float gainR,
                 float* left, float* right, int n) noexcept
{
    float p = phase;
    for (int s = 0; s < n; ++s)
    {
        const float v = tableSampleUnchecked (level, framePosition, p);
        p += inc;
        if (p >= 1.0f)
            p -= 1.0f;
        left[s] += v * gainL;
        right[s] += v * gainR;
    }
    phase = p;
}

void renderWarpedCopy (float& phase, float inc, float exponent, const TableLevel& level, float framePosition,
                       float gainL, float gainR, float* left, float* right, int n) noexcept
{
    float p = phase;
    for (int s = 0; s < n; ++s)
    {
        const float warped = p < 0.5f ? 0.5f * std::pow (2.0f * p, exponent)
                                      : 1.0f - 0.5f * std::pow (2.0f * (1.0f - p), exponent);
        const float v = tableSampleUnchecked (level, framePosition, warped);
        p += inc;
        if (p >= 1.0f)
            p -= 1.0f;
        left[s] += v * gainL;
        right[s] += v * gainR;
    }
    phase = p;
}

void applyTilt (SpectralState& state, float* left, float* right, int n, float tilt, double sampleRate) noexcept
{
    if (std::abs (tilt) <= 0.001f)
    {
        state.tiltLow = { 0.0f, 0.0f };
        return;
    }

    // A one-pole low-pass at 800 Hz splits the signal; the lows drop and the highs rise by the same amount.
    const float c = (float) (1.0 - std::exp (-5026.5483 / sampleRate));
    const float k = std::pow (10.0f, tilt * 9.0f * 0.05f);
    const float invK = 1.0f / k;
    float* channels[2] { left, right };
    for (int ch = 0; ch < 2; ++ch)
    {
        float low = state.tiltLow[(size_t) ch];
        float* x = channels[ch];
        for (int s = 0; s < n; ++s)
        {
            low += (x[s] - low) * c;
            x[s] = (x[s] - low) * k + low * invK;
        }
        state.tiltLow[(size_t) ch] = std::abs (low) > 1.0e-20f ? low : 0.0f;
    }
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
    state.tiltLow = { 0.0f, 0.0f };
}

void renderSpectral (SpectralState& state, float* left, float* right, int numSamples, const LayerSettings& settings,
                     const LayerRenderContext& context) noexcept
{
    if (numSamples <= 0)
        return;

    const float framePosition = clampFinite (settings.position + 0.5f * context.mPosition, 0.0f, 1.0f) * 15.0f;
    const float warp = clampFinite (settings.warp + 0.5f * context.mEngineA, 0.0f, 1.0f);
    const float tilt = clampFinite (settings.tilt + context.mEngineB, -1.0f, 1.0f);
    const auto& table = tableBank().tables[(size_t) std::clamp (settings.table, 0, kNumTables - 1)];

    const int copies = settings.specDetune > 0.05f ? 3 : 1;
    const float copyGain = 1.0f / std::sqrt ((float) copies);
    const bool warped = warp >= 0.001f;
    const float exponent = 3.0f * warp + 1.0f;
    const float rate = (float) context.sampleRate;

    for (int i = 0; i < copies; ++i)
    {
        const float offset = copies == 3 ? (float) (i - 1) : 0.0f;
        const float f = std::exp2 (offset * settings.specDetune / 1200.0f) * context.frequency;
        const float inc = clampFinite (f / rate, 0.0f, 0.49f);
        const auto& level = table.levels[(size_t) mipLevel (clampFinite (f, 0.0f, 1.0e30f), context.sampleRate, warp)];
        const float pan = clampFinite (offset * settings.specSpread, -1.0f, 1.0f);
        const float gainL = std::sqrt ((1.0f - pan) * 0.5f) * copyGain;
        const float gainR = std::sqrt ((1.0f + pan) * 0.5f) * copyGain;
        auto& phase = state.phase[(size_t) i];
        if (warped)
            renderWarpedCopy (phase, inc, exponent, level, framePosition, gainL, gainR, left, right, numSamples);
        else
            renderCopy (phase, inc, level, framePosition, gainL, gainR, left, right, numSamples);
    }

    applyTilt (state, left, right, numSamples, tilt, context.sampleRate);
}
} // namespace caldrith
