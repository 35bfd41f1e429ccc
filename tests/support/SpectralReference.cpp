#include "support/SpectralReference.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace caldrith::test
{
namespace
{
double warped (double p, double w)
{
    if (w < 0.001)
        return p;
    const double e = 3.0 * w + 1.0;
    return p < 0.5 ? 0.5 * std::pow (2.0 * p, e) : 1.0 - 0.5 * std::pow (2.0 * (1.0 - p), e);
}

// Linear along the phase within two neighbouring frames, then linear between them.
double lookup (const TableLevel& level, double framePosition, double phase)
{
    const int size = level.frameSize;
    const double d = std::clamp (framePosition, 0.0, 15.0);
    const double q = (phase - std::floor (phase)) * size;
    const int i = std::min ((int) q, size - 1);
    const double a = q - i;
    const int h = std::min ((int) d, 14);
    const double b = d - h;
    const float* row0 = level.frame (h);
    const float* row1 = level.frame (h + 1);
    const double s0 = row0[i] + ((double) row0[i + 1] - row0[i]) * a;
    const double s1 = row1[i] + ((double) row1[i + 1] - row1[i]) * a;
    return s0 + (s1 - s0) * b;
}

// The richest level whose top harmonic stays below 0.45 of the rate, even after warping.
int mipLevel (double f, double sampleRate, double w)
{
    for (int j = 0; j < kTableLevels; ++j)
        if (0.45 * sampleRate / std::max (f, 1.0) / (1.0 + 3.0 * w) >= (double) (kMaxHarmonics >> j))
            return j;
    return kTableLevels - 1;
}
} // namespace

double SpectralReference::warpedMean (const TableLevel& level, double framePosition, double warp)
{
    const auto key = std::make_tuple (&level, framePosition, warp);
    if (const auto found = means.find (key); found != means.end())
        return found->second;
    // Midpoints of a grid 16 times finer than the frame; the warp's slope is at most 4.
    const int points = 16 * level.frameSize;
    double sum = 0.0;
    for (int m = 0; m < points; ++m)
        sum += lookup (level, framePosition, warped ((m + 0.5) / points, warp));
    return means[key] = sum / points;
}

void SpectralReference::render (SpectralState& state, float* left, float* right, int n, const LayerSettings& s,
                                const LayerRenderContext& ctx)
{
    const double framePosition = std::clamp (s.position + 0.5 * ctx.mPosition, 0.0, 1.0) * 15.0;
    const double w = std::clamp (s.warp + 0.5 * ctx.mEngineA, 0.0, 1.0);
    const double tilt = std::clamp ((double) s.tilt + ctx.mEngineB, -1.0, 1.0);
    const Table& table = tableBank().tables[(size_t) std::clamp ((int) s.table, 0, kNumTables - 1)];

    const int copies = s.specDetune > 0.05f ? 3 : 1;
    const double copyGain = 1.0 / std::sqrt ((double) copies);
    std::vector<double> sumL ((size_t) n), sumR ((size_t) n);
    for (int c = 0; c < copies; ++c)
    {
        const double offset = copies == 3 ? c - 1.0 : 0.0;
        const double f = std::exp2 (offset * s.specDetune / 1200.0) * ctx.frequency;
        const float inc = (float) std::clamp (f / ctx.sampleRate, 0.0, 0.49);
        const TableLevel& level = table.levels[(size_t) mipLevel (f, ctx.sampleRate, w)];
        const double pan = std::clamp (offset * s.specSpread, -1.0, 1.0);
        const double gainL = std::sqrt ((1.0 - pan) / 2.0) * copyGain;
        const double gainR = std::sqrt ((1.0 + pan) / 2.0) * copyGain;
        // Warping moves the frame's mean off zero; a linear phase keeps it there.
        const double mean = w < 0.001 ? 0.0 : warpedMean (level, framePosition, w);

        float& phase = state.phase[(size_t) c];
        for (int i = 0; i < n; ++i)
        {
            const double v = lookup (level, framePosition, warped (phase, w)) - mean;
            phase += inc;
            if (phase >= 1.0f)
                phase -= 1.0f;
            sumL[(size_t) i] += v * gainL;
            sumR[(size_t) i] += v * gainR;
        }
    }

    for (int i = 0; i < n; ++i)
    {
        left[i] += (float) sumL[(size_t) i];
        right[i] += (float) sumR[(size_t) i];
    }

    // The tilt works on the whole scratch buffer, which holds only this layer's output.
    if (std::abs (tilt) <= 0.001)
    {
        state.tiltLow = {0.0f, 0.0f};
        return;
    }
    // A one-pole low-pass at 800 Hz; the lows fall and the highs rise by up to 9 dB.
    const double c = 1.0 - std::exp (-5026.5483 / ctx.sampleRate);
    const double k = std::pow (10.0, tilt * 9.0 * 0.05);
    float* channels[2] {left, right};
    for (int ch = 0; ch < 2; ++ch)
    {
        double low = state.tiltLow[(size_t) ch];
        for (int i = 0; i < n; ++i)
        {
            const double x = channels[ch][i];
            low += (x - low) * c;
            channels[ch][i] = (float) ((x - low) * k + low / k);
        }
        state.tiltLow[(size_t) ch] = std::abs (low) > 1.0e-20 ? (float) low : 0.0f;
    }
}
} // namespace caldrith::test
