#pragma once

#include "dsp/engine/Arpeggiator.h"
#include "dsp/engine/EngineSettings.h"
#include "dsp/engine/EngineTypes.h"
#include "dsp/engine/Lfo.h"
#include "dsp/engine/ModMatrix.h"
#include "dsp/engine/Voice.h"
#include "dsp/fx/EffectsChain.h"

#include <array>
#include <cstdint>

namespace juce
{
class MidiBuffer;
}

namespace caldrith
{
class SynthEngine
{
public:
    SynthEngine();

    // Stores the rate and prepares the effects; may allocate, so never while rendering.
    void prepare (double sampleRate);
    void reset() noexcept;

    void setSettings (const EngineSettings& s) noexcept { settings = s; }
    const EngineSettings& getSettings() const noexcept { return settings; }

    // The layers' user samples for the next render; they must stay valid until it returns.
    void setUserSamples (const SampleData* layerA, const SampleData* layerB) noexcept
    {
        userSamples = { layerA, layerB };
    }

    void render (float* left, float* right, int numSamples, const juce::MidiBuffer& midi,
                 const TransportInfo& transport) noexcept;

    EngineMonitor& getMonitor() noexcept { return monitor; }
    const EngineMonitor& getMonitor() const noexcept { return monitor; }
    double getSampleRate() const noexcept { return sampleRate; }

    const Voice& getVoice (int index) const noexcept { return voices[(size_t) index]; }
    int countVoices (VoiceState state) const noexcept;
    const Voice* getMonoVoice() const noexcept { return monoVoice; }
    bool isSustainDown() const noexcept { return sustainDown; }

    // Turns a MIDI buffer into engine events; returns how many were written (at most capacity).
    static int parseMidi (const juce::MidiBuffer& midi, int numSamples, EngineEvent* out, int capacity) noexcept;

private:
    struct Controller
    {
        float target = 0.0f;
        float value = 0.0f;

        void setBoth (float v) noexcept { target = value = v; }
    };

    void applyEvent (const EngineEvent& e) noexcept;
    void polyNoteOn (int note, float velocity) noexcept;
    void monoNoteOn (int note, float velocity) noexcept;
    void noteOff (int note) noexcept;
    void setSustain (bool down) noexcept;
    Voice& findSlot() noexcept;
    bool stealOne() noexcept;
    void enforceVoiceLimit (int limit) noexcept;
    void startVoice (Voice& v, int note, float velocity, float startPitch) noexcept;
    void initLayerEngines (Voice& v, int layer) noexcept;
    void releaseVoice (Voice& v) noexcept;
    void killVoice (Voice& v) noexcept;
    void killAllSounding() noexcept;
    int voiceLimit() const noexcept;
    int countSounding() const noexcept;

    void renderRange (float* left, float* right, int start, int end) noexcept;
    void renderVoice (Voice& v, float* left, float* right, int n) noexcept;
    float lfoValue (int layer, int k, LayerVoice& lv, int n) noexcept;
    const SampleData* grainSource (int layer) const noexcept;
    void publishLayer (int layer, const LayerVoice& lv, const std::array<float, 2>& lfo, const ModSums& sums,
                       float age) noexcept;

    void noteStackRemove (int note) noexcept;
    void computeBlockConstants() noexcept;
    float smoothing (int n, bool fast) const noexcept;

    // Everything per-voice work needs that only changes with the settings or the rate, once per block.
    struct BlockConstants
    {
        std::array<std::array<EnvelopeCoefficients, kNumEnvelopes>, kNumLayers> envelopes {};
        std::array<std::array<double, kNumLfos>, kNumLayers> lfoRates {};
        std::array<std::array<uint32_t, kNumLfos>, kNumLayers> lfoHashes {};
        float killStep = 0.0f;
        float fastSmoothFull = 0.0f, slowSmoothFull = 0.0f; // for full sub-blocks
        float glideFull = 0.0f;
    };
    BlockConstants block;

    double sampleRate = 48000.0;
    EngineSettings settings;
    TransportInfo transport;
    double ppqAtBlockStart = 0.0;

    std::array<Voice, kMaxVoices> voices;
    uint64_t serialCounter = 0;
    uint64_t noteCounter = 0;
    uint64_t newestSerial = 0;
    Voice* monoVoice = nullptr;

    std::array<int, 128> noteStack {};
    int noteStackCount = 0;

    Controller pitchBend, modWheel, pressure, expression;
    bool sustainDown = false;

    std::array<std::array<LfoClock, kNumLfos>, kNumLayers> lfoClocks {};
    std::array<float, kNumLayers> layerOn { 1.0f, 1.0f };
    int blockCounter = 0;

    std::array<const SampleData*, kNumLayers> userSamples { nullptr, nullptr };

    Arpeggiator arpeggiator;
    bool arpWasOn = false;

    std::array<EngineEvent, kMaxEvents> inputEvents {};
    std::array<EngineEvent, kMaxEvents> arpEvents {};
    std::array<EngineEvent, kMaxEvents> mergedEvents {};

    EffectsChain effects;
    float masterGain = 1.0f;
    EngineMonitor monitor;
};
} // namespace caldrith
