/*
 * Connects a JUCE host to the synth engine. On each block processBlock gathers host MIDI,
 * on-screen keys and a sustain request into one buffer, copies the parameters into the engine
 * settings, renders, and fades for bypass. Other threads reach it through a queue, atomics and the
 * sample slots' live pointers; a 100 ms timer delivers loaded samples and shows host notes on the
 * keyboard. Where locks nest here, the order is hostStateLock, slotLock, pendingLoadsLock, and
 * processBlock itself takes none of them.
 */
#include "core/CaldrithProcessor.h"

#include "core/ParameterLayout.h"
#include "core/PluginIdentity.h"
#include "core/PluginState.h"
#include "presets/FactoryCatalogue.h"

namespace caldrith
{
// Build order matters: parameterRefs reads the finished tree, the engine takes its first settings
// from parameterRefs, and the timer starts last, when the objects its ticks use are in place.
CaldrithProcessor::CaldrithProcessor (const juce::File& userPresetFolder, EditorFactory factory)
    : AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      editorFactory (factory), parameterTree (*this, nullptr, "CaldrithState", createParameterLayout()),
      factoryPresets (factoryCatalogue())
{
    // Orders the tree's parameter table before its timer's first tick on the message thread (the timer
    // starts before the table is filled, and a host builds the processor on a thread of its own).
    parameterTree.copyState();
    bypassParameter = parameterTree.getParameter ("bypass");
    parameterRefs = std::make_unique<ParameterRefs> (parameterTree);
    // Enough for 2048 three-byte events, so splitting a mono block never allocates.
    chunkMidi.ensureSize (kChunkMidiBytes);
    parameterRefs->buildSettings (engineSettings);
    engine.setSettings (engineSettings);
    presetManager = std::make_unique<qnk::presets::PresetManager> (
        *this, parameterTree,
        qnk::presets::ProductInfo {identity::productId, identity::productName, identity::pluginName}, factoryPresets,
        presetHooks(), userPresetFolder);
    setLatencySamples (0);
    keyboardState.addListener (this);
    startTimer (100);
}

CaldrithProcessor::~CaldrithProcessor()
{
    // The timer goes first so no tick delivers loads during teardown. Loader jobs capture this and
    // write to pendingLoads, so they are told to stop and waited for, up to 10 seconds, before the
    // list is emptied.
    stopTimer();
    keyboardState.removeListener (this);
    loaderPool.removeAllJobs (true, 10000);
    const std::lock_guard<std::mutex> lock (pendingLoadsLock);
    pendingLoads.clear();
}

const juce::String CaldrithProcessor::getName() const { return identity::pluginName; }

juce::AudioProcessorParameter* CaldrithProcessor::getBypassParameter() const { return bypassParameter; }

// Ignores the host's block size, as rendering takes its length from each buffer. Notes from before
// the restart are dropped: the keyboard state, its queued events and the host note table are all
// emptied.
void CaldrithProcessor::prepareToPlay (double sampleRate, int)
{
    currentSampleRate = sampleRate > 0.0 ? sampleRate : 48000.0;
    parameterRefs->buildSettings (engineSettings);
    engine.setSettings (engineSettings);
    engine.prepare (currentSampleRate);
    keyboardState.reset();
    // No block runs now, so this thread may stand in for the queue's consumer.
    keyboardQueue.read (keyboardQueue.getNumReady());
    for (auto& velocity : hostNotes)
        velocity.store (0, std::memory_order_relaxed);
    prepared = true;
    setLatencySamples (0);
}

void CaldrithProcessor::releaseResources() { prepared = false; }

// Whatever the host leaves out keeps TransportInfo's default. ppqValid tells a real position 0
// from a missing one, and renderMono moves the position only when it is set.
TransportInfo CaldrithProcessor::readTransport() const noexcept
{
    TransportInfo t;
    if (auto* head = getPlayHead())
    {
        if (const auto position = head->getPosition())
        {
            if (const auto bpm = position->getBpm())
                t.bpm = *bpm;
            if (const auto ppq = position->getPpqPosition())
            {
                t.ppqPosition = *ppq;
                t.ppqValid = true;
            }
            t.isPlaying = position->getIsPlaying();
        }
    }
    return t;
}

void CaldrithProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const juce::ScopedNoDenormals noDenormals;
    const int numSamples = buffer.getNumSamples();
    const int numChannels = buffer.getNumChannels();

