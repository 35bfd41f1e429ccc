#include "BenchSupport.h"

using namespace caldrith;

namespace
{
// 16 notes over four octaves, both layers Ether with all 24 partials and instability on.
void BM_EtherFullPatch16Voices (benchmark::State& state)
{
    EngineSettings s;
    for (int l = 0; l < kNumLayers; ++l)
    {
        auto& ls = s.layers[(size_t) l];
        ls.on = true;
        ls.engine = Engine::Ether;
        ls.eHarm = 1.0f;
        ls.eInharm = 0.3f;
        ls.eMotion = 0.6f;
        ls.eReso = 0.5f;
        ls.eBright = 0.7f;
        ls.eInstab = 0.8f;
        ls.eSpread = 1.0f;
    }
    s.voice.voices = 16;
    bench::renderHeldNotes (state, s, bench::noteRow (16, 36, 3), 200); // past the attack
}
BENCHMARK (BM_EtherFullPatch16Voices)->Unit (benchmark::kMillisecond);
} // namespace
