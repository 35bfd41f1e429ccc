#include "dsp/engines/TableBank.h"

#include "dsp/common/ApproxMath.h"
#include "dsp/common/Choices.h"
#include "dsp/common/LaneMath.h"
#include "dsp/common/Parallel.h"
#include "dsp/common/Random.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace caldrith
{
static_assert (kNumTables == kChoiceCount<Wavetable>);

namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr double twoPi = 2.0 * pi;

// Rounds halves away from zero.
inline double nearest (double v) noexcept { return std::round (v); }

// sin (2 pi t), exact at the quarter turns: the "Digital" recipe rounds v × L / 2, which falls
// on a half exactly there, and a rounding error of the sine would flip the result.
double sinTurns (double t) noexcept
{
    t -= std::floor (t);
    double sign = 1.0;
    if (t >= 0.5)
    {
        t -= 0.5;
        sign = -1.0;
    }
    if (t > 0.25)
        t = 0.5 - t;
    return sign * std::sin (twoPi * t);
}

// The frame positions are f / 15; products that are whole in exact arithmetic must not
// truncate to one below because f / 15 is not exact in binary.
inline int integerPart (double v) noexcept { return (int) std::floor (v + 1.0e-9); }

double classicWave (int wave, int k) noexcept
{
    switch (choiceAt<Wave> (wave))
    {
    case Wave::Sine:
        return k == 1 ? 1.0 : 0.0;
    case Wave::Triangle:
        if (k % 2 == 0)
            return 0.0;
        return (((k - 1) / 2) % 2 == 1 ? -1.0 : 1.0) / ((double) k * (double) k);
    case Wave::Saw:
        return 1.0 / (double) k;
    case Wave::Square:
        return k % 2 == 1 ? 1.0 / (double) k : 0.0;
    default: // a pulse
        return std::sin ((double) k * pi * 0.12) / (double) k;
    }
}

void harmonicRecipe (TableRecipe& r, double x)
{
    const double y = std::clamp (x * 4.0, 0.0, 3.999);
    const int u = (int) y;
    const double w = y - u;
    for (int k = 1; k <= kMaxHarmonics; ++k)
    {
        const double s = (1.0 - w) * classicWave (u, k) + w * classicWave (u + 1, k);
        r.amplitude[(size_t) k] = std::abs (s);
        r.phase[(size_t) k] = s < 0.0 ? pi : 0.0;
    }
}

void glassRecipe (TableRecipe& r, double x)
{
    r.amplitude[1] = 1.0;
    r.amplitude[2] = (1.0 - x) * 0.25;
    const double c = std::log2 (x * 40.0 + 3.0);
    for (int p : {3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37, 41, 47, 53, 59, 67, 79, 97})
    {
        const double d = std::log2 ((double) p) - c;
        r.amplitude[(size_t) p] = 0.55 * std::exp (-(d * d) / 1.62) / std::pow ((double) p, 0.15);
    }
}

void metallicRecipe (TableRecipe& r, double x)
{
    const double e = x * 0.9 + 1.25;
    for (int m = 1; m <= 40; ++m)
    {
        const int k = (int) nearest (std::pow ((double) m, e));
        if (k > kMaxHarmonics)
            break;
        r.amplitude[(size_t) k] += 1.0 / std::pow ((double) m, 0.8);
        r.phase[(size_t) k] = 1.3 * m;
    }
}

void vocalRecipe (TableRecipe& r, double x)
{
    static constexpr double formants[5][3] {
        {800.0, 1150.0, 2900.0}, {400.0, 1600.0, 2700.0}, {270.0, 2300.0, 3000.0},
        {450.0, 800.0, 2830.0},  {325.0, 700.0, 2530.0},
    };
    const double y = std::clamp (x * 4.0, 0.0, 3.999);
    const int u = (int) y;
    const double w = y - u;
    double f[3];
    for (int i = 0; i < 3; ++i)
        f[i] = (1.0 - w) * formants[u][i] + w * formants[u + 1][i];

    for (int k = 1; k <= 120; ++k)
    {
        const double h = 110.0 * k;
        auto g = [h] (double formant)
        {
            const double o = std::log2 (h / formant);
            return std::exp (-(o * o) / 0.0512);
        };
        r.amplitude[(size_t) k] = (g (f[0]) + 0.7 * g (f[1]) + 0.35 * g (f[2]) + 0.08) / std::pow ((double) k, 0.6);
    }
}

void digitalRecipe (TableRecipe& r, double x)
{
    constexpr int size = 2048;
    const double levels = nearest ((1.0 - x) * 14.0 + 2.0);
    const double steps = nearest (64.0 - x * 52.0);
    const double half = levels * 0.5;

    std::vector<float> buffer ((size_t) size * 2, 0.0f);
    for (int i = 0; i < size; ++i)
    {
        const double z = std::floor ((double) i / size * steps) / steps;
        const double v = 0.4 * sinTurns (2.0 * z) + sinTurns (z);
        buffer[(size_t) i] = (float) (nearest (v * half) / half);
    }

    const juce::dsp::FFT fft (11);
    fft.performRealOnlyForwardTransform (buffer.data(), true);
    for (int k = 1; k <= kMaxHarmonics; ++k)
    {
        const double re = buffer[(size_t) (2 * k)];
        const double im = buffer[(size_t) (2 * k + 1)];
        r.amplitude[(size_t) k] = std::sqrt (re * re + im * im) / 1024.0;
        r.phase[(size_t) k] = std::atan2 (re, -im);
    }
}

void darkRecipe (TableRecipe& r, double x)
{
    const double a = x * 14.0 + 3.0;
    const double rolloff = 2.4 - x * 0.6;
    for (int k = 1; k <= 24; ++k)
    {
        r.amplitude[(size_t) k] = std::clamp (a - k + 1.0, 0.0, 1.0) / std::pow ((double) k, rolloff);
        r.phase[(size_t) k] = k % 2 == 1 ? 0.0 : pi * 0.5;
    }
}

void airyRecipe (TableRecipe& r, double x)
{
    r.amplitude[1] = 1.0;
    r.amplitude[2] = 0.3;
    const double g = x * 0.16 + 0.02;
    Xorshift32 rng (0x1C2EFE4Du);
    for (int k = 6; k <= 300; ++k)
    {
        r.amplitude[(size_t) k] = g * nextUniform (rng) / std::sqrt (0.2 * k);
        r.phase[(size_t) k] = twoPi * nextUniform (rng);
    }
}

void inharmonicRecipe (TableRecipe& r, double x)
{
    r.amplitude[1] = 1.0 - x * 0.85;
    Xorshift32 rng (0xFDF365E7u);
    const int bases[5] {9, 15, 23, 34, 51};
    for (int c = 0; c < 5; ++c)
    {
        const int k = bases[c] + integerPart (6.0 * x * (c + 1));
        const double w = 0.5 - 0.07 * c;
        const double gains[3] {0.7 * w, w, 0.7 * w};
        for (int j = 0; j < 3; ++j)
        {
            if (k + j > kMaxHarmonics)
                break;
            r.amplitude[(size_t) (k + j)] += gains[j];
            r.phase[(size_t) (k + j)] = twoPi * nextUniform (rng);
        }
    }
}

struct InverseTransforms
{
    // Orders 9 ... 12: frame sizes 512 ... 4096.
    std::array<std::unique_ptr<juce::dsp::FFT>, 4> fft;
    std::vector<float> buffer = std::vector<float> (2 * 4096);

    InverseTransforms()
    {
        for (int i = 0; i < 4; ++i)
            fft[(size_t) i] = std::make_unique<juce::dsp::FFT> (9 + i);
    }

    // out[i] = gain × sum over k = 1 ... harmonics of A[k] sin (2 pi k i / size + phi[k]).
    void synthesise (const std::array<double, kMaxHarmonics + 1>& sineParts,
                     const std::array<double, kMaxHarmonics + 1>& cosineParts, int harmonics, int size, double gain,
                     float* out)
    {
        // The inverse transform divides by size; a sine of amplitude A needs the bin value
        // (size / 2) A (sin phi, -cos phi).
        const double scale = 0.5 * size * gain;
        std::fill (buffer.begin(), buffer.begin() + 2 * size, 0.0f);
        for (int k = 1; k <= harmonics; ++k)
        {
            buffer[(size_t) (2 * k)] = (float) (scale * sineParts[(size_t) k]);
            buffer[(size_t) (2 * k + 1)] = (float) (-scale * cosineParts[(size_t) k]);
        }
        const int order = (int) std::lround (std::log2 ((double) size));
        fft[(size_t) (order - 9)]->performRealOnlyInverseTransform (buffer.data());
        std::copy (buffer.begin(), buffer.begin() + size, out);
        out[size] = out[0];
    }
};

// Weights w[i] with mean = sum of w[i] × frame[i] for the lookup of one frame of `size` samples (and
// its repeated first sample) through the warp curve of exponent e, over one cycle of the linear phase.
// With u = warp (p) and p = h (u) its inverse, the mean is the integral of L (u) h'(u) du over the
// piecewise linear frame L; segment by segment that integral is closed-form in h and its integral H.
std::vector<double> warpedMeanWeights (int size, double e)
{
    const double a = 1.0 / e;
    const double c = 1.0 / (4.0 * (a + 1.0));
    auto h = [a] (double u)
    { return u < 0.5 ? 0.5 * std::pow (2.0 * u, a) : 1.0 - 0.5 * std::pow (2.0 * (1.0 - u), a); };
    auto bigH = [a, c] (double u)
    {
        if (u <= 0.5)
            return c * std::pow (2.0 * u, a + 1.0);
        return c + (u - 0.5) - c * (1.0 - std::pow (2.0 * (1.0 - u), a + 1.0));
    };

    std::vector<double> w ((size_t) size + 1, 0.0);
    double h0 = 0.0, bigH0 = 0.0;
    for (int i = 0; i < size; ++i)
    {
        const double u1 = (double) (i + 1) / size;
        const double h1 = h (u1), bigH1 = bigH (u1);
        const double area = size * (bigH1 - bigH0);
        w[(size_t) i] += area - h0;     // the falling ramp from sample i
        w[(size_t) i + 1] += h1 - area; // the rising ramp to sample i + 1
        h0 = h1;
        bigH0 = bigH1;
    }
    return w;
}

// Double-precision sums in eight lanes side by side, F frames against the same weights at once: the
// lanes of each frame add in the same order whatever F is, so every mean has the same bits. The
// precision matters: a table whose phases make it DC-free must get a mean small enough to change no
// sample.
template <int F> inline void dots (const double* a, const float* const* b, int n, double* out) noexcept
{
    double sums[F][8] {};
    int i = 0;
    for (; i + 8 <= n; i += 8)
        for (int f = 0; f < F; ++f)
            for (int l = 0; l < 8; ++l)
                sums[f][l] += a[i + l] * (double) b[f][i + l];
    for (; i < n; ++i)
        for (int f = 0; f < F; ++f)
            sums[f][0] += a[i] * (double) b[f][i];
    for (int f = 0; f < F; ++f)
    {
        const double* t = sums[f];
        out[f] = ((t[0] + t[1]) + (t[2] + t[3])) + ((t[4] + t[5]) + (t[6] + t[7]));
    }
}

constexpr int kDotFrames = 4;
static_assert (kTableFrames % kDotFrames == 0 && kDotFrames == 4);

#if CALDRITH_LANES_AVX2
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
CALDRITH_LANES_AVX2_FN inline __m256d term (__m256d w, const float* x) noexcept
{
    return _mm256_mul_pd (w, _mm256_cvtps_pd (_mm_loadu_ps (x)));
}

// The same sums as dots, four lanes to a register.
CALDRITH_LANES_AVX2_FN void dotsWide (const double* a, const float* const* b, int n, double* out) noexcept
{
    const float* b0 = b[0];
    const float* b1 = b[1];
    const float* b2 = b[2];
    const float* b3 = b[3];
    __m256d s00 = _mm256_setzero_pd(), s01 = s00, s10 = s00, s11 = s00, s20 = s00, s21 = s00, s30 = s00, s31 = s00;
    int i = 0;
    for (; i + 8 <= n; i += 8)
    {
        const __m256d w0 = _mm256_loadu_pd (a + i), w1 = _mm256_loadu_pd (a + i + 4);
        s00 = _mm256_add_pd (s00, term (w0, b0 + i));
        s01 = _mm256_add_pd (s01, term (w1, b0 + i + 4));
        s10 = _mm256_add_pd (s10, term (w0, b1 + i));
        s11 = _mm256_add_pd (s11, term (w1, b1 + i + 4));
        s20 = _mm256_add_pd (s20, term (w0, b2 + i));
        s21 = _mm256_add_pd (s21, term (w1, b2 + i + 4));
        s30 = _mm256_add_pd (s30, term (w0, b3 + i));
        s31 = _mm256_add_pd (s31, term (w1, b3 + i + 4));
    }
    const __m256d sums[kDotFrames][2] {{s00, s01}, {s10, s11}, {s20, s21}, {s30, s31}};
    for (int f = 0; f < kDotFrames; ++f)
    {
        double t[8];
        _mm256_storeu_pd (t, sums[f][0]);
        _mm256_storeu_pd (t + 4, sums[f][1]);
        for (int k = i; k < n; ++k)
            t[0] += a[k] * (double) b[f][k];
        out[f] = ((t[0] + t[1]) + (t[2] + t[3])) + ((t[4] + t[5]) + (t[6] + t[7]));
    }
}
#pragma GCC diagnostic pop
#endif

void dotsOfFrames (const double* a, const float* const* b, int n, double* out) noexcept
{
#if CALDRITH_LANES_AVX2
    if (approx::wideVectors())
        return dotsWide (a, b, n, out);
#endif
    dots<kDotFrames> (a, b, n, out);
}

// One warp step's weights for every level; levels of the same frame size share theirs.
using LevelWeights = std::array<std::vector<double>, kTableLevels>;
using WarpWeights = std::array<LevelWeights, kWarpSteps + 1>;

// The weights of the warp steps firstStep, firstStep + stepStride, ...
void computeWarpWeights (WarpWeights& weights, int firstStep, int stepStride)
{
    for (int s = firstStep; s <= kWarpSteps; s += stepStride)
    {
        const double e = 3.0 * s / kWarpSteps + 1.0;
        for (int j = 0; j < kTableLevels; ++j)
        {
            const int size = levelFrameSize (j);
            if (j == 0 || levelFrameSize (j - 1) != size)
                weights[(size_t) s][(size_t) j] = warpedMeanWeights (size, e);
        }
    }
}

const std::vector<double>& weightsOf (const WarpWeights& weights, int s, int j) noexcept
{
    while (j > 0 && levelFrameSize (j - 1) == levelFrameSize (j))
        --j;
    return weights[(size_t) s][(size_t) j];
}

void computeWarpedMeans (Table& table, const WarpWeights& weights)
{
    for (int j = 0; j < kTableLevels; ++j)
    {
        auto& level = table.levels[(size_t) j];
        level.warpedMeans.assign ((size_t) kTableFrames * (kWarpSteps + 1), 0.0f);
        for (int s = 0; s <= kWarpSteps; ++s)
        {
            const double* w = weightsOf (weights, s, j).data();
            for (int f = 0; f < kTableFrames; f += kDotFrames)
            {
                const float* frames[kDotFrames];
                for (int k = 0; k < kDotFrames; ++k)
                    frames[k] = level.frame (f + k);
                double means[kDotFrames];
                dotsOfFrames (w, frames, level.frameSize + 1, means);
                for (int k = 0; k < kDotFrames; ++k)
                    level.warpedMeans[(size_t) ((f + k) * (kWarpSteps + 1) + s)] = (float) means[k];
            }
        }
    }
}

void buildTable (Table& table, int t, InverseTransforms& transforms)
{
    for (int j = 0; j < kTableLevels; ++j)
    {
        auto& level = table.levels[(size_t) j];
        level.harmonics = kMaxHarmonics >> j;
        level.frameSize = levelFrameSize (j);
        level.data.assign ((size_t) kTableFrames * (size_t) (level.frameSize + 1), 0.0f);
    }

    std::array<double, kMaxHarmonics + 1> sineParts {}, cosineParts {};
    for (int f = 0; f < kTableFrames; ++f)
    {
        const TableRecipe recipe = tableRecipe (t, f / 15.0);
        for (int k = 1; k <= kPreviewHarmonics; ++k)
            table.preview[(size_t) (f * kPreviewHarmonics + k - 1)] = (float) recipe.amplitude[(size_t) k];
        for (int k = 1; k <= kMaxHarmonics; ++k)
        {
            sineParts[(size_t) k] = recipe.amplitude[(size_t) k] * std::sin (recipe.phase[(size_t) k]);
            cosineParts[(size_t) k] = recipe.amplitude[(size_t) k] * std::cos (recipe.phase[(size_t) k]);
        }

        // Level 0 is the full-band frame itself: its peak sets the gain for every level.
        auto& top = table.levels[0];
        float* topFrame = top.data.data() + (size_t) f * (size_t) (top.frameSize + 1);
        transforms.synthesise (sineParts, cosineParts, top.harmonics, top.frameSize, 1.0, topFrame);
        float peak = 0.0f;
        for (int i = 0; i < top.frameSize; ++i)
            peak = std::max (peak, std::abs (topFrame[i]));
        const double gain = 0.9 / std::max ((double) peak, 0.000001);
        for (int i = 0; i <= top.frameSize; ++i)
            topFrame[i] = (float) (topFrame[i] * gain);

        for (int j = 1; j < kTableLevels; ++j)
        {
            auto& level = table.levels[(size_t) j];
            float* out = level.data.data() + (size_t) f * (size_t) (level.frameSize + 1);
            transforms.synthesise (sineParts, cosineParts, level.harmonics, level.frameSize, gain, out);
        }
    }
}
} // namespace

