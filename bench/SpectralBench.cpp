#include "BenchSupport.h"

#include "dsp/engines/SpectralEngine.h"
#include "dsp/engines/TableBank.h"

#include <algorithm>

using namespace caldrith;

namespace
{
EngineSettings spectralPatch()
{
    EngineSettings s;
    for (int l = 0; l < kNumLayers; ++l)
    {
        auto& ls = s.layers[(size_t) l];
        ls.on = true;
        ls.engine = Engine::Spectral;
        ls.table = l == 0 ? Wavetable::Metallic : Wavetable::Vocal;
        ls.position = 0.4f;
        ls.warp = 0.35f;
        ls.tilt = 0.3f;
        ls.specDetune = 12.0f; // three copies
        ls.specSpread = 0.7f;
        ls.envelopes[ampEnvelope] = EnvelopeSettings {0.005f, 0.4f, 1.0f, 2.0f};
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
    bench::renderHeldNotes (state, spectralPatch(), bench::noteRow (16, 36, 3));
}
BENCHMARK (BM_SpectralPatch16Voices)->Unit (benchmark::kMicrosecond);

// One voice's layer alone, one 16-sample sub-block per iteration; warp and tilt on or off.
static void BM_SpectralOscillator (benchmark::State& state)
{
    auto s = spectralPatch().layers[0];
    s.warp = state.range (0) != 0 ? 0.35f : 0.0f;
    s.tilt = state.range (1) != 0 ? 0.3f : 0.0f;
    (void) tableBank();
    LayerRenderContext ctx;
    ctx.frequency = 220.0f;
    SpectralState v;
    initSpectral (v, 12345u);
    float l[16] {}, r[16] {};
    for (auto _ : state)
    {
        std::fill (l, l + 16, 0.0f); // the tilt's gain would otherwise grow the sums without bound
        std::fill (r, r + 16, 0.0f);
        renderSpectral (v, l, r, 16, s, ctx);
        benchmark::DoNotOptimize (l);
    }
}
BENCHMARK (BM_SpectralOscillator)->Args ({1, 1})->Args ({1, 0})->Args ({0, 0});
