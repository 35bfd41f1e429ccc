// The per-block settings snapshot: every parameter reaches its field through its conversion.

#include "core/ParameterRefs.h"
#include "tests/core/LayoutTestProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace caldrith;
using caldrith::test::LayoutTestProcessor;

namespace
{
// Sets a parameter from its own units, as the tables below give them. ASSERT_NE returns from the
// enclosing function, which must therefore be void; a missing id ends this helper but not the
// caller's loop.
void setPlain (LayoutTestProcessor& proc, const juce::String& id, float plain)
{
    auto* p = proc.param (id);
    ASSERT_NE (p, nullptr) << id;
    // For a choice the plain value is its index: 3 in a list of four entries becomes 1.0.
    p->setValueNotifyingHost (p->convertTo0to1 (plain));
}
} // namespace

TEST (ParameterRefs, ReadsEveryParameterButBypassOnce)
{
    LayoutTestProcessor proc;
    const auto read = ParameterRefs::settingsIds();
    juce::StringArray expected;
    for (auto* p : proc.getParameters())
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (p))
            if (withId->getParameterID() != "bypass")
                expected.add (withId->getParameterID());
    // Comparing the lists in order catches a parameter that is left out, read twice or read out of
    // turn.
    EXPECT_EQ (read, expected) << "the snapshot reads the parameters in host order";
}

// Each case sets a few parameters, builds the settings and tests the fields they should reach. The
// values mostly differ from the defaults, so a field that is never written shows up.
TEST (ParameterRefs, ConversionsFromPlainValues)
{
    struct Case
    {
        std::vector<std::pair<const char*, float>> values;
        std::function<bool (const EngineSettings&)> holds;
        const char* what;
    };
    // In the first case the pitch is -2 * 12 + 7 - 25 / 100 = -17.25 semitones; in the third,
    // level 50 gives 0.5 * 0.5 = 0.25.
    const Case cases[] {
        {{{"a_octave", -2.0f}, {"a_semi", 7.0f}, {"a_fine", -25.0f}},
         [] (const EngineSettings& s) { return s.layers[0].pitch == -24.0f + 7.0f + -25.0f * 0.01f; },
         "pitch sums octaves, semitones and cents"},
        {{{"b_osc2Oct", 1.0f}, {"b_osc2Semi", -3.0f}, {"b_osc2Fine", 12.5f}},
         [] (const EngineSettings& s) { return s.layers[1].osc2Pitch == 12.0f - 3.0f + 12.5f * 0.01f; },
         "the second oscillator's pitch likewise"},
        {{{"a_level", 50.0f}},
         [] (const EngineSettings& s) { return s.layers[0].level == 0.25f; },
         "level is a squared fraction"},
        {{{"b_engine", 3.0f}, {"b_fType", 4.0f}, {"b_table", 7.0f}, {"b_gSource", 4.0f}},
         [] (const EngineSettings& s)
         {
             const auto& b = s.layers[1];
             return b.engine == Engine::Ether && b.fType == FilterType::Notch && b.table == Wavetable::Inharmonic &&
                    b.gSource == GrainSource::UserSample;
         },
         "choices map to their enum values"},
        {{{"a_l2Shape", 4.0f}, {"a_l2Div", 11.0f}, {"a_l2Phase", 90.0f}, {"a_l2Retrig", 0.0f}},
         [] (const EngineSettings& s)
         {
             // Ids count LFOs from 1 and the array from 0, so l2 is lfos[1]. The phase is 90 / 360
             // = 0.25 turns.
             const auto& l = s.layers[0].lfos[1];
             return l.shape == LfoShape::SampleAndHold && l.division == Division::QuarterDotted && l.phase == 0.25f &&
                    ! l.retrigger;
         },
         "LFO 2 of layer A, phase in turns"},
        {{{"b_fltS", 65.0f}, {"b_fltR", 2.5f}},
         [] (const EngineSettings& s)
         {
             // Sustain is a percentage and becomes a fraction, 65 to 0.65; release is already in
             // seconds and is not scaled.
             const auto& e = s.layers[1].envelopes[filterEnvelope];
             return std::abs (e.sustain - 0.65f) < 1e-6f &&
                    std::abs (e.release - 2.5f) < 1e-3f; // a skewed range rounds
         },
         "the filter envelope of layer B"},
        {{{"m12_src", 12.0f}, {"m12_dst", 9.0f}, {"m12_lay", 1.0f}, {"m12_amt", -50.0f}},
         [] (const EngineSettings& s)
         {
             // Slot 12 is the last element, index 11, and the amount -50 becomes -0.5.
             const auto& m = s.modSlots[11];
             return m.src == ModSource::PitchBend && m.dst == ModDestination::EngineB && m.lay == ModLayer::B &&
                    m.amt == -0.5f;
         },
         "the last modulation slot"},
        {{{"voices", 3.0f}, {"arpMode", 4.0f}, {"arpRate", 5.0f}, {"dlyDiv", 0.0f}, {"seed", 9999.0f}},
         [] (const EngineSettings& s)
         {
             // voices is the exception among the choices: index 3 arrives as the count 32, not as
             // an index or an enum value.
             return s.voice.voices == 32 && s.arp.arpMode == ArpMode::AsPlayed &&
                    s.arp.arpRate == ArpRate::ThirtySecond && s.fx.dlyDiv == Division::Bars4 && s.voice.seed == 9999;
         },
         "voice count, arpeggiator, delay division and seed"},
        {{{"choOn", 1.0f}, {"revOn", 0.0f}, {"choRate", 2.5f}, {"masterVol", -12.0f}},
         [] (const EngineSettings& s) {
             // masterVol arrives in decibels, not as a gain. choRate gets a tolerance because its
             // range is skewed.
             return s.fx.choOn && ! s.fx.revOn && std::abs (s.fx.choRate - 2.5f) < 1e-3f && s.voice.masterVol == -12.0f;
         },
         "switches and values taken as they are"},
    };
    for (const auto& c : cases)
    {
        // A fresh processor per case keeps the values of one case out of the next.
        LayoutTestProcessor proc;
        for (const auto& [id, plain] : c.values)
            setPlain (proc, id, plain);
        const ParameterRefs refs (proc.state);
        EngineSettings s;
        refs.buildSettings (s);
        EXPECT_TRUE (c.holds (s)) << c.what;
    }
}

