#pragma once

#include "dsp/common/EngineSettings.h"
#include "dsp/common/EngineTypes.h"
#include "dsp/engine/Arpeggiator.h"
#include "dsp/engine/EnvelopeBlock.h"
#include "dsp/engine/Lfo.h"
#include "dsp/engine/ModMatrix.h"
#include "dsp/engine/Voice.h"
#include "dsp/fx/EffectsChain.h"

#include <array>
#include <cstdint>
#include <limits>

namespace caldrith
{
// The instrument's sound generator: voices, arpeggiator, effects and master gain, one block at a time.
// Owned by the processor. Construction and prepare may allocate (message thread, or the host's prepare
// call); render, reset and the setters never allocate, lock or block (audio thread). The host never
// runs prepare and render at once. The monitor may be read from any thread. Output channels hold at
// least numSamples floats; sample rates in Hz, times in seconds unless a name says otherwise.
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
        userSamples = {layerA, layerB};
    }

    // Renders one block from its MIDI messages: any range whose items carry `data`, `numBytes` and
    // `samplePosition`, as a juce::MidiBuffer's do.
    template <typename MidiMessages>
    void render (float* left, float* right, int numSamples, const MidiMessages& midi,
                 const TransportInfo& transport) noexcept
    {
        const int numInput = parseMidi (midi, numSamples, inputEvents.data(), kMaxEvents);
        render (left, right, numSamples, inputEvents.data(), numInput, transport);
    }
    // Renders one block from events already parsed, in time order.
    void render (float* left, float* right, int numSamples, const EngineEvent* events, int numEvents,
                 const TransportInfo& transport) noexcept;

    EngineMonitor& getMonitor() noexcept { return monitor; }
    const EngineMonitor& getMonitor() const noexcept { return monitor; }
    double getSampleRate() const noexcept { return sampleRate; }

    const Voice& getVoice (int index) const noexcept { return voices[(size_t) index]; }
    int countVoices (VoiceState state) const noexcept;
    const Voice* getMonoVoice() const noexcept { return monoVoice; }
    bool isSustainDown() const noexcept { return sustainDown; }

    // Turns MIDI messages into engine events; returns how many were written (at most capacity).
    template <typename MidiMessages>
    static int parseMidi (const MidiMessages& midi, int numSamples, EngineEvent* out, int capacity) noexcept
    {
        int count = 0;
        for (const auto& message : midi)
        {
            if (count >= capacity)
                break;
            if (parseMessage (message.data, message.numBytes, message.samplePosition, numSamples, out[count]))
                ++count;
        }
        return count;
    }
    // One raw MIDI message; false for anything the engine does not use, or a malformed message.
    static bool parseMessage (const uint8_t* data, int size, int samplePosition, int numSamples,
                              EngineEvent& out) noexcept;

