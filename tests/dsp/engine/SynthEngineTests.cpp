/*
 * Drives a whole SynthEngine block by block and checks MIDI parsing, voice allocation, mono
 * playing, the guard against non-finite output and the values kept between blocks for layer gains
 * and voice set-up. A test edits the harness's settings, calls prepare() where it needs a fresh
 * start, sends notes through renderBlock or render, and reads the outcome from getVoice,
 * countVoices and getMonitor. Block lengths matter: a Killed voice goes on fading for a short
 * while, so a test must count it soon after the kill. The last tests run two harnesses through the
 * same steps, one of them forced onto the general set-up by a modulation slot of amount zero, and
 * demand equal samples.
 */
#include "support/EngineHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

using namespace caldrith;
using namespace caldrith::test;

namespace
{
// Builds a block's events from (message, sample position) pairs. The buffer orders events by
// position and keeps the order of insertion for equal positions, so two messages at 0 reach the
// engine as listed.
juce::MidiBuffer messages (std::initializer_list<std::pair<juce::MidiMessage, int>> list)
{
    juce::MidiBuffer m;
    for (const auto& [msg, pos] : list)
        m.addEvent (msg, pos);
    return m;
}

// Returns a count rather than a yes or no, so a note wrongly held by two voices shows up as 2.
// Released and Killed voices that still carry the note number do not count.
int heldNote (const SynthEngine& e, int note)
{
    int count = 0;
    for (int i = 0; i < kMaxVoices; ++i)
        if (e.getVoice (i).state == VoiceState::Held && e.getVoice (i).note == note)
            ++count;
    return count;
}

// Voices that use up the polyphony limit. Killed ones are left out because they are merely fading
// after being cut, and may exist on top of the limit for a few milliseconds.
int sounding (const SynthEngine& e) { return e.countVoices (VoiceState::Held) + e.countVoices (VoiceState::Released); }
} // namespace

TEST (MidiParsing, MessagesBecomeEngineEvents)
{
    struct Row
    {
        std::vector<uint8_t> bytes;
        int count;
        EngineEventType type;
        int data1;
        float value;
    };
    // The low half of the status byte is the channel, so 0x93 and 0xB2 show that other channels
    // parse alike. Seven-bit values are divided by 127: velocity 64 gives 0.504. Pitch bend sends
    // its low seven bits first: 0x00, 0x40 is 64 x 128 = 8192, the centre, and gives 0; 0x7F, 0x7F
    // is 16383 and must give exactly 1, though it lies 8191 steps above the centre while 0 lies
    // 8192 below.
    const Row rows[] {
        {{0x90, 60, 127}, 1, EngineEventType::NoteOn, 60, 1.0f},
        {{0x93, 61, 64}, 1, EngineEventType::NoteOn, 61, 64 * 0.007874016f},
        {{0x90, 62, 0}, 1, EngineEventType::NoteOff, 62, 0.0f},
        {{0x85, 63, 90}, 1, EngineEventType::NoteOff, 63, 0.0f},
        {{0xB0, 123, 0}, 1, EngineEventType::AllNotesOff, 0, 0.0f},
        {{0xB0, 120, 0}, 1, EngineEventType::AllSoundOff, 0, 0.0f},
        {{0xB2, 1, 127}, 1, EngineEventType::Controller, 1, 1.0f},
        {{0xB0, 64, 63}, 1, EngineEventType::Controller, 64, 63.0f / 127.0f},
        {{0xE0, 0x00, 0x40}, 1, EngineEventType::PitchBend, 0, 0.0f},
        {{0xE0, 0x00, 0x00}, 1, EngineEventType::PitchBend, 0, -1.0f},
        {{0xE0, 0x7F, 0x7F}, 1, EngineEventType::PitchBend, 0, 1.0f},
        {{0xD0, 127}, 1, EngineEventType::ChannelPressure, 0, 1.0f},
        {{0xA0, 60, 127}, 1, EngineEventType::PolyPressure, 60, 1.0f},
        {{0xC0, 5}, 0, EngineEventType::NoteOn, 0, 0.0f},  // program change: ignored
        {{0xF8}, 0, EngineEventType::NoteOn, 0, 0.0f},     // clock: ignored
        {{0x90, 60}, 0, EngineEventType::NoteOn, 0, 0.0f}, // truncated note-on
    };
    for (const auto& row : rows)
    {
        juce::MidiBuffer m;
        // The overload taking raw bytes lets the two-byte note-on into the buffer as it stands.
        // Position 3 lies inside the 64-sample block, so clamping leaves it alone and it must come
        // back unchanged.
        m.addEvent (row.bytes.data(), (int) row.bytes.size(), 3);
        EngineEvent e[4];
        ASSERT_EQ (SynthEngine::parseMidi (m, 64, e, 4), row.count) << std::hex << (int) row.bytes[0];
        // Nothing was written to e[0] in this case, so the type and values in the row are fillers
        // and must not be compared.
        if (row.count == 0)
            continue;
        EXPECT_EQ (e[0].type, row.type) << std::hex << (int) row.bytes[0];
        EXPECT_EQ (e[0].data1, row.data1);
        EXPECT_FLOAT_EQ (e[0].value, row.value);
        EXPECT_EQ (e[0].sampleOffset, 3);
    }
}