TableRecipe tableRecipe (int table, double x)
{
    TableRecipe r;
    switch (choiceAt<Wavetable> (std::max (table, 0)))
    {
    case Wavetable::Harmonic:
        harmonicRecipe (r, x);
        break;
    case Wavetable::Glass:
        glassRecipe (r, x);
        break;
    case Wavetable::Metallic:
        metallicRecipe (r, x);
        break;
    case Wavetable::Vocal:
        vocalRecipe (r, x);
        break;
    case Wavetable::Digital:
        digitalRecipe (r, x);
        break;
    case Wavetable::Dark:
        darkRecipe (r, x);
        break;
    case Wavetable::Airy:
        airyRecipe (r, x);
        break;
    case Wavetable::Inharmonic:
    default:
        inharmonicRecipe (r, x);
        break;
    }
    return r;
}

TableBank buildTableBank()
{
    TableBank bank;
    // A table per thread, each with transforms of its own; the warp weights, which do not depend on
    // the tables, alongside in slices of the warp steps. Then each table's warped means.
    constexpr int kWeightSlices = 8;
    auto weights = std::make_unique<WarpWeights>();
    runTogether (kNumTables + kWeightSlices,
                 [&bank, &weights] (int task)
                 {
                     if (task < kNumTables)
                     {
                         InverseTransforms transforms;
                         buildTable (bank.tables[(size_t) task], task, transforms);
                     }
                     else
                     {
                         computeWarpWeights (*weights, task - kNumTables, kWeightSlices);
                     }
                 });
    runTogether (kNumTables, [&bank, &weights] (int t) { computeWarpedMeans (bank.tables[(size_t) t], *weights); });
    return bank;
}

const TableBank& tableBank()
{
    static const TableBank bank = buildTableBank();
    return bank;
}

float tableSample (int table, int level, float framePosition, float phase) noexcept
{
    const auto& t = tableBank().tables[(size_t) std::clamp (table, 0, kNumTables - 1)];
    const auto& l = t.levels[(size_t) std::clamp (level, 0, kTableLevels - 1)];
    const float d = framePosition > 0.0f ? std::min (framePosition, 15.0f) : 0.0f;
    const float p = std::isfinite (phase) ? phase : 0.0f;
    return tableSampleUnchecked (l, d, p);
}
} // namespace caldrith
