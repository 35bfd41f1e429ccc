/*
 * Shared harness for the engine benchmarks: it starts the notes on a new SynthEngine, runs untimed
 * blocks, then times further blocks and turns the iteration count into counters.
 */
#include "BenchSupport.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>

namespace caldrith::bench
{
std::vector<int> noteRow (int count, int first, int step)
{
    std::vector<int> notes;
    for (int i = 0; i < count; ++i)
        notes.push_back (first + i * step);
    return notes;
}

void reportAgainstReference (benchmark::State& state, double cpuSeconds)
{
    state.counters["x_reference"] = cpuSeconds / ((double) state.iterations() * referenceSeconds());
}

void renderHeldNotes (benchmark::State& state, const EngineSettings& settings, const std::vector<int>& notes,
                      int warmUpBlocks)
{
    auto engine = std::make_unique<SynthEngine>();
    engine->setSettings (settings);
    engine->prepare (kRate);

    const juce::ScopedNoDenormals noDenormals;
    juce::MidiBuffer held;
    // Note-ons go only into the first, untimed block; later blocks get the empty buffer, so the
    // notes stay held and are not struck again.
    for (int n : notes)
        held.addEvent (juce::MidiMessage::noteOn (1, n, (juce::uint8) 100), 0);
    const juce::MidiBuffer none;
    std::vector<float> left (kBlock), right (kBlock);
    const TransportInfo transport;
    engine->render (left.data(), right.data(), kBlock, held, transport);
    for (int i = 0; i < warmUpBlocks; ++i)
        engine->render (left.data(), right.data(), kBlock, none, transport);

    const double cpuStart = threadCpuSeconds();
    for (auto _ : state)
    {
        engine->render (left.data(), right.data(), kBlock, none, transport);
        benchmark::DoNotOptimize (left.data());
    }

    const double audioSeconds = (double) state.iterations() * kBlock / kRate;
    state.counters["realtime"] = benchmark::Counter (audioSeconds, benchmark::Counter::kIsRate);
    // With kInvert the counter becomes CPU time / (voices x audio seconds / 1e6): 0.8 s for 16
    // voices over 10 s gives 5000. Without notes there is nothing to divide by.
    if (! notes.empty())
        state.counters["us_per_voice_second"] = benchmark::Counter (
            audioSeconds * (double) notes.size() / 1.0e6, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // Counted after the loop, so it shows how many voices are still held at the end, not how many
    // notes were asked for.
    state.counters["voices"] = (double) engine->countVoices (VoiceState::Held);
    reportAgainstReference (state, threadCpuSeconds() - cpuStart);
}
} // namespace caldrith::bench
