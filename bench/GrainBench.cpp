#include "BenchSupport.h"

#include "dsp/common/ApproxMath.h"
#include "dsp/common/Parallel.h"
#include "dsp/engines/GrainEngine.h"
#include "dsp/engines/GrainSources.h"
#include "dsp/engines/TableBank.h"

#include <chrono>

using namespace caldrith;

namespace
{
// 16 notes over four octaves, both layers Grain, every voice with all 24 grains busy. The argument
// 0 keeps the grain reads at eight lanes, 1 takes sixteen where the machine has them, 2 the engine's
// start-up choice.
void BM_GrainDensePatch16Voices (benchmark::State& state)
{
    chooseGrainLanes();
    const bool chosen = approx::widestVectors();
    const bool before = approx::setWidestVectors (state.range (0) == 2 ? chosen : state.range (0) == 1);
    state.counters["sixteen_lanes"] = approx::widestVectors() ? 1.0 : 0.0;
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
    approx::setWidestVectors (before);
}
BENCHMARK (BM_GrainDensePatch16Voices)->Arg (0)->Arg (1)->Arg (2)->Unit (benchmark::kMillisecond);

void BM_GrainSourcesBuild (benchmark::State& state)
{
    for (auto _ : state)
    {
        auto sources = synthesiseBuiltInSources();
        benchmark::DoNotOptimize (sources[0].channelData[0].data());
    }
}
BENCHMARK (BM_GrainSourcesBuild)->Unit (benchmark::kMillisecond)->Iterations (5);

// What the first engine of a process builds before audio starts: the table bank and the grain
// sources, side by side as the engine builds them. Wall time; "x_reference" is that wall time over the
// reference workload's CPU time.
void BM_FirstEngineBuild (benchmark::State& state)
{
    double wall = 0.0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        TableBank bank;
        std::array<SampleData, kNumBuiltInSources> sources;
        runTogether (2,
                     [&] (int task)
                     {
                         if (task == 0)
                             bank = buildTableBank();
                         else
                             sources = synthesiseBuiltInSources();
                     });
        wall += std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize (sources[0].channelData[0].data());
        benchmark::DoNotOptimize (bank.tables[7].levels[9].data.data());
    }
    state.counters["x_reference"] = wall / ((double) state.iterations() * bench::referenceSeconds());
}
BENCHMARK (BM_FirstEngineBuild)->Unit (benchmark::kMillisecond)->Iterations (5)->UseRealTime();
} // namespace