TEST (MidiParsing, PositionsAreClampedAndTheCountIsCapped)
{
    juce::MidiBuffer m;
    m.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), -5);
    m.addEvent (juce::MidiMessage::noteOn (1, 61, (juce::uint8) 100), 1000);
    std::vector<EngineEvent> e (4);
    // The range is 0 to 63 for 64 samples: -5 becomes 0 and 1000 becomes 63. Both events survive;
    // a position out of range moves an event and does not drop it.
    ASSERT_EQ (SynthEngine::parseMidi (m, 64, e.data(), 4), 2);
    EXPECT_EQ (e[0].sampleOffset, 0);
    EXPECT_EQ (e[1].sampleOffset, 63);
    // With no samples the last index would be -1, so the lower bound has to win and both events
    // land on 0.
    ASSERT_EQ (SynthEngine::parseMidi (m, 0, e.data(), 4), 2);
    EXPECT_EQ (e[1].sampleOffset, 0);

    juce::MidiBuffer flood;
    for (int i = 0; i < 5000; ++i)
        flood.addEvent (juce::MidiMessage::controllerEvent (1, 7, i & 127), i % 512);
    std::vector<EngineEvent> big (kMaxEvents);
    // The array has room for exactly kMaxEvents, so the parser must stop there and not write past
    // the end. The check needs the 5000 messages above to be at least that many.
    EXPECT_EQ (SynthEngine::parseMidi (flood, 512, big.data(), kMaxEvents), kMaxEvents);
}

TEST (VoicePool, RepeatedNoteCutsItsPredecessorWithinThreeMilliseconds)
{
    EngineHarness h;
    h.renderBlock (64, EngineHarness::noteOn (60));
    // The second note-on does not reuse the sounding voice: the old one goes to Killed and fades
    // while another voice starts the note, so for a moment two voices carry note 60.
    h.renderBlock (64, EngineHarness::noteOn (60));
    const auto& e = h.engine();
    // The fade has run for the 64 samples of this block and must still be going, which rules out
    // an instant cut and the click it would make.
    EXPECT_EQ (e.countVoices (VoiceState::Killed), 1);
    EXPECT_EQ (heldNote (e, 60), 1);
    h.render (144); // 3 ms at 48 kHz
    EXPECT_EQ (e.countVoices (VoiceState::Killed), 0);
    EXPECT_EQ (heldNote (e, 60), 1);
}

TEST (VoicePool, StealingPrefersTheQuietestReleasedThenTheOldestHeld)
{
    EngineHarness h;
    h.settings.voice.voices = 4;
    // The last value is the release. At 5 s, the released voices further down are still sounding
    // when the next note needs a voice; with a short one they would be free and nothing would be
    // stolen.
    h.settings.layers[0].envelopes[ampEnvelope] = {0.001f, 0.1f, 1.0f, 5.0f};
    h.prepare();
    for (int n : {60, 62, 64, 65})
        h.renderBlock (480, EngineHarness::noteOn (n));
    // A fifth note with a limit of four. None of the voices is released yet, so age decides and
    // note 60, the first played, gives way.
    h.renderBlock (64, EngineHarness::noteOn (67));
    auto& e = h.engine();
    EXPECT_EQ (heldNote (e, 60), 0) << "the oldest held voice goes";
    EXPECT_EQ (heldNote (e, 67), 1);
    EXPECT_EQ (sounding (e), 4);

    // Release two; the one released earlier has decayed further and is stolen first.
    h.renderBlock (64, EngineHarness::noteOff (62));
    // Gives note 62 a head start of 0.1 s in its release, so its level is clearly below that of
    // note 64 when the two are compared.
    h.render (4800);
    h.renderBlock (64, EngineHarness::noteOff (64));
    // At this point 65 and 67 are held and 62 and 64 released. The released ones go first,
    // although 65 was started before 67 and is a candidate by age, and the quieter of them is 62.
    h.renderBlock (64, EngineHarness::noteOn (69));
    int released62 = 0, released64 = 0;
    for (int i = 0; i < kMaxVoices; ++i)
    {
        const auto& v = e.getVoice (i);
        // The comparison adds 0 or 1. The state is tested along with the note, as the stolen voice
        // may still sit in its slot as Killed and keep its note number.
        released62 += v.state == VoiceState::Released && v.note == 62;
        released64 += v.state == VoiceState::Released && v.note == 64;
    }
    EXPECT_EQ (released62, 0);
    EXPECT_EQ (released64, 1);
}