    // Must come before the drain: on-screen keys join the same buffer there, and would otherwise
    // be recorded as host notes and mirrored back to the keyboard.
    noteHostEvents (midi);
    drainKeyboardEvents (midi);

    // Taking the request resets it to -1, meaning none, so it is handled once. sustainSent holds
    // the last pedal state sent: a second request for 1 while it is true adds no controller 64
    // event.
    const int request = sustainRequest.exchange (-1);
    if ((request == 0 || request == 1) && (request == 1) != sustainSent)
    {
        sustainSent = request == 1;
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 64, sustainSent ? 127 : 0), 0);
    }

    parameterRefs->buildSettings (engineSettings);
    engine.setSettings (engineSettings);
    // The live pointers are read once per block. processedBlocks goes up only at the end of the
    // block, and the slots are given that count when data is published, released or swept.
    engine.setUserSamples (sampleSlots[0].live.load(), sampleSlots[1].live.load());

    const auto transport = readTransport();

    if (numChannels >= 2)
        engine.render (buffer.getWritePointer (0), buffer.getWritePointer (1), numSamples, midi, transport);
    else if (numChannels == 1)
        renderMono (buffer.getWritePointer (0), numSamples, midi, transport);

    const bool bypassed = parameterRefs->bypassOn();
    // A full fade takes 20 ms: at 48 kHz the step is 1 / 960 per sample. The engine renders even
    // when bypassed, so switching back fades into sound that kept running.
    const float step = 1.0f / ((float) currentSampleRate * 0.02f);
    for (int i = 0; i < numSamples; ++i)
    {
        bypassGain = bypassed ? std::max (bypassGain - step, 0.0f) : std::min (bypassGain + step, 1.0f);
        if (bypassGain < 1.0f)
            for (int c = 0; c < numChannels; ++c)
                buffer.getWritePointer (c)[i] *= bypassGain;
    }

    // The engine is given two channels at most; the others would still hold what the host passed
    // in.
    for (int c = 2; c < numChannels; ++c)
        buffer.clear (c, 0, numSamples);

    midi.clear();
    processedBlocks.fetch_add (1);
}

void CaldrithProcessor::renderMono (float* out, int numSamples, juce::MidiBuffer& midi,
                                    const TransportInfo& transport) noexcept
{
    // The right channel goes to a fixed scratch buffer, so long blocks render in chunks; each chunk gets the
    // events that fall inside it, moved to its own start.
    int offset = 0;
    // Runs at least once, so an empty block still hands its events to the engine: n is 0 and
    // wholeBlock is true.
    do
    {
        const int n = std::min (kMonoChunk, numSamples - offset);
        const bool wholeBlock = offset == 0 && n == numSamples;
        if (! wholeBlock)
        {
            chunkMidi.clear();
            size_t bytes = 0;
            // With offset 1000 and n 500, an event at 1200 is moved to 200, while one at 1500 ends
            // the scan and belongs to the next chunk.
            for (auto it = midi.findNextSamplePosition (offset); it != midi.cend(); ++it)
            {
                const auto event = *it;
                if (event.samplePosition >= offset + n)
                    break;
                // Past the reserved room an event would allocate; the engine would drop it beyond 2048 anyway.
                bytes += sizeof (juce::int32) + sizeof (juce::uint16) + (size_t) event.numBytes;
                if (bytes > kChunkMidiBytes)
                    break;
                chunkMidi.addEvent (event.data, event.numBytes, event.samplePosition - offset);
            }
        }
        // Later chunks start later in the song; the same position for all would look like a jump backwards.
        auto chunkTransport = transport;
        // Samples become quarter notes: an offset of 24000 at 48 kHz and 120 bpm adds 0.5 x 120 /
        // 60 = 1. A stopped transport keeps its position.
        if (transport.isPlaying && transport.ppqValid)
            chunkTransport.ppqPosition += offset / currentSampleRate * transport.bpm / 60.0;
        engine.render (out + offset, monoScratch.data(), n, wholeBlock ? midi : chunkMidi, chunkTransport);
        for (int i = 0; i < n; ++i)
            out[offset + i] = (out[offset + i] + monoScratch[(size_t) i]) * 0.5f;
        offset += n;
    } while (offset < numSamples);
}

