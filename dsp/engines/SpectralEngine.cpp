#include "dsp/engines/SpectralEngine.h"

#include "dsp/common/EngineTypes.h"
#include "dsp/common/Random.h"
#include "dsp/engines/TableBank.h"

#include <algorithm>
#include <cmath>
#include <cstring>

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

// The running phase of one copy over a sub-block: a sequential sum, wrapped as it reaches 1.
inline float advancePhases (float phase, float inc, float* phases, int n) noexcept
{
    for (int s = 0; s < n; ++s)
    {
        phases[s] = phase;
        phase += inc;
        phase -= phase >= 1.0f ? 1.0f : 0.0f;
    }
    return phase;
}

// The same for three copies at once: three independent chains overlap where one alone would stall.
inline void advanceThreePhases (std::array<float, 3>& phase, float inc0, float inc1, float inc2,
                                float (&phases)[3][kSubBlockSize], int n) noexcept
{
    float p0 = phase[0], p1 = phase[1], p2 = phase[2];
    for (int s = 0; s < n; ++s)
    {
        phases[0][s] = p0;
        phases[1][s] = p1;
        phases[2][s] = p2;
        p0 += inc0;
        p1 += inc1;
        p2 += inc2;
        p0 -= p0 >= 1.0f ? 1.0f : 0.0f;
        p1 -= p1 >= 1.0f ? 1.0f : 0.0f;
        p2 -= p2 >= 1.0f ? 1.0f : 0.0f;
    }
    phase = {p0, p1, p2};
}

inline uint32_t floatBits (float x) noexcept
{
    uint32_t b;
    std::memcpy (&b, &x, sizeof b);
    return b;
}

inline float bitsFloat (uint32_t b) noexcept
{
    float x;
    std::memcpy (&x, &b, sizeof x);
    return x;
}

// x^e for x in 0 ... 1 and e in 1 ... 4, within 3e-7 of std::pow. The library call costs more than the
// rest of the oscillator; this is plain arithmetic that the compiler vectorises. It is written without
// conditionals because trapping-math rules keep any conditional arithmetic out of vector code.
inline float powUnit (float x, float e) noexcept
{
    // The offset keeps log2 above -30, so 2^y below stays a normal number without a clamp; it is lost
    // in rounding for x above 2^-7 and moves smaller results by less than 4e-9.
    const uint32_t bits = floatBits (x + 9.3132257e-10f);
    // log2 x = exponent + log2 m with m in [sqrt 0.5, sqrt 2), from the odd series in t = (m - 1) / (m + 1).
    const int exponent = (int32_t) (bits - 0x3F3504F3u) >> 23; // 0x3F3504F3 is sqrt 0.5
    const float m = bitsFloat (bits - ((uint32_t) exponent << 23));
    const float t = (m - 1.0f) / (m + 1.0f);
    const float t2 = t * t;
    const float series =
        t * (2.8853900f + t2 * (0.96179669f + t2 * (0.57707801f + t2 * (0.41219858f + t2 * 0.32059889f))));
    const float y = e * ((float) exponent + series);

    // 2^y = 2^k × 2^f with k the nearest whole number and |f| <= 0.5.
    constexpr float magic = 12582912.0f; // 1.5 × 2^23: adding it rounds to a whole number
    const float k = (y + magic) - magic;
    const float f = y - k;
    const float high = 0.0096181291f + f * (0.0013333558f + f * 0.00015403530f);
    const float p = 1.0f + f * (0.69314718f + f * (0.24022651f + f * (0.055504109f + f * high)));
    return p * bitsFloat ((uint32_t) ((int) k + 127) << 23);
}

inline void warpPhases (float* phases, int n, float exponent) noexcept
{
    for (int s = 0; s < n; ++s)
    {
        const float p = phases[s];
        const float half = 0.5f * powUnit (std::min (2.0f * p, 2.0f * (1.0f - p)), exponent);
        // 0.5 (2p)^e below the middle, 1 - 0.5 (2 (1 - p))^e above it; the sign flip keeps it branch-free.
        const bool lower = p < 0.5f;
        phases[s] = (lower ? 0.0f : 1.0f) + (lower ? half : -half);
    }
}

// The bilinear lookup of tableSample for phases already in 0 ... 1, between frames h and h + 1.
// Split in three passes so that the index and blend arithmetic runs as vector code around the loads.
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

    float a0[kSubBlockSize], a1[kSubBlockSize], b0[kSubBlockSize], b1[kSubBlockSize];
    for (int s = 0; s < n; ++s)
    {
        const int i = index[s];
        a0[s] = row0[i];
        a1[s] = row0[i + 1];
        b0[s] = row1[i];
        b1[s] = row1[i + 1];
    }

    for (int s = 0; s < n; ++s)
    {
        const float a = frac[s];
        const float s0 = a0[s] + (a1[s] - a0[s]) * a;
        const float s1 = b0[s] + (b1[s] - b0[s]) * a;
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
    const float c = (float) (1.0 - std::exp (-5026.5483 / sampleRate));
    const float k = std::pow (10.0f, tilt * 9.0f * 0.05f);
    const float invK = 1.0f / k;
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
    const auto& table = tableBank().tables[(size_t) std::clamp (toIndex (settings.table), 0, kNumTables - 1)];

    const int copies = settings.specDetune > 0.05f ? 3 : 1;
    const float copyGain = 1.0f / std::sqrt ((float) copies);
    const bool warped = warp >= 0.001f;
    const float exponent = 3.0f * warp + 1.0f;
    const float rate = (float) context.sampleRate;

    struct Copy
    {
        float inc, gainL, gainR, mean;
        const TableLevel* level;
    };
    Copy copy[3];
    for (int i = 0; i < copies; ++i)
    {
        const float offset = copies == 3 ? (float) (i - 1) : 0.0f;
        const float f = std::exp2 (offset * settings.specDetune / 1200.0f) * context.frequency;
        const float pan = clampFinite (offset * settings.specSpread, -1.0f, 1.0f);
        copy[i].inc = clampFinite (f / rate, 0.0f, 0.49f);
        copy[i].level = &table.levels[(size_t) mipLevel (clampFinite (f, 0.0f, 1.0e30f), context.sampleRate, warp)];
        copy[i].gainL = std::sqrt ((1.0f - pan) * 0.5f) * copyGain;
        copy[i].gainR = std::sqrt ((1.0f + pan) * 0.5f) * copyGain;
        // Warping moves the frame's mean off zero; without this the DC would thump at every note-on.
        copy[i].mean = warped ? copy[i].level->warpedMean (framePosition, warp) : 0.0f;
    }

    // The frame calls with at most one sub-block; longer calls run in sub-block pieces.
    for (int pos = 0; pos < numSamples; pos += kSubBlockSize)
    {
        const int n = std::min (kSubBlockSize, numSamples - pos);
        float phases[3][kSubBlockSize];
        if (copies == 3)
            advanceThreePhases (state.phase, copy[0].inc, copy[1].inc, copy[2].inc, phases, n);
        else
            state.phase[0] = advancePhases (state.phase[0], copy[0].inc, phases[0], n);

        for (int i = 0; i < copies; ++i)
        {
            if (warped)
                warpPhases (phases[i], n, exponent);
            addLookups (*copy[i].level, framePosition, copy[i].mean, phases[i], n, copy[i].gainL, copy[i].gainR,
                        left + pos, right + pos);
        }
    }

    applyTilt (state, left, right, numSamples, tilt, context.sampleRate);
}
} // namespace caldrith