TEST (VoicePool, LoweringTheLimitKillsTheSurplusAtTheNextBlock)
{
    EngineHarness h;
    for (int n = 0; n < 10; ++n)
        h.renderBlock (16, EngineHarness::noteOn (48 + n));
    EXPECT_EQ (sounding (h.engine()), 10);
    // There is no prepare() after this change, so the voices already sounding must be cut down by
    // the next block itself, even though it brings no event.
    h.settings.voice.voices = 4;
    h.renderBlock (16, {});
    EXPECT_EQ (sounding (h.engine()), 4);
    // 10 sounding less 4 allowed. The block is 16 samples long, well within the fade of a cut
    // voice, so the six are still there to be counted.
    EXPECT_EQ (h.engine().countVoices (VoiceState::Killed), 6);
}

TEST (VoicePool, ZeroVelocityAndUnknownNoteOffs)
{
    EngineHarness h;
    h.renderBlock (64, EngineHarness::noteOn (60));
    // Nobody plays 61, so its note-off must pass without touching the voice on 60.
    h.renderBlock (64, EngineHarness::noteOff (61));
    EXPECT_EQ (heldNote (h.engine(), 60), 1);
    // MIDI lets a note-on of velocity 0 stand for a note-off. It has to release the voice and not
    // start a second, silent one.
    h.renderBlock (64, messages ({{juce::MidiMessage::noteOn (1, 60, (juce::uint8) 0), 0}}));
    EXPECT_EQ (heldNote (h.engine(), 60), 0);
    EXPECT_EQ (h.engine().countVoices (VoiceState::Released), 1);
}

TEST (VoicePool, AVoiceEndsWhenBothAmpEnvelopesAreIdle)
{
    EngineHarness h;
    h.settings.layers[0].envelopes[ampEnvelope] = {0.001f, 0.1f, 1.0f, 0.05f};
    h.settings.layers[1].envelopes[ampEnvelope] = {0.001f, 0.1f, 1.0f, 0.2f};
    h.prepare();
    h.renderBlock (480, EngineHarness::noteOn (60));
    h.renderBlock (16, EngineHarness::noteOff (60));
    h.render (4800); // 0.1 s: layer A is done, layer B still releasing
    // 4816 samples, about 0.1 s, have passed since the note-off: more than layer A's 0.05 s, less
    // than layer B's 0.2 s. One finished layer must not free the voice.
    EXPECT_EQ (h.engine().countVoices (VoiceState::Released), 1);
    // Brings the time since the note-off to 14416 samples, or 0.3 s, past the longer of the two
    // releases.
    h.render (9600);
    EXPECT_EQ (h.engine().countVoices (VoiceState::Free), kMaxVoices);
}

// Envelope settings changed while a note is held reach that note's envelopes, also when the change
// comes with a block of no samples.
TEST (VoicePool, AHeldNoteFollowsEnvelopeChanges)
{
    for (const bool emptyBlockFirst : {false, true})
    {
        SCOPED_TRACE (emptyBlockFirst ? "after an empty block" : "directly");
        EngineHarness h;
        for (auto& layer : h.settings.layers)
            layer.envelopes[ampEnvelope] = {0.001f, 0.1f, 1.0f, 2.0f};
        h.prepare();
        h.renderBlock (480, EngineHarness::noteOn (60));
        for (auto& layer : h.settings.layers)
            layer.envelopes[ampEnvelope].release = 0.02f;
        h.engine().setSettings (h.settings);
        // A block of no samples takes in the new settings without running the envelopes. The
        // change must not count as dealt with there, or the held note would keep its 2 s release.
        if (emptyBlockFirst)
            h.renderBlock (0, {});
        h.renderBlock (16, EngineHarness::noteOff (60));
        h.render (4800); // five times the new release; the old one would still be sounding
        EXPECT_EQ (h.engine().countVoices (VoiceState::Free), kMaxVoices);
    }
}

TEST (VoicePool, ZeroSampleBlocksStillApplyEvents)
{
    EngineHarness h;
    // An engine that handled events only while stepping through samples would lose this note and
    // leave it unplayed.
    h.renderBlock (0, EngineHarness::noteOn (60));
    EXPECT_EQ (heldNote (h.engine(), 60), 1);
}