juce::AudioProcessorEditor* CaldrithProcessor::createEditor()
{
    return editorFactory != nullptr ? editorFactory (*this) : nullptr;
}

int CaldrithProcessor::getNumPrograms() { return presetManager->numFactoryPresets(); }

int CaldrithProcessor::getCurrentProgram() { return presetManager->getProgramIndex(); }

// Host programs are the factory presets. Choosing the current one again does nothing, so a host
// that repeats its program number does not reload the preset over edited parameters; indices out
// of range are ignored.
void CaldrithProcessor::setCurrentProgram (int index)
{
    const juce::ScopedLock host (hostStateLock);
    if (index >= 0 && index < presetManager->numFactoryPresets() && index != presetManager->getProgramIndex())
        presetManager->loadFactoryPreset (index);
}

const juce::String CaldrithProcessor::getProgramName (int index)
{
    const auto& catalogue = factoryCatalogue();
    return index >= 0 && index < (int) catalogue.size() ? catalogue[(size_t) index].name : juce::String();
}

// The counterpart of setStateInformation: the samples, preset keys and editor properties added
// here are taken out again there before the tree is replaced, so a new kind of entry needs a
// change in both.
void CaldrithProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const juce::ScopedLock host (hostStateLock);
    // The live tree holds only what the parameter tree itself keeps under its lock; everything else is
    // added to the copy.
    auto copy = parameterTree.copyState();
    state::fillMissingValues (copy, getParameters());
    presetManager->writeToState (copy);
    {
        const juce::ScopedLock slots (slotLock);
        for (const auto& id : state::editorPropertyIds())
            if (const auto* value = editorProperties.getVarPointer (id))
                copy.setProperty (id, *value, nullptr);
    }
    state::writeStateBlock (state::makeSavedState (copy, buildSamplesTree()), destData);
}

// Data that cannot be read leaves everything as it was. Otherwise the extra entries are split off
// first, then under hostStateLock the tree, the parameters, the samples and last the preset
// manager are restored.
void CaldrithProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    auto restored = state::readStateBlock (data, sizeInBytes);
    if (! restored)
        return;

    // The work is done on a copy because restoreFromState at the end still needs the preset keys
    // that removeStateKeys strips here.
    auto tree = restored->createCopy();
    const auto samples = tree.getChildWithName (state::ids::samples);
    tree.removeChild (samples, nullptr);
    qnk::presets::PresetManager::removeStateKeys (tree);
    juce::NamedValueSet restoredEditorProperties;
    for (const auto& id : state::editorPropertyIds())
        if (tree.hasProperty (id))
        {
            restoredEditorProperties.set (id, tree.getProperty (id));
            tree.removeProperty (id, nullptr);
        }
    const auto values = state::settleRestoredValues (tree, getParameters());

    const juce::ScopedLock host (hostStateLock);
    parameterTree.replaceState (tree);
    // The tree skips a parameter whose stored value equals the one it last saw, though the parameter itself
    // may hold another (a switch at 0.61 reads as on); every parameter takes exactly the stored value.
    const auto& parameters = getParameters();
    for (int i = 0; i < parameters.size(); ++i)
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameters[i]))
            if (const float target = ranged->convertTo0to1 (values[(size_t) i]); ranged->getValue() != target)
                ranged->setValueNotifyingHost (target);

    {
        const juce::ScopedLock slots (slotLock);
        editorProperties = restoredEditorProperties;
        // A state without a samples entry leaves the slots alone, whereas editor properties are
        // replaced as a set, so those it lacks disappear.
        if (samples.isValid())
            restoreSamples (samples);
    }
    presetManager->restoreFromState (*restored);
}

juce::ValueTree CaldrithProcessor::buildSamplesTree() const
{
    const juce::ScopedLock slots (slotLock);
    return state::buildSamplesTree (sampleSlots);
}

void CaldrithProcessor::restoreSamples (const juce::ValueTree& samples)
{
    // setStateInformation already holds slotLock, and the load and clear calls below take it
    // again; this works because juce::CriticalSection is re-entrant.
    const juce::ScopedLock slots (slotLock);
    for (const auto& reference : state::readSampleReferences (samples))
    {
        if (reference.path.isEmpty())
            clearUserSample (reference.layer);
        else if (isRegularFileAt (reference.path))
            loadUserSample (reference.layer, juce::File (reference.path));
        else
        {
            // A path from another system, or one that is not absolute here, is kept as written.
            const auto fullPath = juce::File::isAbsolutePath (reference.path)
                                      ? juce::File (reference.path).getFullPathName()
                                      : reference.path;
            sampleSlots[(size_t) reference.layer].markMissing (fullPath, reference.path, processedBlocks.load());
        }
    }
}

