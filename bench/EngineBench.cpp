/*
 * Times CaldrithProcessor::processBlock from outside, as a host would drive it: parameters set,
 * processor prepared, one block with the note-ons, then timed blocks without new events. The three
 * benchmarks vary only the notes and whether layer B is on.
 */
#include "core/CaldrithProcessor.h"
#include "tools/ReferenceWorkload.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

namespace
{
// The whole processor with held notes; audio seconds per CPU second is reported as "realtime", CPU
// time per block over the reference workload's as "x_reference". Idle: no notes, the default reverb on.
void processorWithNotes (benchmark::State& state, int voices, bool layerB)
{
    // Declared before the processor so that it is destroyed after it; the processor runs a JUCE
    // timer, which needs the message manager.
    juce::ScopedJuceInitialiser_GUI juce;
    caldrith::CaldrithProcessor processor;
    auto set = [&] (const char* id, float plain)
    {
        // setValueNotifyingHost takes 0 to 1, so the plain value is converted first.
        auto* p = processor.getParameterTree().getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (plain));
    };
    set ("voices", 3.0f);
    set ("b_on", layerB ? 1.0f : 0.0f);

    constexpr int block = 512;
    processor.setPlayConfigDetails (0, 2, 48000.0, block);
    processor.prepareToPlay (48000.0, block);
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    for (int i = 0; i < voices; ++i)
        midi.addEvent (juce::MidiMessage::noteOn (1, 36 + (i * 7) % 48, (juce::uint8) 100), 0);
    // The note-ons land in this untimed block, so the loop measures held notes only.
    processor.processBlock (buffer, midi);
    midi.clear();

    const double cpuStart = caldrith::bench::threadCpuSeconds();
    for (auto _ : state)
    {
        processor.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    const double cpuSeconds = caldrith::bench::threadCpuSeconds() - cpuStart;
    state.counters["x_reference"] = cpuSeconds / ((double) state.iterations() * caldrith::bench::referenceSeconds());
    const double audioSeconds = (double) state.iterations() * block / 48000.0;
    // One block is 10.7 ms of audio, so 1 ms of CPU time per block reads as about 10.7.
    state.counters["realtime"] = benchmark::Counter (audioSeconds, benchmark::Counter::kIsRate);
    // CPU time / (voices x audio seconds), in microseconds.
    if (voices > 0)
        state.counters["us_per_voice_second"] = benchmark::Counter (
            voices * audioSeconds * 1.0e-6, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_ProcessorDefaultPatch16Voices (benchmark::State& s) { processorWithNotes (s, 16, false); }
void BM_ProcessorBothLayers16Voices (benchmark::State& s) { processorWithNotes (s, 16, true); }
void BM_ProcessorIdle (benchmark::State& s) { processorWithNotes (s, 0, false); }
} // namespace

BENCHMARK (BM_ProcessorDefaultPatch16Voices)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_ProcessorBothLayers16Voices)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_ProcessorIdle)->Unit (benchmark::kMicrosecond);

// Supplies main for the program, which runs the benchmarks registered in it.
BENCHMARK_MAIN();
