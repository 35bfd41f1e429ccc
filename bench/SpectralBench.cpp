#include "dsp/engine/SynthEngine.h"
#include "dsp/engines/TableBank.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

using namespace caldrith;

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

EngineSettings spectralPatch()
{
    EngineSettings s;
    for (int l = 0; l < kNumLayers; ++l)
    {
        auto& ls = s.layers[(size_t) l];
        ls.on = true;
        ls.engine = 1;
        ls.table = l == 0 ? 2 : 3;
        ls.position = 0.4f;
        ls.warp = 0.35f;
        ls.tilt = 0.3f;
        ls.specDetune = 12.0f; // three copies
        ls.specSpread = 0.7f;
        ls.envelopes[ampEnvelope] = EnvelopeSettings { 0.005f, 0.4f, 1.0f, 2.0f };
    }
    s.voice.voices = 16;
    s.fx = FxSettings {};
    s.fx.revOn = false;
    return s;
}
} // namespace

// The one-time build of all eight tables, into a fresh bank each time.
static void BM_TableBankBuild (benchmark::State& state)
{
    for (auto _ : state)
    {
        TableBank bank = buildTableBank();
        benchmark::DoNotOptimize (bank.tables[7].levels[9].data.data());
    }
}
BENCHMARK (BM_TableBankBuild)->Unit (benchmark::kMillisecond)->Iterations (10);

// Both layers Spectral with three copies, warp and tilt, 16 held voices; "realtime" is audio seconds per CPU second.
static void BM_SpectralPatch16Voices (benchmark::State& state)
{
    auto engine = std::make_unique<SynthEngine>();
    engine->setSettings (spectralPatch());
    engine->prepare (kRate);

    juce::MidiBuffer notes;
    for (int i = 0; i < 16; ++i)
        notes.addEvent (juce::MidiMessage::noteOn (1, 36 + 3 * i, (juce::uint8) 100), 0);
    const juce::MidiBuffer none;
    std::vector<float> left (kBlock), right (kBlock);
    const TransportInfo transport;
    engine->render (left.data(), right.data(), kBlock, notes, transport);

    // The processor renders with denormals flushed; so does this.
    const juce::ScopedNoDenormals noDenormals;
    int64_t samples = 0;
    for (auto _ : state)
    {
        engine->render (left.data(), right.data(), kBlock, none, transport);
        benchmark::DoNotOptimize (left.data());
        samples += kBlock;
    }
    if (engine->countVoices (VoiceState::Held) != 16)
        state.SkipWithError ("voices ended early");
    state.counters["realtime"] = benchmark::Counter ((double) samples / kRate, benchmark::Counter::kIsRate);
}
BENCHMARK (BM_SpectralPatch16Voices)->Unit (benchmark::kMicrosecond);
