/*
 * Tests the modulation slots mostly by ear: each test builds a plain patch, routes sources to
 * destinations, renders it in a fresh engine and compares the sound with an unmodulated render or
 * a known gain. One test calls modulationSums directly to check the arithmetic per layer. Many
 * tests use Expression as a constant source of 1, so that a slot's amount is also its
 * contribution. Because steadyPatch removes other movement from the sound, a difference in level
 * or pitch can be put down to the slot.
 */
#include "dsp/engine/ModMatrix.h"
#include "support/EngineHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace caldrith;
using namespace caldrith::test;

namespace
{
// A steady sine on layer A through a wide-open filter, full amp envelope, no effects.
EngineSettings steadyPatch()
{
    EngineSettings s;
    s.fx.revOn = false;
    // Both layers get the same sound, but layer B is not switched on here; tests that need it do
    // that themselves.
    for (auto& l : s.layers)
    {
        l.engine = Engine::Analog;
        l.wave1 = Wave::Sine;
        l.oscMix = 0.0f;
        l.unison = 1;
        l.drift = 0.0f;
        l.fType = FilterType::Lp12;
        l.fCut = 20000.0f;
        l.fRes = 0.0f;
        l.fKey = 0.0f;
        l.fEnv = 0.0f;
        // With sustain at 1 the decay has nowhere to fall, so a held note stays at full level and
        // RMS values can be compared over time.
        for (auto& e : l.envelopes)
            e = {0.0f, 0.1f, 1.0f, 0.1f};
    }
    return s;
}

// The amount comes before the layer here, unlike in ModSlotSettings, so that the layer can be left
// out and default to both.
ModSlotSettings slot (ModSource src, ModDestination dst, float amt, ModLayer lay = ModLayer::Both)
{
    return {src, dst, lay, amt};
}

Stereo play (const EngineSettings& s, int numSamples, const juce::MidiBuffer& midi)
{
    // A new harness for each call keeps voices, LFO clocks and smoothing from carrying over, so
    // two renders differ only through their settings and MIDI.
    EngineHarness h;
    h.settings = s;
    h.prepare();
    return h.render (numSamples, midi);
}

juce::MidiBuffer withNote (juce::MidiBuffer m, int note = 60, int velocity = 100)
{
    // No note-off is ever added, so the note is held to the end of the render.
    m.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) velocity), 0);
    return m;
}

constexpr size_t kSteadyFrom = 9600; // after every smoothing has settled
constexpr int kLength = 14400;
} // namespace

TEST (ModMatrix, LevelSumsAddLinearlyAndAreClampedWhereUsed)
{
    // Expression is 1 until a controller 11 arrives, so the amounts are the sums.
    struct Case
    {
        std::vector<float> amounts;
        float gain;
    };
    // The gain is 1 plus the sum, limited to 0..2. The pair -3 and 1 shows that the limit applies
    // to the sum: 1 - 2 gives 0, whereas limiting each amount to -1..1 first would give a gain of
    // 1. Three times 0.6 gives 2.8, which is cut to 2.
    const Case cases[] {
        {{-1.0f}, 0.0f},         {{-0.6f, -0.6f}, 0.0f}, {{-3.0f, 1.0f}, 0.0f},      {{-0.5f}, 0.5f},
        {{0.5f, -0.25f}, 1.25f}, {{1.0f}, 2.0f},         {{0.6f, 0.6f, 0.6f}, 2.0f},
    };
    const auto base = play (steadyPatch(), kLength, withNote ({}));
    const float baseRms = rms (base.left, kSteadyFrom);
    // The ratios below divide by this level, so a silent base render has to stop the test here.
    ASSERT_GT (baseRms, 0.01f);

    for (const auto& c : cases)
    {
        auto s = steadyPatch();
        for (size_t k = 0; k < c.amounts.size(); ++k)
            s.modSlots[k] = slot (ModSource::Expression, ModDestination::Level, c.amounts[k]);
        const auto out = play (s, kLength, withNote ({}));
        if (c.gain == 0.0f)
        {
            // Silence is checked exactly and from the first sample, so the gain may not fade down
            // from 1 at the note's start. The other gains are measured only once settled.
            EXPECT_EQ (peak (out.left), 0.0f) << c.amounts.size();
            EXPECT_EQ (peak (out.right), 0.0f);
        }
        else
        {
            EXPECT_NEAR (rms (out.left, kSteadyFrom) / baseRms, c.gain, 1e-4f) << c.gain;
        }
    }
}

