#pragma once

#include "dsp/common/Choices.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace caldrith
{
// The plain snapshot of every parameter the engine reads, converted once per block by the processor
// and copied into the engine: fractions where the parameter shows percent, times in seconds unless
// named otherwise, choices as their enum class.
inline constexpr int kNumLayers = 2;
inline constexpr int kNumModSlots = 12;
inline constexpr int kNumEnvelopes = 3; // amp, filter, mod
inline constexpr int kNumLfos = 2;

enum EnvelopeIndex
{
    ampEnvelope = 0,
    filterEnvelope = 1,
    modEnvelope = 2
};

struct EnvelopeSettings
{
    float attack = 0.005f; // seconds
    float decay = 0.4f;    // seconds
    float sustain = 0.85f; // fraction
    float release = 0.4f;  // seconds
};

struct LfoSettings
{
    LfoShape shape = LfoShape::Sine;
    float rate = 0.3f; // Hz
    bool sync = false;
    Division division = Division::Quarter;
    float phase = 0.0f; // turns
    float depth = 1.0f;
    bool retrigger = true;
};

struct LayerSettings
{
    bool on = true;
    Engine engine = Engine::Analog;
    float level = 0.5625f;
    float pan = 0.0f;
    float pitch = 0.0f;
    Wave wave1 = Wave::Saw, wave2 = Wave::Pulse;
    float osc2Pitch = 0.06f;
    float oscMix = 0.35f;
    float pw = 0.5f;
    int unison = 1;
    float uniDetune = 12.0f;
    float uniSpread = 0.6f;
    float drift = 0.2f;
    Wavetable table = Wavetable::Harmonic;
    float position = 0.3f;
    float warp = 0.0f;
    float tilt = 0.0f;
    float specDetune = 8.0f;
    float specSpread = 0.5f;
    GrainSource gSource = GrainSource::ChoirAir;
    float gSize = 120.0f;
    float gDensity = 18.0f;
    float gPos = 0.3f;
    float gPosRand = 0.1f;
    float gPitch = 0.0f;
    float gPitchRand = 0.0f;
    float gSpray = 20.0f;
    float gSpread = 0.5f;
    bool gFreeze = false;
    float eHarm = 0.45f, eInharm = 0.1f, eMotion = 0.25f, eReso = 0.3f, eBright = 0.45f, eInstab = 0.1f, eSpread = 0.5f;
    FilterType fType = FilterType::Lp24;
    float fCut = 6000.0f;
    float fRes = 0.15f;
    float fDrive = 0.0f;
    float fKey = 0.5f;
    float fEnv = 0.2f;
    std::array<EnvelopeSettings, kNumEnvelopes> envelopes {
        EnvelopeSettings {0.005f, 0.4f, 0.85f, 0.4f},
        EnvelopeSettings {0.01f, 0.6f, 0.4f, 0.5f},
        EnvelopeSettings {0.5f, 1.5f, 0.0f, 1.0f},
    };
    std::array<LfoSettings, kNumLfos> lfos {
        LfoSettings {LfoShape::Sine, 0.3f, false, Division::Quarter, 0.0f, 1.0f, true},
        LfoSettings {LfoShape::Sine, 4.0f, false, Division::Quarter, 0.0f, 1.0f, true},
    };
};

struct ModSlotSettings
{
    ModSource src = ModSource::None;
    ModDestination dst = ModDestination::None;
    ModLayer lay = ModLayer::Both;
    float amt = 0.0f;
};

struct VoiceSettings
{
    int voices = 16;
    bool mono = false;
    bool legato = true;
    float glide = 0.0f; // ms
    int bendRange = 2;
    float velSens = 0.6f;
    float masterTune = 0.0f; // cents
    float masterVol = -6.0f; // dB
    float xfade = 0.0f;
    int seed = 1;
};

struct ArpSettings
{
    bool arpOn = false;
    ArpMode arpMode = ArpMode::Up;
    ArpRate arpRate = ArpRate::Sixteenth;
    float arpGate = 0.6f;
    int arpOct = 1;
    float arpSwing = 0.0f;
    bool arpLatch = false;
};

struct FxSettings
{
    bool satOn = false;
    float satDrive = 0.25f, satMix = 1.0f;
    bool choOn = false;
    float choRate = 0.35f, choDepth = 0.4f, choMix = 0.4f;
    bool dlyOn = false, dlySync = true;
    Division dlyDiv = Division::QuarterDotted;
    float dlyTime = 375.0f, dlyFb = 0.35f, dlyTone = 0.55f, dlyMix = 0.25f;
    bool revOn = true;
    float revSize = 0.55f, revDamp = 0.45f, revMix = 0.22f;
};

// The whole parameter snapshot of one block, a plain copy.
struct EngineSettings
{
    std::array<LayerSettings, kNumLayers> layers {};
    std::array<ModSlotSettings, kNumModSlots> modSlots {};
    VoiceSettings voice {};
    ArpSettings arp {};
    FxSettings fx {};

    EngineSettings()
    {
        // Layer B's defaults differ from A's.
        layers[1].on = false;
        layers[1].engine = Engine::Spectral;
        layers[1].table = Wavetable::Glass;
        layers[1].fCut = 4500.0f;
    }
};

// What a layer engine needs to know about the voice for one sub-block.
struct LayerRenderContext
{
    float frequency = 440.0f; // Hz
    float pitch = 69.0f;      // semitones on the MIDI note scale
    float mPosition = 0.0f;
    float mEngineA = 0.0f;
    float mEngineB = 0.0f;
    double sampleRate = 48000.0;
    float age = 0.0f; // seconds since the voice started
};

// Division lengths in beats, in the order of the division choice list.
inline constexpr std::array<double, kChoiceCount<Division>> kDivisionBeats {
    16.0, 8.0, 4.0, 2.0, 1.0, 0.5, 0.25, 0.125, 2.0 / 3.0, 1.0 / 3.0, 1.0 / 6.0, 1.5, 0.75};

inline double divisionBeats (Division d) noexcept
{
    const int index = toIndex (d);
    return kDivisionBeats[(size_t) (index < 0 ? 0 : (index > 12 ? 12 : index))];
}
} // namespace caldrith
