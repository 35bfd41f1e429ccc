/*
 * Turns engine events into changes of voice state. applyEvent is the entry: notes go to the poly
 * or mono path, controllers set targets, and the pedal decides whether a lifted key releases its
 * voice. A new voice passes through findSlot, which empties a slot, and then startVoice, which
 * marks it live and fills it in. Releasing keeps a voice sounding and counted against the limit,
 * while killing drops it from the count at once but leaves its slot occupied. The mono path also
 * depends on monoVoice and the note stack, which have to agree with the voice states.
 */
#include "dsp/engine/SynthEngine.h"

#include "dsp/common/Random.h"
#include "dsp/engine/EnvelopeBlock.h"

#include <algorithm>

// Voice allocation: how events reach the voice pool. Notes start, steal, release and kill voices
// here, in poly and mono mode, with the sustain pedal and the note stack; the render loop is in
// SynthEngine.cpp.
namespace caldrith
{
int SynthEngine::countVoices (VoiceState state) const noexcept
{
    return (int) std::count_if (voices.begin(), voices.end(), [state] (const Voice& v) { return v.state == state; });
}

int SynthEngine::countSounding() const noexcept
{
    return (int) std::count_if (voices.begin(), voices.end(), [] (const Voice& v) { return v.isSounding(); });
}

// Never below 1, so a setting of 0 still lets one note play.
int SynthEngine::voiceLimit() const noexcept { return std::clamp (settings.voice.voices, 1, kMaxSoundingVoices); }

void SynthEngine::applyEvent (const EngineEvent& e) noexcept
{
    // Bumped for every event type, controllers included, so the targets settled for quiet layers
    // no longer compare equal and are worked out again.
    ++voicesGeneration; // a voice may start or change its velocity
    switch (e.type)
    {
    case EngineEventType::NoteOn:
        // A note-on with value 0 is handled as a note-off. The mask keeps notes within 0 to 127.
        if (e.value > 0.0f)
        {
            if (settings.voice.mono)
                monoNoteOn (e.data1 & 127, e.value);
            else
                polyNoteOn (e.data1 & 127, e.value);
        }
        else
        {
            noteOff (e.data1 & 127);
        }
        break;
    case EngineEventType::NoteOff:
        noteOff (e.data1 & 127);
        break;
    case EngineEventType::Controller:
        // Controllers write only the target; the current value is not touched here, so the event
        // itself causes no jump.
        if (e.data1 == 1)
            modWheel.target = e.value;
        else if (e.data1 == 11)
            expression.target = e.value;
        else if (e.data1 == 64)
            setSustain (e.value >= 0.5f);
        break;
    case EngineEventType::PitchBend:
        pitchBend.target = e.value;
        break;
    case EngineEventType::ChannelPressure:
        pressure.target = e.value;
        break;
    case EngineEventType::PolyPressure:
        for (auto& v : voices)
            if (v.state != VoiceState::Free && v.note == e.data1)
                v.polyPressure = e.value;
        break;
    case EngineEventType::AllNotesOff:
        noteStackCount = 0;
        // Held voices are released even while the pedal is down, and their sustained mark goes, so
        // a later pedal lift does not act on them again.
        for (auto& v : voices)
            if (v.state == VoiceState::Held)
            {
                v.sustained = false;
                releaseVoice (v);
            }
        break;
    case EngineEventType::AllSoundOff:
        noteStackCount = 0;
        for (auto& v : voices)
            if (v.state != VoiceState::Free)
                killVoice (v);
        break;
    }
}

void SynthEngine::setSustain (bool down) noexcept
{
    // Only the change from down to up releases anything; a repeated pedal message just stores the
    // same state.
    if (sustainDown && ! down)
    {
        for (auto& v : voices)
        {
            if (! v.sustained || v.state != VoiceState::Held)
                continue;
            v.sustained = false;
            // The mono voice stays while other keys are still held.
            if (! (settings.voice.mono && noteStackCount > 0 && &v == monoVoice))
                releaseVoice (v);
        }
    }
    sustainDown = down;
    monitor.sustain.store (down);
}

void SynthEngine::releaseVoice (Voice& v) noexcept
{
    v.state = VoiceState::Released;
    for (auto& lv : v.layers)
        for (auto& env : lv.envelopes)
            releaseEnvelope (env);
}

void SynthEngine::killVoice (Voice& v) noexcept
{
    // The live bit stays set because the state is not Free. monoVoice must be dropped here, or the
    // next mono note would pick up a dying voice.
    v.state = VoiceState::Killed;
    if (monoVoice == &v)
        monoVoice = nullptr;
}

void SynthEngine::killAllSounding() noexcept
{
    for (auto& v : voices)
        if (v.isSounding())
            killVoice (v);
}

void SynthEngine::enforceVoiceLimit (int limit) noexcept
{
    // Each steal turns one sounding voice into a killed one, so the count falls by one per pass.
    while (countSounding() > limit)
        if (! stealOne())
            break;
}

// Picks a slot in order of least harm: a free one, then the killed voice with the lowest killGain,
// then the oldest by serial. It comes back Free with its live bit clear, so the caller must start
// it.
Voice& SynthEngine::findSlot() noexcept
{
    Voice* chosen = nullptr;
    for (auto& v : voices)
        if (v.state == VoiceState::Free)
        {
            chosen = &v;
            break;
        }

    if (chosen == nullptr)
        for (auto& v : voices)
            if (v.state == VoiceState::Killed && (chosen == nullptr || v.killGain < chosen->killGain))
                chosen = &v;

    if (chosen == nullptr)
        for (auto& v : voices)
            if (chosen == nullptr || v.serial < chosen->serial)
                chosen = &v;

    if (monoVoice == chosen)
        monoVoice = nullptr;
    chosen->state = VoiceState::Free;
    liveVoices &= ~voiceBit (*chosen);
    return *chosen;
}

bool SynthEngine::stealOne() noexcept
{
    Voice* chosen = nullptr;
    // The quietest released voice goes first, judged by the louder of its two amp envelopes:
    // levels 0.3 and 0.1 count as 0.3. Held voices are taken only when none is found, oldest
    // first.
    float bound = 2.0f;
    for (auto& v : voices)
    {
        if (v.state != VoiceState::Released)
            continue;
        const float level =
            std::max (v.layers[0].envelopes[ampEnvelope].level, v.layers[1].envelopes[ampEnvelope].level);
        if (level < bound)
        {
            bound = level;
            chosen = &v;
        }
    }

    if (chosen == nullptr)
        for (auto& v : voices)
            if (v.state == VoiceState::Held && (chosen == nullptr || v.serial < chosen->serial))
                chosen = &v;

    if (chosen == nullptr)
        return false;

    killVoice (*chosen);
    return true;
}

void SynthEngine::polyNoteOn (int note, float velocity) noexcept
{
    for (auto& v : voices)
        if (v.isSounding() && v.note == note)
            killVoice (v);

    const int limit = voiceLimit();
    // Uses >= where enforceVoiceLimit uses >, to leave room for the new note: with a limit of 8
    // and 8 sounding, one is stolen, and the start brings the count back to 8.
    while (countSounding() >= limit)
        if (! stealOne())
            break;

    startVoice (findSlot(), note, velocity, (float) note);
}

void SynthEngine::noteStackRemove (int note) noexcept
{
    // Compacts in place and keeps press order, so the last entry is still the newest key: 60, 64,
    // 67 without 64 becomes 60, 67.
    int w = 0;
    for (int r = 0; r < noteStackCount; ++r)
        if (noteStack[(size_t) r] != note)
            noteStack[(size_t) w++] = noteStack[(size_t) r];
    noteStackCount = w;
}

void SynthEngine::monoNoteOn (int note, float velocity) noexcept
{
    // Removing the note first keeps each key in the stack once and makes the count below that of
    // the other held keys.
    noteStackRemove (note);
    const int others = noteStackCount;
    if (noteStackCount < (int) noteStack.size())
        noteStack[(size_t) noteStackCount++] = note;

    const auto& vs = settings.voice;
    if (monoVoice != nullptr && monoVoice->isSounding())
    {
        auto& v = *monoVoice;
        // A legato note over another held key changes pitch only: the early return below keeps the
        // old velocity and leaves the envelopes running.
        const bool noRetrigger = vs.legato && others > 0 && v.state == VoiceState::Held;
        v.note = note;
        v.targetPitch = (float) note;
        // Without this jump, currentPitch stays at the old note and differs from targetPitch,
        // which is what makes a glide. In legato mode the first key of a phrase jumps even with
        // glide on.
        if (! (vs.glide > 0.5f) || (vs.legato && others == 0))
            v.currentPitch = (float) note;
        v.sustained = false;
        if (noRetrigger)
            return;

        v.velocity = velocity;
        v.state = VoiceState::Held;
        for (auto& lv : v.layers)
            for (auto& env : lv.envelopes)
                retriggerEnvelope (env);
        return;
    }

    killAllSounding();
    monoVoice = nullptr;
    auto& v = findSlot();
    startVoice (v, note, velocity, (float) note);
    // Set last, since both killing voices and claiming a slot can clear monoVoice.
    monoVoice = &v;
}

void SynthEngine::noteOff (int note) noexcept
{
    if (! settings.voice.mono)
    {
        for (auto& v : voices)
        {
            if (v.state != VoiceState::Held || v.note != note)
                continue;
            if (sustainDown)
                v.sustained = true;
            else
                releaseVoice (v);
        }
        return;
    }

    noteStackRemove (note);
    // Lifting a key that is not the one sounding only shortens the stack.
    if (monoVoice == nullptr || monoVoice->note != note)
        return;

    auto& v = *monoVoice;
    if (noteStackCount > 0)
    {
        // Falls back to the newest key still held, without a retrigger: hold 60, press 64, lift
        // 64, and the voice returns to 60 at its present envelope level.
        const int m = noteStack[(size_t) noteStackCount - 1];
        v.note = m;
        v.targetPitch = (float) m;
        if (settings.voice.glide <= 0.5f)
            v.currentPitch = (float) m;
    }
    else if (sustainDown)
    {
        v.sustained = true;
    }
    else
    {
        releaseVoice (v);
    }
}

void SynthEngine::startVoice (Voice& v, int note, float velocity, float startPitch) noexcept
{
    const auto seed = (uint32_t) settings.voice.seed;

    v.state = VoiceState::Held;
    liveVoices |= voiceBit (v);
    v.note = note;
    v.velocity = velocity;
    v.polyPressure = 0.0f;
    v.currentPitch = startPitch;
    v.targetPitch = (float) note;
    v.sustained = false;
    v.killGain = 1.0f;
    v.serial = ++serialCounter;
    v.age = 0.0f;

    // The running note count goes into the hash, so repeats of one pitch get different inputs,
    // while the same seed and note order give the same ones.
    v.noteHash = hashWords (seed, (uint32_t) note, (uint32_t) noteCounter);
    ++noteCounter;

    uint32_t s = seedFromHash (v.noteHash);
    xorshiftStep (s);
    xorshiftStep (s);
    // Maps a uniform draw to a bipolar value: 0.25 becomes -0.5.
    v.randomPerNote = 2.0f * nextUniform (s) - 1.0f;
    // Records which coefficients are copied below, so they are copied again only after the
    // envelope settings change.
    v.envelopeGeneration = envelopeGeneration;

    for (int l = 0; l < kNumLayers; ++l)
    {
        auto& lv = v.layers[(size_t) l];
        const auto& ls = settings.layers[(size_t) l];
        for (int e = 0; e < kNumEnvelopes; ++e)
        {
            applyCoefficients (lv.envelopes[(size_t) e], block.envelopes[(size_t) l][(size_t) e]);
            startEnvelope (lv.envelopes[(size_t) e]);
        }
        clearFilter (lv.filter);
        lv.latchedEngine = toIndex (ls.engine);
        initLayerEngines (v, l);
        for (int k = 0; k < kNumLfos; ++k)
        {
            lv.lfoPhase[(size_t) k] = ls.lfos[(size_t) k].phase;
            lv.lfoCycle[(size_t) k] = 0;
        }
        // The slot may hold its previous note's gain; zero makes the layer's ramp begin from
        // silence.
        lv.gain = 0.0f;
    }
}
} // namespace caldrith
