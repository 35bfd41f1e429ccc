#pragma once

#include "dsp/common/EngineSettings.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

namespace caldrith
{
// Positions of the layer parameters, in host order.
enum LayerParam
{
    lpOn,
    lpEngine,
    lpLevel,
    lpPan,
    lpOctave,
    lpSemi,
    lpFine,
    lpWave1,
    lpWave2,
    lpOsc2Oct,
    lpOsc2Semi,
    lpOsc2Fine,
    lpOscMix,
    lpPw,
    lpUnison,
    lpUniDetune,
    lpUniSpread,
    lpDrift,
    lpTable,
    lpPosition,
    lpWarp,
    lpTilt,
    lpSpecDetune,
    lpSpecSpread,
    lpGSource,
    lpGSize,
    lpGDensity,
    lpGPos,
    lpGPosRand,
    lpGPitch,
    lpGPitchRand,
    lpGSpray,
    lpGSpread,
    lpGFreeze,
    lpEHarm,
    lpEInharm,
    lpEMotion,
    lpEReso,
    lpEBright,
    lpEInstab,
    lpESpread,
    lpFType,
    lpFCut,
    lpFRes,
    lpFDrive,
    lpFKey,
    lpFEnv,
    lpAmpA,
    lpAmpD,
    lpAmpS,
    lpAmpR,
    lpFltA,
    lpFltD,
    lpFltS,
    lpFltR,
    lpModA,
    lpModD,
    lpModS,
    lpModR,
    lpL1Shape,
    lpL1Rate,
    lpL1Sync,
    lpL1Div,
    lpL1Phase,
    lpL1Depth,
    lpL1Retrig,
    lpL2Shape,
    lpL2Rate,
    lpL2Sync,
    lpL2Div,
    lpL2Phase,
    lpL2Depth,
    lpL2Retrig,
    lpCount
};

// Live parameter values looked up once by id, so the audio thread never searches.
class ParameterRefs
{
public:
    explicit ParameterRefs (juce::AudioProcessorValueTreeState& tree);

    static const juce::StringArray& arpIds();
    static const juce::StringArray& fxIds();
    static const juce::StringArray& voiceIds();

    void buildSettings (EngineSettings& out) const noexcept;
    bool bypassOn() const noexcept { return bypass->load (std::memory_order_relaxed) >= 0.5f; }

private:
    using Ref = std::atomic<float>*;

    std::array<std::array<Ref, lpCount>, kNumLayers> layers {};
    std::array<std::array<Ref, 4>, kNumModSlots> modSlots {};
    std::array<Ref, 7> arp {};
    std::array<Ref, 18> fx {};
    std::array<Ref, 10> voice {};
    Ref bypass = nullptr;
};
} // namespace caldrith