CaldrithProcessor::SampleSlotView CaldrithProcessor::viewSampleSlot (int layer) const
{
    const juce::ScopedLock slots (slotLock);
    const auto& slot = getSampleSlot (layer);
    return {slot.state, slot.path, slot.message, slot.owned.get()};
}

void CaldrithProcessor::setEditorProperty (const juce::Identifier& id, const juce::var& value)
{
    const juce::ScopedLock slots (slotLock);
    editorProperties.set (id, value);
}

juce::var CaldrithProcessor::getEditorProperty (const juce::Identifier& id) const
{
    const juce::ScopedLock slots (slotLock);
    return editorProperties[id];
}

// Only marks the slot and queues the file: the job's result lands in pendingLoads, and
// deliverSampleLoads puts it in the slot on a later timer tick. Until then the live pointer is
// untouched, so an earlier sample stays in use.
void CaldrithProcessor::loadUserSample (int layer, const juce::File& file)
{
    const juce::ScopedLock slots (slotLock);
    layer = juce::jlimit (0, kNumSampleSlots - 1, layer);
    auto& slot = sampleSlots[(size_t) layer];
    slot.state = SampleSlotState::Loading;
    slot.path = file.getFullPathName();

    {
        const std::lock_guard<std::mutex> lock (pendingLoadsLock);
        // Counted before the job exists, so a quick job cannot be delivered ahead of its count.
        ++loadsInFlight;
    }
    loaderPool.addJob (new SampleLoadJob (layer, slot.path,
                                          [this] (SampleLoadResult&& result)
                                          {
                                              const std::lock_guard<std::mutex> lock (pendingLoadsLock);
                                              pendingLoads.push_back (std::move (result));
                                          }),
                       true);
}

void CaldrithProcessor::clearUserSample (int layer)
{
    const juce::ScopedLock slots (slotLock);
    auto& slot = sampleSlots[(size_t) juce::jlimit (0, kNumSampleSlots - 1, layer)];
    slot.release (processedBlocks.load());
    slot.state = SampleSlotState::Empty;
    slot.path.clear();
    slot.message.clear();
}

bool CaldrithProcessor::hasLoadsInFlight() const
{
    // A load counts until deliverSampleLoads collects it, so a finished result still waiting in
    // pendingLoads is in flight too.
    const std::lock_guard<std::mutex> lock (pendingLoadsLock);
    return loadsInFlight > 0;
}

void CaldrithProcessor::deliverSampleLoads()
{
    std::vector<SampleLoadResult> arrived;
    {
        const std::lock_guard<std::mutex> lock (pendingLoadsLock);
        // The swap keeps this lock short for the loader. It is released before slotLock is taken,
        // as loadUserSample nests them the other way round and holding both here could deadlock.
        arrived.swap (pendingLoads);
        loadsInFlight -= (int) arrived.size();
    }

    const juce::ScopedLock slots (slotLock);
    for (auto& result : arrived)
    {
        auto& slot = sampleSlots[(size_t) juce::jlimit (0, kNumSampleSlots - 1, result.layer)];
        // Without data, a file that is gone marks the slot missing, and one that is still there
        // marks it failed.
        if (result.data != nullptr)
        {
            slot.path = result.path;
            slot.publish (std::move (result.data), result.path, processedBlocks.load());
            slot.state = SampleSlotState::Loaded;
            slot.message = result.message;
        }
        else if (! isRegularFileAt (result.path))
            slot.markMissing (result.path, result.path, processedBlocks.load());
        else
        {
            slot.state = SampleSlotState::Failed;
            slot.message = result.message;
        }
    }

    // Runs on every tick, not just after a delivery, since the block count and prepared flag it
    // passes change between ticks.
    for (auto& slot : sampleSlots)
        slot.sweep (prepared.load(), processedBlocks.load());
}

bool CaldrithProcessor::isBusesLayoutSupported (const BusesLayout& layout) const
{
    const auto out = layout.getMainOutputChannelSet();
    return layout.getMainInputChannelSet().isDisabled() &&
           (out == juce::AudioChannelSet::stereo() || out == juce::AudioChannelSet::mono());
}