TEST (VoicePool, SustainPedalHoldsAndReleases)
{
    EngineHarness h;
    // Controller 64 is the sustain pedal: 127 presses it, 0 lifts it.
    auto pedal = [] (int v) { return messages ({{juce::MidiMessage::controllerEvent (1, 64, v), 0}}); };
    h.renderBlock (64, EngineHarness::noteOn (60));
    h.renderBlock (64, pedal (127));
    EXPECT_TRUE (h.engine().getMonitor().sustain.load());
    // With the pedal down the key's release is put off: the voice stays Held and its sustained
    // flag records that no finger is on it any more.
    h.renderBlock (64, EngineHarness::noteOff (60));
    EXPECT_EQ (heldNote (h.engine(), 60), 1);
    // Slot 0 is where the first note of a new harness goes.
    EXPECT_TRUE (h.engine().getVoice (0).sustained);
    // Lifting the pedal carries out the note-off that was put off, so the voice goes to Released
    // and not straight to Free.
    h.renderBlock (64, pedal (0));
    EXPECT_EQ (h.engine().countVoices (VoiceState::Released), 1);
    EXPECT_FALSE (h.engine().getMonitor().sustain.load());
}

TEST (VoicePool, AllNotesOffReleasesAndAllSoundOffKills)
{
    EngineHarness h;
    // Long enough for the tails to outlast the 0.1 s rendered between the two messages.
    h.settings.layers[0].envelopes[ampEnvelope].release = 2.0f;
    h.prepare();
    h.renderBlock (64, messages ({{juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0},
                                  {juce::MidiMessage::noteOn (1, 64, (juce::uint8) 100), 0}}));
    // Controller 123 acts like letting go of the keys, so the voices go through their release.
    // Controller 120, sent further down, cuts them and leaves no tail.
    h.renderBlock (64, messages ({{juce::MidiMessage::controllerEvent (1, 123, 0), 0}}));
    EXPECT_EQ (h.engine().countVoices (VoiceState::Released), 2);
    h.render (4800);
    EXPECT_EQ (h.engine().countVoices (VoiceState::Released), 2) << "release tails continue";

    // A short block again, so that both voices are seen in the middle of their fade; the 144
    // samples after it are enough to end it.
    h.renderBlock (16, messages ({{juce::MidiMessage::controllerEvent (1, 120, 0), 0}}));
    EXPECT_EQ (h.engine().countVoices (VoiceState::Killed), 2);
    h.render (144);
    EXPECT_EQ (h.engine().countVoices (VoiceState::Free), kMaxVoices);
}

TEST (MonoMode, LegatoChangesPitchWithoutRestartingAndReturnsToHeldKeys)
{
    EngineHarness h;
    h.settings.voice.mono = true;
    h.settings.voice.legato = true;
    h.settings.voice.glide = 100.0f;
    h.prepare();
    h.renderBlock (4800, EngineHarness::noteOn (60));
    // The pointer is kept for the rest of the test. That works as the mono voice stays in its slot
    // from key to key, which the comparison after the second note confirms.
    const auto* mono = h.engine().getMonoVoice();
    ASSERT_NE (mono, nullptr);
    EXPECT_EQ (mono->currentPitch, 60.0f) << "the first key jumps";
    // Taken after 0.1 s. A restart by the next key would put the stage back to Attack, and
    // starting again from zero would pull the level down.
    const float ampBefore = mono->layers[0].envelopes[ampEnvelope].level;
    const int stageBefore = mono->layers[0].envelopes[ampEnvelope].stage;

    h.renderBlock (16, EngineHarness::noteOn (67));
    EXPECT_EQ (h.engine().getMonoVoice(), mono) << "legato reuses the voice";
    EXPECT_EQ (mono->note, 67);
    EXPECT_GT (mono->currentPitch, 60.0f);
    EXPECT_LT (mono->currentPitch, 67.0f) << "it glides";
    EXPECT_EQ (mono->layers[0].envelopes[ampEnvelope].stage, stageBefore);
    EXPECT_NEAR (mono->layers[0].envelopes[ampEnvelope].level, ampBefore, 0.01f);
    h.render (48000);
    // Exact equality: the glide has to land on its target and not merely come close to it.
    EXPECT_EQ (mono->currentPitch, 67.0f);

    // Note 60 was never let go. Releasing the newer key must go back to it on the same voice,
    // without passing through Released.
    h.renderBlock (16, EngineHarness::noteOff (67));
    EXPECT_EQ (mono->note, 60) << "back to the key still held";
    EXPECT_EQ (mono->state, VoiceState::Held);
    EXPECT_EQ (h.engine().countVoices (VoiceState::Held), 1);

    h.renderBlock (16, EngineHarness::noteOff (60));
    EXPECT_EQ (mono->state, VoiceState::Released);
    // No key is down now, so this note starts a new phrase: same voice, but no glide from 60 and a
    // new attack. The stage is read 16 samples in, before the attack can be over.
    h.renderBlock (16, EngineHarness::noteOn (72));
    EXPECT_EQ (mono->state, VoiceState::Held) << "a released mono voice is reused";
    EXPECT_EQ (mono->currentPitch, 72.0f) << "a key after all were released jumps";
    EXPECT_EQ (mono->layers[0].envelopes[ampEnvelope].stage, EnvelopeState::Attack);
}

