#include "dsp/engine/SynthEngine.h"
#include "dsp/engines/GrainSources.h"

#include <benchmark/benchmark.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

using namespace caldrith;

namespace
{
// 16 notes over four octaves, both layers Grain, every voice with all 24 grains busy.
void BM_GrainDensePatch16Voices (benchmark::State& state)
{
    SynthEngine engine;
    EngineSettings s;
    for (int l = 0; l < kNumLayers; ++l)
    {
        auto& ls = s.layers[(size_t) l];
        ls.on = true;
        ls.engine = 2;
        ls.gSource = l == 0 ? 0 : 2;
        ls.gDensity = 200.0f;
        ls.gSize = 1000.0f;
        ls.gPosRand = 0.5f;
        ls.gPitchRand = 0.5f;
        ls.gSpray = 10.0f;
        ls.gSpread = 1.0f;
    }
    s.voice.voices = 16;
    engine.setSettings (s);
    engine.prepare (48000.0);

    constexpr int block = 512;
    std::vector<float> left (block), right (block);
    juce::MidiBuffer notes, none;
    for (int i = 0; i < 16; ++i)
        notes.addEvent (juce::MidiMessage::noteOn (1, 36 + i * 3, (juce::uint8) 100), 0);
    const TransportInfo transport;
    engine.render (left.data(), right.data(), block, notes, transport);
    for (int i = 0; i < 200; ++i) // one second in: every grain slot is busy
        engine.render (left.data(), right.data(), block, none, transport);

    for (auto _ : state)
    {
        engine.render (left.data(), right.data(), block, none, transport);
        benchmark::DoNotOptimize (left.data());
    }
    // Real time: 512 samples at 48 kHz take 10.67 ms.
    state.counters["realtime"] = benchmark::Counter ((double) block / 48000.0 * (double) state.iterations(),
                                                     benchmark::Counter::kIsRate);
}
BENCHMARK (BM_GrainDensePatch16Voices)->Unit (benchmark::kMillisecond);

void BM_GrainSourcesBuild (benchmark::State& state)
{
    for (auto _ : state)
    {
        auto sources = synthesiseBuiltInSources();
        benchmark::DoNotOptimize (sources[0].channelData[0].data());
    }
}
BENCHMARK (BM_GrainSourcesBuild)->Unit (benchmark::kMillisecond)->Iterations (5);
} // namespace
