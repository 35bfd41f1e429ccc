#pragma once

#include <array>
#include <cmath>
#include <vector>

namespace caldrith
{
inline constexpr int kNumTables = 8;
inline constexpr int kTableFrames = 16;
inline constexpr int kTableLevels = 10;
inline constexpr int kMaxHarmonics = 512;
inline constexpr int kPreviewHarmonics = 64;
// The warp range is sampled at 0, 1/64 ... 1 for the frames' warped means.
inline constexpr int kWarpSteps = 64;

// The whole part of x (x >= 0, finite), at most `last`, and what remains of x.
inline int splitIndex (float x, int last, float& fraction) noexcept
{
    int i = (int) x;
    i = i < last ? i : last;
    fraction = x - (float) i;
    return i;
}

// One band-limited mip level: 16 frames, each followed by a copy of its first sample
// so that interpolation may read one past the end.
struct TableLevel
{
    int frameSize = 0;
    int harmonics = 0;
    std::vector<float> data;
    // Warping a frame whose harmonics are not all in sine phase shifts its mean off zero (by up to
    // -1.4 dB against its RMS); these are the means of the lookup through the warp curve, per frame
    // f and warp step s at f × (kWarpSteps + 1) + s, for the engine to subtract.
    std::vector<float> warpedMeans;

    const float* frame (int f) const noexcept { return data.data() + (size_t) f * (size_t) (frameSize + 1); }

    // The mean at a frame position in 0 ... 15 and a warp in 0 ... 1, bilinear like the lookup itself:
    // exact in the frame blend, and between warp steps close enough that a held note's DC stays more
    // than 75 dB below its RMS.
    float warpedMean (float framePosition, float warp) const noexcept
    {
        float c, b;
        const int s = splitIndex (warp * (float) kWarpSteps, kWarpSteps - 1, c);
        const int h = splitIndex (framePosition, kTableFrames - 2, b);
        const float* m0 = warpedMeans.data() + (size_t) h * (kWarpSteps + 1) + s;
        const float* m1 = m0 + (kWarpSteps + 1);
        const float a0 = m0[0] + (m0[1] - m0[0]) * c;
        const float a1 = m1[0] + (m1[1] - m1[0]) * c;
        return a0 + (a1 - a0) * b;
    }
};

struct Table
{
    std::array<TableLevel, kTableLevels> levels;
    // Raw amplitudes of harmonics 1 ... 64 per frame, before normalisation, for the editor.
    std::array<float, kTableFrames * kPreviewHarmonics> preview {};
};

struct TableBank
{
    std::array<Table, kNumTables> tables;
};

// Amplitudes and phases of harmonics 0 ... 512 for one frame; entry 0 stays 0.
struct TableRecipe
{
    std::array<double, kMaxHarmonics + 1> amplitude {};
    std::array<double, kMaxHarmonics + 1> phase {};
};

// The spectral recipe of table t at frame position x (0 ... 1); tables above 6 are "Inharmonic".
TableRecipe tableRecipe (int table, double x);

// Builds a complete bank; tableBank() keeps the one the process uses.
TableBank buildTableBank();

// Built on the first call, under a thread-safe one-time initialisation.
// Built on first use under a thread-safe one-time initialisation, immutable afterwards, so any thread
// may read it; the first call takes a while and allocates, so it must not be on the audio thread.
const TableBank& tableBank();

inline int levelFrameSize (int level) noexcept
{
    const int harmonics = kMaxHarmonics >> level;
    const int size = 16 * harmonics;
    return size < 512 ? 512 : (size > 4096 ? 4096 : size);
}

// Bilinear lookup: linear along the phase within a frame, then linear between two frames.
// framePosition must already be within 0 ... 15 and phase finite.
inline float tableSampleUnchecked (const TableLevel& level, float framePosition, float phase) noexcept
{
    const int n = level.frameSize;
    float a, b;
    const int i = splitIndex ((phase - std::floor (phase)) * (float) n, n - 1, a);
    const int h = splitIndex (framePosition, kTableFrames - 2, b);
    const float* r0 = level.frame (h) + i;
    const float* r1 = r0 + (n + 1);
    const float s0 = r0[0] + (r0[1] - r0[0]) * a;
    const float s1 = r1[0] + (r1[1] - r1[0]) * a;
    return s0 + (s1 - s0) * b;
}

// The lookup for any caller: table and level are clamped, the frame position to 0 ... 15.
float tableSample (int table, int level, float framePosition, float phase) noexcept;

// Squeezes each half of the cycle toward its ends, by the exponent 3w + 1.
inline float warpCurve (float phase, float warp) noexcept
{
    if (warp < 0.001f)
        return phase;
    const float e = 3.0f * warp + 1.0f;
    if (phase < 0.5f)
        return 0.5f * std::pow (2.0f * phase, e);
    return 1.0f - 0.5f * std::pow (2.0f * (1.0f - phase), e);
}
} // namespace caldrith
