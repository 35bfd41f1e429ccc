/*
 * Drives a SynthEngine offline and measures what it renders. render cuts a request into blocks,
 * hands each to renderBlock and moves the transport along. Settings are sent again before each
 * block, so a test's change takes effect at the next one. The free functions build MIDI buffers
 * with one event and measure level, tone and spectrum.
 */
#include "support/EngineHarness.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>

namespace caldrith::test
{
EngineHarness::EngineHarness (double rate, int block)
    : sampleRate (rate), blockSize (block), synth (std::make_unique<SynthEngine>())
{
    prepare();
}

void EngineHarness::prepare()
{
    // Set first, so that prepare runs with the current settings.
    synth->setSettings (settings);
    synth->prepare (sampleRate);
}

Stereo EngineHarness::renderBlock (int numSamples, const juce::MidiBuffer& midi)
{
    Stereo out;
    // At least one sample, so the engine gets a real pointer even for an empty block; the extra is
    // trimmed afterwards.
    out.left.assign ((size_t) std::max (numSamples, 1), 0.0f);
    out.right.assign ((size_t) std::max (numSamples, 1), 0.0f);
    synth->setSettings (settings);
    synth->render (out.left.data(), out.right.data(), numSamples, midi, transport);
    out.left.resize ((size_t) numSamples);
    out.right.resize ((size_t) numSamples);
    return out;
}

Stereo EngineHarness::render (int numSamples, const juce::MidiBuffer& midi)
{
    Stereo out;
    const juce::MidiBuffer empty;
    for (int pos = 0; pos < numSamples; pos += blockSize)
    {
        const int n = std::min (blockSize, numSamples - pos);
        // Only the first block carries the MIDI, so event offsets must lie within it.
        auto part = renderBlock (n, pos == 0 ? midi : empty);
        out.left.insert (out.left.end(), part.left.begin(), part.left.end());
        out.right.insert (out.right.end(), part.right.begin(), part.right.end());
        // At 120 bpm and 48 kHz, 24000 samples advance the position by one quarter note.
        // renderBlock called directly leaves it unchanged.
        if (transport.isPlaying)
            transport.ppqPosition += n / sampleRate * transport.bpm / 60.0;
    }
    return out;
}

// Velocity runs from 0 to 127; MIDI treats a note-on with velocity 0 as a note-off.
juce::MidiBuffer EngineHarness::noteOn (int note, int velocity, int offset)
{
    juce::MidiBuffer m;
    m.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) velocity), offset);
    return m;
}

juce::MidiBuffer EngineHarness::noteOff (int note, int offset)
{
    juce::MidiBuffer m;
    m.addEvent (juce::MidiMessage::noteOff (1, note), offset);
    return m;
}

float peak (const std::vector<float>& x)
{
    float p = 0.0f;
    for (float v : x)
        p = std::max (p, std::abs (v));
    return p;
}

float rms (const std::vector<float>& x, size_t from, size_t to)
{
    // Lets callers pass an end beyond the data; an empty range returns 0 instead of dividing by
    // zero.
    to = std::min (to, x.size());
    if (to <= from)
        return 0.0f;
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += (double) x[i] * x[i];
    return (float) std::sqrt (sum / (double) (to - from));
}

float toneAmplitude (const std::vector<float>& x, double sampleRate, double hz, size_t from, size_t count)
{
    // A count of 0, or one that runs past the end, means everything after from.
    if (count == 0 || from + count > x.size())
        count = x.size() > from ? x.size() - from : 0;
    if (count < 2)
        return 0.0f;
    double re = 0.0, im = 0.0, windowSum = 0.0;
    // Correlates at exactly this frequency, which need not fall on an FFT bin.
    const double w = 2.0 * juce::MathConstants<double>::pi * hz / sampleRate;
    for (size_t i = 0; i < count; ++i)
    {
        const double hann =
            0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * (double) i / (double) (count - 1));
        const double v = x[from + i] * hann;
        re += v * std::cos (w * (double) i);
        im -= v * std::sin (w * (double) i);
        windowSum += hann;
    }
    // Dividing by half the window's sum undoes its loss, so a steady sine of amplitude 0.5 returns
    // about 0.5.
    return (float) (2.0 * std::sqrt (re * re + im * im) / windowSum);
}

std::vector<float> spectrum (const std::vector<float>& x, int order, size_t from)
{
    const size_t size = (size_t) 1 << order;
    // JUCE's transform needs twice the FFT size as working space. Input shorter than the window is
    // padded with zeros.
    std::vector<float> data (size * 2, 0.0f);
    for (size_t i = 0; i < size && from + i < x.size(); ++i)
        data[i] =
            x[from + i] *
            (float) (0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * (double) i / (double) (size - 1)));
    juce::dsp::FFT fft (order);
    fft.performFrequencyOnlyForwardTransform (data.data());
    // Keeps the bins below half the sample rate: order 12 gives 2048 of them, each rate / 4096
    // wide.
    data.resize (size / 2);
    for (auto& v : data)
        v *= 4.0f / (float) size; // Hann window gain 0.5, one-sided
    return data;
}
} // namespace caldrith::test
