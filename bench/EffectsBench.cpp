/*
 * Times EffectsChain on 512-sample blocks of noise, with all effects on, all off, or one at a
 * time. Each benchmark only picks the settings; runChain prepares one chain, feeds it the same
 * block again and again and sets the counters.
 */
#include "dsp/common/Random.h"
#include "dsp/fx/EffectsChain.h"

#include <benchmark/benchmark.h>

#include <vector>

using namespace caldrith;

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

FxSettings allEffectsOn()
{
    FxSettings s;
    s.satOn = s.choOn = s.dlyOn = s.revOn = true;
    s.satDrive = 0.5f;
    s.dlyFb = 0.6f;
    s.revSize = 0.8f;
    return s;
}

// Runs the chain over noise and reports how many times faster than real time it is.
void runChain (benchmark::State& state, const FxSettings& settings)
{
    EffectsChain chain;
    chain.prepare (kRate, settings);

    std::vector<float> noiseL (kBlock), noiseR (kBlock), left (kBlock), right (kBlock);
    // The seed is fixed, so each benchmark hears the same noise.
    uint32_t seed = 12345u;
    for (int i = 0; i < kBlock; ++i)
    {
        noiseL[(size_t) i] = nextUniform (seed) - 0.5f;
        noiseR[(size_t) i] = nextUniform (seed) - 0.5f;
    }

    for (auto _ : state)
    {
        // process works in place, so the input is copied back first; otherwise each pass would run
        // over the last one's output. The copy is timed too, in every result.
        left = noiseL;
        right = noiseR;
        chain.process (left.data(), right.data(), kBlock, settings, 120.0);
        benchmark::DoNotOptimize (left.data());
        benchmark::DoNotOptimize (right.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed (state.iterations() * kBlock);
    // This kind of rate multiplies by the iterations itself, so the value is one block: 512 /
    // 48000, about 10.7 ms.
    state.counters["realtime"] =
        benchmark::Counter ((double) kBlock / kRate, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_EffectsChainAllOn (benchmark::State& state) { runChain (state, allEffectsOn()); }

FxSettings onlyEffect (int index)
{
    // Starts from the all-on settings, so an effect alone has the same drive, feedback or size as
    // in the full chain.
    FxSettings s = allEffectsOn();
    s.satOn = index == 0;
    s.choOn = index == 1;
    s.dlyOn = index == 2;
    s.revOn = index == 3;
    return s;
}

void BM_Saturation (benchmark::State& state) { runChain (state, onlyEffect (0)); }
void BM_Chorus (benchmark::State& state) { runChain (state, onlyEffect (1)); }
void BM_PingPongDelay (benchmark::State& state) { runChain (state, onlyEffect (2)); }
void BM_Reverb (benchmark::State& state) { runChain (state, onlyEffect (3)); }

void BM_EffectsChainAllOff (benchmark::State& state)
{
    FxSettings s;
    s.satOn = s.choOn = s.dlyOn = s.revOn = false;
    runChain (state, s);
}
} // namespace

BENCHMARK (BM_EffectsChainAllOn);
BENCHMARK (BM_EffectsChainAllOff);
BENCHMARK (BM_Saturation);
BENCHMARK (BM_Chorus);
BENCHMARK (BM_PingPongDelay);
BENCHMARK (BM_Reverb);
