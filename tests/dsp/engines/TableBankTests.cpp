/*
 * Checks a shared bank of wavetables, the recipes behind it and the functions that read and warp
 * it. Spectra are measured from the stored samples in two ways, by direct projection for signed
 * sine and cosine parts and by FFT for a whole frame at once. They are then compared with closed
 * formulas or with the fullest level, and samples are also compared with series summed from the
 * recipe. The tests only read the bank, so their order does not matter.
 */
#include "dsp/engines/TableBank.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

using namespace caldrith;

namespace
{
constexpr double pi = 3.14159265358979323846;

// Sine and cosine coefficients of harmonic k of one frame, so that
// frame(i) = sum of b[k] sin (2 pi k i / N) + a[k] cos (2 pi k i / N).
struct Coefficients
{
    std::vector<double> a, b;
};

// Projects the frame on a cosine and a sine of each harmonic. The factor 2 / n turns a sum into an
// amplitude, because a squared sine averages one half over whole cycles; this holds for harmonics
// below n / 2. Slot 0 stays zero so that the index is the harmonic number.
Coefficients analyse (const TableLevel& level, int frame, int highest)
{
    const int n = level.frameSize;
    const float* x = level.frame (frame);
    Coefficients c {std::vector<double> ((size_t) highest + 1), std::vector<double> ((size_t) highest + 1)};
    for (int k = 1; k <= highest; ++k)
    {
        double sa = 0.0, sb = 0.0;
        for (int i = 0; i < n; ++i)
        {
            const double t = 2.0 * pi * k * i / n;
            sa += x[i] * std::cos (t);
            sb += x[i] * std::sin (t);
        }
        c.a[(size_t) k] = 2.0 * sa / n;
        c.b[(size_t) k] = 2.0 * sb / n;
    }
    return c;
}

// Complex spectrum of one frame (bins 0 ... N/2), scaled so that a sine of amplitude A has magnitude A.
std::vector<std::complex<float>> frameSpectrum (const TableLevel& level, int frame)
{
    const int n = level.frameSize;
    // The FFT is given the base-two logarithm of its size, 12 for 4096 samples, so a frame size
    // must be a power of two.
    juce::dsp::FFT fft ((int) std::lround (std::log2 ((double) n)));
    // The transform works in place and needs 2n floats, of which the first n are the input.
    // Afterwards bin k lies at floats 2k and 2k + 1.
    std::vector<float> buffer ((size_t) n * 2, 0.0f);
    std::copy (level.frame (frame), level.frame (frame) + n, buffer.begin());
    fft.performRealOnlyForwardTransform (buffer.data(), true);
    std::vector<std::complex<float>> bins ((size_t) n / 2 + 1);
    for (int k = 0; k <= n / 2; ++k)
        bins[(size_t) k] =
            std::complex<float> (buffer[(size_t) (2 * k)], buffer[(size_t) (2 * k + 1)]) * (2.0f / (float) n);
    return bins;
}

// Signed sine-series coefficients of the textbook waves, all starting with a positive fundamental.
double sine (int k) { return k == 1 ? 1.0 : 0.0; }
// The integer division k / 2 picks the sign: k = 1 gives 1, k = 3 gives -1/9 and k = 5 gives 1/25.
double triangle (int k) { return k % 2 == 0 ? 0.0 : ((k / 2) % 2 == 0 ? 1.0 : -1.0) / (k * k); }
double saw (int k) { return 1.0 / k; }
double square (int k) { return k % 2 == 0 ? 0.0 : 1.0 / k; }
} // namespace

TEST (TableBank, HarmonicFramesPassThroughSineTriangleSawSquare)
{
    // Frames sit at f / 15, so the ones nearest 0, 1/4, 1/2 and 3/4 hold a little of the neighbouring wave.
    struct Row
    {
        int frame;
        double sineW, triangleW, sawW, squareW;
    };
    // Neighbouring waves lie a quarter apart, so the weights follow from 4f / 15. Frame 4 gives
    // 16/15, one fifteenth past the triangle towards the saw; frame 8 gives 32/15, two fifteenths
    // past the saw.
    const Row rows[] {
        {0, 1.0, 0.0, 0.0, 0.0},
        {4, 0.0, 14.0 / 15.0, 1.0 / 15.0, 0.0},
        {8, 0.0, 0.0, 13.0 / 15.0, 2.0 / 15.0},
        {11, 0.0, 0.0, 1.0 / 15.0, 14.0 / 15.0},
    };
    const auto& level0 = tableBank().tables[0].levels[0];
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.frame);
        // For frame 4 and harmonic 3 this is 14/15 × -1/9 + 1/15 × 1/3, about -0.081.
        auto expected = [&row] (int k)
        { return row.sineW * sine (k) + row.triangleW * triangle (k) + row.sawW * saw (k) + row.squareW * square (k); };

        const auto c = analyse (level0, row.frame, 24);
        // The fundamental divides everything below, which cancels the gain of the stored frame, so
        // it must first be clearly positive.
        ASSERT_GT (c.b[1], 0.1);
        for (int k = 1; k <= 24; ++k)
        {
            EXPECT_NEAR (c.b[(size_t) k] / c.b[1], expected (k) / expected (1), 1.0e-5) << "harmonic " << k;
            // A frame shifted in phase would show up here even if its magnitudes were right.
            EXPECT_NEAR (c.a[(size_t) k] / c.b[1], 0.0, 1.0e-5) << "harmonic " << k;
        }
    }

    // The preview keeps the raw recipe amplitudes: frame 0 is a unit fundamental.
    const auto& preview = tableBank().tables[0].preview;
    EXPECT_FLOAT_EQ (preview[0], 1.0f);
    for (int k = 2; k <= kPreviewHarmonics; ++k)
        EXPECT_EQ (preview[(size_t) k - 1], 0.0f);
}

