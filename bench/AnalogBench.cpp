/*
 * Times the Analog engine at three depths: whole patches of held notes through
 * bench::renderHeldNotes, the layer renderer on its own, and the layer filter on its own. The
 * patch runs start from default settings with the reverb off and differ in layers, copies and
 * voices. The isolated runs build their state once, then process 16 samples per iteration and turn
 * the iteration count into a realtime factor. The registrations at the end supply the arguments
 * that those runs read through state.range.
 */
#include "BenchSupport.h"

#include "dsp/engine/LayerFilter.h"
#include "dsp/engines/AnalogEngine.h"

#include <array>
#include <vector>

using namespace caldrith;
using bench::kRate;

namespace
{
// Chord spread over four octaves, as the command-line bench plays it.
std::vector<int> spreadChord (int count)
{
    std::vector<int> notes;
    // Steps of 7 semitones wrap within 48 notes: 36, 43 and so on to 78, then i = 7 gives 49 % 48
    // = 1 and so 37. As 7 and 48 share no factor, the first 48 notes all differ, so 32 voices get
    // 32 separate notes.
    for (int i = 0; i < count; ++i)
        notes.push_back (36 + (i * 7) % 48);
    return notes;
}

// voices sets only the number of notes played; the caller sets settings.voice.voices to match.
void runPatch (benchmark::State& state, const EngineSettings& settings, int voices)
{
    bench::renderHeldNotes (state, settings, spreadChord (voices));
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
        layer.engine = Engine::Analog;
        layer.unison = 7;
        layer.fType = FilterType::Lp24;
        layer.fDrive = 0.5f;
    }
    runPatch (state, s, 32);
}

// The oscillators alone, one voice's layer, per sub-block of 16 samples.
void BM_AnalogOscillators (benchmark::State& state)
{
    LayerSettings s;
    s.unison = (int) state.range (0);
    s.wave1 = choiceAt<Wave> ((int) state.range (1));
    s.wave2 = choiceAt<Wave> ((int) state.range (1));
    LayerRenderContext ctx;
    AnalogState a;
    initAnalog (a, 12345u);
    float l[16] {}, r[16] {};
    for (auto _ : state)
    {
        renderAnalog (a, l, r, 16, s, ctx);
        benchmark::DoNotOptimize (l);
    }
    // One iteration is 16 / 48000 s, a third of a millisecond of audio. kIsRate divides the sum by
    // CPU time, so 1 microsecond per iteration reads as about 333.
    state.counters["realtime"] =
        benchmark::Counter ((double) state.iterations() * 16 / kRate, benchmark::Counter::kIsRate);
}

// Sixteen layers, as a full voice group has them: each set-up followed by its render (0), or
// every set-up first, in one call (1).
void BM_AnalogGroup (benchmark::State& state)
{
    constexpr int kLayers = 16;
    LayerSettings s;
    s.unison = (int) state.range (1);
    const bool ahead = state.range (0) != 0;
    std::array<AnalogState, kLayers> a;
    std::array<AnalogSetUp, kLayers> setUps;
    std::array<LayerRenderContext, kLayers> ctx;
    std::array<AnalogJob, kLayers> jobs;
    for (int k = 0; k < kLayers; ++k)
    {
        // Each layer gets its own seed and pitch, 55 Hz up to 880 Hz, so the group is not sixteen
        // copies of one state.
        initAnalog (a[(size_t) k], 12345u + (uint32_t) k);
        ctx[(size_t) k].frequency = 55.0f * (float) (k + 1);
        // Jobs hold pointers into these arrays, which must outlive them; all sixteen share the one
        // LayerSettings.
        jobs[(size_t) k] = {&a[(size_t) k], &setUps[(size_t) k], &s, &ctx[(size_t) k]};
    }
    alignas (16) float l[kLayers][16] {}, r[kLayers][16] {};
    for (auto _ : state)
    {
        // renderAnalogPrepared takes the layer's setUps entry, so prepareAnalogLayers has to run
        // before the render loop.
        if (ahead)
        {
            prepareAnalogLayers (jobs.data(), kLayers, 16);
            for (int k = 0; k < kLayers; ++k)
                renderAnalogPrepared (a[(size_t) k], setUps[(size_t) k], l[k], r[k]);
        }
        else
        {
            for (int k = 0; k < kLayers; ++k)
                renderAnalog (a[(size_t) k], l[k], r[k], 16, s, ctx[(size_t) k]);
        }
        benchmark::DoNotOptimize (l);
        benchmark::DoNotOptimize (r);
    }
    state.counters["realtime"] =
        benchmark::Counter ((double) state.iterations() * 16 / kRate, benchmark::Counter::kIsRate);
}

void BM_LayerFilter (benchmark::State& state)
{
    LayerSettings s;
    s.fType = choiceAt<FilterType> ((int) state.range (0));
    s.fDrive = state.range (1) != 0 ? 0.5f : 0.0f;
    FilterInputs in;
    FilterState f;
    float l[16], r[16];
    // A repeating five-step ramp, -0.4, -0.2, 0, 0.2, 0.4, alike in both channels.
    for (int i = 0; i < 16; ++i)
        l[i] = r[i] = (float) (i % 5) * 0.2f - 0.4f;
    for (auto _ : state)
    {
        runFilter (f, l, r, 16, s, in);
        benchmark::DoNotOptimize (l);
    }
    state.counters["realtime"] =
        benchmark::Counter ((double) state.iterations() * 16 / kRate, benchmark::Counter::kIsRate);
}
} // namespace

BENCHMARK (BM_AnalogTypicalPatch)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_AnalogWorstPatch)->Unit (benchmark::kMillisecond);
// Unison copies, wave.
BENCHMARK (BM_AnalogOscillators)
    ->Args ({1, toIndex (Wave::Saw)})
    ->Args ({1, toIndex (Wave::Pulse)})
    ->Args ({7, toIndex (Wave::Saw)})
    ->Args ({7, toIndex (Wave::Pulse)})
    ->Args ({7, toIndex (Wave::Sine)});
// Set-ups ahead, copies.
BENCHMARK (BM_AnalogGroup)->Args ({0, 1})->Args ({1, 1})->Args ({0, 7})->Args ({1, 7});
// Filter type, drive on.
BENCHMARK (BM_LayerFilter)
    ->Args ({toIndex (FilterType::Lp12), 0})
    ->Args ({toIndex (FilterType::Lp24), 0})
    ->Args ({toIndex (FilterType::Lp24), 1})
    ->Args ({toIndex (FilterType::Bp), 0});
