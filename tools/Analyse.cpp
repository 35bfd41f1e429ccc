/*
 * Reads audio files and prints measurements of each as text: overall loudness figures, level and
 * brightness over time, note onsets, strong partials and amplitude modulation. commandAnalyse
 * checks the options first, then loads one file after another. The overall figures come from all
 * channels, while the other reports work on a mono mix made by mid. The two spectral reports share
 * frameSpectrum; onsets and modulation are found in short-time level curves instead.
 */
#include "Analyse.h"

#include "CliSupport.h"
#include "RenderAll.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace caldrith::cli
{
namespace
{
// The path is taken relative to the working directory; an absolute path is used as it is. A file
// that cannot be opened or has an unknown format gives no reader and ends in a UsageError, with
// rate left unchanged.
juce::AudioBuffer<float> readWav (const std::string& path, double& rate)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (
        formats.createReaderFor (juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (path))));
    if (reader == nullptr)
        throw UsageError {"cannot read '" + path + "'"};
    juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
    rate = reader->sampleRate;
    return audio;
}

// The mean of all channels, so a mono file comes out as it is. Opposite signals cancel: 0.5 on the
// left and -0.5 on the right give 0.
std::vector<float> mid (const juce::AudioBuffer<float>& audio)
{
    std::vector<float> m ((size_t) audio.getNumSamples(), 0.0f);
    for (int c = 0; c < audio.getNumChannels(); ++c)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            m[(size_t) i] += audio.getSample (c, i) / (float) audio.getNumChannels();
    return m;
}

// Magnitude spectrum of one Hann-windowed frame of 2^order samples from `start`.
std::vector<float> frameSpectrum (const std::vector<float>& x, int start, int order)
{
    const int size = 1 << order;
    // The transform works in place and needs twice as many floats as samples. Whatever the copy
    // below does not reach, past the end of the signal, stays zero.
    std::vector<float> frame ((size_t) size * 2, 0.0f);
    for (int i = 0; i < size && start + i < (int) x.size(); ++i)
        frame[(size_t) i] =
            x[(size_t) (start + i)] * (float) (0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * i / size));
    juce::dsp::FFT (order).performFrequencyOnlyForwardTransform (frame.data(), true);
    // Keeps the bins from 0 Hz up to half the sample rate, both included, which is size / 2 + 1
    // values.
    frame.resize ((size_t) size / 2 + 1);
    return frame;
}

void printCentroids (const std::vector<float>& x, double rate)
{
    constexpr int order = 11, size = 1 << order;
    const int window = (int) (0.5 * rate);
    std::printf ("level dB per 0.5 s:");
    // Only whole windows are measured: a file of 1.7 s gives three values and its last 0.2 s are
    // left out.
    for (int start = 0; start + window <= (int) x.size(); start += window)
    {
        double sum = 0.0;
        for (int i = start; i < start + window; ++i)
            sum += (double) x[(size_t) i] * x[(size_t) i];
        // The tiny addend keeps the logarithm finite: digital silence prints as -200.0.
        std::printf (" %.1f", 10.0 * std::log10 (sum / window + 1.0e-20));
    }
    std::printf ("\ncentroid Hz per 0.5 s:");
    for (int start = 0; start + window <= (int) x.size(); start += window)
    {
        double weighted = 0.0, total = 0.0, energy = 0.0;
        // Frames overlap by half and stay inside their window. At 48 kHz a window has 24000
        // samples and holds 22 frames of 2048.
        for (int f = start; f + size <= start + window; f += size / 2)
        {
            const auto mag = frameSpectrum (x, f, order);
            // Bin 0 is left out, so a constant offset does not enter the sums.
            for (size_t k = 1; k < mag.size(); ++k)
            {
                weighted += k * rate / size * mag[k];
                total += mag[k];
                energy += (double) mag[k] * mag[k];
            }
        }
        // In near silence the centroid would be noise, or 0 / 0 in full silence, so a dash keeps
        // the column in place.
        if (energy < 1.0e-6)
            std::printf (" -");
        else
            std::printf (" %.0f", weighted / total);
    }
    std::printf ("\n");
}

