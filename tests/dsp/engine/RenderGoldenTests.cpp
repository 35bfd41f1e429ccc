/*
 * Renders fixed musical scripts and fixed oscillator and filter sequences, folds every output
 * sample into a 64-bit hash and compares it with a stored value. A single changed bit anywhere in
 * a render fails its case. The same checks run again with the four-lane paths forced, against the
 * same hashes, so the vector width may not affect the sound. A last test compares the two widths
 * with each other over a longer stretch instead of using a stored hash. Hashes are chained from
 * block to block, so the order of the render calls is part of each expected value.
 */
#include "dsp/common/ApproxMath.h"
#include "dsp/engine/LayerFilter.h"
#include "dsp/engines/AnalogEngine.h"
#include "support/EngineHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

using namespace caldrith;
using namespace caldrith::test;

namespace
{
// Pins the exact bits of whole renders, so restructuring the render path for speed cannot
// change a result unnoticed. The expected hashes were taken from the plain implementation
// before it was optimised; they hold for this compiler and these flags on x86-64.
struct GoldenCase
{
    const char* name;
    int notes;
    // Runs before prepare, on top of the default settings with the reverb off.
    std::function<void (EngineSettings&)> setUp;
    std::function<void (EngineSettings&)> midway; // applied between the held and the release phase
    uint64_t expected;
};

// FNV-1a over the samples, left before right in each frame. The caller passes the previous result
// back in to continue the chain, and loudest keeps the highest peak over all calls.
uint64_t hashOf (uint64_t h, const Stereo& s, float& loudest)
{
    loudest = std::max (loudest, std::max (peak (s.left), peak (s.right)));
    for (size_t i = 0; i < s.size(); ++i)
        for (float x : {s.left[i], s.right[i]})
        {
            uint32_t bits;
            // Hashing the bit pattern rather than the value means that even 0.0 and -0.0 count as
            // different.
            std::memcpy (&bits, &x, sizeof bits);
            for (int b = 0; b < 4; ++b)
            {
                // Bytes are taken by shifting, lowest first, so the hash does not depend on the
                // byte order in memory.
                h ^= (bits >> (8 * b)) & 0xFFu;
                h *= 0x100000001B3ull;
            }
        }
    return h;
}

juce::MidiBuffer chord (int notes, int blockLength)
{
    juce::MidiBuffer m;
    // 7 and 48 share no factor, so up to 48 notes get different keys: note 7 is 36 + 49 % 48 = 37.
    // Offsets wrap within the block, so notes do not start in index order; in a block of 509, note
    // 14 starts at sample 9.
    for (int i = 0; i < notes; ++i)
        m.addEvent (juce::MidiMessage::noteOn (1, 36 + (i * 7) % 48, (juce::uint8) (40 + (i * 11) % 88)),
                    (i * 37) % blockLength);
    return m;
}

// Events at odd offsets, so sub-blocks of every length occur; controllers, pressure and
// pitch bend move; half the notes are released, then all of them.
uint64_t renderScript (const GoldenCase& c, float& loudest)
{
    EngineHarness h (48000.0, 333);
    h.settings.fx.revOn = false;
    c.setUp (h.settings);
    h.transport.isPlaying = true;
    h.transport.ppqValid = true;
    h.transport.bpm = 131.0;
    h.prepare();

    uint64_t hash = 0xCBF29CE484222325ull;
    hash = hashOf (hash, h.renderBlock (509, chord (c.notes, 509)), loudest);

    juce::MidiBuffer controls;
    controls.addEvent (juce::MidiMessage::controllerEvent (1, 1, 90), 101);
    controls.addEvent (juce::MidiMessage::pitchWheel (1, 12000), 303);
    controls.addEvent (juce::MidiMessage::channelPressureChange (1, 70), 517);
    // Key 36 is the chord's first note, so this pressure meets a held key in each case.
    controls.addEvent (juce::MidiMessage::aftertouchChange (1, 36, 120), 711);
    controls.addEvent (juce::MidiMessage::controllerEvent (1, 11, 60), 901);
    hash = hashOf (hash, h.renderBlock (1024, controls), loudest);
    hash = hashOf (hash, h.render (6000), loudest);

    // No prepare follows, so the change has to be taken up while voices are still sounding.
    if (c.midway)
        c.midway (h.settings);
    juce::MidiBuffer offs;
    // Key numbers repeat the formula in chord and must stay in step with it, or the note-offs
    // would miss their notes. Stepping by two releases the even-numbered notes; the others are
    // held until the all-notes-off.
    for (int i = 0; i < c.notes; i += 2)
        offs.addEvent (juce::MidiMessage::noteOff (1, 36 + (i * 7) % 48), (i * 29) % 250);
    offs.addEvent (juce::MidiMessage::pitchWheel (1, 3000), 125);
    hash = hashOf (hash, h.renderBlock (250, offs), loudest);
    hash = hashOf (hash, h.render (7000), loudest);

    juce::MidiBuffer allOff;
    allOff.addEvent (juce::MidiMessage::allNotesOff (1), 7);
    hash = hashOf (hash, h.renderBlock (100, allOff), loudest);
    // Renders the releases too, so the way voices fade and end is part of the hash.
    hash = hashOf (hash, h.render (5000), loudest);
    return hash;
}

// Only layer B's engine is set; layer A keeps the one from the default settings.
void bothAnalog (EngineSettings& s)
{
    s.layers[1].on = true;
    s.layers[1].engine = Engine::Analog;
}

const GoldenCase goldenCases[] = {
    {"typical", 16, [] (EngineSettings&) {}, nullptr, 0xf4a3fc82fc7f3c15ull},
    {"worst", 32,
     [] (EngineSettings& s)
     {
         // As many voices as notes, so none has to be stolen: 32 voices on two layers with seven
         // copies ask for 448 copies per oscillator.
         s.voice.voices = 32;
         bothAnalog (s);
         for (auto& l : s.layers)
         {
             l.unison = 7;
             l.fType = FilterType::Lp24;
             l.fDrive = 0.5f;
         }
     },
     nullptr, 0x79965d31ae55b641ull},
    {"modulated", 10,
     [] (EngineSettings& s)
     {
         s.voice.voices = 6; // steals and kills
         bothAnalog (s);
         s.layers[0].unison = 3;
         s.layers[0].wave1 = Wave::Sine;
         s.layers[0].wave2 = Wave::Square;
         s.layers[0].fType = FilterType::Bp;
         s.layers[1].unison = 5;
         s.layers[1].wave1 = Wave::Triangle;
         s.layers[1].wave2 = Wave::Pulse;
         s.layers[1].fType = FilterType::Hp12;
         s.layers[1].pan = -0.3f;
         s.layers[0].lfos[0] = {LfoShape::SampleAndHold, 7.0f, false, Division::Quarter, 0.25f, 0.8f, false};
         s.layers[0].lfos[1] = {LfoShape::Smooth, 1.0f, true, Division::Sixteenth, 0.1f, 1.0f, false};
         s.layers[1].lfos[0] = {LfoShape::Tri, 3.0f, false, Division::Quarter, 0.5f, 0.6f, true};
         s.layers[1].lfos[1] = {LfoShape::Sqr, 2.0f, false, Division::Quarter, 0.0f, 1.0f, false};
         // The twelve slots use twelve different sources and reach nine destinations, with Pitch,
         // Cutoff and Pan each fed by two slots. They mix targets A, B and both, so the per-layer
         // sums differ.
         s.modSlots[0] = {ModSource::Lfo1, ModDestination::Pitch, ModLayer::Both, 0.02f};
         s.modSlots[1] = {ModSource::Lfo2, ModDestination::Cutoff, ModLayer::A, 0.5f};
         s.modSlots[2] = {ModSource::FilterEnv, ModDestination::Resonance, ModLayer::B, 0.7f};
         s.modSlots[3] = {ModSource::ModEnv, ModDestination::Level, ModLayer::Both, -0.4f};
         s.modSlots[4] = {ModSource::Velocity, ModDestination::Pan, ModLayer::Both, 0.5f};
         s.modSlots[5] = {ModSource::Aftertouch, ModDestination::Position, ModLayer::A, 0.6f};
         s.modSlots[6] = {ModSource::ModWheel, ModDestination::EngineA, ModLayer::Both, 0.5f};
         s.modSlots[7] = {ModSource::KeyTrack, ModDestination::EngineB, ModLayer::B, 0.3f};
         s.modSlots[8] = {ModSource::RandomNote, ModDestination::FinePitch, ModLayer::Both, 0.4f};
         s.modSlots[9] = {ModSource::Expression, ModDestination::Cutoff, ModLayer::B, -0.3f};
         s.modSlots[10] = {ModSource::PitchBend, ModDestination::Pan, ModLayer::A, 0.8f};
         s.modSlots[11] = {ModSource::AmpEnv, ModDestination::Pitch, ModLayer::B, 0.01f};
     },
     [] (EngineSettings& s) { s.layers[1].on = false; }, 0x1acd9b5dbbb12791ull},
    {"noise, notch and an engine change", 8,
     [] (EngineSettings& s)
     {
         bothAnalog (s);
         s.voice.xfade = 0.4f;
         s.voice.velSens = 1.0f;
         s.layers[0].wave1 = Wave::Noise;
         s.layers[0].oscMix = 0.5f;
         s.layers[0].fType = FilterType::Notch;
         s.layers[1].unison = 2;
         s.layers[1].fType = FilterType::Lp12;
         s.layers[1].fDrive = 0.3f;
         s.modSlots[0] = {ModSource::Lfo2, ModDestination::EngineA, ModLayer::Both, 0.5f};
     },
     [] (EngineSettings& s) { s.layers[1].engine = Engine::Spectral; }, 0xc3f89bc9e0a94c56ull},
    {"mono with glide", 5,
     [] (EngineSettings& s)
     {
         // Five overlapping notes compete for the mono voice, so the pitch glides between them
         // with legato off.
         s.voice.mono = true;
         s.voice.legato = false;
         s.voice.glide = 80.0f;
         s.layers[0].unison = 2;
         s.layers[0].fType = FilterType::Lp12;
         s.layers[0].fDrive = 0.3f;
     },
     nullptr, 0xecbf2e12a44dfaa0ull},
    {"other engines", 6,
     [] (EngineSettings& s)
     {
         s.layers[0].engine = Engine::Spectral;
         s.layers[1].on = true;
         s.layers[1].engine = Engine::Grain;
         s.modSlots[0] = {ModSource::Lfo1, ModDestination::Position, ModLayer::Both, 0.3f};
     },
     [] (EngineSettings& s) { s.layers[0].engine = Engine::Ether; }, 0x6f03fece78e68a8eull},
    {"grain on both layers", 4,
     [] (EngineSettings& s)
     {
         // The two layers share these random spreads, but layer B then gets short, fast grains
         // from another source. The held phase ends with layer A being frozen while its grains are
         // running.
         for (auto& l : s.layers)
         {
             l.on = true;
             l.engine = Engine::Grain;
             l.gDensity = 80.0f;
             l.gPosRand = 0.4f;
             l.gPitchRand = 0.3f;
             l.gSpray = 5.0f;
             l.gSpread = 0.8f;
         }
         s.layers[1].gSource = GrainSource::GlassBells;
         s.layers[1].gSize = 12.0f;  // grains that start and end inside a chunk
         s.layers[1].gPitch = 19.0f; // fast reads
         s.modSlots[0] = {ModSource::Lfo1, ModDestination::Position, ModLayer::A, 0.4f};
     },
     [] (EngineSettings& s) { s.layers[0].gFreeze = true; }, 0x09aae63512c499dbull},
    {"layers swap", 12,
     [] (EngineSettings& s)
     {
         // Layer B is set up here but is not switched on until midway, when A goes off. Its voices
         // therefore have to join notes that are already held, and the slot below, which targets
         // only B, gains its effect at that point.
         s.layers[1].engine = Engine::Analog;
         s.layers[1].unison = 4;
         s.layers[1].lfos[0].retrigger = false;
         s.modSlots[0] = {ModSource::Lfo1, ModDestination::Cutoff, ModLayer::B, 0.5f};
     },
     [] (EngineSettings& s)
     {
         s.layers[0].on = false;
         s.layers[1].on = true;
     },
     0x34d806beb2db6d8dull}, // a switched-off layer's ramps settle: 92 samples 1 ulp apart
    {"ether on both layers", 8,
     [] (EngineSettings& s)
     {
         s.layers[0].engine = Engine::Ether;
         s.layers[0].eHarm = 0.8f;
         s.layers[0].eInstab = 0.7f;
         s.layers[1].on = true;
         s.layers[1].engine = Engine::Ether;
         s.layers[1].eInharm = 0.9f;
         s.layers[1].eReso = 0.8f;
         // Each slot has a different layer target, so both layers run the same engine with
         // different modulation.
         s.modSlots[0] = {ModSource::Lfo1, ModDestination::EngineA, ModLayer::Both, 0.6f};
         s.modSlots[1] = {ModSource::ModWheel, ModDestination::EngineB, ModLayer::B, 0.5f};
         s.modSlots[2] = {ModSource::Lfo2, ModDestination::Position, ModLayer::A, 0.4f};
     },
     [] (EngineSettings& s) { s.layers[1].eSpread = 0.0f; }, 0xf1062f627cca3477ull},
};

// Forces the four- or eight-lane paths where the build has both; returns the previous choice.
bool useWidePaths (bool on)
{
#if CALDRITH_LANES_AVX2
    // The choice outlives the call, so whoever changes it has to put the returned value back
    // before later tests run.
    return approx::setWideVectors (on);
#else
    (void) on;
    // With a single path there is nothing to switch: the tests still run, but both settings take
    // the same code.
    return false;
#endif
}

void checkWholeRenders()
{
    for (const auto& c : goldenCases)
    {
        // Starts again for each case, so a loud case cannot hide a silent one.
        float loudest = 0.0f;
        const uint64_t hash = renderScript (c, loudest);
        EXPECT_GT (loudest, 0.01f) << c.name; // a silent render would pin nothing
        // On failure the new hash is printed in hex, in the form used by the table.
        EXPECT_EQ (hash, c.expected) << c.name << ": 0x" << std::hex << hash;
    }
}

// Every waveform pair and copy count straight through the oscillators, then every filter
// type with and without drive, sub-block by sub-block with a moving pitch and modulation.
void checkOscillatorsAndFilters()
{
    uint64_t hash = 0xCBF29CE484222325ull;
    float loudest = 0.0f;
    for (int wave = 0; wave < 6; ++wave)
        for (int unison = 1; unison <= kMaxUnison; ++unison)
        {
            LayerSettings s;
            s.wave1 = choiceAt<Wave> (wave);
            // Each wave is paired with the one two places further on, wrapping round, so wave 5
            // goes with wave 1.
            s.wave2 = choiceAt<Wave> ((wave + 2) % 6);
            s.unison = unison;
            // Five successive copy counts step through all five filter types for each wave. Drive
            // is on for even counts only, and resonance grows with the count, 0.1 for one copy and
            // 0.7 for seven.
            s.fType = choiceAt<FilterType> ((wave + unison) % 5);
            s.fDrive = unison % 2 == 0 ? 0.6f : 0.0f;
            s.fRes = 0.1f * (float) unison;
            AnalogState a;
            // The seed differs for each combination while counts stay below ten: wave 2 with three
            // copies gives 777 + 23 = 800.
            initAnalog (a, 777u + (uint32_t) (wave * 10 + unison));
            // Oscillator and filter state live across all 40 blocks, so an error in what one block
            // leaves behind shows in the next.
            FilterState f;
            for (int block = 0; block < 40; ++block)
            {
                // Most blocks are full, but every seventh from block 3 on is shorter, between 5
                // and 15 samples: block 3 has 8 and block 10 has 15. This takes the vector loops
                // through leftover samples.
                const int n = block % 7 == 3 ? 5 + block % 11 : 16;
                LayerRenderContext ctx;
                ctx.pitch = 40.0f + (float) block;
                // Equal temperament around key 69 at 440 Hz. Frequency has to be derived from the
                // same pitch, since both are handed over.
                ctx.frequency = 440.0f * std::exp2 ((ctx.pitch - 69.0f) / 12.0f);
                // Runs from -0.08 to 0.08, so both signs of the modulation occur.
                ctx.mPosition = 0.02f * (float) (block % 9) - 0.08f;
                ctx.mEngineA = 0.03f * (float) (block % 5);
                ctx.mEngineB = 0.05f * (float) (block % 4);
                Stereo out;
                out.left.assign ((size_t) n, 0.0f);
                out.right.assign ((size_t) n, 0.0f);
                renderAnalog (a, out.left.data(), out.right.data(), n, s, ctx);
                FilterInputs in;
                in.currentPitch = ctx.pitch;
                // Climbs from 0 to 0.95 over the first 20 blocks and then holds at 1, covering a
                // moving and a resting envelope.
                in.envelopeLevel = block < 20 ? 0.05f * (float) block : 1.0f;
                in.mCutoff = block % 3 == 0 ? 0.0f : 0.1f; // repeats, so unchanged cutoffs occur
                // Filters the oscillator output in place, so the hash below covers both stages
                // together.
                runFilter (f, out.left.data(), out.right.data(), n, s, in);
                hash = hashOf (hash, out, loudest);
            }
        }
    EXPECT_GT (loudest, 0.01f);
    EXPECT_EQ (hash, 0xabdd61c5cd752264ull) << "0x" << std::hex << hash;
}
} // namespace