TEST (TableBank, EveryFramePeaksAtPointNineAndWrapsAround)
{
    for (int t = 0; t < kNumTables; ++t)
    {
        for (int j = 0; j < kTableLevels; ++j)
        {
            const auto& level = tableBank().tables[(size_t) t].levels[(size_t) j];
            ASSERT_EQ (level.harmonics, 512 >> j);
            // From level 1 on a frame has 16 samples per harmonic but at least 512: level 3 has 16
            // × 64 = 1024, and from level 4 on the size stays 512. Level 0 has only 8 per
            // harmonic.
            ASSERT_EQ (level.frameSize, j < 2 ? 4096 : std::max (512, 16 * (512 >> j)));
            ASSERT_EQ (level.data.size(), (size_t) (16 * (level.frameSize + 1)));
            for (int f = 0; f < kTableFrames; ++f)
            {
                const float* x = level.frame (f);
                float peak = 0.0f;
                for (int i = 0; i < level.frameSize; ++i)
                {
                    // This must come before the peak: std::max (peak, NaN) returns peak, so a NaN
                    // would otherwise go unnoticed.
                    ASSERT_TRUE (std::isfinite (x[i]));
                    peak = std::max (peak, std::abs (x[i]));
                }
                EXPECT_EQ (x[level.frameSize], x[0]) << "table " << t << " level " << j << " frame " << f;
                // The peak is exact only at level 0. Thinner levels keep that level's gain, and
                // with harmonics missing their own peaks may differ.
                if (j == 0)
                {
                    EXPECT_NEAR (peak, 0.9f, 1.0e-6f) << "table " << t << " frame " << f;
                }
            }
        }
    }
}

TEST (TableBank, ThinnerLevelsKeepTheLowHarmonicsAtTheSameScale)
{
    for (int t = 0; t < kNumTables; ++t)
    {
        for (int f : {0, 7, 15})
        {
            const auto full = frameSpectrum (tableBank().tables[(size_t) t].levels[0], f);
            for (int j = 1; j < kTableLevels; ++j)
            {
                SCOPED_TRACE (testing::Message() << "table " << t << " frame " << f << " level " << j);
                const auto& level = tableBank().tables[(size_t) t].levels[(size_t) j];
                const auto bins = frameSpectrum (level, f);
                // No frame may carry a constant offset.
                EXPECT_LT (std::abs (bins[0]), 1.0e-5f);
                for (int k = 1; k <= level.frameSize / 2; ++k)
                {
                    // Harmonics the level keeps must match level 0 in phase as well as in size,
                    // hence the complex difference; the bins above them must be empty. Level 9
                    // keeps harmonic 1 alone.
                    const auto want = k <= level.harmonics ? full[(size_t) k] : std::complex<float> {};
                    ASSERT_LT (std::abs (bins[(size_t) k] - want), 2.0e-5f) << "harmonic " << k;
                }
            }
        }
    }
}

TEST (TableBank, FramesEqualTheirSineSeries)
{
    // The inverse transforms must give G × sum of A[k] sin (2 pi k i / N + phi[k]), one gain G for all levels.
    for (int t = 0; t < kNumTables; ++t)
    {
        SCOPED_TRACE (t);
        const int f = 5;
        const TableRecipe recipe = tableRecipe (t, f / 15.0);
        const auto& table = tableBank().tables[(size_t) t];
        auto series = [&recipe] (int harmonics, int n, int i)
        {
            double s = 0.0;
            for (int k = 1; k <= harmonics; ++k)
                s += recipe.amplitude[(size_t) k] * std::sin (2.0 * pi * k * i / n + recipe.phase[(size_t) k]);
            return s;
        };

        // Least-squares fit of the one unknown, the gain: the sum of x p over the sum of p²
        // minimises the error of gain × p against the stored samples.
        double num = 0.0, den = 0.0;
        const int points[] {0, 1, 313, 1024, 2047, 2999, 4095};
        for (int i : points)
        {
            const double p = series (512, 4096, i);
            num += table.levels[0].frame (f)[i] * p;
            den += p * p;
        }
        const double gain = num / den;
        // A silent series would give 0 / 0, and that NaN fails this check too.
        ASSERT_GT (gain, 0.0);

        for (int j : {0, 2, 5, 9})
        {
            const auto& level = table.levels[(size_t) j];
            for (int i : points)
            {
                // The points are meant for 4096 samples and wrap on shorter frames: with 512
                // samples, 2999 becomes 439 and 4095 becomes 511.
                const int at = i % level.frameSize;
                EXPECT_NEAR (level.frame (f)[at], gain * series (level.harmonics, level.frameSize, at), 3.0e-6)
                    << "level " << j << " sample " << at;
            }
        }
    }
}

