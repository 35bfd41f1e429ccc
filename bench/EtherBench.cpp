#include "BenchSupport.h"

#include "core/CaldrithProcessor.h"
#include "presets/PresetTypes.h"

#include <juce_events/juce_events.h>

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

// The heaviest factory preset, Ether and a dense Grain layer in a large reverb, loaded as a host
// would load it and played with the same 16-note chord.
void BM_SyntheticChoir16Voices (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juceInit; // the preset manager needs a message manager
    EngineSettings s;
    {
        CaldrithProcessor processor;
        const auto result = processor.getPresetManager().loadPreset (juce::String (qnk::presets::kFactoryKeyPrefix) +
                                                                     "Synthetic Choir");
        if (result.code != qnk::presets::PresetResult::ok)
        {
            state.SkipWithError (("Synthetic Choir: " + result.message).toRawUTF8());
            return;
        }
        s = processor.currentSettings();
    }
    if (s.layers[0].engine != Engine::Ether || s.layers[1].engine != Engine::Grain || ! s.layers[1].on)
    {
        state.SkipWithError ("Synthetic Choir is no longer Ether over Grain; this benchmark measures that pair");
        return;
    }
    s.voice.voices = 16;
    bench::renderHeldNotes (state, s, bench::noteRow (16, 36, 3), 200);
}
BENCHMARK (BM_SyntheticChoir16Voices)->Unit (benchmark::kMillisecond);
} // namespace
