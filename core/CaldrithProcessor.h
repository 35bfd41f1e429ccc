#pragma once

#include "core/ParameterRefs.h"
#include "core/SampleSlot.h"
#include "dsp/engine/SharedTables.h"
#include "dsp/engine/SynthEngine.h"
#include "presets/PresetHost.h"
#include "presets/PresetManager.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace caldrith
{
class CaldrithProcessor : public juce::AudioProcessor,
                          public qnk::presets::PresetHost,
                          private juce::Timer,
                          private juce::MidiKeyboardState::Listener
{
public:
    // Builds the editor. The editor sits in the tier above the processor, so the plug-in's entry
    // passes this in; without it the processor has no editor.
    using EditorFactory = juce::AudioProcessorEditor* (*) (CaldrithProcessor&);

    // A user preset folder other than the default one is for tests and the command-line tool.
    explicit CaldrithProcessor (const juce::File& userPresetFolder = {}, EditorFactory editorFactory = nullptr);
    ~CaldrithProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using AudioProcessor::processBlock;
    double getTailLengthSeconds() const override { return 8.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    juce::AudioProcessorParameter* getBypassParameter() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return editorFactory != nullptr; }
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layout) const override;

    juce::AudioProcessorValueTreeState& getParameterTree() noexcept { return parameterTree; }
    // The on-screen keyboard's state. Notes played on it (message thread) reach the engine in the next block;
    // host notes light its keys when the timer mirrors them, or on mirrorHostNotes().
    juce::MidiKeyboardState& getKeyboardState() noexcept { return keyboardState; }
    // Message thread: brings the keyboard state in line with the notes the host holds.
    void mirrorHostNotes();
    const EngineMonitor& getEngineMonitor() const noexcept { return engine.getMonitor(); }
    const SynthEngine& getEngine() const noexcept { return engine; }
    // A fresh snapshot of the parameters, converted exactly as each block converts them; any thread.
    EngineSettings currentSettings() const noexcept
    {
        EngineSettings settings;
        parameterRefs->buildSettings (settings);
        return settings;
    }
    uint64_t getProcessedBlocks() const noexcept { return processedBlocks.load(); }

    // From the editor: 1 sustain on, 0 off; consumed by the next block.
    void requestSustain (bool on) noexcept { sustainRequest.store (on ? 1 : 0); }

    // User samples. Loads finish on the loader pool and take effect when the timer delivers them.
    // Any thread: a host restoring its state changes the slots from its own thread.
    void loadUserSample (int layer, const juce::File& file);
    void clearUserSample (int layer);
    // What the editor shows of a slot. `data` stays valid on the message thread until the next timer tick.
    struct SampleSlotView
    {
        SampleSlotState state = SampleSlotState::Empty;
        juce::String path, message;
        const SampleData* data = nullptr;
    };
    SampleSlotView viewSampleSlot (int layer) const;
    // The slot itself, for tests and the command-line tool while no host thread runs.
    const SampleSlot& getSampleSlot (int layer) const noexcept
    {
        return sampleSlots[(size_t) juce::jlimit (0, 1, layer)];
    }

    // The editor's remembered page, size and layer, saved with the state. Any thread.
    void setEditorProperty (const juce::Identifier& id, const juce::var& value);
    juce::var getEditorProperty (const juce::Identifier& id) const;
    // What the timer does every 100 ms: applies finished loads, then frees data no block can hold.
    void deliverSampleLoads();
    // True while a load has been queued or finished but not yet delivered.
    bool hasLoadsInFlight() const;

    juce::ValueTree buildSamplesTree() const;
    void restoreSamples (const juce::ValueTree& samples);

    qnk::presets::PresetManager& getPresetManager() override { return *presetManager; }
    // What presets carry besides parameters: the layers' user samples.
    qnk::presets::Hooks presetHooks();

private:
    void timerCallback() override;
    void handleNoteOn (juce::MidiKeyboardState*, int channel, int note, float velocity) override;
    void handleNoteOff (juce::MidiKeyboardState*, int channel, int note, float velocity) override;
    void pushKeyboardEvent (const juce::MidiMessage& message) noexcept;
    void drainKeyboardEvents (juce::MidiBuffer& midi) noexcept;
    void noteHostEvents (const juce::MidiBuffer& midi) noexcept;
    void renderMono (float* out, int numSamples, juce::MidiBuffer& midi, const TransportInfo& t) noexcept;
    TransportInfo readTransport() const noexcept;

    // First, so that the engine's shared tables build on other threads while the parameter tree and the
    // factory catalogue below are made; the engine waits for the build.
    SharedTablesBuild sharedTables;
    EditorFactory editorFactory;
    // Hosts save, restore and change programs from threads of their own while the message thread runs
    // the timers and the editor. Lock order: hostStateLock, then the preset manager's, then slotLock.
    juce::CriticalSection hostStateLock;
    // The slots' fields other than `live`, and the editor properties; re-entrant. Never held while calling
    // anything that takes another of these locks.
    juce::CriticalSection slotLock;
    juce::NamedValueSet editorProperties;

    juce::AudioProcessorValueTreeState parameterTree;
    juce::AudioProcessorParameter* bypassParameter = nullptr;
    std::unique_ptr<qnk::presets::PresetManager> presetManager;     // created last, destroyed before the tree
    const std::vector<qnk::presets::FactoryPreset>& factoryPresets; // read before the engine waits for its tables
    SynthEngine engine;
    juce::MidiKeyboardState keyboardState;
    // On-screen notes on their way to the audio thread: one producer (the thread playing the keyboard),
    // one consumer (processBlock). A full queue drops the note rather than wait.
    struct KeyboardEvent
    {
        juce::uint8 bytes[3] {};
    };
    static constexpr int kKeyboardQueueSize = 256;
    juce::AbstractFifo keyboardQueue {kKeyboardQueueSize};
    std::array<KeyboardEvent, kKeyboardQueueSize> keyboardEvents {};
    // Velocity (0 = off) of each note the host holds, per channel; written by the audio thread only.
    static constexpr int kMidiChannels = 16, kMidiNotes = 128;
    std::array<std::atomic<juce::uint8>, kMidiChannels * kMidiNotes> hostNotes {};
    // Message thread: which keys the mirror turned on, and whether a note comes from the mirror itself.
    std::array<bool, kMidiChannels * kMidiNotes> mirroredNotes {};
    bool mirroring = false;
    std::atomic<int> sustainRequest {-1};
    bool sustainSent = false;
    std::unique_ptr<ParameterRefs> parameterRefs;
    std::array<SampleSlot, kNumSampleSlots> sampleSlots;
    // Declared before the pool so that they outlive it: a job the destructor could not
    // stop in time still finds the list it appends to.
    mutable std::mutex pendingLoadsLock;
    std::vector<SampleLoadResult> pendingLoads;
    int loadsInFlight = 0; // queued jobs whose results are not delivered yet; under pendingLoadsLock
    juce::ThreadPool loaderPool;
    std::atomic<uint64_t> processedBlocks {0};
    std::atomic<bool> prepared {false};
    double currentSampleRate = 48000.0;
    float bypassGain = 1.0f;
    EngineSettings engineSettings;

    static constexpr int kMonoChunk = 512;
    std::array<float, kMonoChunk> monoScratch {};
    // One chunk's events at chunk-relative positions; room for the engine's 2048 events is reserved up front.
    static constexpr size_t kChunkMidiBytes = 2048 * 16;
    juce::MidiBuffer chunkMidi;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CaldrithProcessor)
};
} // namespace caldrith