TEST (ModMatrix, LayerTargetsChooseTheLayers)
{
    // Layer A hard left, layer B hard right: each channel hears one layer.
    struct Case
    {
        int lay;
        bool leftSounds, rightSounds;
    };
    // Indices 0, 1 and 2 mute A, B and both. The values 3 and -1 lie outside the choices and must
    // mute neither layer, rather than being clamped to a neighbour.
    const Case cases[] {{0, false, true}, {1, true, false}, {2, false, false}, {3, true, true}, {-1, true, true}};
    for (const auto& c : cases)
    {
        auto s = steadyPatch();
        s.layers[0].pan = -1.0f;
        s.layers[1].on = true;
        s.layers[1].pan = 1.0f;
        s.modSlots[4] = slot (ModSource::Expression, ModDestination::Level, -1.0f, choiceAt<ModLayer> (c.lay));
        const auto out = play (s, 4800, withNote ({}));
        EXPECT_EQ (rms (out.left, 64) > 0.01f, c.leftSounds) << c.lay;
        EXPECT_EQ (rms (out.right, 64) > 0.01f, c.rightSounds) << c.lay;
        if (! c.leftSounds)
        {
            // A peak limit far below the 0.01 RMS threshold, so that a faint remainder of the
            // muted layer also fails.
            EXPECT_LT (peak (std::vector<float> (out.left.begin() + 64, out.left.end())), 1e-6f) << c.lay;
        }
    }
}

TEST (ModMatrix, InactiveSlotsChangeNothing)
{
    // Each entry has one field that is None or out of range, while the rest would have a strong
    // effect: -1 on Level would silence the note.
    const ModSlotSettings inactive[] {
        slot (ModSource::None, ModDestination::Level, -1.0f),
        slot (choiceAt<ModSource> (13), ModDestination::Level, -1.0f),
        slot (choiceAt<ModSource> (-1), ModDestination::Level, -1.0f),
        slot (ModSource::Expression, ModDestination::None, -1.0f),
        slot (ModSource::Expression, choiceAt<ModDestination> (10), -1.0f),
        slot (ModSource::Expression, choiceAt<ModDestination> (-2), -1.0f),
        slot (ModSource::Expression, ModDestination::Pitch, -1.0f, choiceAt<ModLayer> (5)),
    };
    auto s = steadyPatch();
    s.layers[0].wave1 = Wave::Pulse;
    s.layers[0].unison = 3;
    const auto base = play (s, 4800, withNote ({}));
    for (size_t k = 0; k < std::size (inactive); ++k)
    {
        auto t = s;
        // Multiplying by 5 modulo 12 scatters the entries over slots 0, 5, 10, 3, 8, 1 and 6, so
        // the result does not hang on one slot position.
        t.modSlots[(k * 5) % 12] = inactive[k];
        const auto out = play (t, 4800, withNote ({}));
        // The samples are compared for equality, so even a rounding difference caused by an
        // ignored slot fails.
        EXPECT_EQ (out.left, base.left) << k;
        EXPECT_EQ (out.right, base.right) << k;
    }
}

TEST (ModMatrix, EverySourceReachesTheDestination)
{
    // Conditions that drive each source to 1; routed to Level at -100 % they silence the layer.
    struct Case
    {
        int src;
        int note, velocity;
        std::vector<juce::MidiMessage> messages;
    };
    const Case cases[] {
        {1, 60, 100, {}}, // LFO 1, square, first half-cycle
        {2, 60, 100, {}}, // LFO 2
        {3, 60, 100, {}}, // filter envelope at sustain 1
        {4, 60, 100, {}}, // mod envelope
        {5, 60, 100, {}}, // amp envelope
        {6, 60, 127, {}}, // velocity
        {7, 60, 100, {juce::MidiMessage::channelPressureChange (1, 127)}},
        {7, 60, 100, {juce::MidiMessage::aftertouchChange (1, 60, 127)}}, // polyphonic pressure
        {8, 60, 100, {juce::MidiMessage::controllerEvent (1, 1, 127)}},   // mod wheel
        {9, 108, 100, {}},                                                // key track at note 108
        {11, 60, 100, {}},                                                // expression starts at 1
        {12, 60, 100, {juce::MidiMessage::pitchWheel (1, 0x3FFF)}},       // bend up
    };
    for (const auto& c : cases)
    {
        auto s = steadyPatch();
        // At 0.05 Hz the high half of the square lasts ten seconds, far longer than the render,
        // and retriggering starts it at the note. The LFO therefore stays at 1 throughout.
        for (auto& lfo : s.layers[0].lfos)
            lfo = {LfoShape::Sqr, 0.05f, false, Division::Quarter, 0.0f, 1.0f, true};
        s.modSlots[7] = slot (choiceAt<ModSource> (c.src), ModDestination::Level, -1.0f, ModLayer::A);

        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, c.note, (juce::uint8) c.velocity), 0);
        // The messages come one sample after the note-on, so polyphonic pressure finds its key
        // already sounding.
        for (const auto& m : c.messages)
            midi.addEvent (m, 1);

        // The reference hears the same MIDI and differs only in the cleared slot, so effects of
        // the bend or velocity themselves cancel out of the comparison.
        auto quiet = s;
        quiet.modSlots[7] = {};
        const auto reference = play (quiet, kLength, midi);
        const auto out = play (s, kLength, midi);
        EXPECT_LT (rms (out.left, kSteadyFrom), rms (reference.left, kSteadyFrom) * 1e-3f) << "source " << c.src;
    }
}

