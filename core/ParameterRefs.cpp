/*
 * Fills an EngineSettings record from the plugin's live parameter values. Three tables pair a
 * parameter id with a writer, a plain function made from a template that converts the value and
 * stores it in one field. The constructor walks the tables to look up an atomic per id, and
 * buildSettings walks them again to load those atomics and run the writers. A pointer is matched
 * to its writer by position alone, so both walks must follow the same order. The bypass switch is
 * held apart and never enters the record.
 */
#include "core/ParameterRefs.h"

#include <cmath>

namespace caldrith
{
namespace
{
//==============================================================================
// Conversions from a parameter's plain value to its settings field.
float asIs (float v) noexcept { return v; }
// Percent to fraction, keeping the sign: 50 gives 0.5 and -25 gives -0.25.
float pct (float v) noexcept { return v * 0.01f; }
// A switch is on from the midpoint up, so 0.5 counts as on and 0.49 as off.
bool toBool (float v) noexcept { return v >= 0.5f; }
// Rounds before the cast, which would otherwise cut towards zero and turn 2.9999 into 2 instead of
// 3.
int toInt (float v) noexcept { return (int) std::nearbyint (v); }
// 90 degrees gives 0.25. Nothing wraps here, so 360 gives 1 and not 0.
float turns (float degrees) noexcept { return degrees / 360.0f; }
// Level is a squared fraction: a linear gain with a usable low end.
float squaredPct (float v) noexcept
{
    // A level of 50 gives 0.5, then 0.25, which is about -12 dB; 100 gives a gain of 1.
    const float f = v * 0.01f;
    return f * f;
}
// A choice parameter carries its index as a float, so the index is rounded before it is turned
// into the enum.
template <typename Choice> Choice choice (float v) noexcept { return choiceAt<Choice> (toInt (v)); }
// The engine a layer runs is always one of the four.
Engine engine (float v) noexcept { return clampedChoice<Engine> (toInt (v)); }
// The voice limit is 4 shifted left by the choice index: 4, 8, 16 or 32.
int voiceCount (float v) noexcept { return 4 << toIndex (clampedChoice<VoiceCount> (toInt (v))); }

//==============================================================================
// Writers: a field of a settings record and the conversion that fills it.
template <typename Member> struct MemberOf;
// Takes a member pointer's type apart to recover the record it belongs to: the type of &L::pan
// gives LayerSettings. That lets set name its record argument from Field alone.
template <typename Record, typename Field> struct MemberOf<Field Record::*>
{
    using type = Record;
};

// Field and Convert are template arguments, so each pairing becomes its own function with no
// captured state, and its address fits Binding::write.
template <auto Field, auto Convert> void set (typename MemberOf<decltype (Field)>::type& record, float v) noexcept
{
    // The converter's result is assigned straight to the field, so its return type has to suit the
    // field's type.
    record.*Field = Convert (v);
}

// For records nested in EngineSettings: Part picks the nested record, such as fx, and Field the
// member inside it.
template <auto Part, auto Field, auto Convert> void setIn (EngineSettings& s, float v) noexcept
{
    (s.*Part).*Field = Convert (v);
}

// E is the envelope's index in the layer, fixed at compile time by the table row.
template <int E, auto Field, auto Convert> void setEnvelope (LayerSettings& s, float v) noexcept
{
    s.envelopes[(size_t) E].*Field = Convert (v);
}

// K counts from 0 while the ids count from 1, so the "l1" rows use 0 and the "l2" rows use 1.
template <int K, auto Field, auto Convert> void setLfo (LayerSettings& s, float v) noexcept
{
    s.lfos[(size_t) K].*Field = Convert (v);
}

// Pitches are sums of three parameters, read in this order: octaves, semitones, cents.
template <float LayerSettings::*Field> void setOctaves (LayerSettings& s, float v) noexcept { s.*Field = v * 12.0f; }
// Adds to what setOctaves has just stored. Without that overwrite first, the pitch would grow with
// each snapshot written into the same record.
template <float LayerSettings::*Field> void addSemitones (LayerSettings& s, float v) noexcept { s.*Field += v; }
// A cent is a hundredth of a semitone. With octave 1, semi -5 and fine 20 the field goes 12, 7,
// 7.2.
template <float LayerSettings::*Field> void addCents (LayerSettings& s, float v) noexcept { s.*Field += v * 0.01f; }

// One table row. Record is what the writer is handed: a layer, a modulation slot or the whole
// EngineSettings.
template <typename Record> struct Binding
{
    const char* id;
    // Being noexcept is part of the pointer's type, so a writer that lacks it does not compile
    // into a table.
    void (*write) (Record&, float) noexcept;
};

using L = LayerSettings;
using Env = EnvelopeSettings;
using Lfo = LfoSettings;

// One layer's parameters, ids without the "a_"/"b_" prefix.
const Binding<LayerSettings> layerBindings[] {
    {"on", set<&L::on, toBool>},
    {"engine", set<&L::engine, engine>},
    {"level", set<&L::level, squaredPct>},
    {"pan", set<&L::pan, pct>},
    {"octave", setOctaves<&L::pitch>},
    {"semi", addSemitones<&L::pitch>},
    {"fine", addCents<&L::pitch>},
    {"wave1", set<&L::wave1, choice<Wave>>},
    {"wave2", set<&L::wave2, choice<Wave>>},
    {"osc2Oct", setOctaves<&L::osc2Pitch>},
    {"osc2Semi", addSemitones<&L::osc2Pitch>},
    {"osc2Fine", addCents<&L::osc2Pitch>},
    {"oscMix", set<&L::oscMix, pct>},
    {"pw", set<&L::pw, pct>},
    {"unison", set<&L::unison, toInt>},
    {"uniDetune", set<&L::uniDetune, asIs>},
    {"uniSpread", set<&L::uniSpread, pct>},
    {"drift", set<&L::drift, pct>},
    {"table", set<&L::table, choice<Wavetable>>},
    {"position", set<&L::position, pct>},
    {"warp", set<&L::warp, pct>},
    {"tilt", set<&L::tilt, pct>},
    {"specDetune", set<&L::specDetune, asIs>},
    {"specSpread", set<&L::specSpread, pct>},
    {"gSource", set<&L::gSource, choice<GrainSource>>},
    {"gSize", set<&L::gSize, asIs>},
    {"gDensity", set<&L::gDensity, asIs>},
    {"gPos", set<&L::gPos, pct>},
    {"gPosRand", set<&L::gPosRand, pct>},
    {"gPitch", set<&L::gPitch, asIs>},
    {"gPitchRand", set<&L::gPitchRand, asIs>},
    {"gSpray", set<&L::gSpray, asIs>},
    {"gSpread", set<&L::gSpread, pct>},
    {"gFreeze", set<&L::gFreeze, toBool>},
    {"eHarm", set<&L::eHarm, pct>},
    {"eInharm", set<&L::eInharm, pct>},
    {"eMotion", set<&L::eMotion, pct>},
    {"eReso", set<&L::eReso, pct>},
    {"eBright", set<&L::eBright, pct>},
    {"eInstab", set<&L::eInstab, pct>},
    {"eSpread", set<&L::eSpread, pct>},
    {"fType", set<&L::fType, choice<FilterType>>},
    {"fCut", set<&L::fCut, asIs>},
    {"fRes", set<&L::fRes, pct>},
    {"fDrive", set<&L::fDrive, pct>},
    {"fKey", set<&L::fKey, pct>},
    {"fEnv", set<&L::fEnv, pct>},
    {"ampA", setEnvelope<ampEnvelope, &Env::attack, asIs>},
    {"ampD", setEnvelope<ampEnvelope, &Env::decay, asIs>},
    {"ampS", setEnvelope<ampEnvelope, &Env::sustain, pct>},
    {"ampR", setEnvelope<ampEnvelope, &Env::release, asIs>},
    {"fltA", setEnvelope<filterEnvelope, &Env::attack, asIs>},
    {"fltD", setEnvelope<filterEnvelope, &Env::decay, asIs>},
    {"fltS", setEnvelope<filterEnvelope, &Env::sustain, pct>},
    {"fltR", setEnvelope<filterEnvelope, &Env::release, asIs>},
    {"modA", setEnvelope<modEnvelope, &Env::attack, asIs>},
    {"modD", setEnvelope<modEnvelope, &Env::decay, asIs>},
    {"modS", setEnvelope<modEnvelope, &Env::sustain, pct>},
    {"modR", setEnvelope<modEnvelope, &Env::release, asIs>},
    {"l1Shape", setLfo<0, &Lfo::shape, choice<LfoShape>>},
    {"l1Rate", setLfo<0, &Lfo::rate, asIs>},
    {"l1Sync", setLfo<0, &Lfo::sync, toBool>},
    {"l1Div", setLfo<0, &Lfo::division, choice<Division>>},
    {"l1Phase", setLfo<0, &Lfo::phase, turns>},
    {"l1Depth", setLfo<0, &Lfo::depth, pct>},
    {"l1Retrig", setLfo<0, &Lfo::retrigger, toBool>},
    {"l2Shape", setLfo<1, &Lfo::shape, choice<LfoShape>>},
    {"l2Rate", setLfo<1, &Lfo::rate, asIs>},
    {"l2Sync", setLfo<1, &Lfo::sync, toBool>},
    {"l2Div", setLfo<1, &Lfo::division, choice<Division>>},
    {"l2Phase", setLfo<1, &Lfo::phase, turns>},
    {"l2Depth", setLfo<1, &Lfo::depth, pct>},
    {"l2Retrig", setLfo<1, &Lfo::retrigger, toBool>},
};

// One modulation slot's parameters, ids without the "m<k>_" prefix.
const Binding<ModSlotSettings> slotBindings[] {
    {"src", set<&ModSlotSettings::src, choice<ModSource>>},
    {"dst", set<&ModSlotSettings::dst, choice<ModDestination>>},
    {"lay", set<&ModSlotSettings::lay, choice<ModLayer>>},
    {"amt", set<&ModSlotSettings::amt, pct>},
};

using S = EngineSettings;
using A = ArpSettings;
using F = FxSettings;
using V = VoiceSettings;

// Parameters that exist once. Their ids are complete as written, and the rows reach their fields
// through setIn.
const Binding<EngineSettings> otherBindings[] {
    {"arpOn", setIn<&S::arp, &A::arpOn, toBool>},
    {"arpMode", setIn<&S::arp, &A::arpMode, choice<ArpMode>>},
    {"arpRate", setIn<&S::arp, &A::arpRate, choice<ArpRate>>},
    {"arpGate", setIn<&S::arp, &A::arpGate, pct>},
    {"arpOct", setIn<&S::arp, &A::arpOct, toInt>},
    {"arpSwing", setIn<&S::arp, &A::arpSwing, pct>},
    {"arpLatch", setIn<&S::arp, &A::arpLatch, toBool>},
    {"satOn", setIn<&S::fx, &F::satOn, toBool>},
    {"satDrive", setIn<&S::fx, &F::satDrive, pct>},
    {"satMix", setIn<&S::fx, &F::satMix, pct>},
    {"choOn", setIn<&S::fx, &F::choOn, toBool>},
    {"choRate", setIn<&S::fx, &F::choRate, asIs>},
    {"choDepth", setIn<&S::fx, &F::choDepth, pct>},
    {"choMix", setIn<&S::fx, &F::choMix, pct>},
    {"dlyOn", setIn<&S::fx, &F::dlyOn, toBool>},
    {"dlySync", setIn<&S::fx, &F::dlySync, toBool>},
    {"dlyDiv", setIn<&S::fx, &F::dlyDiv, choice<Division>>},
    {"dlyTime", setIn<&S::fx, &F::dlyTime, asIs>},
    {"dlyFb", setIn<&S::fx, &F::dlyFb, pct>},
    {"dlyTone", setIn<&S::fx, &F::dlyTone, pct>},
    {"dlyMix", setIn<&S::fx, &F::dlyMix, pct>},
    {"revOn", setIn<&S::fx, &F::revOn, toBool>},
    {"revSize", setIn<&S::fx, &F::revSize, pct>},
    {"revDamp", setIn<&S::fx, &F::revDamp, pct>},
    {"revMix", setIn<&S::fx, &F::revMix, pct>},
    {"voices", setIn<&S::voice, &V::voices, voiceCount>},
    {"mono", setIn<&S::voice, &V::mono, toBool>},
    {"legato", setIn<&S::voice, &V::legato, toBool>},
    {"glide", setIn<&S::voice, &V::glide, asIs>},
    {"bendRange", setIn<&S::voice, &V::bendRange, toInt>},
    {"velSens", setIn<&S::voice, &V::velSens, pct>},
    {"masterTune", setIn<&S::voice, &V::masterTune, asIs>},
    {"masterVol", setIn<&S::voice, &V::masterVol, asIs>},
    {"xfade", setIn<&S::voice, &V::xfade, pct>},
    {"seed", setIn<&S::voice, &V::seed, toInt>},
};

// Layer 0 gives "a_" and other numbers give "b_", so this holds for two layers only. "pan" becomes
// "a_pan" or "b_pan".
juce::String layerPrefix (int layer) { return layer == 0 ? "a_" : "b_"; }
// Slots count from 0 in code and from 1 in ids: slot 0 with "src" reads "m1_src".
juce::String slotPrefix (int slot) { return "m" + juce::String (slot + 1) + "_"; }

// The atomic belongs to the tree, so the tree has to outlive the ParameterRefs that keeps the
// pointer.
const std::atomic<float>* lookUp (juce::AudioProcessorValueTreeState& tree, const juce::String& id)
{
    auto* ref = tree.getRawParameterValue (id);
    // An id that the layout lacks stops a debug build here. Later loads go through the pointer
    // with no null test, so table ids and layout have to agree.
    jassert (ref != nullptr);
    return ref;
}

// Relaxed order is enough because each value stands alone. A snapshot taken while several
// parameters change may mix old and new values.
float get (const std::atomic<float>* r) noexcept { return r->load (std::memory_order_relaxed); }
} // namespace

// Pointers are appended in table order, which makes layers[l][i] the source for layerBindings[i].
// The vectors are not changed afterwards, so buildSettings can read them without a lock.
ParameterRefs::ParameterRefs (juce::AudioProcessorValueTreeState& tree)
{
    for (int l = 0; l < kNumLayers; ++l)
        for (const auto& b : layerBindings)
            layers[l].push_back (lookUp (tree, layerPrefix (l) + b.id));
    for (int k = 0; k < kNumModSlots; ++k)
        for (const auto& b : slotBindings)
            modSlots[k].push_back (lookUp (tree, slotPrefix (k) + b.id));
    for (const auto& b : otherBindings)
        others.push_back (lookUp (tree, b.id));
    bypass = lookUp (tree, "bypass");
}

// Needs no instance or tree, since the ids come from the tables and prefixes alone. "bypass" is
// not in the list.
juce::StringArray ParameterRefs::settingsIds()
{
    juce::StringArray ids;
    // The list starts with "a_on", runs through layer a, then layer b, then the slots from
    // "m1_src", and ends with "seed".
    for (int l = 0; l < kNumLayers; ++l)
        for (const auto& b : layerBindings)
            ids.add (layerPrefix (l) + b.id);
    for (int k = 0; k < kNumModSlots; ++k)
        for (const auto& b : slotBindings)
            ids.add (slotPrefix (k) + b.id);
    for (const auto& b : otherBindings)
        ids.add (b.id);
    return ids;
}

// Overwrites the caller's record in place; a field that no table row names keeps what it held.
void ParameterRefs::buildSettings (EngineSettings& out) const noexcept
{
    // Rows have to run from first to last within a layer, because the semitone and cent writers
    // add to the octave writer's result.
    for (int l = 0; l < kNumLayers; ++l)
        for (size_t i = 0; i < std::size (layerBindings); ++i)
            layerBindings[i].write (out.layers[(size_t) l], get (layers[l][i]));
    for (int k = 0; k < kNumModSlots; ++k)
        for (size_t i = 0; i < std::size (slotBindings); ++i)
            slotBindings[i].write (out.modSlots[(size_t) k], get (modSlots[k][i]));
    // These writers get the whole record and find the nested one themselves.
    for (size_t i = 0; i < std::size (otherBindings); ++i)
        otherBindings[i].write (out, get (others[i]));
}
} // namespace caldrith