TEST (MonoMode, WithoutLegatoEveryKeyRetriggersFromTheCurrentLevel)
{
    EngineHarness h;
    h.settings.voice.mono = true;
    h.settings.voice.legato = false;
    h.prepare();
    h.renderBlock (4800, EngineHarness::noteOn (60));
    const auto* mono = h.engine().getMonoVoice();
    const float level = mono->layers[0].envelopes[ampEnvelope].level;
    // One sample is enough for the note to be taken in and leaves the envelope hardly any time to
    // move, so the level read next is the one the attack started from.
    h.renderBlock (1, EngineHarness::noteOn (62));
    EXPECT_EQ (h.engine().getMonoVoice(), mono);
    EXPECT_EQ (mono->layers[0].envelopes[ampEnvelope].stage, EnvelopeState::Attack);
    // A retrigger that began at zero would fall far below this; going on from the current level
    // avoids a click.
    EXPECT_GT (mono->layers[0].envelopes[ampEnvelope].level, level - 0.01f);
    EXPECT_EQ (mono->currentPitch, 62.0f) << "no glide time set";
}

TEST (MonoMode, PedalKeepsTheMonoVoiceWhileKeysAreHeld)
{
    EngineHarness h;
    h.settings.voice.mono = true;
    h.prepare();
    auto pedal = [] (int v) { return messages ({{juce::MidiMessage::controllerEvent (1, 64, v), 0}}); };
    h.renderBlock (64, pedal (127));
    // The pedal is already down, so letting this key go leaves the voice Held and marked
    // sustained, the state the next key takes over.
    h.renderBlock (64, EngineHarness::noteOn (60));
    h.renderBlock (64, EngineHarness::noteOff (60));
    const auto* mono = h.engine().getMonoVoice();
    ASSERT_NE (mono, nullptr);
    EXPECT_TRUE (mono->sustained);
    h.renderBlock (64, EngineHarness::noteOn (64));
    // Lifting the pedal releases what the pedal alone was holding. Key 64 is still down, so the
    // voice must stay, though it was sustained a moment ago.
    h.renderBlock (64, pedal (0));
    EXPECT_EQ (mono->state, VoiceState::Held) << "a key is still down";
}

TEST (MonoMode, TheFirstMonoNoteKillsPolyVoices)
{
    EngineHarness h;
    h.renderBlock (64, messages ({{juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0},
                                  {juce::MidiMessage::noteOn (1, 64, (juce::uint8) 100), 0}}));
    h.settings.voice.mono = true;
    // The change to mono arrives with the note. The chord's two voices are cut, leaving the new
    // note as the single held voice, and 64 samples later they are still fading.
    h.renderBlock (64, EngineHarness::noteOn (67));
    EXPECT_EQ (h.engine().countVoices (VoiceState::Held), 1);
    EXPECT_EQ (h.engine().countVoices (VoiceState::Killed), 2);
}

// The master gain, settled or still moving, over whole vectors of samples and a short tail.
TEST (EngineGuards, NonFiniteOutputSilencesTheBlockAndFreesVoices)
{
    struct Case
    {
        // 64 is a multiple of the vector widths, 3 is all tail and 37 has both: four vectors of
        // eight and a tail of 5.
        int blockSize;
        bool gainMoving;
    };
    for (const auto c : {Case {64, false}, Case {3, false}, Case {37, false}, Case {64, true}})
    {
        SCOPED_TRACE (testing::Message() << "block " << c.blockSize << (c.gainMoving ? ", gain moving" : ""));
        EngineHarness h;
        h.renderBlock (64, EngineHarness::noteOn (60));
        // A NaN stays NaN through additions and multiplications, so this one factor spoils the
        // output of the block.
        h.settings.layers[0].level = std::numeric_limits<float>::quiet_NaN();
        // Starts the master gain moving towards zero. Zero times NaN is still NaN, so turning the
        // volume down cannot hide the fault.
        if (c.gainMoving)
            h.settings.voice.masterVol = 0.0f;
        const auto out = h.renderBlock (c.blockSize, {});
        EXPECT_EQ (peak (out.left), 0.0f);
        EXPECT_EQ (peak (out.right), 0.0f);
        // The voices are freed along with the silencing, so that no spoiled state carries on into
        // the next block.
        EXPECT_EQ (h.engine().countVoices (VoiceState::Free), kMaxVoices);
        EXPECT_EQ (h.engine().getMonitor().activeVoices.load(), 0);
    }
}