// Onsets: where the envelope (20 ms windows every 5 ms, long enough to smooth the lowest notes' cycles)
// rises 6 dB above its minimum of the previous 30 ms, within 50 dB of the peak.
void printOnsets (const std::vector<float>& x, double rate)
{
    const int hop = (int) (0.005 * rate);
    const int window = 4 * hop;
    std::vector<float> env;
    for (int i = 0; i + window <= (int) x.size(); i += hop)
    {
        double sum = 0.0;
        for (int j = 0; j < window; ++j)
            sum += (double) x[(size_t) (i + j)] * x[(size_t) (i + j)];
        env.push_back ((float) std::sqrt (sum / window));
    }
    const float top = env.empty() ? 0.0f : *std::max_element (env.begin(), env.end());
    std::vector<double> onsets;
    // Starts at 6 because the minimum is taken over the six steps before, 30 ms. A sound already
    // present at the very start is therefore not reported as an onset.
    for (size_t k = 6; k < env.size(); ++k)
    {
        const float low = *std::min_element (env.begin() + (long) k - 6, env.begin() + (long) k);
        // Twice the amplitude is 6 dB, and 0.003 of the peak is about -50 dB. The second test
        // keeps tiny rises in near silence from counting.
        const bool rise = env[k] > 2.0f * low && env[k] > top * 0.003f;
        // One attack meets the condition for several steps in a row. The 60 ms gap since the last
        // accepted onset turns them into one entry.
        if (rise && (onsets.empty() || k * 0.005 - onsets.back() > 0.06))
            onsets.push_back (k * 0.005);
    }
    std::printf ("onsets (%d):", (int) onsets.size());
    // The count in brackets covers all onsets, but at most the first 24 are listed, here and in
    // the intervals.
    for (size_t i = 0; i < std::min<size_t> (onsets.size(), 24); ++i)
        std::printf (" %.3f", onsets[i]);
    std::printf ("\nintervals s:");
    for (size_t i = 1; i < std::min<size_t> (onsets.size(), 24); ++i)
        std::printf (" %.3f", onsets[i] - onsets[i - 1]);
    std::printf ("\n");
}

// The strongest spectral peaks from 0.1 s to 1.1 s (where one held note or chord sounds), as ratios of the lowest.
void printPartials (const std::vector<float>& x, double rate, double from)
{
    // At 48 kHz the 32768 samples last 0.68 s and the bins lie about 1.46 Hz apart.
    constexpr int order = 15, size = 1 << order;
    const auto mag = frameSpectrum (x, (int) (from * rate), order);
    std::vector<std::pair<float, size_t>> peaks;
    // A peak has to stand above two bins on either side. The lower side is compared with > and the
    // upper with >=, so two equal neighbouring bins give one peak and not two or none.
    for (size_t k = 3; k + 3 < mag.size(); ++k)
        if (mag[k] > mag[k - 1] && mag[k] >= mag[k + 1] && mag[k] > mag[k - 2] && mag[k] >= mag[k + 2])
            peaks.push_back ({mag[k], k});
    // Sorted by magnitude to keep the ten strongest, then by bin below for printing. The ratios
    // therefore refer to the lowest of these ten, which need not be the lowest peak of the sound.
    std::sort (peaks.rbegin(), peaks.rend());
    peaks.resize (std::min<size_t> (peaks.size(), 10));
    if (peaks.empty())
        return;
    const float strongest = peaks.front().first;
    std::sort (peaks.begin(), peaks.end(), [] (auto& a, auto& b) { return a.second < b.second; });
    // Quadratic interpolation of the peak bin.
    auto hz = [&] (size_t k)
    {
        const double a = mag[k - 1], b = mag[k], c = mag[k + 1];
        // The offset in bins of a parabola's top through three points: magnitudes 1, 4 and 3
        // around bin 100 give 0.5 × (1 - 3) / (1 - 8 + 3) = 0.25, so 100.25. The divisor cannot be
        // zero, because a peak is larger than its lower neighbour and not smaller than its upper
        // one.
        const double d = 0.5 * (a - c) / (a - 2.0 * b + c);
        return ((double) k + d) * rate / size;
    };
    const double base = hz (peaks.front().second);
    std::printf ("partials from %.1f s (Hz, ratio, dB):", from);
    for (auto& [m, k] : peaks)
        std::printf (" %.1f/%.3f/%.0f", hz (k), hz (k) / base, 20.0 * std::log10 (m / strongest));
    std::printf ("\n");
}

