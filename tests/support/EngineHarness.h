#pragma once

#include "dsp/engine/SynthEngine.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace caldrith::test
{
struct Stereo
{
    std::vector<float> left, right;
    size_t size() const { return left.size(); }
};

// Drives a SynthEngine block by block, as the processor does, without the plug-in around it.
class EngineHarness
{
public:
    explicit EngineHarness (double sampleRate = 48000.0, int blockSize = 512);

    EngineSettings settings;
    TransportInfo transport;
    SynthEngine& engine() { return *synth; }

    // Applies `settings` and prepares the engine, which resets it.
    void prepare();

    // Renders n samples; `midi` is delivered with the first block.
    Stereo render (int numSamples, const juce::MidiBuffer& midi = {});
    // Renders one block of exactly n samples with the events given.
    Stereo renderBlock (int numSamples, const juce::MidiBuffer& midi);

    static juce::MidiBuffer noteOn (int note, int velocity = 100, int offset = 0);
    static juce::MidiBuffer noteOff (int note, int offset = 0);

    double sampleRate;
    int blockSize;

private:
    std::unique_ptr<SynthEngine> synth;
};

float peak (const std::vector<float>& x);
float rms (const std::vector<float>& x, size_t from = 0, size_t to = SIZE_MAX);
// Magnitude of the component at `hz` (single-bin DFT with a Hann window), as a sine amplitude.
float toneAmplitude (const std::vector<float>& x, double sampleRate, double hz, size_t from = 0, size_t count = 0);
// Magnitude spectrum of 2^order samples from `from` (Hann window), bins of sampleRate / 2^order.
std::vector<float> spectrum (const std::vector<float>& x, int order, size_t from = 0);
} // namespace caldrith::test