TEST (EngineGuards, ControllersAreSmoothedAndPublished)
{
    EngineHarness h;
    h.renderBlock (16, messages ({{juce::MidiMessage::controllerEvent (1, 1, 127), 0},
                                  {juce::MidiMessage::pitchWheel (1, 0x3FFF), 0}}));
    const auto& m = h.engine().getMonitor();
    EXPECT_GT (m.modWheel.load(), 0.0f);
    // 16 samples after the jump from 0 to 1 the value has set off but covered less than a tenth of
    // the way.
    EXPECT_LT (m.modWheel.load(), 0.1f);
    // No expression message was sent; it rests at full, so a player without that controller is
    // heard at normal volume.
    EXPECT_EQ (m.expression.load(), 1.0f);
    h.render (4800);
    EXPECT_NEAR (m.modWheel.load(), 1.0f, 0.01f);
    EXPECT_NEAR (m.pitchBend.load(), 1.0f, 1e-4f);
}

// A layer that is off renders nothing; its gain and pan ramps must land on their targets and stay
// there, or they cost sixteen serial additions per sub-block and voice for ever.
TEST (LayerGains, ASwitchedOffLayerSettlesOnItsTargets)
{
    struct Case
    {
        const char* name;
        bool onAtFirst;
        float pan;
        float panByVelocity = 0.0f; // a slot of the layer's own, still followed while it is off
    };
    const Case cases[] = {{"off from the start", false, -0.3f},
                          {"switched off while the note sounds", true, 0.55f},
                          {"switched off, centred", true, 0.0f},
                          {"off, its pan modulated", false, -0.3f, 0.5f}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EngineHarness h;
        h.settings.layers[1].on = c.onAtFirst;
        h.settings.layers[1].pan = c.pan;
        // The slot is filled only when its amount is not zero, so the other cases run with no pan
        // modulation at all.
        if (c.panByVelocity != 0.0f)
            h.settings.modSlots[0] = {ModSource::Velocity, ModDestination::Pan, ModLayer::B, c.panByVelocity};
        h.prepare();
        // Two notes, so the one looked at is not the one the monitor shows.
        (void) h.render (4800, messages ({{juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0},
                                          {juce::MidiMessage::noteOn (1, 64, (juce::uint8) 100), 0}}));
        h.settings.layers[1].on = false;
        h.engine().setSettings (h.settings);
        (void) h.render (48000);

        // Finds the held voice with the lowest serial, the older of the two; the monitor shows the
        // newest.
        const Voice* voice = nullptr;
        for (int i = 0; i < kMaxVoices; ++i)
            if (const auto& v = h.engine().getVoice (i);
                v.state == VoiceState::Held && (voice == nullptr || v.serial < voice->serial))
                voice = &v;
        ASSERT_NE (voice, nullptr);
        const auto& layer = voice->layers[1];
        EXPECT_LT (layer.gain, 1.0e-20f); // following the fade of the layer's switch, which only tends to 0
        // Pan gains of equal power, scaled so that the centre gives 1 on both sides. In the
        // modulated case a velocity of 0.787 gives -0.3 + 0.787 x 0.5 = 0.094, so the left gain is
        // 0.952 and the right 1.046. Equality without a tolerance shows that the ramps have
        // arrived.
        const float pan = std::clamp (c.pan + voice->velocity * c.panByVelocity, -1.0f, 1.0f);
        EXPECT_EQ (layer.gainLeft, 1.41421356f * std::sqrt ((1.0f - pan) * 0.5f));
        EXPECT_EQ (layer.gainRight, 1.41421356f * std::sqrt ((1.0f + pan) * 0.5f));
    }
}

// A voice's own LFO phases run on while its layer is off, so the layer comes back in step. With the
// same LFOs on both layers the off layer's phases match the heard one's to the bit, on the voice the
// monitor shows and on the other.
TEST (LayerGains, ASwitchedOffLayerKeepsItsLfoPhasesMoving)
{
    EngineHarness h;
    for (auto& layer : h.settings.layers)
    {
        // The LFOs differ in rate and one starts a quarter cycle in, so phases mixed up between
        // the two would not match.
        layer.lfos[0].rate = 3.7f;
        layer.lfos[1].rate = 11.0f;
        layer.lfos[1].phase = 0.25f;
    }
    h.settings.layers[1].on = false;
    h.prepare();
    (void) h.render (4800, messages ({{juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0},
                                      {juce::MidiMessage::noteOn (1, 64, (juce::uint8) 90), 7}}));
    (void) h.render (48000 + 37);

    int checked = 0;
    for (int i = 0; i < kMaxVoices; ++i)
    {
        const auto& v = h.engine().getVoice (i);
        if (v.state != VoiceState::Held)
            continue;
        ++checked;
        for (int k = 0; k < kNumLfos; ++k)
        {
            // The rendering lasts 1.1 s, in which the slower LFO makes 3.7 x 1.1 = 4.07 cycles.
            // This shows that the phases really ran; two frozen layers would agree as well.
            EXPECT_GT (v.layers[0].lfoCycle[(size_t) k], 3);
            EXPECT_EQ (v.layers[1].lfoPhase[(size_t) k], v.layers[0].lfoPhase[(size_t) k]);
            EXPECT_EQ (v.layers[1].lfoCycle[(size_t) k], v.layers[0].lfoCycle[(size_t) k]);
        }
    }
    // Without this count the test would pass with no held voice to look at.
    EXPECT_EQ (checked, 2);
}