// Amplitude modulation of the 10 ms envelope between `from` and `to`: depth (max - min) / (max + min)
// after removing the slow trend, and the strongest modulation rate between 0.5 and 20 Hz.
void printModulation (const std::vector<float>& x, double rate, double from, double to)
{
    const int hop = (int) (0.01 * rate);
    std::vector<double> env;
    for (int i = (int) (from * rate); i + hop <= std::min ((int) x.size(), (int) (to * rate)); i += hop)
    {
        double sum = 0.0;
        for (int j = 0; j < hop; ++j)
            sum += (double) x[(size_t) (i + j)] * x[(size_t) (i + j)];
        env.push_back (std::sqrt (sum / hop));
    }
    // Under 50 steps, half a second, there is not enough for the moving average, and the report is
    // left out without a message.
    if (env.size() < 50)
        return;
    // The trend: a 0.5 s moving average.
    std::vector<double> ratio;
    // The average needs 25 steps on both sides, so the ends are dropped: 300 steps from a 3 s
    // range leave 250 ratios.
    for (size_t k = 25; k + 25 < env.size(); ++k)
    {
        double t = 0.0;
        for (size_t j = k - 25; j < k + 25; ++j)
            t += env[j];
        t /= 50.0;
        // Dividing by the trend leaves values around 1, so a slow fade does not pass for
        // modulation. A silent stretch counts as 1, that is, unmodulated.
        ratio.push_back (t > 0.0 ? env[k] / t : 1.0);
    }
    auto [lo, hi] = std::minmax_element (ratio.begin(), ratio.end());
    double bestRate = 0.0, best = 0.0;
    // Each rate gets its own Fourier sum over the ratios, in steps of 0.05 Hz, so rates can be
    // tried that fall between the bins of a transform of this length.
    for (double f = 0.5; f <= 20.0; f += 0.05)
    {
        double re = 0.0, im = 0.0;
        for (size_t k = 0; k < ratio.size(); ++k)
        {
            re += (ratio[k] - 1.0) * std::cos (2.0 * juce::MathConstants<double>::pi * f * k * 0.01);
            im += (ratio[k] - 1.0) * std::sin (2.0 * juce::MathConstants<double>::pi * f * k * 0.01);
        }
        const double p = re * re + im * im;
        if (p > best)
        {
            best = p;
            bestRate = f;
        }
    }
    // A sine of amplitude A sums to about A × n / 2, which the factor 2 / n undoes: with 250
    // ratios a swing of 0.2 sums to 25 and is reported as 0.20.
    const double amplitude = 2.0 * std::sqrt (best) / (double) ratio.size();
    // For ratios from 0.8 to 1.2 the depth is 0.4 / 2.0 = 0.20 and the range 3.5 dB. The floor
    // under the minimum avoids a division by zero when the sound drops out.
    std::printf ("amplitude modulation %.1f-%.1f s: depth %.2f (peak to trough %.1f dB), strongest %.2f Hz at %.2f\n",
                 from, to, (*hi - *lo) / (*hi + *lo), 20.0 * std::log10 (*hi / std::max (*lo, 1.0e-9)), bestRate,
                 amplitude);
}
} // namespace

int commandAnalyse (const std::vector<std::string>& argv)
{
    const Arguments args (argv, {}, {"partials-at", "hold"});
    if (args.positional().empty())
        throw UsageError {"analyse needs one or more WAV files"};
    const double partialsAt = args.number ("partials-at", 0.1, 0.0, 600.0);
    // Without the option the modulation is measured from 1 s to 4 s. The text is split at its
    // first colon, and a malformed value is refused before any file is read.
    const auto hold = args.get ("hold").value_or ("1.0:4.0");
    const auto colon = hold.find (':');
    if (colon == std::string::npos)
        throw UsageError {"--hold needs FROM:TO in seconds"};
    const double holdFrom = parseNumber (hold.substr (0, colon), "--hold");
    const double holdTo = parseNumber (hold.substr (colon + 1), "--hold");
    for (const auto& path : args.positional())
    {
        double rate = 48000.0;
        // An unreadable file throws here, so the reports of earlier files are already printed and
        // later files are not reached.
        const auto audio = readWav (path, rate);
        const auto stats = analyseRender (audio, rate);
        std::printf ("%s\n%.1f LUFS  peak %.1f dBFS  dc %.1f dB  sub40 %.2f  centroid %.0f Hz\n", path.c_str(),
                     stats.loudness, decibels (stats.peak), decibels (stats.dcRatio), stats.subShare, stats.centroidHz);
        const auto m = mid (audio);
        printCentroids (m, rate);
        printOnsets (m, rate);
        printPartials (m, rate, partialsAt);
        printModulation (m, rate, holdFrom, holdTo);
    }
    return 0;
}
} // namespace caldrith::cli