// The defaults are written down twice, in the parameter layout and in EngineSettings; this
// compares a selection of fields so the two do not drift apart.
TEST (ParameterRefs, DefaultsGiveTheDefaultSettings)
{
    LayoutTestProcessor proc;
    const ParameterRefs refs (proc.state);
    EngineSettings fromTree;
    // Grain is not layer B's default engine, so the comparison fails if buildSettings() leaves the
    // field alone.
    fromTree.layers[1].engine = Engine::Grain; // overwritten below
    refs.buildSettings (fromTree);
    const EngineSettings plain;
    for (int l = 0; l < kNumLayers; ++l)
    {
        const auto& a = fromTree.layers[(size_t) l];
        const auto& b = plain.layers[(size_t) l];
        EXPECT_EQ (a.on, b.on) << l;
        EXPECT_EQ (a.engine, b.engine) << l;
        EXPECT_EQ (a.table, b.table) << l;
        EXPECT_EQ (a.wave1, b.wave1) << l;
        EXPECT_EQ (a.wave2, b.wave2) << l;
        EXPECT_EQ (a.fType, b.fType) << l;
        EXPECT_FLOAT_EQ (a.fCut, b.fCut) << l;
        EXPECT_FLOAT_EQ (a.level, b.level) << l;
        EXPECT_EQ (a.lfos[1].division, b.lfos[1].division) << l;
    }
    // The tree holds index 2 for voices, so this also needs the index to be turned into a count
    // first.
    EXPECT_EQ (fromTree.voice.voices, plain.voice.voices);
    EXPECT_EQ (fromTree.arp.arpRate, plain.arp.arpRate);
    EXPECT_EQ (fromTree.fx.dlyDiv, plain.fx.dlyDiv);
    EXPECT_EQ (fromTree.modSlots[0].lay, plain.modSlots[0].lay);
}