void CaldrithProcessor::timerCallback()
{
    deliverSampleLoads();
    mirrorHostNotes();
}

// On-screen keys go to the queue. While mirrorHostNotes changes the keyboard this is skipped, or
// host notes would reach the engine a second time.
void CaldrithProcessor::handleNoteOn (juce::MidiKeyboardState*, int channel, int note, float velocity)
{
    if (! mirroring)
        pushKeyboardEvent (juce::MidiMessage::noteOn (channel, note, velocity));
}

void CaldrithProcessor::handleNoteOff (juce::MidiKeyboardState*, int channel, int note, float velocity)
{
    if (! mirroring)
        pushKeyboardEvent (juce::MidiMessage::noteOff (channel, note, velocity));
}

void CaldrithProcessor::pushKeyboardEvent (const juce::MidiMessage& message) noexcept
{
    // When the queue is full, blockSize1 is 0 and the event is dropped. scope publishes the slot
    // when it is destroyed, so the bytes must be copied while it is alive.
    const auto scope = keyboardQueue.write (1);
    if (scope.blockSize1 == 1)
        std::copy_n (message.getRawData(), 3, keyboardEvents[(size_t) scope.startIndex1].bytes);
}

void CaldrithProcessor::drainKeyboardEvents (juce::MidiBuffer& midi) noexcept
{
    // The ring can wrap, so events come in two runs: four waiting with two slots left before the
    // end give 2 and 2. They are placed at sample 0 in the order they were queued.
    const auto scope = keyboardQueue.read (keyboardQueue.getNumReady());
    for (int i = 0; i < scope.blockSize1; ++i)
        midi.addEvent (keyboardEvents[(size_t) (scope.startIndex1 + i)].bytes, 3, 0);
    for (int i = 0; i < scope.blockSize2; ++i)
        midi.addEvent (keyboardEvents[(size_t) (scope.startIndex2 + i)].bytes, 3, 0);
}

// Keeps a velocity per channel and note for mirrorHostNotes to read from the timer. The bytes
// 0x92, 60, 100 store 100 for note 60 in the third channel's row; a note-on with velocity 0 counts
// as a note-off. Controllers 120 and 123, all sound off and all notes off, clear the channel's
// whole row.
void CaldrithProcessor::noteHostEvents (const juce::MidiBuffer& midi) noexcept
{
    // Raw bytes: a MidiMessage of a long event would allocate.
    for (const auto event : midi)
    {
        if (event.numBytes < 3)
            continue;
        const int type = event.data[0] & 0xf0, data1 = event.data[1] & 0x7f, data2 = event.data[2] & 0x7f;
        auto* notes = &hostNotes[(size_t) ((event.data[0] & 0x0f) * kMidiNotes)];
        if (type == 0x90 && data2 > 0)
            notes[data1].store ((juce::uint8) data2, std::memory_order_relaxed);
        else if (type == 0x80 || type == 0x90)
            notes[data1].store (0, std::memory_order_relaxed);
        else if (type == 0xb0 && (data1 == 120 || data1 == 123))
            for (int n = 0; n < kMidiNotes; ++n)
                notes[n].store (0, std::memory_order_relaxed);
    }
}

void CaldrithProcessor::mirrorHostNotes()
{
    // The keyboard calls its listeners during noteOn and noteOff, so the flag must stay set for
    // the whole walk.
    const juce::ScopedValueSetter<bool> fromMirror (mirroring, true);
    for (int channel = 0; channel < kMidiChannels; ++channel)
        for (int note = 0; note < kMidiNotes; ++note)
        {
            const auto index = (size_t) (channel * kMidiNotes + note);
            const auto velocity = hostNotes[index].load (std::memory_order_relaxed);
            // Only a change between silent and sounding counts: a held note struck again at
            // another velocity is left alone, and one that starts and ends between two ticks is
            // not shown.
            if ((velocity > 0) == mirroredNotes[index])
                continue;
            mirroredNotes[index] = velocity > 0;
            if (velocity > 0)
                keyboardState.noteOn (channel + 1, note, (float) velocity / 127.0f);
            else
                keyboardState.noteOff (channel + 1, note, 0.0f);
        }
}
} // namespace caldrith