TEST (ModMatrix, SampleAndHoldMovesThePitchExactlyAtCycleBoundaries)
{
    // A triangle's slope is proportional to its frequency, so the median step size within a
    // sub-block tracks the pitch. The LFO advances 1/32 turn per sub-block: a new cycle, and a
    // new held value, in every 32nd sub-block.
    auto s = steadyPatch();
    s.layers[0].wave1 = Wave::Triangle;
    s.layers[0].lfos[0] = {
        LfoShape::SampleAndHold, 48000.0f / (32.0f * 16.0f), false, Division::Quarter, 0.0f, 1.0f, true};
    s.modSlots[0] = slot (ModSource::Lfo1, ModDestination::Pitch, 0.25f, ModLayer::A);
    const int subBlocks = 32 * 8;
    const auto out = play (s, 16 * subBlocks, withNote ({}, 57));

    std::vector<float> slope;
    for (int k = 0; k < subBlocks; ++k)
    {
        std::vector<float> steps;
        // Starting at the second sample keeps each difference inside its own sub-block. That
        // leaves 15 steps, whose median is index 7; it ignores the odd step that straddles a
        // corner of the triangle.
        for (int i = 16 * k + 1; i < 16 * k + 16; ++i)
            steps.push_back (std::abs (out.left[(size_t) i] - out.left[(size_t) i - 1]));
        std::nth_element (steps.begin(), steps.begin() + 7, steps.end());
        slope.push_back (steps[7]);
    }

    std::vector<int> changes, expected;
    // Starting at 2 leaves out sub-block 0, where the note begins. A change of 1 % in slope is
    // about 0.17 semitones.
    for (int k = 2; k < subBlocks; ++k)
        if (std::abs (slope[(size_t) k] / slope[(size_t) k - 1] - 1.0f) > 0.01f)
            changes.push_back (k);
    // The LFO advances before a sub-block sounds, so the phase in sub-block k is (k + 1) / 32 and
    // first reaches a full turn at k = 31. The last boundary is 255.
    for (int k = 31; k < subBlocks; k += 32)
        expected.push_back (k);
    EXPECT_EQ (changes, expected);
}

TEST (ModMatrix, SumsFollowTheSlotsInOrderForOneLayer)
{
    std::array<ModSlotSettings, kNumModSlots> slots {};
    slots[0] = slot (ModSource::Lfo1, ModDestination::Pitch, 0.5f, ModLayer::A);
    slots[1] = slot (ModSource::Lfo2, ModDestination::Pitch, -0.25f, ModLayer::Both);
    slots[2] = slot (ModSource::Velocity, ModDestination::Cutoff, 1.0f, ModLayer::B);
    slots[3] = slot (ModSource::PitchBend, ModDestination::EngineB, 2.0f, ModLayer::Both);
    slots[4] = slot (ModSource::PitchBend, ModDestination::EngineB, 0.5f, ModLayer::Both);
    ModSources sources {};
    sources[toSize (ModSource::Lfo1)] = 0.8f;
    sources[toSize (ModSource::Lfo2)] = -1.0f;
    sources[toSize (ModSource::Velocity)] = 0.5f;
    sources[toSize (ModSource::PitchBend)] = 1.0f;

    const auto a = modulationSums (slots, 0, sources);
    // Two negatives add here: Lfo2 at -1 times -0.25 gives +0.25, for a total of 0.65. Slot 2 is
    // for layer B, so the cutoff below stays exactly 0.
    EXPECT_FLOAT_EQ (a[ModDestination::Pitch], 0.8f * 0.5f + 0.25f);
    EXPECT_EQ (a[ModDestination::Cutoff], 0.0f);
    // 2 + 0.5 passes through unclamped; limits belong to the places that use the sums.
    EXPECT_FLOAT_EQ (a[ModDestination::EngineB], 2.5f);

    const auto b = modulationSums (slots, 1, sources);
    EXPECT_FLOAT_EQ (b[ModDestination::Pitch], 0.25f);
    EXPECT_FLOAT_EQ (b[ModDestination::Cutoff], 0.5f);
    EXPECT_FLOAT_EQ (b[ModDestination::EngineB], 2.5f);
}

TEST (ModMatrix, EnormousSumsStayFinite)
{
    for (float amount : {1.0e30f, -1.0e30f})
    {
        auto s = steadyPatch();
        s.layers[0].wave1 = Wave::Saw;
        s.layers[0].unison = 7;
        s.layers[1].on = true;
        s.layers[1].wave1 = Wave::Pulse;
        // Twelve slots over destinations 1 to 9 reach each one, and the first three twice, so
        // those sums are 2e30 in size.
        for (int k = 0; k < kNumModSlots; ++k)
            s.modSlots[(size_t) k] = slot (ModSource::Expression, choiceAt<ModDestination> (1 + k % 9), amount);
        const auto out = play (s, 4800, withNote ({}));
        for (size_t i = 0; i < out.size(); ++i)
            ASSERT_TRUE (std::isfinite (out.left[i]) && std::isfinite (out.right[i])) << amount << " " << i;
        // Finite because clamped, not because the guard silenced the block.
        if (amount > 0.0f)
        {
            // Only positive amounts are checked for sound, since a huge negative Level sum rightly
            // mutes both layers.
            EXPECT_GT (peak (out.left) + peak (out.right), 0.01f);
        }
    }
}