// Once a switched-off layer's ramps have settled it is not set up again until something it follows
// changes. Each such change must land as if the layer had been set up every sub-block: the
// reference takes the general path throughout, through a slot that adds nothing. The monitor shows
// the same either way.
TEST (LayerGains, ASettledSwitchedOffLayerFollowsEveryChange)
{
    struct Step
    {
        const char* name;
        std::function<void (EngineSettings&)> change;
        juce::MidiBuffer midi;
    };
    const auto none = [] (EngineSettings&) {};
    // The steps add up: a change stays in force for the ones after it, so their order is part of
    // the test.
    const Step steps[] = {
        {"pan", [] (EngineSettings& s) { s.layers[1].pan = 0.4f; }, {}},
        // Two at once, as only the newest voice takes the monitor's path.
        {"two softer notes", none,
         messages ({{juce::MidiMessage::noteOn (1, 67, (juce::uint8) 40), 5},
                    {juce::MidiMessage::noteOn (1, 69, (juce::uint8) 50), 5}})},
        {"level", [] (EngineSettings& s) { s.layers[1].level = 0.5f; }, {}},
        {"velocity sensitivity", [] (EngineSettings& s) { s.voice.velSens = 0.2f; }, {}},
        {"crossfade", [] (EngineSettings& s) { s.voice.xfade = -0.6f; }, {}},
        {"LFO rate", [] (EngineSettings& s) { s.layers[1].lfos[0].rate = 9.0f; }, {}},
        {"engine", [] (EngineSettings& s) { s.layers[1].engine = Engine::Grain; }, {}},
        {"grain position", [] (EngineSettings& s) { s.layers[1].gPos = 0.7f; }, {}},
        {"a note ends, another starts", none, EngineHarness::noteOff (60, 3)},
        {"", none,
         messages ({{juce::MidiMessage::noteOn (1, 72, (juce::uint8) 110), 20},
                    {juce::MidiMessage::noteOn (1, 48, (juce::uint8) 70), 20}})},
        {"switched back on", [] (EngineSettings& s) { s.layers[1].on = true; }, {}},
    };
    // Off from the start its switch is 0; faded out, it rests on a tiny value that still scales the
    // gain, so the level and velocity move the targets too.
    for (const bool fadedOut : {false, true})
    {
        SCOPED_TRACE (fadedOut ? "faded out" : "off from the start");
        EngineHarness fast (48000.0, 37), full (48000.0, 37);
        for (auto* h : {&fast, &full})
        {
            h->settings.layers[1].on = fadedOut;
            h->settings.layers[1].pan = -0.3f;
            for (auto& layer : h->settings.layers)
            {
                layer.lfos[0].rate = 3.0f;
                layer.lfos[1].rate = 0.7f;
                layer.lfos[1].retrigger = false;
            }
        }
        // Only the reference gets this slot. Its amount of 0 leaves the sound alone, but its
        // presence keeps the layers on the general path.
        full.settings.modSlots[0] = {ModSource::Velocity, ModDestination::Level, ModLayer::Both, 0.0f};
        const auto midi = messages ({{juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0},
                                     {juce::MidiMessage::noteOn (1, 64, (juce::uint8) 90), 0}});
        for (auto* h : {&fast, &full})
        {
            h->prepare();
            (void) h->render (4800, midi);
            // For the harnesses that began with the layer on, this starts the fade; three seconds
            // then bring it to its resting value. For the others nothing changes.
            h->settings.layers[1].on = false;
            (void) h->render (fadedOut ? 48000 * 3 : 4800);
        }
        Stereo last;
        for (const auto& step : steps)
        {
            SCOPED_TRACE (step.name);
            Stereo out[2];
            int at = 0;
            for (auto* h : {&fast, &full})
            {
                step.change (h->settings);
                // Index 0 is the fast harness and 1 the reference, in the order of the loop.
                out[at++] = h->render (4800, step.midi);
            }
            ASSERT_EQ (out[0].left, out[1].left);
            ASSERT_EQ (out[0].right, out[1].right);
            for (int i = 0; i < kMaxVoices; ++i)
            {
                const auto& a = fast.engine().getVoice (i);
                const auto& b = full.engine().getVoice (i);
                ASSERT_EQ (a.state, b.state);
                // A free voice holds leftovers of its last note, which need not agree.
                if (a.state == VoiceState::Free)
                    continue;
                const auto &la = a.layers[1], &lb = b.layers[1];
                // Compares the bytes because == would accept 0.0 and -0.0 as equal.
                ASSERT_EQ (std::memcmp (&la.gain, &lb.gain, sizeof la.gain), 0) << "voice " << i;
                ASSERT_EQ (std::memcmp (&la.gainLeft, &lb.gainLeft, sizeof la.gainLeft), 0) << "voice " << i;
                ASSERT_EQ (std::memcmp (&la.gainRight, &lb.gainRight, sizeof la.gainRight), 0) << "voice " << i;
                ASSERT_EQ (la.lfoPhase, lb.lfoPhase) << "voice " << i;
                ASSERT_EQ (la.lfoCycle, lb.lfoCycle) << "voice " << i;
                ASSERT_EQ (la.latchedEngine, lb.latchedEngine) << "voice " << i;
            }
            for (int l = 0; l < kNumLayers; ++l)
            {
                const auto &ma = fast.engine().getMonitor().layers[(size_t) l],
                           &mb = full.engine().getMonitor().layers[(size_t) l];
                // Pointers to members let one loop read the monitor's atomic values by load().
                for (const auto member :
                     {&EngineMonitor::Layer::lfo1, &EngineMonitor::Layer::lfo2, &EngineMonitor::Layer::ampEnv,
                      &EngineMonitor::Layer::positionMod, &EngineMonitor::Layer::noteAge})
                    ASSERT_EQ ((ma.*member).load(), (mb.*member).load()) << "layer " << l;
            }
            last = out[0];
        }
        EXPECT_GT (peak (last.left), 0.0f);
    }
}

