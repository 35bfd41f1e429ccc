/*
 * Measures programme loudness by filtering each channel, collecting energy in 100 ms steps and
 * averaging the overlapping blocks that pass two gates. Two Biquad stages run in series per
 * channel, and their squared output adds into one step list shared by the channels. Blocks are
 * built from that list, so the audio is filtered once only.
 */
#include "LoudnessMeter.h"

#include <cmath>
#include <limits>
#include <vector>

namespace caldrith::cli
{
namespace
{
struct Biquad
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    double z1 = 0.0, z2 = 0.0;

    // z1 must be updated before z2, since it needs the z2 left by the previous sample.
    double process (double x) noexcept
    {
        const double y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }
};

// The two stages of the K-weighting. These prototype values reproduce the coefficients the standard
// tabulates for 48 kHz to the printed digits, and give the same curve at any other rate.
Biquad headShelf (double rate)
{
    constexpr double f0 = 1681.974450955533, gainDb = 3.999843853973347, q = 0.7071752369554196;
    const double k = std::tan (juce::MathConstants<double>::pi * f0 / rate);
    // vh is the linear gain the shelf reaches at the top, about 1.585 for 4 dB; the gain at DC
    // works out as exactly 1.
    const double vh = std::pow (10.0, gainDb / 20.0);
    const double vb = std::pow (vh, 0.4996667741545416);
    const double a0 = 1.0 + k / q + k * k;
    Biquad s;
    s.b0 = (vh + vb * k / q + k * k) / a0;
    s.b1 = 2.0 * (k * k - vh) / a0;
    s.b2 = (vh - vb * k / q + k * k) / a0;
    s.a1 = 2.0 * (k * k - 1.0) / a0;
    s.a2 = (1.0 - k / q + k * k) / a0;
    return s;
}

Biquad lowCut (double rate)
{
    constexpr double f0 = 38.13547087602444, q = 0.5003270373238773;
    const double k = std::tan (juce::MathConstants<double>::pi * f0 / rate);
    const double a0 = 1.0 + k / q + k * k;
    Biquad s;
    // These three values sum to zero, so a constant offset is filtered out.
    s.b0 = 1.0;
    s.b1 = -2.0;
    s.b2 = 1.0;
    s.a1 = 2.0 * (k * k - 1.0) / a0;
    s.a2 = (1.0 - k / q + k * k) / a0;
    return s;
}

double blockLoudness (double meanSquareSum) { return -0.691 + 10.0 * std::log10 (meanSquareSum); }
} // namespace

double integratedLoudness (const juce::AudioBuffer<float>& audio, double sampleRate)
{
    constexpr double silent = -std::numeric_limits<double>::infinity();
    const int length = audio.getNumSamples();
    // At 48 kHz a step is 4800 samples and a block 19200.
    const int hop = (int) std::lround (0.1 * sampleRate);
    const int block = 4 * hop;
    if (length < block || sampleRate <= 0.0)
        return silent;

    // Squared K-weighted samples summed per 100 ms step, all channels together (each weighs 1).
    const int steps = length / hop;
    std::vector<double> stepEnergy ((size_t) steps, 0.0);
    for (int c = 0; c < audio.getNumChannels(); ++c)
    {
        // Fresh filters for each channel keep one channel's history out of the next.
        auto shelf = headShelf (sampleRate);
        auto cut = lowCut (sampleRate);
        const float* d = audio.getReadPointer (c);
        for (int i = 0; i < steps * hop; ++i)
        {
            const double y = cut.process (shelf.process ((double) d[i]));
            stepEnergy[(size_t) (i / hop)] += y * y;
        }
    }

    // A block starts at every step, so 10 steps give 7 blocks.
    std::vector<double> blocks;
    for (int s = 0; s + 4 <= steps; ++s)
        blocks.push_back ((stepEnergy[(size_t) s] + stepEnergy[(size_t) s + 1] + stepEnergy[(size_t) s + 2] +
                           stepEnergy[(size_t) s + 3]) /
                          block);

    // Averages energies, not decibels.
    auto gatedMean = [&blocks] (double threshold, double& mean)
    {
        double sum = 0.0;
        int count = 0;
        for (double z : blocks)
            if (z > 0.0 && blockLoudness (z) > threshold)
            {
                sum += z;
                ++count;
            }
        mean = count > 0 ? sum / count : 0.0;
        return count > 0;
    };

    double mean = 0.0;
    if (! gatedMean (-70.0, mean))
        return silent;
    // If the first pass averages -20, only blocks above -30 count in the second.
    const double relative = blockLoudness (mean) - 10.0;
    if (! gatedMean (relative, mean))
        return silent;
    return blockLoudness (mean);
}
} // namespace caldrith::cli