TEST (TableBank, DigitalAnalysisFindsTheHeldWave)
{
    // Frame 0 holds 64 steps of 16 levels of sin + 0.4 sin 2x; holding each step delays the wave by half a step.
    const TableRecipe r = tableRecipe (4, 0.0);
    EXPECT_NEAR (r.amplitude[1], 1.0, 0.03);
    EXPECT_NEAR (r.amplitude[2], 0.4, 0.03);
    // One step is 2 pi / 64 of the cycle, so half a step is pi / 64, about 0.049 radians; the
    // second harmonic turns twice as far in the same time.
    EXPECT_NEAR (r.phase[1], -pi / 64.0, 0.01);
    EXPECT_NEAR (r.phase[2], -2.0 * pi / 64.0, 0.03);
    EXPECT_LT (r.amplitude[3], 0.03);
}

TEST (TableBank, TableSampleInterpolatesAlongPhaseAndFrames)
{
    const auto& level = tableBank().tables[3].levels[4];
    const int n = level.frameSize;
    auto at = [&level] (int frame, int i) { return level.frame (frame)[i]; };
    struct Row
    {
        float framePosition, phase, expected;
    };
    // The rows cover whole samples, the mean of two frames, phases that wrap (1.25 and -0.75 both
    // read 0.25) and frame positions held to 0 and 15. The last two lie halfway between samples,
    // the final one between the last sample and the first.
    const Row rows[] {
        {0.0f, 0.0f, at (0, 0)},
        {15.0f, 0.5f, at (15, n / 2)},
        {7.5f, 0.25f, 0.5f * (at (7, n / 4) + at (8, n / 4))},
        {3.0f, 1.25f, at (3, n / 4)},
        {3.0f, -0.75f, at (3, n / 4)},
        {-3.0f, 0.25f, at (0, n / 4)},
        {20.0f, 0.25f, at (15, n / 4)},
        {2.0f, (10.5f) / (float) n, 0.5f * (at (2, 10) + at (2, 11))},
        {2.0f, ((float) n - 0.5f) / (float) n, 0.5f * (at (2, n - 1) + at (2, 0))},
    };
    for (const auto& row : rows)
        EXPECT_NEAR (tableSample (3, 4, row.framePosition, row.phase), row.expected, 1.0e-6f)
            << "d " << row.framePosition << " p " << row.phase;

    // Out-of-range tables, levels and non-finite phases stay inside the bank.
    EXPECT_EQ (tableSample (99, 4, 3.0f, 0.25f), tableSample (7, 4, 3.0f, 0.25f));
    EXPECT_EQ (tableSample (-1, 40, 3.0f, 0.25f), tableSample (0, 9, 3.0f, 0.25f));
    EXPECT_TRUE (std::isfinite (tableSample (2, 0, NAN, INFINITY)));
}

TEST (TableBank, WarpCurveSqueezesEachHalf)
{
    struct Row
    {
        float phase, warp, expected;
    };
    // The values fit 0.5 (2p)^(1 + 3w) in the lower half, mirrored in the upper: p = 0.25 at full
    // warp gives 0.5 × 0.5^4 = 0.03125. A warp of 0.0009 must leave the phase as it is.
    const Row rows[] {
        {0.3f, 0.0f, 0.3f},           {0.3f, 0.0009f, 0.3f}, {0.25f, 1.0f, 0.03125f}, {0.75f, 1.0f, 0.96875f},
        {0.25f, 1.0f / 3.0f, 0.125f}, {0.5f, 0.7f, 0.5f},    {0.0f, 0.7f, 0.0f},      {1.0f, 0.7f, 1.0f},
    };
    for (const auto& row : rows)
        EXPECT_NEAR (warpCurve (row.phase, row.warp), row.expected, 1.0e-6f) << row.phase << " " << row.warp;

    // The curve must never fall, or a rising phase would read the wave backwards for a while.
    float previous = 0.0f;
    for (int i = 1; i <= 1000; ++i)
    {
        const float w = warpCurve ((float) i / 1000.0f, 0.6f);
        EXPECT_GE (w, previous);
        previous = w;
    }
}
