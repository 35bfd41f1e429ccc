#include "tools/LoudnessMeter.h"

#include <gtest/gtest.h>

#include <cmath>

using caldrith::cli::integratedLoudness;

namespace
{
// Each entry: seconds of a sine at the given amplitude on the left channel; the right stays silent.
struct Segment
{
    double seconds;
    double amplitude;
};

juce::AudioBuffer<float> sineSegments (std::initializer_list<Segment> segments, double hz, double rate)
{
    int total = 0;
    for (const auto& s : segments)
        total += (int) std::lround (s.seconds * rate);
    juce::AudioBuffer<float> audio (2, total);
    audio.clear();
    int pos = 0;
    for (const auto& s : segments)
    {
        const int n = (int) std::lround (s.seconds * rate);
        for (int i = 0; i < n; ++i, ++pos)
            audio.setSample (
                0, pos, (float) (s.amplitude * std::sin (2.0 * juce::MathConstants<double>::pi * hz * pos / rate)));
    }
    return audio;
}
} // namespace

TEST (LoudnessMeter, ReadsTheStandardsFigureAtEveryRate)
{
    // A 997 Hz sine at 0 dBFS in one channel of a stereo pair reads -3.01 LUFS. The standard gives the
    // filter for 48 kHz only; derived for other rates, the curve moves by a few hundredths of a dB.
    const std::pair<double, double> rates[] = {{48000.0, 0.005}, {44100.0, 0.03}, {96000.0, 0.03}};
    for (auto [rate, tolerance] : rates)
    {
        const auto audio = sineSegments ({{5.0, 1.0}}, 997.0, rate);
        EXPECT_NEAR (integratedLoudness (audio, rate), -3.01, tolerance) << rate << " Hz";
    }
    // Level follows amplitude one to one.
    EXPECT_NEAR (integratedLoudness (sineSegments ({{5.0, 0.1}}, 997.0, 48000.0), 48000.0), -23.01, 0.005);
}

TEST (LoudnessMeter, WeightsSubBassDown)
{
    const double at1k = integratedLoudness (sineSegments ({{5.0, 0.5}}, 997.0, 48000.0), 48000.0);
    const double at30 = integratedLoudness (sineSegments ({{5.0, 0.5}}, 30.0, 48000.0), 48000.0);
    const double at4k = integratedLoudness (sineSegments ({{5.0, 0.5}}, 4000.0, 48000.0), 48000.0);
    EXPECT_LT (at30, at1k - 4.0);
    EXPECT_NEAR (at4k - at1k, 3.3, 0.5) << "the head shelf lifts the presence range";
}

TEST (LoudnessMeter, GatesSilenceAndQuietPassages)
{
    // Segments are whole numbers of 100 ms steps, so the blocks that straddle an edge are known: a block
    // with a quarter, half or three quarters of the tone in it passes both gates and counts at that share.
    constexpr double rate = 48000.0;
    const double tone = integratedLoudness (sineSegments ({{4.0, 0.5}}, 997.0, rate), rate);
    auto share = [] (double energy, double blocks) { return 10.0 * std::log10 (energy / blocks); };
    struct Case
    {
        const char* what;
        juce::AudioBuffer<float> audio;
        double expected;
    };
    const Case cases[] = {
        // 37 whole blocks and 3 straddling ones; the silent blocks are gated out absolutely.
        {"tone then silence", sineSegments ({{4.0, 0.5}, {4.0, 0.0}}, 997.0, rate), tone + share (38.5, 40.0)},
        {"silence, tone, silence", sineSegments ({{3.0, 0.0}, {4.0, 0.5}, {3.0, 0.0}}, 997.0, rate),
         tone + share (40.0, 43.0)},
        // A passage 20 dB down is above -70 LUFS but below the relative gate.
        {"tone then a quiet passage", sineSegments ({{4.0, 0.5}, {4.0, 0.05}}, 997.0, rate),
         tone + share (37.0 + 0.7525 + 0.505 + 0.2575, 40.0)},
        // A passage 6 dB down passes both gates: the mean of the two powers.
        {"tone then a softer passage", sineSegments ({{4.0, 0.5}, {4.0, 0.25}}, 997.0, rate),
         tone + share (0.625, 1.0)},
    };
    for (const auto& c : cases)
        EXPECT_NEAR (integratedLoudness (c.audio, rate), c.expected, 0.02) << c.what;

    EXPECT_EQ (integratedLoudness (sineSegments ({{3.0, 0.0}}, 997.0, rate), rate), -INFINITY) << "silence";
    EXPECT_EQ (integratedLoudness (sineSegments ({{0.3, 0.5}}, 997.0, rate), rate), -INFINITY)
        << "shorter than one block";
}
