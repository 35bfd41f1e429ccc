#include "dsp/engine/LayerFilter.h"
#include "dsp/engine/SynthEngine.h"
#include "dsp/engines/AnalogEngine.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

using namespace caldrith;

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

// Chord spread over four octaves, as the command-line bench plays it.
void holdNotes (SynthEngine& engine, int count)
{
    juce::MidiBuffer midi;
    for (int i = 0; i < count; ++i)
        midi.addEvent (juce::MidiMessage::noteOn (1, 36 + (i * 7) % 48, (juce::uint8) 100), 0);
    std::vector<float> l (kBlock), r (kBlock);
    engine.render (l.data(), r.data(), kBlock, midi, TransportInfo {});
}

void runPatch (benchmark::State& state, const EngineSettings& settings, int voices)
{
    auto engine = std::make_unique<SynthEngine>();
    engine->setSettings (settings);
    engine->prepare (kRate);
    holdNotes (*engine, voices);

    std::vector<float> l (kBlock), r (kBlock);
    const juce::MidiBuffer none;
    for (auto _ : state)
    {
        engine->render (l.data(), r.data(), kBlock, none, TransportInfo {});
        benchmark::DoNotOptimize (l.data());
    }

    const double audioSeconds = (double) state.iterations() * kBlock / kRate;
    state.counters["realtime"] = benchmark::Counter (audioSeconds, benchmark::Counter::kIsRate);
    state.counters["us_per_voice_second"] =
        benchmark::Counter (audioSeconds * voices / 1.0e6, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["voices"] = (double) engine->countVoices (VoiceState::Held);
}

EngineSettings withoutEffects()
{
    EngineSettings s;
    s.fx.revOn = false; // the voices only; effects have their own benchmark
    return s;
}

// Default settings, layer A only.
void BM_AnalogTypicalPatch (benchmark::State& state)
{
    auto s = withoutEffects();
    s.voice.voices = 16;
    runPatch (state, s, 16);
}

// Both layers Analog, 7 copies on both oscillators, LP 24 with drive, 32 voices.
void BM_AnalogWorstPatch (benchmark::State& state)
{
    auto s = withoutEffects();
    s.voice.voices = 32;
    for (auto& layer : s.layers)
    {
        layer.on = true;
        layer.engine = 0;
        layer.unison = 7;
        layer.fType = 1;
        layer.fDrive = 0.5f;
    }
    runPatch (state, s, 32);
}

// The oscillators alone, one voice's layer, per sub-block of 16 samples.
void BM_AnalogOscillators (benchmark::State& state)
{
    LayerSettings s;
    s.unison = (int) state.range (0);
    s.wave1 = (int) state.range (1);
    s.wave2 = (int) state.range (1);
    LayerRenderContext ctx;
    AnalogState a;
    initAnalog (a, 12345u);
    float l[16] {}, r[16] {};
    for (auto _ : state)
    {
        renderAnalog (a, l, r, 16, s, ctx);
        benchmark::DoNotOptimize (l);
    }
    state.counters["realtime"] = benchmark::Counter ((double) state.iterations() * 16 / kRate, benchmark::Counter::kIsRate);
}

void BM_LayerFilter (benchmark::State& state)
{
    LayerSettings s;
    s.fType = (int) state.range (0);
    s.fDrive = state.range (1) != 0 ? 0.5f : 0.0f;
    FilterInputs in;
    FilterState f;
    float l[16], r[16];
    for (int i = 0; i < 16; ++i)
        l[i] = r[i] = (float) (i % 5) * 0.2f - 0.4f;
    for (auto _ : state)
    {
        runFilter (f, l, r, 16, s, in);
        benchmark::DoNotOptimize (l);
    }
    state.counters["realtime"] = benchmark::Counter ((double) state.iterations() * 16 / kRate, benchmark::Counter::kIsRate);
}
} // namespace

BENCHMARK (BM_AnalogTypicalPatch)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_AnalogWorstPatch)->Unit (benchmark::kMillisecond);
// unison, waveform (2 Saw, 4 Pulse, 0 Sine)
BENCHMARK (BM_AnalogOscillators)->Args ({ 1, 2 })->Args ({ 1, 4 })->Args ({ 7, 2 })->Args ({ 7, 4 })->Args ({ 7, 0 });
// type, drive
BENCHMARK (BM_LayerFilter)->Args ({ 0, 0 })->Args ({ 1, 0 })->Args ({ 1, 1 })->Args ({ 3, 0 });