private:
    struct Controller
    {
        float target = 0.0f;
        float value = 0.0f;

        void setBoth (float v) noexcept { target = value = v; }
    };

    // Voice allocation, in VoiceAllocation.cpp.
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
    void noteStackRemove (int note) noexcept;

    void renderRange (float* left, float* right, int start, int end) noexcept;
    // A voice's sub-block runs in two halves around its filters, so the filters of a few voices
    // run together and their latencies overlap.
    struct VoiceWork
    {
        struct Layer
        {
            alignas (16) float left[kSubBlockSize];
            alignas (16) float right[kSubBlockSize];
            std::array<float, 2> lfo {};
            ModSums sums;
            float incGain = 0.0f, incLeft = 0.0f, incRight = 0.0f;
            bool rendered = false;
            bool moving = false; // heard, or a ramp not yet settled
            bool steady = false; // no step changes its ramp's value
        };
        std::array<Layer, kNumLayers> layers;
        alignas (16) float ampLevels[kNumLayers][kSubBlockSize];
        std::array<std::array<float, kNumEnvelopes>, kNumLayers> startLevels; // before this sub-block
        float velocityGain = 0.0f;
        float killGain = 1.0f; // the voice's, at the start of the sub-block
        bool killed = false, publishing = false;
    };
    static constexpr int kVoiceGroup = 8;
    static_assert (kVoiceGroup * kNumLayers <= kMaxFilterJobs);
    void renderVoices (Voice* const* group, int count, float* left, float* right, int n) noexcept;
    // Scratch of renderVoices, kept here so a group does not set it up anew every sub-block.
    std::array<VoiceWork, kVoiceGroup> voiceWork;
    std::array<FilterJob, kVoiceGroup * kNumLayers> filterJobs;
    std::array<VoiceEnvelopes, kVoiceGroup> groupEnvelopes;
    // What a voice's layers share this sub-block: glide, velocity gain, kill and monitor flags.
    void beginVoice (Voice& v, VoiceWork& w, int n) noexcept;
    // Every layer of the group, one layer at a time, so what a layer's voices share is read once.
    // A heard layer's engine and filter jobs go where voice k's would: k x (heard layers) + rank.
    // Publisher: the voice the monitor shows, or -1. Returns the number of jobs.
    int beginLayers (Voice* const* group, VoiceWork* work, int count, int publisher) noexcept;
    // One voice's layer, any case (the voice the monitor shows, modulated layers); job is -1 when
    // the layer is not heard.
    void beginLayer (Voice& v, VoiceWork& w, int layer, int job) noexcept;
    // A heard layer without slots of every voice but `apart` (the voice the monitor shows, or -1):
    // its sums are all zero and its pan gains shared.
    void beginPlainLayer (Voice* const* group, VoiceWork* work, int count, int layer, int stride, int offset,
                          int apart) noexcept;
    // A layer's engine latched to the settings' and its retriggered LFOs stepped, as every sub-block does.
    void latchAndStepLfos (Voice& v, LayerVoice& lv, int layer, int engine, std::array<bool, kNumLfos> retrigger,
                           std::array<float, kNumLfos> steps) noexcept;
    // A quiet layer (not heard, no sums needed) of every voice but `apart`: only its ramps' targets
    // and its own LFO phases move.
    void beginQuietLayer (Voice* const* group, VoiceWork* work, int count, int layer, int apart) noexcept;
    // The same once every voice's ramps sit on targets that still hold: only the retriggered LFO
    // phases move, and the group's layer work keeps what the last full pass wrote.
    void stepQuietLfos (Voice* const* group, int count, int layer, int apart) noexcept;
    // The monitor's LFO values and sums of a layer without slots, set up as the others are.
    void showLfos (const Voice& v, VoiceWork& w, int layer) noexcept;
    // What a quiet layer's ramp targets come from, bit for bit, beyond the voices themselves.
    struct QuietTargets
    {
        std::array<int32_t, 6> bits {}; // level, velocity sensitivity, crossfade, switch, pan gains
        int engine = -1;
        uint64_t voices = 0; // voicesGeneration

        bool operator== (const QuietTargets& o) const noexcept
        {
            return bits == o.bits && engine == o.engine && voices == o.voices;
        }
    };
    QuietTargets quietTargets (int layer) const noexcept;
    // Per layer: whether its last sub-block left every voice settled, and on what.
    std::array<bool, kNumLayers> quietSettled {};
    std::array<QuietTargets, kNumLayers> settledTargets {};
    // Moves whenever a voice may start or its velocity change: any event, a reset.
    uint64_t voicesGeneration = 0;
    // A layer's engine call, recorded by beginLayers and run for the whole group by runEngineJobs.
    struct EngineJob
    {
        LayerVoice* voice = nullptr;
        float* left = nullptr;
        float* right = nullptr;
        const LayerSettings* settings = nullptr;
        LayerRenderContext context;
        int layer = 0;
    };
    std::array<EngineJob, kVoiceGroup * kNumLayers> engineJobs;
    std::array<AnalogSetUp, kVoiceGroup * kNumLayers> analogSetUps;
    // Per job slot, the layout whose constant fields beginPlainLayer last wrote there, or 0.
    std::array<int, kVoiceGroup * kNumLayers> plainJobKeys {};
    int numEngineJobs = 0;
    void runEngineJobs (int n) noexcept;
    // The gain ramps and the mix of a group, four voices to a vector, in the voices' order.
    void mixVoices (Voice* const* group, const VoiceWork* work, int count, float* left, float* right, int n) noexcept;
    // The same over the first kLayers layers, the others neither heard nor moving.
    template <int kLayers>
    void mixLayers (Voice* const* group, const VoiceWork* work, int count, float* left, float* right, int n) noexcept;
    void endVoices (Voice* const* group, const VoiceWork* work, int count, int n) noexcept;
    struct LfoPoint
    {
        float phase = 0.0f;
        int64_t cycle = 0;
    };
    float lfoValue (int layer, int k, const LfoPoint& point) const noexcept;
    // Where the free-running and synced LFOs are this sub-block, the same for every voice.
    LfoPoint sharedLfoPoint (int layer, int k) const noexcept;
    void computeSubBlockConstants (int n) noexcept;
    const SampleData* grainSource (int layer) const noexcept;
    void publishLayer (int layer, const LayerVoice& lv, const std::array<float, 2>& lfo, const ModSums& sums,
                       float age) noexcept;

    void computeBlockConstants() noexcept;
    float smoothing (int n, bool fast) const noexcept;

    // Everything per-voice work needs that only changes with the settings or the rate, once per block.
    struct BlockConstants
    {
        std::array<std::array<EnvelopeCoefficients, kNumEnvelopes>, kNumLayers> envelopes {};
        std::array<std::array<double, kNumLfos>, kNumLayers> lfoRates {};
        std::array<std::array<double, kNumLfos>, kNumLayers> lfoFullSteps {}; // phase step of a whole sub-block
        std::array<std::array<uint32_t, kNumLfos>, kNumLayers> lfoHashes {};
        float killStep = 0.0f;
        float fastSmoothFull = 0.0f, slowSmoothFull = 0.0f; // for full sub-blocks
        float glideFull = 0.0f;
        std::array<LayerModSlots, kNumLayers> modSlots {};
        std::array<std::array<bool, kNumLfos>, kNumLayers> lfoRead {}; // by a slot of the layer
        std::array<bool, kNumLayers> modulatesLevelOrPan {};
        bool anySlots = false; // in either layer
    };
    BlockConstants block;
    // Moves on whenever the envelope coefficients change, so voices copy them only then.
    uint32_t envelopeGeneration = 1;

    // What every voice's sub-block shares, once per sub-block.
    struct SubBlockConstants
    {
        std::array<std::array<bool, kNumLfos>, kNumLayers> retrigger {};
        std::array<bool, kNumLayers> anyRetrigger {};
        std::array<std::array<float, kNumLfos>, kNumLayers> lfoSteps {}; // of a retriggered LFO's phase
        std::array<std::array<float, kNumLfos>, kNumLayers> sharedLfoValues {};
        std::array<float, kNumLayers> crossfade {};
        float invN = 1.0f;
        float ageStep = 0.0f; // seconds
        std::array<bool, kNumLayers> rendered {};
        // Whether the sums are needed, for a voice the monitor does not show.
        std::array<bool, kNumLayers> modulated {};
        std::array<bool, kNumLayers> quiet {};       // neither rendered nor modulated
        std::array<bool, kNumLayers> quietAtRest {}; // quiet, and settled on the same targets as before
        // Pan gains of a layer whose pan no slot moves, the same for every voice; keyed by the pan.
        std::array<bool, kNumLayers> panShared {};
        std::array<float, kNumLayers> pan {std::numeric_limits<float>::quiet_NaN(),
                                           std::numeric_limits<float>::quiet_NaN()};
        std::array<float, kNumLayers> panLeft {}, panRight {};
    };
    SubBlockConstants subBlock;

    double sampleRate = 48000.0;
    EngineSettings settings;
    TransportInfo transport;
    double ppqAtBlockStart = 0.0;

    std::array<Voice, kMaxVoices> voices;
    // Bit i: voices[i] is not Free. Every change of a voice's state to or from Free keeps it.
    uint64_t liveVoices = 0;
    static_assert (kMaxVoices <= 64);
    uint64_t voiceBit (const Voice& v) const noexcept { return uint64_t {1} << (&v - voices.data()); }
    uint64_t serialCounter = 0;
    uint64_t noteCounter = 0;
    uint64_t newestSerial = 0;
    Voice* monoVoice = nullptr;

    std::array<int, 128> noteStack {};
    int noteStackCount = 0;

    Controller pitchBend, modWheel, pressure, expression;
    bool sustainDown = false;

    std::array<std::array<LfoClock, kNumLfos>, kNumLayers> lfoClocks {};
    std::array<float, kNumLayers> layerOn {1.0f, 1.0f};
    int blockCounter = 0;

    std::array<const SampleData*, kNumLayers> userSamples {nullptr, nullptr};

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
