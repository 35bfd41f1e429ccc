#include "dsp/engine/SynthEngine.h"

#include <benchmark/benchmark.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

using namespace caldrith;

namespace
{
// 16 notes over four octaves, both layers Ether with all 24 partials and instability on.
void BM_EtherFullPatch16Voices (benchmark::State& state)
{
    SynthEngine engine;
    EngineSettings s;
    for (int l = 0; l < kNumLayers; ++l)
    {
        auto& ls = s.layers[(size_t) l];
        ls.on = true;
        ls.engine = 3;
        ls.eHarm = 1.0f;
        ls.eInharm = 0.3f;
        ls.eMotion = 0.6f;
        ls.eReso = 0.5f;
        ls.eBright = 0.7f;
        ls.eInstab = 0.8f;
        ls.eSpread = 1.0f;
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
    for (int i = 0; i < 200; ++i) // past the attack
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
BENCHMARK (BM_EtherFullPatch16Voices)->Unit (benchmark::kMillisecond);
} // namespace
