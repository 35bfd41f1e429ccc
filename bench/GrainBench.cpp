#include "BenchSupport.h"

#include "dsp/engines/GrainSources.h"

using namespace caldrith;

namespace
{
// 16 notes over four octaves, both layers Grain, every voice with all 24 grains busy.
void BM_GrainDensePatch16Voices (benchmark::State& state)
{
    EngineSettings s;
    for (int l = 0; l < kNumLayers; ++l)
    {
        auto& ls = s.layers[(size_t) l];
        ls.on = true;
        ls.engine = Engine::Grain;
        ls.gSource = l == 0 ? GrainSource::ChoirAir : GrainSource::BowedMetal;
        ls.gDensity = 200.0f;
        ls.gSize = 1000.0f;
        ls.gPosRand = 0.5f;
        ls.gPitchRand = 0.5f;
        ls.gSpray = 10.0f;
        ls.gSpread = 1.0f;
    }
    s.voice.voices = 16;
    bench::renderHeldNotes (state, s, bench::noteRow (16, 36, 3), 200); // one second in: every grain slot is busy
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