TEST (RenderGolden, WholeRendersKeepTheirExactBits) { checkWholeRenders(); }

TEST (RenderGolden, OscillatorsAndFiltersKeepTheirExactBits) { checkOscillatorsAndFilters(); }

// The machine picks the eight-lane paths where it has them; the four-lane ones must give the same bits.
TEST (RenderGolden, FourLanePathsKeepTheSameBits)
{
    const bool before = useWidePaths (false);
    checkWholeRenders();
    checkOscillatorsAndFilters();
    // Reached even after a mismatch, because the checks use EXPECT, which does not leave the test.
    useWidePaths (before);
}

// Seconds of sound, so every copy's drift clock wraps and draws a new target on the way, which
// the eight-lane set-up leaves to the scalar steps; both paths must give the same bits.
TEST (RenderGolden, DriftWrapsGiveTheSameBitsOnBothPaths)
{
    // None of these counts is a multiple of four, so each leaves some lanes unused.
    for (int unison : {1, 5, 7})
    {
        LayerSettings s;
        s.unison = unison;
        s.drift = 1.0f;
        uint64_t hashes[2] {};
        float previous[2] {};
        for (int wide = 0; wide < 2; ++wide)
        {
            // The path is chosen before the state is set up, so initialisation and rendering both
            // use it. The seed is the same in both passes.
            const bool before = useWidePaths (wide == 1);
            AnalogState a;
            initAnalog (a, 4242u);
            // Remembers the last copy's starting value, which changes only if its drift clock
            // wraps during the render.
            const float first = a.drift[1][(size_t) unison - 1].previous;
            uint64_t hash = 0xCBF29CE484222325ull;
            float loudest = 0.0f;
            LayerRenderContext ctx;
            // 12000 blocks of 16 are 192000 samples, four seconds at 48 kHz.
            for (int block = 0; block < 12000; ++block)
            {
                Stereo out;
                out.left.assign (16, 0.0f);
                out.right.assign (16, 0.0f);
                renderAnalog (a, out.left.data(), out.right.data(), 16, s, ctx);
                hash = hashOf (hash, out, loudest);
            }
            hashes[wide] = hash;
            previous[wide] = a.drift[1][(size_t) unison - 1].previous;
            // Without a wrap the equal hashes below would say nothing about the scalar steps.
            EXPECT_NE (previous[wide], first) << "the last copy's clock never wrapped";
            useWidePaths (before);
        }
        EXPECT_EQ (hashes[0], hashes[1]) << unison << " copies";
        // Compares the drift state itself as well as the sound it produced.
        EXPECT_EQ (previous[0], previous[1]);
    }
}