// A job slot keeps what only its layout and the rate decide while they hold. Layers switched on and
// off move the layout, a slot added for a while sends the layer through the general set-up (its
// cutoff sum kept in the slot after), and a new rate changes the jobs' rate: each must come out as
// through the general set-up throughout.
TEST (VoiceSetUp, JobSlotsFollowEveryLayoutChange)
{
    struct Step
    {
        const char* name;
        std::function<void (EngineSettings&)> change;
        double rate = 0.0; // prepares anew at this rate, and plays the chord again
    };
    const ModSlotSettings level {ModSource::Velocity, ModDestination::Level, ModLayer::Both, 0.0f};
    const Step steps[] = {
        {"both layers", [] (EngineSettings&) {}},
        {"B off", [] (EngineSettings& s) { s.layers[1].on = false; }},
        {"B on again", [] (EngineSettings& s) { s.layers[1].on = true; }},
        {"A off", [] (EngineSettings& s) { s.layers[0].on = false; }},
        {"a slot on B",
         [] (EngineSettings& s) {
             // Goes into slot 1 since slot 0 of the reference is taken. This one has a real amount
             // and is added to both harnesses, so the fast one leaves its short path for layer B
             // while it lasts.
             s.modSlots[1] = {ModSource::Velocity, ModDestination::Cutoff, ModLayer::B, 0.5f};
         }},
        {"the slot gone", [] (EngineSettings& s) { s.modSlots[1] = {}; }},
        {"A on again", [] (EngineSettings& s) { s.layers[0].on = true; }},
        {"another rate", [] (EngineSettings&) {}, 44100.0},
    };
    EngineHarness fast (48000.0, 100), full (48000.0, 100);
    full.settings.modSlots[0] = level;
    // Nine notes, so that the second group has a voice too.
    juce::MidiBuffer chord;
    // Notes 48 to 72 in steps of three, velocities 60 to 100 and one sample between starts, so
    // that the voices differ in pitch, level and age.
    for (int i = 0; i < 9; ++i)
        chord.addEvent (juce::MidiMessage::noteOn (1, 48 + 3 * i, (juce::uint8) (60 + 5 * i)), i);
    for (auto* h : {&fast, &full})
        h->prepare();
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.name);
        Stereo out[2];
        int at = 0;
        for (auto* h : {&fast, &full})
        {
            step.change (h->settings);
            if (step.rate > 0.0)
            {
                // The rate must be set before prepare(), which starts the engine anew; the old
                // notes are gone, hence the chord again.
                h->sampleRate = step.rate;
                h->prepare();
            }
            // step refers to an element of the array, so its address equals the array's start in
            // the first round alone.
            const bool first = step.rate > 0.0 || &step == steps;
            out[at++] = h->render (9600, first ? chord : juce::MidiBuffer {});
        }
        // Two silent outputs would also be equal, so sound is required first.
        ASSERT_GT (peak (out[0].left), 0.0f);
        ASSERT_EQ (out[0].left, out[1].left);
        ASSERT_EQ (out[0].right, out[1].right);
    }
}
