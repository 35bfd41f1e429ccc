/*
 * Builds the list of factory presets in code. Apart from the empty Init entry, a preset is a chain
 * of calls on a temporary Values object, which turns sound settings into prefixed parameter
 * identifiers with plain float values. The add lambda in buildCatalogue then copies those pairs
 * into the list beside the preset's texts. The small enums supply the numbers of choice
 * parameters, so their order has to match the parameter set. Call order matters for modulation,
 * which takes the next slot at each call. Parameters that a chain does not name are absent from
 * its pairs.
 */
#include "presets/CodedFactoryCatalogue.h"

namespace caldrith
{
namespace
{
using Pairs = std::vector<std::pair<juce::String, float>>;

// Choice indices of the parameter set, named so that the presets read as sounds.
namespace eng
{
// The enums are unscoped so that their values convert to float without a cast: a ("engine",
// eng::ether) stores 3. The namespace around each one keeps eng::analog apart from the category
// text that is also called analog.
enum
{
    analog,
    spectral,
    grain,
    ether
};
}
namespace wave
{
// Stored as wave1 and wave2 of a layer. Counting starts at 0, so saw is 2 and noise is 5. A new
// entry in the middle would shift the later numbers and change the presets that use them.
enum
{
    sine,
    triangle,
    saw,
    square,
    pulse,
    noise
};
}
namespace table
{
// Stored as the table parameter of a spectral layer: glass is 1, vocal 3 and inharmonic 7. The
// name digital also exists as a category text, so the table:: prefix is needed to get the number.
enum
{
    harmonic,
    glass,
    metallic,
    vocal,
    digital,
    dark,
    airy,
    inharmonic
};
}
namespace source
{
// Stored as gSource by the grain layers. choirAir is 0, yet presets that want it still write the
// pair, so the choice does not depend on what the parameter held before.
enum
{
    choirAir,
    glassBells,
    bowedMetal,
    nightField
};
}
namespace filt
{
// Passed to filter, which writes them as fType: lp12 is 0, lp24 is 1 and notch is 4.
enum
{
    lp12,
    lp24,
    hp12,
    bp,
    notch
};
}
namespace shape
{
// LFO shapes have their own numbering, apart from the oscillator waves: saw is 2 in both lists,
// but 4 means sampleHold here and pulse there. Mixing the two namespaces compiles, since both
// convert to numbers, so the prefix has to be right.
enum
{
    sine,
    tri,
    saw,
    sqr,
    sampleHold,
    smooth
};
}
namespace division
{
// Shared by the synced LFOs and the delay. Straight lengths come first, then triplets (T), then
// dotted values (D), so eighth is 5, eighthT is 9 and eighthD is 12. The arpeggiator uses arpRate
// instead, where eighthT is 2.
enum
{
    bars4,
    bars2,
    whole,
    half,
    quarter,
    eighth,
    sixteenth,
    thirtySecond,
    quarterT,
    eighthT,
    sixteenthT,
    quarterD,
    eighthD
};
}
namespace src
{
// Sources for the modulation slots, with none at 0, so lfo1 is 1, modEnv is 4 and modWheel is 8.
// The names lfo1 and lfo2 match the number argument of Values::lfo, which selects the l1 or l2
// identifiers.
enum
{
    none,
    lfo1,
    lfo2,
    filterEnv,
    modEnv,
    ampEnv,
    velocity,
    aftertouch,
    modWheel,
    keyTrack,
    randomNote,
    expression,
    pitchBend
};
}
namespace dst
{
// Targets for the modulation slots, again with none at 0. The A and B in engineA and engineB do
// not mean a layer: the layer is the third argument of modulation, so dst::engineB with to::a
// stores dst 9 and lay 0.
enum
{
    none,
    pitch,
    finePitch,
    cutoff,
    resonance,
    level,
    pan,
    position,
    engineA,
    engineB
};
}
namespace to
{
// The layers that a modulation slot reaches. These are indices and not bit flags: a is 0, b is 1
// and ab is 2, so writing a | b would give 1, which is b alone.
enum
{
    a,
    b,
    ab
};
}
namespace arpMode
{
// Passed to arpeggiator, which writes it as arpMode: up is 0, random is 3 and asPlayed is 4.
enum
{
    up,
    down,
    upDown,
    random,
    asPlayed
};
}
namespace arpRate
{
// Kept apart from division because the numbers differ: sixteenth is 3 here and 6 there. A division
// value passed to arpeggiator would compile and store the wrong index.
enum
{
    quarter,
    eighth,
    eighthT,
    sixteenth,
    sixteenthT,
    thirtySecond
};
}

// Scoped, unlike the enums above, because a layer selects an identifier prefix and is not a
// parameter value. The compiler therefore refuses a Layer where a number is expected.
enum class Layer
{
    a,
    b
};

// Lies below the division indices, which start at 0, so lfo can tell it from bars4.
constexpr int unsynced = -1; // an LFO that runs at its own rate instead of the host tempo

// Appends (identifier, plain value) pairs; each operation writes the identifiers that belong together.
class Values
{
public:
    // Returns the same object, like the other operations, so that calls can be chained. The prefix
    // is added here: a ("pw", 25) stores a_pw with 25.
    Values& a (const char* name, float v) { return add (juce::String ("a_") + name, v); }
    Values& b (const char* name, float v) { return add (juce::String ("b_") + name, v); }
    // Takes the name as it stands, without a layer prefix: global ("velSens", 80) stores velSens
    // with 80.
    Values& global (const char* name, float v) { return add (name, v); }

    // Switches layer B on and sets what it needs to be heard: layerBOn (eng::ether, 55) stores
    // b_on 1, b_engine 3 and b_level 55. Layer A has no counterpart; the presets write a_engine
    // directly and give a_level where they want a certain value.
    Values& layerBOn (int engine, float level) { return b ("on", 1).b ("engine", (float) engine).b ("level", level); }

    // Keeps the five filter values together, so a preset cannot set a cutoff and forget the type.
    // For A, filt::lp24, 900, 35, 0 and 40 become a_fType 1, a_fCut 900, a_fRes 35, a_fEnv 0 and
    // a_fKey 40. The fDrive parameter is not among them; presets that want it add it through a.
    Values& filter (Layer l, int type, float cutoff, float resonance, float envAmount, float keyTracking)
    {
        return on (l, "fType", (float) type)
            .on (l, "fCut", cutoff)
            .on (l, "fRes", resonance)
            .on (l, "fEnv", envAmount)
            .on (l, "fKey", keyTracking);
    }

    // Stores ampA, ampD, ampS and ampR behind the layer prefix. In the presets the sustain runs up
    // to 100 while the other three are times such as 0.001 or 12, and a swapped argument would
    // still compile.
    Values& ampEnvelope (Layer l, float attack, float decay, float sustain, float release)
    {
        return envelope (l, "amp", attack, decay, sustain, release);
    }

    // Has no layer argument and writes the a_flt identifiers. The presets with a layer B give its
    // filter an envelope amount of 0, so they need no b_flt values. To move the cutoff of B over
    // time, use modEnvelope with a modulation slot, as Slow Rise does.
    Values& filterEnvelope (float attack, float decay, float sustain, float release)
    {
        return envelope (Layer::a, "flt", attack, decay, sustain, release);
    }

    // Gives the shape of the mod envelope and nothing else. A preset also needs a modulation call
    // with src::modEnv, which supplies the target, the layer and the amount.
    Values& modEnvelope (Layer l, float attack, float decay, float sustain, float release)
    {
        return envelope (l, "mod", attack, decay, sustain, release);
    }

    // The number becomes part of the identifier, so number 2 on layer B writes b_l2Shape, b_l2Rate
    // and the rest. The rate is stored even when a division is given, and the synced presets pass
    // 1 for it.
    Values& lfo (Layer l, int number, int lfoShape, float rate, int lfoDivision, float depth, bool retrigger)
    {
        const juce::String p = "l" + juce::String (number);
        // Both modes need these three pairs. Sync is derived from the division, so a preset cannot
        // ask for a division and leave the LFO running free.
        on (l, p + "Shape", (float) lfoShape)
            .on (l, p + "Rate", rate)
            .on (l, p + "Sync", lfoDivision == unsynced ? 0.0f : 1.0f);
        // The division is left out for an unsynced LFO, because -1 is not a choice index. Tracing
        // lfo (A, 1, shape::tri, 1, division::bars2, 100, false) gives a_l1Shape 1, a_l1Rate 1,
        // a_l1Sync 1, a_l1Div 1, a_l1Depth 100 and a_l1Retrig 0. The unsynced form writes five
        // pairs instead of six.
        if (lfoDivision != unsynced)
            on (l, p + "Div", (float) lfoDivision);
        return on (l, p + "Depth", depth).on (l, p + "Retrig", retrigger ? 1.0f : 0.0f);
    }

    // Fills one slot with four pairs. As the first call in a chain, modulation (src::modWheel,
    // dst::cutoff, to::ab, 40) stores m1_src 8, m1_dst 3, m1_lay 2 and m1_amt 40. Slots are
    // numbered by call order, so moving a call renumbers them. The presets use up to three.
    Values& modulation (int source, int destination, int layers, float amount)
    {
        // The post-increment uses the current number and then moves on, so a second call writes
        // m2_ and leaves the first slot alone.
        const juce::String p = "m" + juce::String (nextSlot++) + "_";
        return add (p + "src", (float) source)
            .add (p + "dst", (float) destination)
            .add (p + "lay", (float) layers)
            .add (p + "amt", amount);
    }

    // The call itself switches mono mode on; a preset without it stores no mono, glide or legato
    // pair. As an example, mono (40, true) gives mono 1, glide 40 and legato 1.
    Values& mono (float glide, bool legato)
    {
        return add ("mono", 1).add ("glide", glide).add ("legato", legato ? 1.0f : 0.0f);
    }

    // Switches the arpeggiator on along with its settings. With arpMode::upDown, arpRate::eighth,
    // 70, 1 and 20 it stores arpMode 2, arpRate 1, arpGate 70, arpOct 1 and arpSwing 20.
    Values& arpeggiator (int mode, int rate, float gate, int octaves, float swing)
    {
        return add ("arpOn", 1)
            .add ("arpMode", (float) mode)
            .add ("arpRate", (float) rate)
            .add ("arpGate", gate)
            .add ("arpOct", (float) octaves)
            .add ("arpSwing", swing);
    }

    // Like the effect helpers after it, this writes the On pair together with the amounts, so a
    // preset cannot store settings for an effect and forget to enable it.
    Values& saturation (float drive, float mix) { return add ("satOn", 1).add ("satDrive", drive).add ("satMix", mix); }

    // The rate is the last argument and the mix comes second: chorus (40, 35, 0.35f) stores
    // choDepth 40, choMix 35 and choRate 0.35.
    Values& chorus (float depth, float mix, float rate)
    {
        return add ("choOn", 1).add ("choDepth", depth).add ("choMix", mix).add ("choRate", rate);
    }

    // The length is a division index, so it follows the tempo. With division::quarterD, 45, 25 and
    // 40 it stores dlyDiv 11, dlyFb 45, dlyMix 25 and dlyTone 40. There is no free-running form as
    // in lfo, so unsynced must not be passed.
    Values& delay (int delayDivision, float feedback, float mix, float tone)
    {
        return add ("dlyOn", 1)
            .add ("dlyDiv", (float) delayDivision)
            .add ("dlyFb", feedback)
            .add ("dlyMix", mix)
            .add ("dlyTone", tone);
    }

    // The order is size, mix, damping: reverb (80, 40, 45) stores revSize 80, revMix 40 and
    // revDamp 45. All three are plain floats, so a swap goes unnoticed by the compiler.
    Values& reverb (float size, float mix, float damping)
    {
        return add ("revOn", 1).add ("revSize", size).add ("revMix", mix).add ("revDamp", damping);
    }

    // Stores revOn 0. Leaving out the reverb call is not the same, as it stores no revOn pair at
    // all; presets that must be dry call this.
    Values& reverbOff() { return add ("revOn", 0); }
    // The level trim of a preset in decibels. It is set per sound, so a change to drive,
    // resonance, unison or layer levels usually calls for a new value.
    Values& masterVolume (float db) { return add ("masterVol", db); }

    // Public so that the add lambda can copy it. Pairs stand in call order and nothing removes an
    // earlier one, so naming an identifier twice leaves both entries in the list.
    Pairs pairs;

private:
    // The single place where a pair is appended; the operations above end here directly or through
    // on and envelope.
    Values& add (const juce::String& id, float v)
    {
        pairs.emplace_back (id, v);
        return *this;
    }

    // Turns the layer into its prefix, so the filter, envelope and LFO helpers need one body for
    // both layers.
    Values& on (Layer l, const juce::String& name, float v) { return add ((l == Layer::a ? "a_" : "b_") + name, v); }

    // Joins the envelope's word and a stage letter: "flt" gives fltA, fltD, fltS and fltR. The
    // final A means attack, not layer A, so the decay of layer B's mod envelope is b_modD.
    Values& envelope (Layer l, const char* word, float attack, float decay, float sustain, float release)
    {
        const juce::String w (word);
        return on (l, w + "A", attack).on (l, w + "D", decay).on (l, w + "S", sustain).on (l, w + "R", release);
    }

    // Starts at 1 because the slot identifiers begin with m1_. It belongs to the object, so the
    // next preset's Values starts again at the first slot.
    int nextSlot = 1;
};

// Category texts are shared constants, so presets of one category carry exactly the same spelling.
// A slip in a repeated literal would create a second category.
const char* const pads = "Atmospheric Pads";
const char* const textures = "Evolving Textures";
const char* const analog = "Analog Synths";
const char* const digital = "Digital & Spectral";
const char* const granular = "Granular";
const char* const basses = "Basses";
const char* const leads = "Leads";
const char* const keys = "Keys & Plucks";
const char* const arps = "Arpeggios & Sequences";
const char* const cinematic = "Cinematic & Experimental";

// Short names for the chains below. They keep the scoped type, so A and B fit the Layer arguments
// and cannot end up in a float.
constexpr auto A = Layer::a;
constexpr auto B = Layer::b;

// Creates the whole list on each call. Presets appear in the order of the statements below, with
// Init at index 0, so inserting one moves the positions of those after it.
std::vector<qnk::presets::FactoryPreset> buildCatalogue()
{
    std::vector<qnk::presets::FactoryPreset> c;
    // Captures c by reference and is used inside this function alone. The pairs are copied,
    // because v refers to a temporary that is gone when the add statement ends. The braces fill
    // the preset in field order, so the four texts must keep their places.
    auto add = [&c] (const char* name, const char* category, const char* description, const char* intendedUse,
                     const Values& v) {
        c.push_back ({name, category, description, intendedUse, v.pairs});
    };

    // Skips add because it has no texts and no Values chain. Its empty list means that it names no
    // parameter.
    c.push_back ({"Init", {}, {}, {}, {}});

    // The wheel slot uses to::ab, so one entry, m2_ with lay 2, moves the cutoffs of both layers
    // from 2600 and 3000. Layer B has the longer attack, 2.5 against 1.8, so the ether sound comes
    // up behind the spectral one.
    add ("Midnight Haze", pads, "Airy spectral pad over a resonant ether layer, chorused and wide.",
         "Mod wheel opens both filters",
         Values()
             .a ("engine", eng::spectral)
             .a ("table", table::airy)
             .a ("position", 40)
             .a ("warp", 10)
             .a ("specDetune", 12)
             .a ("specSpread", 80)
             .filter (A, filt::lp24, 2600, 20, 10, 50)
             .ampEnvelope (A, 1.8f, 2, 90, 3.5f)
             .lfo (A, 1, shape::sine, 0.15f, unsynced, 100, true)
             .layerBOn (eng::ether, 55)
             .b ("eHarm", 35)
             .b ("eMotion", 50)
             .b ("eReso", 40)
             .b ("eBright", 30)
             .filter (B, filt::lp24, 3000, 10, 0, 50)
             .ampEnvelope (B, 2.5f, 2, 85, 4)
             .modulation (src::lfo1, dst::position, to::a, 30)
             .modulation (src::modWheel, dst::cutoff, to::ab, 40)
             .chorus (40, 35, 0.35f)
             .reverb (80, 40, 45)
             .masterVolume (-3.5f));

    // The scan uses LFO 2 of layer B, so its settings go to the b_l2 identifiers and the slot has
    // to name src::lfo2 with to::b. Choosing src::lfo1 would point the slot at an LFO that this
    // preset does not set.
    add ("Ghost Choir", granular, "Choir Air grains with a slowly scanning vocal wavetable.", "Ghostly choir pads",
         Values()
             .a ("engine", eng::grain)
             .a ("gSource", source::choirAir)
             .a ("gSize", 220)
             .a ("gDensity", 24)
             .a ("gPosRand", 25)
             .a ("gPitchRand", 0.1f)
             .a ("gSpread", 80)
             .ampEnvelope (A, 1.2f, 1, 90, 3)
             .filter (A, filt::lp24, 6000, 5, 0, 50)
             .layerBOn (eng::spectral, 50)
             .b ("table", table::vocal)
             .b ("position", 50)
             .lfo (B, 2, shape::smooth, 0.1f, unsynced, 100, true)
             .filter (B, filt::lp24, 5000, 10, 0, 50)
             .ampEnvelope (B, 1.5f, 1, 85, 3)
             .modulation (src::lfo2, dst::position, to::b, 40)
             .reverb (85, 45, 45)
             .masterVolume (4));

    // The mod envelope rises in 0.01 and then falls for 8 to a sustain of 0, so both slots start
    // near their full amount and fade out. That fall is what lowers the pitch, by an amount of 40
    // on both layers; no LFO is involved.
    add ("Slow Collapse", textures, "Inharmonic ether partials that sag in pitch and darken as the mod envelope falls.",
         "Long held notes; let it decay",
         Values()
             .a ("engine", eng::ether)
             .a ("eHarm", 70)
             .a ("eInharm", 45)
             .a ("eMotion", 40)
             .a ("eReso", 55)
             .a ("eBright", 60)
             .a ("eInstab", 35)
             .a ("eSpread", 80)
             .filter (A, filt::lp24, 5000, 15, 0, 40)
             .ampEnvelope (A, 0.8f, 6, 60, 5)
             .modEnvelope (A, 0.01f, 8, 0, 4)
             .layerBOn (eng::spectral, 45)
             .b ("table", table::inharmonic)
             .b ("position", 70)
             .b ("warp", 40)
             .b ("specSpread", 70)
             .filter (B, filt::lp12, 3000, 20, 0, 50)
             .ampEnvelope (B, 1.5f, 7, 50, 5)
             .modulation (src::modEnv, dst::engineB, to::a, 50)
             .modulation (src::modEnv, dst::finePitch, to::ab, 40)
             .reverb (90, 45, 55)
             .masterVolume (-3.2f));

    // The high-pass at 400 keeps the low part of layer B out of the range that A covers. The sweep
    // has retrigger off, so a_l1Retrig is 0 and a new note joins the movement where it stands.
    add ("Glass Horizon", pads, "Bright glass wavetable pad with a slow position sweep and shimmering top.",
         "Wide chords over a mix",
         Values()
             .a ("engine", eng::spectral)
             .a ("table", table::glass)
             .a ("position", 25)
             .a ("warp", 20)
             .a ("tilt", 15)
             .a ("specDetune", 15)
             .a ("specSpread", 90)
             .filter (A, filt::lp24, 7000, 15, 0, 60)
             .ampEnvelope (A, 1.5f, 3, 85, 4)
             .lfo (A, 1, shape::tri, 0.07f, unsynced, 100, false)
             .layerBOn (eng::analog, 35)
             .b ("wave1", wave::triangle)
             .b ("wave2", wave::sine)
             .b ("osc2Oct", 1)
             .b ("oscMix", 40)
             .b ("unison", 3)
             .b ("uniDetune", 10)
             .b ("uniSpread", 90)
             .filter (B, filt::hp12, 400, 10, 0, 50)
             .ampEnvelope (B, 2, 3, 80, 4)
             .modulation (src::lfo1, dst::position, to::a, 45)
             .reverb (85, 40, 30)
             .masterVolume (-6.6f));

    // A single layer carries the sound, so no b_ pairs are written. With eInharm at 0 the partials
    // stay in tune, and the space comes from a revSize of 100 with a mix of 55. The damping of 70
    // is what makes that tail dark.
    add ("Empty Cathedral", pads, "Organ-like harmonic ether pad in a huge dark reverb.",
         "Sustained chords in sparse arrangements",
         Values()
             .a ("engine", eng::ether)
             .a ("eHarm", 55)
             .a ("eInharm", 0)
             .a ("eMotion", 15)
             .a ("eReso", 20)
             .a ("eBright", 40)
             .a ("eInstab", 5)
             .a ("eSpread", 70)
             .filter (A, filt::lp24, 3500, 10, 0, 50)
             .ampEnvelope (A, 1.2f, 2, 95, 5)
             .reverb (100, 55, 70)
             .masterVolume (-6.2f));

    // Two slots act on layer A: m1_ lets the smooth LFO move the cutoff by 25 around 900, and m2_
    // lets the mod wheel scan the table by 50. The resonance of 35 makes the slow filter movement
    // easier to hear.
    add ("Black Water", pads, "Deep, dark wavetable pad with a slow filter tide below 1 kHz.",
         "Low drones under a score",
         Values()
             .a ("engine", eng::spectral)
             .a ("table", table::dark)
             .a ("position", 60)
             .a ("warp", 25)
             .a ("tilt", -40)
             .a ("specDetune", 18)
             .a ("specSpread", 70)
             .filter (A, filt::lp24, 900, 35, 0, 40)
             .ampEnvelope (A, 2.5f, 3, 90, 5)
             .lfo (A, 1, shape::smooth, 0.05f, unsynced, 100, false)
             .modulation (src::lfo1, dst::cutoff, to::a, 25)
             .modulation (src::modWheel, dst::position, to::a, 50)
             .reverb (75, 35, 75)
             .masterVolume (-12.4f));

    // The filter envelope counts here because fEnv is 15. Its attack of 1.5 is close to the
    // amplitude attack of 1.4, so tone and level rise together. Change one of the two and the
    // swell comes apart.
    add ("Velvet Clouds", pads, "Soft detuned saw and triangle pad, rounded by a gentle low-pass and chorus.",
         "Warm chord beds",
         Values()
             .a ("engine", eng::analog)
             .a ("wave1", wave::saw)
             .a ("wave2", wave::triangle)
             .a ("oscMix", 45)
             .a ("unison", 5)
             .a ("uniDetune", 14)
             .a ("uniSpread", 85)
             .a ("drift", 30)
             .filter (A, filt::lp24, 1800, 10, 15, 40)
             .filterEnvelope (1.5f, 3, 60, 3)
             .ampEnvelope (A, 1.4f, 2, 90, 3.5f)
             .chorus (50, 45, 0.25f)
             .reverb (70, 35, 55)
             .masterVolume (-3.3f));

    // The echoes use division::quarterD, stored as 11. Layer B stays in the background at level 30
    // behind a band-pass at 1500, and its attack of 2 is twice that of A. There is no modulation
    // call, so no slot is written.
    add ("After The Rain", granular, "Night Field grains drifting slowly with soft dripping echoes.",
         "Ambient beds and transitions",
         Values()
             .a ("engine", eng::grain)
             .a ("level", 95)
             .a ("gSource", source::nightField)
             .a ("gSize", 180)
             .a ("gDensity", 16)
             .a ("gPos", 20)
             .a ("gPosRand", 35)
             .a ("gPitchRand", 0.3f)
             .a ("gSpray", 60)
             .a ("gSpread", 90)
             .filter (A, filt::lp12, 5000, 10, 0, 30)
             .ampEnvelope (A, 1, 2, 90, 4)
             .layerBOn (eng::ether, 30)
             .b ("eHarm", 25)
             .b ("eInharm", 20)
             .b ("eMotion", 35)
             .b ("eBright", 50)
             .b ("eSpread", 90)
             .filter (B, filt::bp, 1500, 20, 0, 60)
             .ampEnvelope (B, 2, 2, 80, 4)
             .delay (division::quarterD, 45, 25, 40)
             .reverb (80, 40, 50)
             .masterVolume (2.5f));

    // The breathing is LFO 2 sent to the level: src 2, dst 5, amount 30. LFO 1 is not set, so the
    // slot has to keep naming src::lfo2. The high-pass at 300 and the octave of 1 take the weight
    // out.
    add ("Distant Light", pads, "High airy wavetable shimmer with a breathing level swell.", "High pads and intros",
         Values()
             .a ("engine", eng::spectral)
             .a ("table", table::airy)
             .a ("position", 70)
             .a ("tilt", 30)
             .a ("specDetune", 20)
             .a ("specSpread", 95)
             .a ("octave", 1)
             .filter (A, filt::hp12, 300, 15, 0, 40)
             .ampEnvelope (A, 2, 2, 85, 4.5f)
             .lfo (A, 2, shape::sine, 0.2f, unsynced, 60, false)
             .modulation (src::lfo2, dst::level, to::a, 30)
             .reverb (95, 50, 25)
             .masterVolume (-5.7f));

    // The bloom comes from the mod envelope and not from the filter, whose envelope amount is 0.
    // The mod attack of 3 is nearly twice the amplitude attack of 1.6, so the tone goes on opening
    // after the note has reached its level.
    add ("Nocturnal Bloom", pads, "Ether partials that open in brightness over each held chord, with chorus.",
         "Slow chords; hold for the bloom",
         Values()
             .a ("engine", eng::ether)
             .a ("eHarm", 40)
             .a ("eInharm", 8)
             .a ("eMotion", 30)
             .a ("eReso", 45)
             .a ("eBright", 20)
             .a ("eInstab", 15)
             .a ("eSpread", 85)
             .filter (A, filt::lp24, 4000, 15, 0, 50)
             .ampEnvelope (A, 1.6f, 3, 90, 4)
             .modEnvelope (A, 3, 4, 70, 3)
             .layerBOn (eng::spectral, 40)
             .b ("table", table::harmonic)
             .b ("position", 35)
             .b ("specDetune", 10)
             .b ("specSpread", 70)
             .filter (B, filt::lp24, 2000, 10, 0, 50)
             .ampEnvelope (B, 2.2f, 3, 85, 4)
             .modulation (src::modEnv, dst::engineB, to::a, 60)
             .chorus (35, 30, 0.2f)
             .reverb (80, 40, 50)
             .masterVolume (-2.4f));

    // An amplitude sustain of 0 with a decay of 2.2 lets a held key die away like a struck string.
    // Velocity appears twice: velSens is stored without a layer prefix, and slot m1_ adds it to
    // the cutoff, so harder notes are brighter too.
    add ("Dusty Piano", keys, "Felted triangle piano with a quick hammer and a saturated, dusty tone.",
         "Velocity-played ballad chords",
         Values()
             .a ("engine", eng::analog)
             .a ("level", 95)
             .a ("wave1", wave::triangle)
             .a ("wave2", wave::saw)
             .a ("osc2Fine", 4)
             .a ("oscMix", 20)
             .a ("drift", 15)
             .filter (A, filt::lp24, 900, 10, 45, 60)
             .filterEnvelope (0.001f, 0.9f, 15, 0.4f)
             .ampEnvelope (A, 0.002f, 2.2f, 0, 0.5f)
             .global ("velSens", 80)
             .modulation (src::velocity, dst::cutoff, to::a, 25)
             .saturation (35, 60)
             .reverb (45, 22, 60)
             .masterVolume (3.8f));

    // Velocity goes to dst::engineA on layer A, stored as 8, and not to the cutoff. That is how
    // harder notes gain their bell. The amplitude sustain of 20 leaves a quiet rest of the note
    // after the decay of 2.5.
    add ("Soft Electric", keys, "Sine and triangle electric piano with a mellow bell on harder notes.",
         "Velocity-played soft keys",
         Values()
             .a ("engine", eng::analog)
             .a ("wave1", wave::sine)
             .a ("wave2", wave::triangle)
             .a ("osc2Oct", 1)
             .a ("oscMix", 25)
             .a ("drift", 10)
             .filter (A, filt::lp12, 2500, 5, 20, 50)
             .filterEnvelope (0.001f, 0.6f, 30, 0.4f)
             .ampEnvelope (A, 0.002f, 2.5f, 20, 0.6f)
             .global ("velSens", 70)
             .modulation (src::velocity, dst::engineA, to::a, 30)
             .chorus (45, 35, 0.6f)
             .reverb (45, 20, 55)
             .masterVolume (5.1f));

    // The sample-and-hold LFO steps at a rate of 5 and is sent to the fine pitch. Depth 30 and
    // slot amount 25 are both small, so the pitch wavers instead of leaping. The eInstab of 55
    // adds movement of its own.
    add ("Broken Music Box", keys, "Detuned glass-bell plucks with unstable pitch and a worn echo.",
         "Music-box melodies and lullabies",
         Values()
             .a ("engine", eng::ether)
             .a ("level", 100)
             .a ("eHarm", 30)
             .a ("eInharm", 35)
             .a ("eMotion", 10)
             .a ("eReso", 60)
             .a ("eBright", 70)
             .a ("eInstab", 55)
             .a ("eSpread", 40)
             .a ("octave", 1)
             .filter (A, filt::lp12, 8000, 5, 0, 50)
             .ampEnvelope (A, 0.001f, 1.2f, 0, 0.8f)
             .lfo (A, 1, shape::sampleHold, 5, unsynced, 30, false)
             .modulation (src::lfo1, dst::finePitch, to::a, 25)
             .delay (division::eighthD, 35, 22, 35)
             .reverb (55, 30, 50)
             .masterVolume (4.7f));

    // The snap is a difference in decays: the filter envelope falls in 0.5 while the amplitude
    // takes 1.4. Each note starts bright, as fEnv 45 lifts the cutoff above 1500, and then rings
    // on with a duller tone.
    add ("Glass Keys", keys, "Crisp glass wavetable keys with a fast filter snap and short decay.",
         "Bright chord stabs and figures",
         Values()
             .a ("engine", eng::spectral)
             .a ("level", 100)
             .a ("table", table::glass)
             .a ("position", 50)
             .a ("warp", 15)
             .a ("specDetune", 6)
             .a ("specSpread", 40)
             .filter (A, filt::lp24, 1500, 20, 45, 60)
             .filterEnvelope (0.001f, 0.5f, 10, 0.3f)
             .ampEnvelope (A, 0.001f, 1.4f, 10, 0.5f)
             .delay (division::eighth, 25, 15, 60)
             .reverb (50, 25, 40)
             .masterVolume (5.4f));

    // Both layers use the analog engine, so the b_ pairs name oscillator settings as well. The
    // filter of A opens over 0.6 while its level is up after 0.3, which gives the swell. Layer B
    // lies an octave lower behind a low-pass at 700.
    add ("Warm Memory", analog, "Two drifting saws under a slow low-pass swell, chorused like an old polysynth.",
         "Nostalgic chords",
         Values()
             .a ("engine", eng::analog)
             .a ("wave1", wave::saw)
             .a ("wave2", wave::saw)
             .a ("osc2Fine", 9)
             .a ("oscMix", 50)
             .a ("unison", 2)
             .a ("uniDetune", 8)
             .a ("drift", 45)
             .filter (A, filt::lp24, 1100, 20, 30, 50)
             .filterEnvelope (0.6f, 2, 40, 1.5f)
             .ampEnvelope (A, 0.3f, 1.5f, 85, 1.8f)
             .layerBOn (eng::analog, 40)
             .b ("wave1", wave::square)
             .b ("wave2", wave::sine)
             .b ("octave", -1)
             .b ("oscMix", 30)
             .b ("drift", 40)
             .filter (B, filt::lp12, 700, 10, 0, 40)
             .ampEnvelope (B, 0.4f, 1.5f, 80, 1.8f)
             .chorus (55, 40, 0.5f)
             .reverb (50, 25, 55)
             .masterVolume (-3.4f));

    // A sustain of 100 holds the level for as long as the key is down, and the release of 0.12
    // ends it quickly. The vibrato is kept small in two places, with an LFO depth of 25 and a slot
    // amount of 15.
    add ("Faded Organ", keys, "Drawbar-like sine and square organ with a slow vibrato and worn saturation.",
         "Gospel and ambient organ parts",
         Values()
             .a ("engine", eng::analog)
             .a ("wave1", wave::sine)
             .a ("wave2", wave::square)
             .a ("osc2Oct", 1)
             .a ("oscMix", 30)
             .a ("drift", 25)
             .filter (A, filt::lp12, 3000, 5, 0, 40)
             .ampEnvelope (A, 0.01f, 0.3f, 100, 0.12f)
             .lfo (A, 1, shape::sine, 5.5f, unsynced, 25, false)
             .modulation (src::lfo1, dst::finePitch, to::a, 15)
             .saturation (30, 50)
             .reverb (40, 20, 60)
             .masterVolume (-10.2f));

    // The pluck is the filter envelope, which falls from its peak to a sustain of 10 in 0.35 while
    // the level holds at 80. The reverb is switched off by a stored pair, so the low end stays dry
    // whatever was loaded before.
    add ("Deep Current", basses, "Saw and sub-sine mono bass with a short filter pluck.", "Driving bass lines",
         Values()
             .a ("engine", eng::analog)
             .a ("wave1", wave::saw)
             .a ("wave2", wave::sine)
             .a ("osc2Oct", -1)
             .a ("oscMix", 50)
             .filter (A, filt::lp24, 350, 30, 40, 30)
             .filterEnvelope (0.001f, 0.35f, 10, 0.2f)
             .ampEnvelope (A, 0.002f, 0.6f, 80, 0.15f)
             .mono (40, true)
             .reverbOff()
             .saturation (20, 100)
             .masterVolume (-0.2f));

    // Two identifiers carry a -1 here: octave moves the whole layer, and osc2Oct moves the sine
    // against the triangle. The attack of 0.008 is longer than in the plucked basses, which
    // softens the start of the note.
    add ("Velvet Bass", basses, "Round triangle and sine bass with a soft attack and gentle glide.",
         "Smooth, warm bass lines",
         Values()
             .a ("engine", eng::analog)
             .a ("wave1", wave::triangle)
             .a ("wave2", wave::sine)
             .a ("osc2Oct", -1)
             .a ("oscMix", 55)
             .a ("drift", 10)
             .a ("octave", -1)
             .filter (A, filt::lp12, 600, 5, 15, 30)
             .filterEnvelope (0.01f, 0.5f, 40, 0.3f)
             .ampEnvelope (A, 0.008f, 1, 85, 0.2f)
             .mono (60, true)
             .reverb (25, 8, 70)
             .masterVolume (-0.5f));

    // Retrigger is on, so the wobble starts from the same point with a new note. The slot is
    // limited to layer A, which leaves the sine on B steady. With oscMix at 0 that layer needs no
    // second wave, and it lies an octave below A.
    add ("Submerged", basses, "Dark wavetable bass with a sub sine beneath a slowly wobbling low-pass.",
         "Deep, murky bass",
         Values()
             .a ("engine", eng::spectral)
             .a ("table", table::dark)
             .a ("position", 30)
             .a ("warp", 30)
             .a ("tilt", -30)
             .a ("specDetune", 4)
             .a ("specSpread", 20)
             .a ("octave", -1)
             .filter (A, filt::lp24, 450, 25, 20, 30)
             .filterEnvelope (0.005f, 0.6f, 30, 0.3f)
             .ampEnvelope (A, 0.005f, 0.8f, 85, 0.25f)
             .lfo (A, 1, shape::sine, 0.4f, unsynced, 100, true)
             .layerBOn (eng::analog, 45)
             .b ("wave1", wave::sine)
             .b ("octave", -2)
             .b ("oscMix", 0)
             .filter (B, filt::lp12, 300, 0, 0, 0)
             .ampEnvelope (B, 0.005f, 1, 90, 0.2f)
             .modulation (src::lfo1, dst::cutoff, to::a, 15)
             .mono (30, true)
             .reverb (30, 10, 80)
             .masterVolume (-2.7f));

    // The call mono (0, false) still stores three pairs: mono 1, glide 0 and legato 0. Without
    // glide and legato, notes start cleanly for repeated patterns. The filter envelope drops in
    // 0.22 to a sustain of 5, which shapes the pulse.
    add ("Dark Pulse", basses, "Narrow pulse bass with a snappy envelope and a little grit.",
         "Pulsing eighth-note bass",
         Values()
             .a ("engine", eng::analog)
             .a ("wave1", wave::pulse)
             .a ("wave2", wave::square)
             .a ("osc2Oct", -1)
             .a ("oscMix", 45)
             .a ("pw", 25)
             .a ("octave", -1)
             .filter (A, filt::lp24, 280, 35, 55, 30)
             .filterEnvelope (0.001f, 0.22f, 5, 0.15f)
             .ampEnvelope (A, 0.001f, 0.4f, 60, 0.1f)
             .mono (0, false)
             .saturation (40, 80)
             .reverbOff()
             .masterVolume (-2.1f));

    // The second saw sits an octave lower and 5 off in fine tuning, so the two beat slowly. The
    // unison spread is held at 20 so that the weight stays near the centre of the stereo image.
    add ("Analog Weight", basses, "Two stacked saws an octave apart with heavy low-end and a firm filter bite.",
         "Heavy synth bass",
         Values()
             .a ("engine", eng::analog)
             .a ("wave1", wave::saw)
             .a ("wave2", wave::saw)
             .a ("osc2Oct", -1)
             .a ("osc2Fine", 5)
             .a ("oscMix", 50)
             .a ("unison", 2)
             .a ("uniDetune", 6)
             .a ("uniSpread", 20)
             .a ("octave", -1)
             .filter (A, filt::lp24, 400, 25, 35, 35)
             .filterEnvelope (0.001f, 0.5f, 25, 0.2f)
             .ampEnvelope (A, 0.002f, 0.8f, 90, 0.12f)
             .mono (25, true)
             .saturation (45, 70)
             .reverbOff()
             .masterVolume (-1.2f));

    // The click is a filter envelope with amount 50 that falls in 0.15. Legato is on with a glide
    // of 0, so tied notes change pitch without sliding. Velocity reaches dst::engineA by 30, so
    // playing strength alters the tone.
    add ("Cold Engine", basses, "Digital wavetable bass with a metallic edge and a mechanical filter click.",
         "Industrial and electronic bass",
         Values()
             .a ("engine", eng::spectral)
             .a ("table", table::digital)
             .a ("position", 45)
             .a ("warp", 55)
             .a ("specDetune", 3)
             .a ("specSpread", 10)
             .a ("octave", -1)
             .filter (A, filt::lp24, 500, 40, 50, 40)
             .filterEnvelope (0.001f, 0.15f, 15, 0.1f)
             .ampEnvelope (A, 0.001f, 0.5f, 75, 0.1f)
             .modulation (src::velocity, dst::engineA, to::a, 30)
             .mono (0, true)
             .saturation (55, 60)
             .reverbOff()
             .masterVolume (1.2f));

    // The distance comes from the effects: dotted-quarter echoes with feedback 45 feed a picture
    // that also has reverb at mix 35. The lead itself stays plain, with a shallow vibrato of depth
    // 20 and amount 20 and a glide of 70.
    add ("Distant Signal", leads, "Hollow square lead with slow vibrato, far away in echoes.",
         "Sparse melodies over pads",
         Values()
             .a ("engine", eng::analog)
             .a ("wave1", wave::square)
             .a ("wave2", wave::sine)
             .a ("osc2Oct", 1)
             .a ("oscMix", 25)
             .a ("drift", 15)
             .filter (A, filt::lp24, 2200, 25, 15, 60)
             .filterEnvelope (0.05f, 0.8f, 50, 0.5f)
             .ampEnvelope (A, 0.03f, 1, 85, 0.6f)
             .lfo (A, 1, shape::sine, 5, unsynced, 20, false)
             .modulation (src::lfo1, dst::finePitch, to::a, 20)
             .mono (70, true)
             .delay (division::quarterD, 45, 30, 40)
             .reverb (70, 35, 50)
             .masterVolume (-5.3f));

    // Four effects are enabled. The order of these calls fixes the order of the stored pairs and
    // says nothing about the order in which the effects run. The wheel slot adds up to 30 to a
    // cutoff that already starts at 2800.
    add ("Neon Tears", leads, "Bright detuned saw lead with a crying filter, chorus and warm drive.",
         "Synthwave lead melodies",
         Values()
             .a ("engine", eng::analog)
             .a ("wave1", wave::saw)
             .a ("wave2", wave::saw)
             .a ("osc2Fine", 12)
             .a ("oscMix", 50)
             .a ("unison", 3)
             .a ("uniDetune", 10)
             .a ("uniSpread", 50)
             .filter (A, filt::lp24, 2800, 30, 25, 60)
             .filterEnvelope (0.01f, 0.6f, 50, 0.4f)
             .ampEnvelope (A, 0.005f, 0.8f, 90, 0.4f)
             .modulation (src::modWheel, dst::cutoff, to::a, 30)
             .mono (50, true)
             .saturation (25, 50)
             .chorus (40, 30, 0.5f)
             .delay (division::eighthD, 35, 20, 55)
             .reverb (55, 25, 45)
             .masterVolume (1.4f));

    // The noise on layer B plays alone, since oscMix is 0. Its sustain of 40 is half that of A, so
    // the breath is strongest at the start of a note. The tilt is written as 0 to state the
    // neutral value.
    add ("Thin Air", leads, "Breathy airy wavetable whistle with a band of noise riding on top.",
         "Floating top-line melodies",
         Values()
             .a ("engine", eng::spectral)
             .a ("level", 100)
             .a ("table", table::airy)
             .a ("position", 60)
             .a ("tilt", 0)
             .a ("specDetune", 5)
             .a ("specSpread", 30)
             .filter (A, filt::lp24, 3500, 20, 0, 60)
             .ampEnvelope (A, 0.08f, 1, 80, 0.8f)
             .layerBOn (eng::analog, 20)
             .b ("wave1", wave::noise)
             .b ("oscMix", 0)
             .filter (B, filt::bp, 4000, 20, 0, 60)
             .ampEnvelope (B, 0.05f, 0.5f, 40, 0.6f)
             .delay (division::quarter, 40, 25, 50)
             .reverb (75, 40, 35)
             .masterVolume (-5.6f));

    // One LFO feeds two slots, position by 60 and cutoff by 15, so table and filter jump at the
    // same moments. The LFO runs free at a rate of 6 while the echoes follow eighth triplets, so
    // steps and echoes do not lock together.
    add ("Lost Transmission", digital, "Digital wavetable tones broken up by random position jumps and radio echoes.",
         "Sci-fi textures and stabs",
         Values()
             .a ("engine", eng::spectral)
             .a ("level", 100)
             .a ("table", table::digital)
             .a ("position", 50)
             .a ("warp", 35)
             .a ("tilt", 10)
             .a ("specDetune", 10)
             .a ("specSpread", 60)
             .filter (A, filt::bp, 1600, 20, 0, 50)
             .ampEnvelope (A, 0.01f, 1.5f, 70, 1.2f)
             .lfo (A, 1, shape::sampleHold, 6, unsynced, 100, false)
             .modulation (src::lfo1, dst::position, to::a, 60)
             .modulation (src::lfo1, dst::cutoff, to::a, 15)
             .delay (division::eighthT, 55, 30, 35)
             .reverb (60, 30, 50)
             .masterVolume (2.5f));

    // The pulse width of 35 concerns the second oscillator, which is mixed in at 30 beneath the
    // triangle. The portamento is the glide of 90 with legato on. There are no modulation slots,
    // so the tone moves with the filter envelope alone.
    add ("Soft Voltage", leads, "Soft triangle lead with a touch of pulse and a smooth portamento.", "Gentle melodies",
         Values()
             .a ("engine", eng::analog)
             .a ("wave1", wave::triangle)
             .a ("wave2", wave::pulse)
             .a ("oscMix", 30)
             .a ("pw", 35)
             .a ("drift", 20)
             .filter (A, filt::lp12, 1800, 15, 20, 60)
             .filterEnvelope (0.02f, 0.6f, 60, 0.4f)
             .ampEnvelope (A, 0.02f, 0.8f, 85, 0.5f)
             .mono (90, true)
             .delay (division::quarter, 30, 18, 45)
             .reverb (50, 25, 50)
             .masterVolume (-1.8f));

    // The vibrato slot stores lay 2 and so addresses both layers, which lets them bend as one
    // voice. The wheel slot stores lay 0, because the vocal table that it scans belongs to layer
    // A. Both layers share the glide of 80.
    add ("Caldrith Voice", leads,
         "The signature lead: a vocal wavetable and resonant ether partials gliding as one voice.",
         "Expressive lead; mod wheel adds vowels",
         Values()
             .a ("engine", eng::spectral)
             .a ("table", table::vocal)
             .a ("position", 35)
             .a ("warp", 20)
             .a ("specDetune", 8)
             .a ("specSpread", 40)
             .filter (A, filt::lp24, 3200, 25, 15, 60)
             .filterEnvelope (0.05f, 1, 60, 0.5f)
             .ampEnvelope (A, 0.03f, 1, 90, 0.7f)
             .lfo (A, 1, shape::sine, 5.2f, unsynced, 25, false)
             .layerBOn (eng::ether, 40)
             .b ("eHarm", 50)
             .b ("eReso", 60)
             .b ("eBright", 55)
             .b ("eMotion", 30)
             .filter (B, filt::lp24, 4000, 10, 0, 60)
             .ampEnvelope (B, 0.1f, 1, 80, 0.8f)
             .modulation (src::lfo1, dst::finePitch, to::ab, 20)
             .modulation (src::modWheel, dst::position, to::a, 60)
             .mono (80, true)
             .delay (division::quarterD, 35, 22, 45)
             .reverb (65, 30, 45)
             .masterVolume (2.6f));

    // Cutoff and level follow the same sample-and-hold LFO by 20 each, so a fragment changes tone
    // and loudness in one step. The band-pass at 1400 lets little of the signal through, and the
    // master trim is raised by 6 dB.
    add ("Radio Ghosts", granular, "Band-passed Choir Air fragments drifting in and out like a distant broadcast.",
         "Eerie background voices",
         Values()
             .a ("engine", eng::grain)
             .a ("level", 100)
             .a ("gSource", source::choirAir)
             .a ("gSize", 90)
             .a ("gDensity", 12)
             .a ("gPos", 60)
             .a ("gPosRand", 60)
             .a ("gPitchRand", 0.5f)
             .a ("gSpray", 100)
             .a ("gSpread", 70)
             .filter (A, filt::bp, 1400, 20, 0, 40)
             .ampEnvelope (A, 0.6f, 2, 90, 3)
             .lfo (A, 1, shape::sampleHold, 2, unsynced, 100, false)
             .modulation (src::lfo1, dst::cutoff, to::a, 20)
             .modulation (src::lfo1, dst::level, to::a, 20)
             .delay (division::quarterT, 50, 30, 30)
             .reverb (70, 35, 60)
             .masterVolume (6));

    // Short grains of 35 are read from widely differing places, with gPosRand 80 and gSpray 150.
    // The high-pass at 400 removes what low end they have. No slot is used; the motion comes from
    // the random grain settings.
    add ("Lunar Dust", granular, "Tiny sparse Night Field grains scattered across the stereo field.",
         "Sparkling background dust",
         Values()
             .a ("engine", eng::grain)
             .a ("level", 100)
             .a ("gSource", source::nightField)
             .a ("gSize", 35)
             .a ("gDensity", 45)
             .a ("gPos", 50)
             .a ("gPosRand", 80)
             .a ("gPitch", 12)
             .a ("gPitchRand", 2)
             .a ("gSpray", 150)
             .a ("gSpread", 100)
             .filter (A, filt::hp12, 400, 10, 0, 30)
             .ampEnvelope (A, 0.8f, 2, 90, 3.5f)
             .reverb (90, 50, 30)
             .masterVolume (6));

    // The LFO is synced, so a_l1Sync 1 and a_l1Div 5 are stored beside a rate of 1. The same steps
    // serve both slots: position on layer A by 50, then pan with lay 1 by 60.
    add ("Fractured Atmosphere", textures, "Spectral and grain layers torn apart by stepped random motion.",
         "Unsettled textures under drones",
         Values()
             .a ("engine", eng::spectral)
             .a ("table", table::metallic)
             .a ("position", 40)
             .a ("warp", 50)
             .a ("tilt", -10)
             .a ("specDetune", 25)
             .a ("specSpread", 80)
             .filter (A, filt::lp24, 3500, 25, 0, 50)
             .ampEnvelope (A, 1, 3, 80, 3)
             .lfo (A, 1, shape::sampleHold, 1, division::eighth, 100, false)
             .layerBOn (eng::grain, 45)
             .b ("gSource", source::bowedMetal)
             .b ("gSize", 60)
             .b ("gDensity", 25)
             .b ("gPosRand", 70)
             .b ("gPitchRand", 1)
             .b ("gSpread", 90)
             .filter (B, filt::hp12, 600, 15, 0, 40)
             .ampEnvelope (B, 1.5f, 3, 80, 3)
             .modulation (src::lfo1, dst::position, to::a, 50)
             .modulation (src::lfo1, dst::pan, to::b, 60)
             .reverb (75, 35, 50)
             .masterVolume (-9.3f));

    // Both layers are frozen and read the same source at different places, 45 on A and 70 on B.
    // The wheel slot moves both positions by 40, so the held moment can still be shifted by hand.
    add ("Frozen Voices", granular, "Choir Air frozen in place, grains shimmering around one still moment.",
         "Suspended vocal pads",
         Values()
             .a ("engine", eng::grain)
             .a ("level", 95)
             .a ("gSource", source::choirAir)
             .a ("gSize", 300)
             .a ("gDensity", 30)
             .a ("gPos", 45)
             .a ("gPosRand", 8)
             .a ("gPitchRand", 0.15f)
             .a ("gSpray", 30)
             .a ("gSpread", 85)
             .a ("gFreeze", 1)
             .filter (A, filt::lp24, 4500, 10, 0, 40)
             .ampEnvelope (A, 1.5f, 2, 95, 4)
             .layerBOn (eng::grain, 40)
             .b ("gSource", source::choirAir)
             .b ("gSize", 150)
             .b ("gDensity", 20)
             .b ("gPos", 70)
             .b ("gPitch", 12)
             .b ("gPosRand", 15)
             .b ("gSpread", 100)
             .b ("gFreeze", 1)
             .filter (B, filt::hp12, 1200, 5, 0, 40)
             .ampEnvelope (B, 2.5f, 2, 85, 4)
             .modulation (src::modWheel, dst::position, to::ab, 40)
             .reverb (90, 45, 45)
             .masterVolume (3.8f));

    // Both slots take the mod envelope with a sustain of 0, so cutoff and fine pitch come down
    // together over its decay of 10. The amplitude decays of 8 let the level sink along with them,
    // to 50 on A and 45 on B.
    add ("Falling Through", textures, "Harmonic wavetable layers that slowly sink a semitone while the filter closes.",
         "Descending transitions",
         Values()
             .a ("engine", eng::spectral)
             .a ("table", table::harmonic)
             .a ("position", 60)
             .a ("warp", 30)
             .a ("specDetune", 20)
             .a ("specSpread", 85)
             .filter (A, filt::lp24, 5000, 20, 0, 50)
             .ampEnvelope (A, 0.5f, 8, 50, 4)
             .modEnvelope (A, 0.01f, 10, 0, 4)
             .layerBOn (eng::analog, 35)
             .b ("wave1", wave::saw)
             .b ("wave2", wave::triangle)
             .b ("unison", 4)
             .b ("uniDetune", 18)
             .b ("uniSpread", 90)
             .filter (B, filt::lp24, 1500, 15, 0, 40)
             .ampEnvelope (B, 1, 8, 45, 4)
             .modulation (src::modEnv, dst::cutoff, to::ab, 30)
             .modulation (src::modEnv, dst::finePitch, to::ab, 60)
             .delay (division::half, 40, 20, 35)
             .reverb (85, 40, 50)
             .masterVolume (-7));

    // Position and dst::engineB share one smooth LFO at a rate of 0.08, so the two movements stay
    // in step. The level settles at a sustain of 75 after a decay of 4, which gives the slight
    // fading while a chord is held.
    add ("Eventide", textures, "Warm ether partials with slow motion that fade like the end of a day.",
         "Evening ambience",
         Values()
             .a ("engine", eng::ether)
             .a ("eHarm", 45)
             .a ("eInharm", 12)
             .a ("eMotion", 60)
             .a ("eReso", 35)
             .a ("eBright", 35)
             .a ("eInstab", 20)
             .a ("eSpread", 90)
             .filter (A, filt::lp24, 2500, 15, 0, 40)
             .ampEnvelope (A, 2, 4, 75, 5)
             .lfo (A, 1, shape::smooth, 0.08f, unsynced, 100, false)
             .modulation (src::lfo1, dst::position, to::a, 50)
             .modulation (src::lfo1, dst::engineB, to::a, 30)
             .reverb (85, 45, 60)
             .masterVolume (-4.8f));

    // A feedback of 70 on half-note echoes, dlyDiv 3, makes the long tail; it is the highest
    // feedback in this catalogue. The noise has a mix of 5, just enough to roughen the saw, and
    // the slow triangle LFO moves the resonant cutoff by 40.
    add ("Endless Corridor", cinematic,
         "Hollow resonant saw drone, slowly sweeping, with long echoes that never quite end.",
         "Tension beds and horror cues",
         Values()
             .a ("engine", eng::analog)
             .a ("wave1", wave::saw)
             .a ("wave2", wave::noise)
             .a ("oscMix", 5)
             .a ("unison", 3)
             .a ("uniDetune", 25)
             .a ("uniSpread", 100)
             .a ("drift", 60)
             .a ("octave", -1)
             .filter (A, filt::lp24, 1400, 45, 0, 30)
             .ampEnvelope (A, 3, 4, 90, 6)
             .lfo (A, 1, shape::tri, 0.03f, unsynced, 100, false)
             .layerBOn (eng::spectral, 35)
             .b ("table", table::inharmonic)
             .b ("position", 20)
             .b ("specSpread", 90)
             .filter (B, filt::bp, 700, 30, 0, 30)
             .ampEnvelope (B, 4, 4, 85, 6)
             .modulation (src::lfo1, dst::cutoff, to::a, 40)
             .delay (division::half, 70, 30, 30)
             .reverb (95, 45, 60)
             .masterVolume (-8));

    // Three slots, the most in this catalogue, share one mod envelope. Its attack of 6 ends after
    // the amplitude attack of 4, so the pitch still climbs at full level. The sustain of 100 then
    // holds the raised pitch, cutoff and tone until release.
    add ("No Return", cinematic, "A rising inharmonic swell that climbs in pitch and brightness over several seconds.",
         "Risers before a drop",
         Values()
             .a ("engine", eng::ether)
             .a ("eHarm", 80)
             .a ("eInharm", 60)
             .a ("eMotion", 50)
             .a ("eReso", 50)
             .a ("eBright", 30)
             .a ("eInstab", 40)
             .a ("eSpread", 100)
             .filter (A, filt::lp24, 1200, 25, 0, 40)
             .ampEnvelope (A, 4, 3, 100, 3)
             .modEnvelope (A, 6, 1, 100, 3)
             .modulation (src::modEnv, dst::pitch, to::a, 25)
             .modulation (src::modEnv, dst::cutoff, to::a, 60)
             .modulation (src::modEnv, dst::engineB, to::a, 60)
             .delay (division::eighth, 50, 25, 40)
             .reverb (85, 40, 45)
             .masterVolume (-3.2f));

    // Both envelopes have a sustain of 0, so the notes are plucks whose length comes from the
    // decays of 0.18 and 0.25. The arpeggio stores arpRate 3 for its sixteenths, while the delay
    // stores 12 for dotted eighths from the other list.
    add ("Night Drive", arps, "Driving 1/16 saw arpeggio over two octaves.", "Hold a chord; synthwave sequences",
         Values()
             .a ("engine", eng::analog)
             .a ("wave1", wave::saw)
             .a ("wave2", wave::square)
             .a ("osc2Oct", -1)
             .a ("oscMix", 30)
             .filter (A, filt::lp24, 900, 30, 50, 50)
             .filterEnvelope (0.001f, 0.18f, 0, 0.1f)
             .ampEnvelope (A, 0.001f, 0.25f, 0, 0.15f)
             .arpeggiator (arpMode::up, arpRate::sixteenth, 50, 2, 0)
             .delay (division::eighthD, 35, 20, 55)
             .reverb (40, 18, 45)
             .masterVolume (5.5f));

    // An amplitude sustain of 20 keeps some level after the decay, so the gate of 70 can be heard
    // in the note length. The clank is the filter envelope with amount 60, falling in 0.25 through
    // a resonance of 45.
    add ("Slow Machinery", arps, "Heavy eighth-note pulse arpeggio with a saturated filter clank.",
         "Hold a chord; industrial grooves",
         Values()
             .a ("engine", eng::analog)
             .a ("wave1", wave::square)
             .a ("wave2", wave::saw)
             .a ("osc2Oct", -1)
             .a ("oscMix", 40)
             .a ("octave", -1)
             .filter (A, filt::lp24, 500, 45, 60, 40)
             .filterEnvelope (0.001f, 0.25f, 5, 0.1f)
             .ampEnvelope (A, 0.001f, 0.4f, 20, 0.2f)
             .arpeggiator (arpMode::upDown, arpRate::eighth, 70, 1, 20)
             .saturation (50, 70)
             .delay (division::quarter, 30, 18, 35)
             .reverb (50, 22, 60)
             .masterVolume (2.8f));

    // The sweep is tied to two bars, stored as 1, and the notes to eighth triplets, stored as 2 in
    // their own list. In 4/4 that is 24 notes over two bars. Retrigger is off, since a restart at
    // each note would cut the sweep short.
    add ("Passing Headlights", arps, "Glassy wavetable arpeggio that sweeps through its table like passing lights.",
         "Hold a chord; night-time motion",
         Values()
             .a ("engine", eng::spectral)
             .a ("table", table::glass)
             .a ("position", 20)
             .a ("warp", 10)
             .a ("specDetune", 8)
             .a ("specSpread", 60)
             .filter (A, filt::lp24, 3000, 20, 30, 50)
             .filterEnvelope (0.001f, 0.3f, 20, 0.2f)
             .ampEnvelope (A, 0.001f, 0.5f, 30, 0.3f)
             .lfo (A, 1, shape::tri, 1, division::bars2, 100, false)
             .modulation (src::lfo1, dst::position, to::a, 60)
             .arpeggiator (arpMode::up, arpRate::eighthT, 60, 2, 0)
             .delay (division::quarterD, 40, 25, 50)
             .reverb (60, 25, 45)
             .masterVolume (3.6f));

    // Both layers attack in 0.005, or the short gate of 45 would swallow the notes. The ether part
    // has a level of 70, as it supplies the clear pitch that the soft choir grains lack. The mode
    // is random, stored as 3.
    add ("Ghost Rhythm", arps, "Soft granular choir blips in a random arpeggio, half heard through the reverb.",
         "Hold a chord; ambient pulses",
         Values()
             .a ("engine", eng::grain)
             .a ("level", 100)
             .a ("gSource", source::choirAir)
             .a ("gSize", 90)
             .a ("gDensity", 60)
             .a ("gPos", 35)
             .a ("gPosRand", 20)
             .a ("gSpread", 60)
             .filter (A, filt::lp24, 4000, 10, 0, 40)
             .ampEnvelope (A, 0.005f, 0.5f, 20, 0.3f)
             .layerBOn (eng::ether, 70)
             .b ("eHarm", 55)
             .b ("eReso", 70)
             .b ("eBright", 40)
             .b ("eMotion", 20)
             .filter (B, filt::lp24, 3000, 10, 0, 50)
             .ampEnvelope (B, 0.005f, 0.4f, 10, 0.3f)
             .arpeggiator (arpMode::random, arpRate::sixteenth, 45, 2, 25)
             .delay (division::eighth, 45, 30, 40)
             .reverb (80, 40, 50)
             .masterVolume (6));

    // The pan jumps on LFO 2, synced to sixteenths as 6, and the arpeggio runs in sixteenths as 3,
    // the same length in two lists. The swing of 45 belongs to the arpeggiator, so the notes shift
    // against the even pan steps.
    add ("Broken Orbit", arps, "Metallic ether plucks in an up-down pattern with an off-kilter swing.",
         "Hold a chord; odd loops",
         Values()
             .a ("engine", eng::ether)
             .a ("level", 95)
             .a ("eHarm", 40)
             .a ("eInharm", 50)
             .a ("eMotion", 20)
             .a ("eReso", 65)
             .a ("eBright", 65)
             .a ("eInstab", 30)
             .a ("eSpread", 60)
             .filter (A, filt::lp12, 6000, 10, 0, 50)
             .ampEnvelope (A, 0.001f, 0.6f, 0, 0.4f)
             .lfo (A, 2, shape::sampleHold, 1, division::sixteenth, 100, false)
             .modulation (src::lfo2, dst::pan, to::a, 50)
             .arpeggiator (arpMode::upDown, arpRate::sixteenth, 40, 3, 45)
             .delay (division::eighthT, 40, 25, 45)
             .reverb (60, 30, 45)
             .masterVolume (2.1f));

    // The notes themselves are short, with a sustain of 10 after a decay of 0.7. The fading is
    // left to the delay, whose feedback of 60 repeats them in dotted quarters. The down mode is
    // stored as 1.
    add ("Fading Steps", arps, "Gentle triangle steps that descend and fade into long echoes.",
         "Hold a chord; soft intros",
         Values()
             .a ("engine", eng::analog)
             .a ("wave1", wave::triangle)
             .a ("wave2", wave::sine)
             .a ("osc2Oct", 1)
             .a ("oscMix", 30)
             .filter (A, filt::lp12, 2500, 10, 20, 50)
             .filterEnvelope (0.001f, 0.3f, 30, 0.3f)
             .ampEnvelope (A, 0.002f, 0.7f, 10, 0.5f)
             .arpeggiator (arpMode::down, arpRate::eighth, 55, 2, 0)
             .delay (division::quarterD, 60, 35, 35)
             .reverb (75, 35, 55)
             .masterVolume (4.3f));
    // The filter envelope takes 1.2 to open by an amount of 35 from a cutoff of 900, slightly
    // longer than the amplitude attack of 1. It then falls back to 50, so held chords darken a
    // little while the level stays at 90.
    add ("Warm Analog Pad", pads, "Classic detuned saw pad with a slow filter opening and chorus.", "Warm chord beds",
         Values()
             .a ("engine", eng::analog)
             .a ("wave1", wave::saw)
             .a ("wave2", wave::saw)
             .a ("osc2Fine", 14)
             .a ("oscMix", 50)
             .a ("unison", 4)
             .a ("uniDetune", 12)
             .a ("uniSpread", 80)
             .a ("drift", 35)
             .filter (A, filt::lp24, 900, 15, 35, 50)
             .filterEnvelope (1.2f, 3, 50, 2.5f)
             .ampEnvelope (A, 1, 2, 90, 3)
             .chorus (45, 35, 0.3f)
             .reverb (65, 30, 55)
             .masterVolume (-3.4f));

    // The wheel slot has lay 2 and opens both filters, which rest at 500 and 900, by the same
    // amount of 35. Level and filter on layer A both rise over 2, and layer B follows a little
    // later with an attack of 2.5.
    add ("Dark Cinema Pad", pads, "Low, brooding analog and dark wavetable pad for film scores.", "Tense low chords",
         Values()
             .a ("engine", eng::analog)
             .a ("wave1", wave::saw)
             .a ("wave2", wave::square)
             .a ("osc2Oct", -1)
             .a ("oscMix", 45)
             .a ("unison", 3)
             .a ("uniDetune", 9)
             .a ("uniSpread", 70)
             .a ("drift", 30)
             .filter (A, filt::lp24, 500, 20, 20, 40)
             .filterEnvelope (2, 4, 40, 3)
             .ampEnvelope (A, 2, 3, 90, 4.5f)
             .layerBOn (eng::spectral, 40)
             .b ("table", table::dark)
             .b ("position", 70)
             .b ("tilt", -50)
             .b ("specSpread", 80)
             .filter (B, filt::lp24, 900, 15, 0, 40)
             .ampEnvelope (B, 2.5f, 3, 90, 5)
             .modulation (src::modWheel, dst::cutoff, to::ab, 35)
             .reverb (85, 35, 70)
             .masterVolume (-8.9f));

    // The LFO is set on layer B and the slot also names to::b, so the second layer's table moves
    // while A stands still. The high-pass at 500 on A and the raised octave on B leave the low
    // range free.
    add ("Airy Spectral Pad", pads, "Light, breathy airy wavetable pad with a high-pass lift and wide spread.",
         "Airy chords above a mix",
         Values()
             .a ("engine", eng::spectral)
             .a ("table", table::airy)
             .a ("position", 55)
             .a ("warp", 5)
             .a ("tilt", 20)
             .a ("specDetune", 14)
             .a ("specSpread", 100)
             .filter (A, filt::hp12, 500, 10, 0, 40)
             .ampEnvelope (A, 1.6f, 2, 90, 4)
             .layerBOn (eng::spectral, 40)
             .b ("table", table::glass)
             .b ("position", 80)
             .b ("octave", 1)
             .b ("specSpread", 90)
             .filter (B, filt::lp24, 9000, 10, 0, 40)
             .ampEnvelope (B, 2.4f, 2, 80, 4)
             .lfo (B, 1, shape::sine, 0.12f, unsynced, 100, false)
             .modulation (src::lfo1, dst::position, to::b, 35)
             .reverb (90, 45, 30)
             .masterVolume (2.2f));

    // Two LFOs with different rates, 0.2 and 0.09, drive fine pitch and dst::engineB. As the rates
    // are not multiples of each other, tuning and tone keep sliding against each other. The pitch
    // amount stays at 12, so the chord remains in tune enough to play.
    add ("Harmonic Drift", pads, "Harmonic wavetable pad whose partials drift in and out of tune.",
         "Shimmering sustained chords",
         Values()
             .a ("engine", eng::spectral)
             .a ("table", table::harmonic)
             .a ("position", 45)
             .a ("warp", 15)
             .a ("specDetune", 30)
             .a ("specSpread", 75)
             .filter (A, filt::lp24, 3000, 10, 0, 50)
             .ampEnvelope (A, 1.4f, 2, 90, 3.5f)
             .lfo (A, 1, shape::smooth, 0.2f, unsynced, 100, false)
             .lfo (A, 2, shape::sine, 0.09f, unsynced, 100, false)
             .modulation (src::lfo1, dst::finePitch, to::a, 12)
             .modulation (src::lfo2, dst::engineB, to::a, 35)
             .reverb (75, 35, 50)
             .masterVolume (-7.7f));

    // The pan slot uses src::randomNote, stored as 10, so a note gets a place in the stereo field
    // instead of a steady movement. It reaches both layers. A drift of 80 on layer B adds the
    // unsteady tuning of separate players.
    add ("Organic Drift Pad", pads, "Unstable ether and drifting triangle voices that breathe like a bowed ensemble.",
         "Organic chord pads",
         Values()
             .a ("engine", eng::ether)
             .a ("eHarm", 50)
             .a ("eInharm", 15)
             .a ("eMotion", 45)
             .a ("eReso", 30)
             .a ("eBright", 40)
             .a ("eInstab", 45)
             .a ("eSpread", 75)
             .filter (A, filt::lp24, 3500, 10, 0, 50)
             .ampEnvelope (A, 1.5f, 2, 90, 3.5f)
             .layerBOn (eng::analog, 35)
             .b ("wave1", wave::triangle)
             .b ("wave2", wave::triangle)
             .b ("osc2Fine", 15)
             .b ("oscMix", 50)
             .b ("drift", 80)
             .b ("unison", 3)
             .b ("uniSpread", 80)
             .filter (B, filt::lp12, 1600, 5, 0, 40)
             .ampEnvelope (B, 2, 2, 85, 3.5f)
             .modulation (src::randomNote, dst::pan, to::ab, 50)
             .reverb (70, 35, 55)
             .masterVolume (-4.5f));

    // The layers are panned to -40 and 40, an even mirror, so changing one of them alone tilts the
    // picture. Six unison voices at full spread widen A further. The pulse width of 30 concerns
    // the second oscillator.
    add ("Wide Layers", pads, "Two wide unison layers panned apart, one saw and one glass table, with chorus.",
         "Big stereo chords",
         Values()
             .a ("engine", eng::analog)
             .a ("wave1", wave::saw)
             .a ("wave2", wave::pulse)
             .a ("oscMix", 40)
             .a ("pw", 30)
             .a ("unison", 6)
             .a ("uniDetune", 16)
             .a ("uniSpread", 100)
             .a ("pan", -40)
             .filter (A, filt::lp24, 2200, 10, 10, 50)
             .ampEnvelope (A, 0.9f, 2, 90, 3)
             .layerBOn (eng::spectral, 55)
             .b ("table", table::glass)
             .b ("position", 35)
             .b ("specDetune", 20)
             .b ("specSpread", 100)
             .b ("pan", 40)
             .filter (B, filt::lp24, 5000, 10, 0, 50)
             .ampEnvelope (B, 1.2f, 2, 90, 3)
             .chorus (55, 40, 0.4f)
             .reverb (75, 35, 45)
             .masterVolume (-5.8f));

    // Closeness comes from a small reverb: size 30 with a damping of 70 gives a short, dark room.
    // The 12 dB low-pass at 900 mutes the triangle gently, and the filter and amplitude attacks of
    // 0.5 and 0.7 blur the start.
    add ("Intimate Felt", pads, "Close, muted triangle pad with a soft attack and a small warm room.",
         "Quiet, close chords",
         Values()
             .a ("engine", eng::analog)
             .a ("wave1", wave::triangle)
             .a ("wave2", wave::sine)
             .a ("osc2Oct", -1)
             .a ("oscMix", 30)
             .a ("drift", 25)
             .filter (A, filt::lp12, 900, 5, 10, 40)
             .filterEnvelope (0.5f, 2, 70, 2)
             .ampEnvelope (A, 0.7f, 2, 90, 2.5f)
             .reverb (30, 25, 70)
             .masterVolume (-6.7f));

    // Both slots store lay 1, so the LFO moves the level and the cutoff of the noise layer while
    // the wavetable underneath holds still. Level and brightness share one LFO, which makes the
    // noise behave like breath. With oscMix at 0 the noise is unmixed.
    add ("Close Breath", pads, "Breathy noise-tinged pad with a slow swell, like air right at the microphone.",
         "Close, breathing textures",
         Values()
             .a ("engine", eng::spectral)
             .a ("table", table::airy)
             .a ("position", 30)
             .a ("tilt", -10)
             .a ("specDetune", 10)
             .a ("specSpread", 60)
             .filter (A, filt::lp24, 2000, 15, 0, 50)
             .ampEnvelope (A, 1.2f, 2, 85, 3)
             .lfo (A, 1, shape::sine, 0.25f, unsynced, 100, false)
             .layerBOn (eng::analog, 30)
             .b ("wave1", wave::noise)
             .b ("oscMix", 0)
             .filter (B, filt::bp, 1800, 35, 0, 70)
             .ampEnvelope (B, 1, 2, 70, 2.5f)
             .modulation (src::lfo1, dst::level, to::b, 45)
             .modulation (src::lfo1, dst::cutoff, to::b, 15)
             .reverb (45, 25, 60)
             .masterVolume (-7.1f));

    // The releases of 10 and 12 are the longest in this catalogue, and layer B outlasts A. Notes
    // keep sounding long after the keys are up, so chords overlap. Holding costs nothing either,
    // as the sustain of A is 100.
    add ("Eternity", pads, "Endless ether and glass pad with a very long release in a vast hall.",
         "Held notes that never end",
         Values()
             .a ("engine", eng::ether)
             .a ("eHarm", 45)
             .a ("eInharm", 5)
             .a ("eMotion", 35)
             .a ("eReso", 40)
             .a ("eBright", 45)
             .a ("eInstab", 10)
             .a ("eSpread", 100)
             .filter (A, filt::lp24, 4500, 10, 0, 50)
             .ampEnvelope (A, 2.5f, 4, 100, 10)
             .layerBOn (eng::spectral, 35)
             .b ("table", table::glass)
             .b ("position", 60)
             .b ("specDetune", 18)
             .b ("specSpread", 100)
             .filter (B, filt::lp24, 6000, 10, 0, 50)
             .ampEnvelope (B, 3.5f, 4, 90, 12)
             .reverb (100, 50, 40)
             .masterVolume (-5.1f));

    // Layer A opens through its filter envelope, but filterEnvelope has no form for B. Layer B
    // therefore uses its mod envelope and a slot to its cutoff, amount 40. Both attacks are 6, so
    // the filters open together; change them as a pair.
    add ("Slow Rise", pads, "Pad that swells in level and opens its filter over many seconds.",
         "Build-ups and long swells",
         Values()
             .a ("engine", eng::analog)
             .a ("wave1", wave::saw)
             .a ("wave2", wave::triangle)
             .a ("oscMix", 40)
             .a ("unison", 4)
             .a ("uniDetune", 11)
             .a ("uniSpread", 85)
             .filter (A, filt::lp24, 400, 20, 60, 50)
             .filterEnvelope (6, 2, 100, 3)
             .ampEnvelope (A, 4, 2, 100, 3.5f)
             .layerBOn (eng::spectral, 35)
             .b ("table", table::harmonic)
             .b ("position", 70)
             .b ("specSpread", 80)
             .filter (B, filt::lp24, 1200, 10, 0, 50)
             .ampEnvelope (B, 5, 2, 100, 3.5f)
             .modEnvelope (B, 6, 1, 100, 3)
             .modulation (src::modEnv, dst::cutoff, to::b, 40)
             .reverb (80, 35, 50)
             .masterVolume (-3.7f));

    // Long grains of 250 with little spread, gPosRand 12 and gPitchRand 0.05, melt into one steady
    // tone instead of sounding like separate events. Raising either of them brings the grain
    // structure back. The reverb is small and damped to keep the sound near.
    add ("Intimate Bowed", pads, "Bowed Metal grains softened into a close, string-like pad.",
         "Quiet string-like chords",
         Values()
             .a ("engine", eng::grain)
             .a ("gSource", source::bowedMetal)
             .a ("gSize", 250)
             .a ("gDensity", 22)
             .a ("gPos", 40)
             .a ("gPosRand", 12)
             .a ("gPitchRand", 0.05f)
             .a ("gSpread", 60)
             .filter (A, filt::lp24, 2200, 15, 0, 50)
             .ampEnvelope (A, 1.1f, 2, 90, 2.5f)
             .reverb (40, 28, 65)
             .masterVolume (3.6f));

    // Layer B is thin on purpose: a density of 10 with gPosRand 70 and gSpray 120 scatters single
    // grains. Its high-pass at 1500 keeps them above the body of the sine layer, whose low-pass
    // lies at 2500.
    add ("Snowfall Pad", pads, "Soft glass-bell grains falling over a quiet sine bed.",
         "Winter ambience and gentle chords",
         Values()
             .a ("engine", eng::analog)
             .a ("wave1", wave::sine)
             .a ("wave2", wave::triangle)
             .a ("osc2Oct", 1)
             .a ("oscMix", 20)
             .a ("unison", 3)
             .a ("uniDetune", 6)
             .a ("uniSpread", 70)
             .filter (A, filt::lp12, 2500, 5, 0, 50)
             .ampEnvelope (A, 1.3f, 2, 90, 3.5f)
             .layerBOn (eng::grain, 40)
             .b ("gSource", source::glassBells)
             .b ("gSize", 80)
             .b ("gDensity", 10)
             .b ("gPos", 30)
             .b ("gPosRand", 70)
             .b ("gPitch", 12)
             .b ("gSpray", 120)
             .b ("gSpread", 100)
             .filter (B, filt::hp12, 1500, 5, 0, 40)
             .ampEnvelope (B, 1.8f, 2, 85, 4)
             .chorus (30, 25, 0.15f)
             .reverb (85, 45, 35)
             .masterVolume (-7.9f));

    // The band-pass at 1100 with a key tracking of 60 lets the formant region follow the keyboard
    // in part. Vibrato depth and amount are both 15. The trim of 0 is still written, so masterVol
    // is stated and not left to chance.
    add ("Ether Choir", pads, "Vocal-like ether resonances with a gentle vibrato, like a distant choir.", "Choir pads",
         Values()
             .a ("engine", eng::ether)
             .a ("eHarm", 60)
             .a ("eInharm", 3)
             .a ("eMotion", 25)
             .a ("eReso", 70)
             .a ("eBright", 40)
             .a ("eInstab", 12)
             .a ("eSpread", 80)
             .filter (A, filt::bp, 1100, 15, 0, 60)
             .ampEnvelope (A, 1.2f, 2, 90, 3)
             .lfo (A, 1, shape::sine, 4.8f, unsynced, 15, false)
             .layerBOn (eng::spectral, 45)
             .b ("table", table::vocal)
             .b ("position", 60)
             .b ("specDetune", 12)
             .b ("specSpread", 80)
             .filter (B, filt::lp24, 3500, 10, 0, 50)
             .ampEnvelope (B, 1.5f, 2, 90, 3)
             .modulation (src::lfo1, dst::finePitch, to::ab, 15)
             .reverb (85, 40, 45)
             .masterVolume (0));

    // The tilt is stored as 0, so the swing starts from the middle and can go to both sides. LFO 1
    // makes it with an amount of 80, while LFO 2 moves the position at a different rate, 0.11
    // against 0.06.
    add ("Tidal Spectrum", textures, "Spectral tilt swings slowly between dark and bright like a tide.",
         "Slowly moving chords",
         Values()
             .a ("engine", eng::spectral)
             .a ("table", table::harmonic)
             .a ("position", 30)
             .a ("warp", 25)
             .a ("tilt", 0)
             .a ("specDetune", 12)
             .a ("specSpread", 80)
             .filter (A, filt::lp24, 8000, 10, 0, 50)
             .ampEnvelope (A, 1.5f, 3, 90, 4)
             .lfo (A, 1, shape::sine, 0.06f, unsynced, 100, false)
             .lfo (A, 2, shape::tri, 0.11f, unsynced, 100, false)
             .modulation (src::lfo1, dst::engineB, to::a, 80)
             .modulation (src::lfo2, dst::position, to::a, 40)
             .reverb (80, 40, 50)
             .masterVolume (-6.9f));

    // The lfo call appears once per layer with the same number, which stores separate a_l1 and
    // b_l1 sets with rates of 0.13 and 0.07. The slots both name src::lfo1 and differ in lay, 0
    // for the tone and 1 for the pan.
    add ("Asymmetric Bloom", textures, "Saw-shaped LFOs pull the two layers apart in pan and brightness.",
         "Lopsided evolving chords",
         Values()
             .a ("engine", eng::ether)
             .a ("eHarm", 55)
             .a ("eInharm", 25)
             .a ("eMotion", 40)
             .a ("eReso", 50)
             .a ("eBright", 35)
             .a ("eInstab", 20)
             .a ("eSpread", 60)
             .filter (A, filt::lp24, 3000, 20, 0, 50)
             .ampEnvelope (A, 1.2f, 3, 85, 4)
             .lfo (A, 1, shape::saw, 0.13f, unsynced, 100, false)
             .layerBOn (eng::spectral, 45)
             .b ("table", table::metallic)
             .b ("position", 25)
             .b ("warp", 35)
             .b ("specSpread", 60)
             .filter (B, filt::bp, 2000, 25, 0, 50)
             .ampEnvelope (B, 2.5f, 3, 80, 4)
             .lfo (B, 1, shape::saw, 0.07f, unsynced, 100, false)
             .modulation (src::lfo1, dst::engineB, to::a, 50)
             .modulation (src::lfo1, dst::pan, to::b, 70)
             .reverb (75, 35, 50)
             .masterVolume (-4.6f));

    // Layer B doubles the choir lower down with a gPitch of -12. Two slots reach its fine pitch:
    // the smooth LFO moves both layers by 35, and src::randomNote adds an offset of up to 30 on B
    // alone, so the layers do not stay aligned.
    add ("Pitch Drift Choir", textures, "Choir Air grains whose pitch wanders per note, like a choir losing its key.",
         "Unsettling vocal textures",
         Values()
             .a ("engine", eng::grain)
             .a ("level", 95)
             .a ("gSource", source::choirAir)
             .a ("gSize", 160)
             .a ("gDensity", 20)
             .a ("gPos", 25)
             .a ("gPosRand", 30)
             .a ("gPitchRand", 0.8f)
             .a ("gSpread", 85)
             .filter (A, filt::lp24, 5000, 10, 0, 50)
             .ampEnvelope (A, 1, 3, 90, 3.5f)
             .lfo (A, 1, shape::smooth, 0.3f, unsynced, 100, false)
             .layerBOn (eng::grain, 35)
             .b ("gSource", source::choirAir)
             .b ("gSize", 200)
             .b ("gDensity", 15)
             .b ("gPos", 65)
             .b ("gPitch", -12)
             .b ("gPosRand", 30)
             .b ("gSpread", 70)
             .filter (B, filt::lp24, 2500, 10, 0, 50)
             .ampEnvelope (B, 1.5f, 3, 85, 3.5f)
             .modulation (src::lfo1, dst::finePitch, to::ab, 35)
             .modulation (src::randomNote, dst::finePitch, to::b, 30)
             .reverb (85, 40, 50)
             .masterVolume (2.6f));

    // A square LFO has two levels, so dst::engineA flips between two settings instead of gliding.
    // Shape and division are both stored as 3 here, once for sqr and once for half, which is a
    // coincidence of the two lists.
    add ("Harmonic Shift", textures, "Ether harmonics that step between overtone sets on a slow synced LFO.",
         "Rhythmic evolving drones",
         Values()
             .a ("engine", eng::ether)
             .a ("eHarm", 50)
             .a ("eInharm", 0)
             .a ("eMotion", 20)
             .a ("eReso", 55)
             .a ("eBright", 50)
             .a ("eInstab", 5)
             .a ("eSpread", 70)
             .filter (A, filt::lp24, 5000, 15, 0, 50)
             .ampEnvelope (A, 0.8f, 3, 90, 3)
             .lfo (A, 1, shape::sqr, 1, division::half, 100, false)
             .modulation (src::lfo1, dst::engineA, to::a, 60)
             .reverb (70, 35, 50)
             .masterVolume (-5.8f));

    // The phase is written by hand because lfo has no argument for it. Both layers use a sine at
    // 0.25, and the 180 degrees put them on opposite sides as they move. The rates must stay
    // equal, or the layers drift out of opposition.
    add ("Stereo Orbit", textures, "Layers circling each other across the stereo field with chorus.",
         "Wide moving backgrounds",
         Values()
             .a ("engine", eng::spectral)
             .a ("table", table::glass)
             .a ("position", 45)
             .a ("specDetune", 10)
             .a ("specSpread", 50)
             .filter (A, filt::lp24, 4500, 10, 0, 50)
             .ampEnvelope (A, 1.2f, 2, 90, 3.5f)
             .lfo (A, 1, shape::sine, 0.25f, unsynced, 100, false)
             .layerBOn (eng::ether, 45)
             .b ("eHarm", 40)
             .b ("eReso", 45)
             .b ("eBright", 50)
             .b ("eSpread", 30)
             .filter (B, filt::lp24, 4000, 10, 0, 50)
             .ampEnvelope (B, 1.5f, 2, 85, 3.5f)
             .lfo (B, 1, shape::sine, 0.25f, unsynced, 100, false)
             .b ("l1Phase", 180)
             .modulation (src::lfo1, dst::pan, to::ab, 90)
             .chorus (60, 40, 0.2f)
             .reverb (70, 35, 45)
             .masterVolume (-1.4f));

    // Level and cutoff follow the same slow sine, by 40 and 25, so the sound gets brighter as it
    // gets louder, like a real breath. With separate LFOs the two would drift apart. Retrigger is
    // off, so new notes join the running swell.
    add ("Breathing Metal", textures, "Bowed Metal grains swelling in and out with a slow breath.",
         "Industrial ambience",
         Values()
             .a ("engine", eng::grain)
             .a ("level", 100)
             .a ("gSource", source::bowedMetal)
             .a ("gSize", 140)
             .a ("gDensity", 28)
             .a ("gPos", 55)
             .a ("gPosRand", 25)
             .a ("gPitchRand", 0.2f)
             .a ("gSpread", 80)
             .filter (A, filt::lp24, 3000, 20, 0, 50)
             .ampEnvelope (A, 1.5f, 3, 90, 4)
             .lfo (A, 1, shape::sine, 0.18f, unsynced, 100, false)
             .modulation (src::lfo1, dst::level, to::a, 40)
             .modulation (src::lfo1, dst::cutoff, to::a, 25)
             .reverb (75, 35, 55)
             .masterVolume (-2.5f));

    // The LFO rate of 0.02 is the slowest in this catalogue, and it carries the position by 70
    // from a start at 15. Layer B is frozen and sparse: a few grains of size 400 that stay almost
    // in place.
    add ("Glacier", textures, "Cold frozen glass grains over a slowly grinding inharmonic table.",
         "Frozen, slow-moving beds",
         Values()
             .a ("engine", eng::spectral)
             .a ("table", table::inharmonic)
             .a ("position", 15)
             .a ("warp", 20)
             .a ("tilt", 20)
             .a ("specDetune", 22)
             .a ("specSpread", 90)
             .filter (A, filt::lp24, 6000, 10, 0, 50)
             .ampEnvelope (A, 3, 4, 85, 6)
             .lfo (A, 1, shape::tri, 0.02f, unsynced, 100, false)
             .layerBOn (eng::grain, 40)
             .b ("gSource", source::glassBells)
             .b ("gSize", 400)
             .b ("gDensity", 8)
             .b ("gPos", 60)
             .b ("gPosRand", 5)
             .b ("gSpread", 100)
             .b ("gFreeze", 1)
             .filter (B, filt::hp12, 900, 5, 0, 40)
             .ampEnvelope (B, 4, 4, 80, 6)
             .modulation (src::lfo1, dst::position, to::a, 70)
             .reverb (95, 45, 30)
             .masterVolume (-3.1f));

    // The fDrive pair is added through a, because filter does not cover it. Filter drive and
    // saturation both raise the level, and the trim of -15.9 dB is the lowest in this catalogue,
    // so a change to either drive needs a new trim.
    add ("Rust Bloom", textures, "Driven metallic wavetable that corrodes in brightness as the note blooms.",
         "Gritty evolving chords",
         Values()
             .a ("engine", eng::spectral)
             .a ("table", table::metallic)
             .a ("position", 55)
             .a ("warp", 45)
             .a ("tilt", -20)
             .a ("specDetune", 16)
             .a ("specSpread", 70)
             .filter (A, filt::lp24, 1200, 30, 40, 50)
             .a ("fDrive", 50)
             .filterEnvelope (2.5f, 4, 40, 3)
             .ampEnvelope (A, 1, 3, 85, 3.5f)
             .modEnvelope (A, 3, 3, 60, 3)
             .modulation (src::modEnv, dst::engineA, to::a, 50)
             .saturation (45, 60)
             .reverb (65, 30, 60)
             .masterVolume (-15.9f));

    // The position starts at 50, in the middle, which leaves the LFO amount of 90 room on both
    // sides. The smooth shape glides between vowels where a stepped one would jump. The wheel goes
    // to dst::engineA, so it does not disturb the scan.
    add ("Morphing Vowels", textures, "Vocal wavetable sliding through its vowels on a slow smooth LFO.",
         "Talking pads",
         Values()
             .a ("engine", eng::spectral)
             .a ("table", table::vocal)
             .a ("position", 50)
             .a ("warp", 10)
             .a ("specDetune", 10)
             .a ("specSpread", 60)
             .filter (A, filt::lp24, 4000, 20, 0, 50)
             .ampEnvelope (A, 0.8f, 2, 90, 3)
             .lfo (A, 1, shape::smooth, 0.35f, unsynced, 100, false)
             .modulation (src::lfo1, dst::position, to::a, 90)
             .modulation (src::modWheel, dst::engineA, to::a, 40)
             .reverb (65, 30, 50)
             .masterVolume (-3.2f));

    // An osc2Semi of 7 puts the second saw of layer B a fifth above the first. One triangle LFO at
    // 0.09 moves both cutoff and position of the grains, so the sifting changes tone and material
    // together while the drone stays put.
    add ("Shifting Sands", textures, "Noisy Night Field grains sifting over a drifting saw drone.",
         "Desert-like moving textures",
         Values()
             .a ("engine", eng::grain)
             .a ("level", 95)
             .a ("gSource", source::nightField)
             .a ("gSize", 70)
             .a ("gDensity", 45)
             .a ("gPos", 40)
             .a ("gPosRand", 50)
             .a ("gPitchRand", 1)
             .a ("gSpray", 80)
             .a ("gSpread", 95)
             .filter (A, filt::bp, 2500, 20, 0, 40)
             .ampEnvelope (A, 1.2f, 3, 85, 3.5f)
             .lfo (A, 1, shape::tri, 0.09f, unsynced, 100, false)
             .layerBOn (eng::analog, 35)
             .b ("wave1", wave::saw)
             .b ("wave2", wave::saw)
             .b ("osc2Semi", 7)
             .b ("oscMix", 35)
             .b ("unison", 3)
             .b ("uniDetune", 20)
             .b ("drift", 70)
             .filter (B, filt::lp24, 1100, 15, 0, 40)
             .ampEnvelope (B, 2, 3, 80, 3.5f)
             .modulation (src::lfo1, dst::cutoff, to::a, 30)
             .modulation (src::lfo1, dst::position, to::a, 40)
             .reverb (75, 35, 55)
             .masterVolume (6));

    // The ticking is a square LFO in eighths sent to the level by 60. The echoes come after dotted
    // eighths: three sixteenths against the two between ticks, so they fall into the gaps as well.
    // Layer B rises over 2 and fills the background.
    add ("Clockwork Haze", textures, "Ticking synced pulses of glass grains dissolving into haze.",
         "Rhythmic ambient beds",
         Values()
             .a ("engine", eng::grain)
             .a ("gSource", source::glassBells)
             .a ("gSize", 40)
             .a ("gDensity", 8)
             .a ("gPos", 20)
             .a ("gPosRand", 40)
             .a ("gPitchRand", 0.3f)
             .a ("gSpread", 80)
             .filter (A, filt::lp24, 7000, 10, 0, 50)
             .ampEnvelope (A, 0.5f, 3, 90, 3)
             .lfo (A, 1, shape::sqr, 1, division::eighth, 100, false)
             .layerBOn (eng::spectral, 40)
             .b ("table", table::airy)
             .b ("position", 40)
             .b ("specSpread", 80)
             .filter (B, filt::lp24, 2500, 10, 0, 50)
             .ampEnvelope (B, 2, 3, 85, 3.5f)
             .modulation (src::lfo1, dst::level, to::a, 60)
             .delay (division::eighthD, 55, 30, 40)
             .reverb (80, 40, 45)
             .masterVolume (1.7f));

    // The filter attack of 0.08 is slightly longer than the amplitude attack of 0.05, so the tone
    // opens just after the note speaks. That lag, with an envelope amount of 55 from a cutoff of
    // 700, makes the brass character.
    add ("Classic Brass", analog, "Punchy saw brass with a filter swell on every note and warm drive.",
         "Brass stabs and swells",
         Values()
             .a ("engine", eng::analog)
             .a ("wave1", wave::saw)
             .a ("wave2", wave::saw)
             .a ("osc2Fine", 8)
             .a ("oscMix", 50)
             .a ("unison", 2)
             .a ("uniDetune", 7)
             .filter (A, filt::lp24, 700, 15, 55, 60)
             .filterEnvelope (0.08f, 0.6f, 45, 0.3f)
             .ampEnvelope (A, 0.05f, 0.5f, 85, 0.3f)
             .saturation (30, 60)
             .reverb (45, 20, 50)
             .masterVolume (-5.6f));

    // The dst list has no entry for pulse width; the triangle LFO is sent to dst::position on this
    // analog layer by 70. The width starts at 50, and both oscillators use the pulse wave, 10
    // apart in fine tuning.
    add ("PWM Strings", analog, "Slowly modulated pulse-width string ensemble with chorus.", "String pads and lines",
         Values()
             .a ("engine", eng::analog)
             .a ("wave1", wave::pulse)
             .a ("wave2", wave::pulse)
             .a ("osc2Fine", 10)
             .a ("oscMix", 50)
             .a ("pw", 50)
             .a ("unison", 3)
             .a ("uniDetune", 8)
             .a ("uniSpread", 70)
             .filter (A, filt::lp24, 2600, 10, 10, 50)
             .filterEnvelope (0.4f, 1.5f, 70, 1)
             .ampEnvelope (A, 0.4f, 1.5f, 90, 1.5f)
             .lfo (A, 1, shape::tri, 0.6f, unsynced, 100, false)
             .modulation (src::lfo1, dst::position, to::a, 70)
             .chorus (50, 40, 0.45f)
             .reverb (55, 25, 50)
             .masterVolume (-7.5f));

    // Seven unison voices with a detune of 28 are the highest settings of both kinds in this
    // catalogue. The second saw plays an octave higher at a mix of 30. The filter starts at 5500,
    // as a lower cutoff would hide the beating.
    add ("Detuned Unison", analog, "Seven stacked saws spread wide for a huge supersaw chord.", "Anthemic chords",
         Values()
             .a ("engine", eng::analog)
             .a ("wave1", wave::saw)
             .a ("wave2", wave::saw)
             .a ("osc2Oct", 1)
             .a ("oscMix", 30)
             .a ("unison", 7)
             .a ("uniDetune", 28)
             .a ("uniSpread", 100)
             .filter (A, filt::lp24, 5500, 10, 10, 50)
             .filterEnvelope (0.01f, 1, 60, 0.8f)
             .ampEnvelope (A, 0.01f, 1, 90, 0.9f)
             .chorus (35, 30, 0.6f)
             .reverb (55, 25, 45)
             .masterVolume (-4.5f));

    // Neither reverb nor reverbOff is called, so no revOn pair is stored and the reverb is left as
    // it is. That differs from the dry basses, which store a 0. Chorus is the single effect that
    // this preset enables.
    add ("Vintage Poly", analog, "Plain, honest two-oscillator poly patch with a soft filter envelope.",
         "General-purpose chords",
         Values()
             .a ("engine", eng::analog)
             .a ("wave1", wave::saw)
             .a ("wave2", wave::pulse)
             .a ("osc2Fine", 7)
             .a ("oscMix", 40)
             .a ("pw", 40)
             .a ("drift", 40)
             .filter (A, filt::lp24, 1300, 20, 35, 50)
             .filterEnvelope (0.01f, 0.8f, 40, 0.5f)
             .ampEnvelope (A, 0.01f, 1, 80, 0.6f)
             .chorus (30, 30, 0.7f)
             .masterVolume (-5.1f));

    // Both envelopes fall to 0, the filter in 0.25 and the level in 0.8, so the note closes first
    // and then dies away. The release of 0.3 applies when a key is let go before the decay has
    // finished.
    add ("Analog Pluck", analog, "Short resonant saw pluck with a snappy filter and a tempo echo.",
         "Plucked patterns and riffs",
         Values()
             .a ("engine", eng::analog)
             .a ("level", 100)
             .a ("wave1", wave::saw)
             .a ("wave2", wave::square)
             .a ("oscMix", 30)
             .a ("osc2Oct", 1)
             .filter (A, filt::lp24, 900, 35, 60, 60)
             .filterEnvelope (0.001f, 0.25f, 0, 0.2f)
             .ampEnvelope (A, 0.001f, 0.8f, 0, 0.3f)
             .delay (division::eighthD, 35, 22, 50)
             .reverb (40, 20, 50)
             .masterVolume (5.9f));

    // A sustain of 25 keeps a held chord audible after the decay of 1.6, unlike the piano presets
    // that fall silent. Velocity is used through velSens and through a slot to the cutoff, so soft
    // playing is darker as well as quieter.
    add ("Soft Analog Keys", analog, "Mellow square and triangle keys with velocity-shaped tone.",
         "Velocity-played keys",
         Values()
             .a ("engine", eng::analog)
             .a ("wave1", wave::square)
             .a ("wave2", wave::triangle)
             .a ("osc2Oct", -1)
             .a ("oscMix", 40)
             .a ("drift", 20)
             .filter (A, filt::lp12, 1000, 10, 35, 60)
             .filterEnvelope (0.001f, 0.7f, 20, 0.4f)
             .ampEnvelope (A, 0.002f, 1.6f, 25, 0.5f)
             .global ("velSens", 75)
             .modulation (src::velocity, dst::cutoff, to::a, 25)
             .chorus (30, 25, 0.5f)
             .reverb (40, 18, 55)
             .masterVolume (1.9f));

    // The LFO depth is 100 and the vibrato is kept small by the slot amount of 10. To make it
    // stronger, change the amount. Glide is 60 with legato on, so tied notes slide while the
    // envelopes carry on.
    add ("Rounded Mono Lead", analog, "Round square and saw mono lead with glide and a soft filter.",
         "Classic mono melodies",
         Values()
             .a ("engine", eng::analog)
             .a ("wave1", wave::square)
             .a ("wave2", wave::saw)
             .a ("osc2Fine", 5)
             .a ("oscMix", 40)
             .filter (A, filt::lp24, 1400, 25, 30, 60)
             .filterEnvelope (0.01f, 0.5f, 50, 0.3f)
             .ampEnvelope (A, 0.005f, 0.6f, 90, 0.3f)
             .lfo (A, 1, shape::sine, 5.5f, unsynced, 100, false)
             .modulation (src::lfo1, dst::finePitch, to::a, 10)
             .mono (60, true)
             .reverb (40, 18, 50)
             .masterVolume (-2.6f));

    // The click is the mod envelope: it falls to 0 in 0.25 and pushes dst::engineA by 60 at the
    // start of a note. The amplitude sustain of 80 then holds the organ tone, and the release of
    // 0.08 cuts it off.
    add ("Percussive Organ", analog, "Square and sine organ with a clicky percussive overtone and drive.",
         "Velocity-played organ riffs",
         Values()
             .a ("engine", eng::analog)
             .a ("wave1", wave::square)
             .a ("wave2", wave::sine)
             .a ("osc2Oct", 2)
             .a ("oscMix", 45)
             .filter (A, filt::lp12, 3000, 5, 25, 50)
             .filterEnvelope (0.001f, 0.2f, 0, 0.1f)
             .ampEnvelope (A, 0.001f, 0.5f, 80, 0.08f)
             .global ("velSens", 40)
             .modEnvelope (A, 0.001f, 0.25f, 0, 0.1f)
             .modulation (src::modEnv, dst::engineA, to::a, 60)
             .saturation (40, 60)
             .reverb (35, 18, 55)
             .masterVolume (-9.6f));

    // The level is up after 0.02 while the filter takes 1.5 to rise from 300 by an amount of 70,
    // so the whole sweep is heard. A resonance of 65 makes it whistle. The LFO adds a small
    // movement of 12 on top.
    add ("Resonant Sweep", analog, "Saw chord with a slow resonant filter sweep rising through each note.",
         "Sweeping stabs and pads",
         Values()
             .a ("engine", eng::analog)
             .a ("wave1", wave::saw)
             .a ("wave2", wave::saw)
             .a ("osc2Fine", 10)
             .a ("oscMix", 50)
             .a ("unison", 2)
             .a ("uniDetune", 10)
             .filter (A, filt::lp24, 300, 65, 70, 50)
             .filterEnvelope (1.5f, 2, 30, 1)
             .ampEnvelope (A, 0.02f, 2, 85, 1)
             .lfo (A, 1, shape::tri, 0.2f, unsynced, 100, false)
             .modulation (src::lfo1, dst::cutoff, to::a, 12)
             .saturation (25, 50)
             .reverb (50, 22, 50)
             .masterVolume (-8.5f));

    // Layer A covers the played octave and the one above it through osc2Oct 1, and layer B adds
    // the one below through octave -1. The attacks of 0.15 and 0.2 are close, so the octaves speak
    // as one ensemble.
    add ("Octave Ensemble", analog, "Stacked saws an octave apart with a string-like sub layer and chorus.",
         "Ensemble chords",
         Values()
             .a ("engine", eng::analog)
             .a ("wave1", wave::saw)
             .a ("wave2", wave::saw)
             .a ("osc2Oct", 1)
             .a ("oscMix", 40)
             .a ("unison", 3)
             .a ("uniDetune", 9)
             .a ("uniSpread", 80)
             .filter (A, filt::lp24, 3000, 10, 10, 50)
             .ampEnvelope (A, 0.15f, 1, 90, 1.2f)
             .layerBOn (eng::analog, 40)
             .b ("wave1", wave::triangle)
             .b ("wave2", wave::saw)
             .b ("octave", -1)
             .b ("oscMix", 30)
             .filter (B, filt::lp24, 1200, 10, 0, 50)
             .ampEnvelope (B, 0.2f, 1, 90, 1.2f)
             .chorus (60, 45, 0.5f)
             .reverb (50, 22, 50)
             .masterVolume (-3.7f));

    // An osc2Semi of 7 places the second saw a fifth above the first, and the square on layer B
    // adds the octave below. One key thus sounds three pitches, so wide chords get dense quickly.
    // The reverb is switched off to keep the stab short.
    add ("Fifth Stab", analog, "Bright saws stacked in fifths with a hard filter snap and grit.",
         "Chord stabs in fifths",
         Values()
             .a ("engine", eng::analog)
             .a ("wave1", wave::saw)
             .a ("wave2", wave::saw)
             .a ("osc2Semi", 7)
             .a ("oscMix", 50)
             .a ("unison", 2)
             .a ("uniDetune", 8)
             .filter (A, filt::lp24, 900, 30, 60, 60)
             .filterEnvelope (0.001f, 0.3f, 10, 0.2f)
             .ampEnvelope (A, 0.001f, 0.5f, 30, 0.25f)
             .layerBOn (eng::analog, 40)
             .b ("wave1", wave::square)
             .b ("octave", -1)
             .b ("oscMix", 0)
             .filter (B, filt::lp24, 800, 10, 0, 50)
             .ampEnvelope (B, 0.001f, 0.4f, 30, 0.25f)
             .saturation (35, 60)
             .reverbOff()
             .masterVolume (0.9f));

    // The strike and the ring are separate layers. Layer B falls to 0 in 0.5 and is high-passed at
    // 2000, so it adds a bright tap. Layer A rings for 3 with an eInharm of 40, which gives the
    // bell its uneven partials.
    add ("Glass Bells", digital, "Inharmonic ether bells with a glass wavetable strike.", "Bell melodies and chimes",
         Values()
             .a ("engine", eng::ether)
             .a ("level", 95)
             .a ("eHarm", 35)
             .a ("eInharm", 40)
             .a ("eMotion", 5)
             .a ("eReso", 70)
             .a ("eBright", 75)
             .a ("eInstab", 5)
             .a ("eSpread", 50)
             .filter (A, filt::lp12, 9000, 5, 0, 50)
             .ampEnvelope (A, 0.001f, 3, 0, 2)
             .layerBOn (eng::spectral, 30)
             .b ("table", table::glass)
             .b ("position", 70)
             .b ("specSpread", 50)
             .filter (B, filt::hp12, 2000, 10, 0, 50)
             .ampEnvelope (B, 0.001f, 0.5f, 0, 0.5f)
             .delay (division::quarter, 30, 15, 55)
             .reverb (65, 30, 35)
             .masterVolume (3.1f));

    // The sound relies on the inharmonic table, stored as 7, and uses one layer without slots. The
    // filter envelope falls in 0.4, well inside the amplitude decay of 1.2, so the clang at the
    // start fades to a softer rest.
    add ("Inharmonic Keys", digital, "Metallic inharmonic wavetable keys with a fast decay.",
         "Prepared-piano style figures",
         Values()
             .a ("engine", eng::spectral)
             .a ("level", 100)
             .a ("table", table::inharmonic)
             .a ("position", 40)
             .a ("warp", 20)
             .a ("specDetune", 5)
             .a ("specSpread", 30)
             .filter (A, filt::lp24, 2500, 20, 40, 60)
             .filterEnvelope (0.001f, 0.4f, 10, 0.3f)
             .ampEnvelope (A, 0.001f, 1.2f, 5, 0.4f)
             .reverb (45, 22, 50)
             .masterVolume (4.6f));

    // The movement goes to dst::engineA on layer A by 40, driven by a slow triangle LFO at 0.1.
    // Layer B repeats the metallic idea in the ether engine with an eInharm of 55 and comes in
    // later, after 1.8 against 1.2.
    add ("Metallic Pad", digital, "Shimmering metallic wavetable pad with a slow warp movement.",
         "Cold metallic chords",
         Values()
             .a ("engine", eng::spectral)
             .a ("table", table::metallic)
             .a ("position", 35)
             .a ("warp", 30)
             .a ("specDetune", 20)
             .a ("specSpread", 90)
             .filter (A, filt::lp24, 5000, 15, 0, 50)
             .ampEnvelope (A, 1.2f, 2, 90, 3.5f)
             .lfo (A, 1, shape::tri, 0.1f, unsynced, 100, false)
             .layerBOn (eng::ether, 35)
             .b ("eHarm", 45)
             .b ("eInharm", 55)
             .b ("eReso", 60)
             .b ("eBright", 55)
             .b ("eSpread", 80)
             .filter (B, filt::lp24, 6000, 10, 0, 50)
             .ampEnvelope (B, 1.8f, 2, 85, 3.5f)
             .modulation (src::lfo1, dst::engineA, to::a, 40)
             .reverb (80, 35, 40)
             .masterVolume (-7));

    // The edge is in the source: the position of 65, the warp of 40 and the positive tilt are
    // fixed, with no slot to move them. The attack of 0.003 keeps notes sharp, and a glide of 35
    // is short enough for fast lines.
    add ("Cold Digital Lead", digital, "Hard digital wavetable mono lead with a cold, sharp edge.",
         "Cutting electronic melodies",
         Values()
             .a ("engine", eng::spectral)
             .a ("table", table::digital)
             .a ("position", 65)
             .a ("warp", 40)
             .a ("tilt", 20)
             .a ("specDetune", 6)
             .a ("specSpread", 20)
             .filter (A, filt::lp24, 4500, 30, 20, 60)
             .filterEnvelope (0.005f, 0.5f, 60, 0.3f)
             .ampEnvelope (A, 0.003f, 0.5f, 90, 0.3f)
             .mono (35, true)
             .delay (division::eighth, 30, 18, 60)
             .reverb (40, 20, 40)
             .masterVolume (-0.8f));

    // The filter envelope does two jobs. It opens the cutoff through fEnv 50 and, as
    // src::filterEnv in slot m1_, moves the table position by 60. Both return within 0.3, so a
    // change to filterEnvelope alters the tone in both ways.
    add ("Wavetable Pluck", digital, "Harmonic wavetable pluck whose position snaps down with the envelope.",
         "Plucked sequences and chords",
         Values()
             .a ("engine", eng::spectral)
             .a ("level", 100)
             .a ("table", table::harmonic)
             .a ("position", 20)
             .a ("warp", 25)
             .a ("specDetune", 8)
             .a ("specSpread", 50)
             .filter (A, filt::lp24, 1200, 25, 50, 60)
             .filterEnvelope (0.001f, 0.3f, 0, 0.2f)
             .ampEnvelope (A, 0.001f, 0.7f, 0, 0.35f)
             .modulation (src::filterEnv, dst::position, to::a, 60)
             .delay (division::eighthD, 30, 20, 50)
             .reverb (45, 22, 45)
             .masterVolume (4.4f));

    // A key tracking of 80 makes the resonant band-pass follow the keyboard closely, so the
    // singing tone keeps its place from note to note. Layer B uses filt::notch, stored as 4, the
    // one use of that type in this catalogue.
    add ("Hollow Resonance", digital, "Hollow band-passed ether tones with a singing resonance.",
         "Sparse hollow chords",
         Values()
             .a ("engine", eng::ether)
             .a ("eHarm", 25)
             .a ("eInharm", 10)
             .a ("eMotion", 20)
             .a ("eReso", 85)
             .a ("eBright", 40)
             .a ("eInstab", 10)
             .a ("eSpread", 60)
             .filter (A, filt::bp, 900, 45, 0, 80)
             .ampEnvelope (A, 0.3f, 2, 85, 2)
             .layerBOn (eng::spectral, 35)
             .b ("table", table::dark)
             .b ("position", 50)
             .filter (B, filt::notch, 1500, 30, 0, 50)
             .ampEnvelope (B, 0.5f, 2, 80, 2)
             .reverb (60, 30, 55)
             .masterVolume (3.6f));

    // Two slots leave the shaping to the player: the wheel moves the vowel position by 60 and
    // aftertouch opens the cutoff by 25. The band-pass at 1200 has a resonance of 35, which
    // narrows the sound to a formant-like region.
    add ("Vocal Formant Synth", digital, "Vocal wavetable with formant-like filtering and a chorused shimmer.",
         "Vocal synth lines and chords",
         Values()
             .a ("engine", eng::spectral)
             .a ("level", 95)
             .a ("table", table::vocal)
             .a ("position", 25)
             .a ("warp", 30)
             .a ("specDetune", 10)
             .a ("specSpread", 50)
             .filter (A, filt::bp, 1200, 35, 20, 40)
             .filterEnvelope (0.1f, 1, 50, 0.5f)
             .ampEnvelope (A, 0.05f, 1, 90, 0.8f)
             .modulation (src::modWheel, dst::position, to::a, 60)
             .modulation (src::aftertouch, dst::cutoff, to::a, 25)
             .chorus (40, 30, 0.55f)
             .reverb (50, 25, 50)
             .masterVolume (2.7f));

    // The LFOs are synced to different lengths: quarters, stored as 4, move the position and
    // halves, stored as 3, move the cutoff, so two table sweeps fit into one filter sweep. Both
    // retrigger, which keeps them aligned with a newly played chord.
    add ("Animated Sweep", digital, "Digital table swept back and forth by a tempo-synced LFO.", "Rhythmic chords",
         Values()
             .a ("engine", eng::spectral)
             .a ("table", table::digital)
             .a ("position", 40)
             .a ("warp", 20)
             .a ("specDetune", 12)
             .a ("specSpread", 70)
             .filter (A, filt::lp24, 2000, 35, 0, 50)
             .ampEnvelope (A, 0.05f, 1, 90, 1)
             .lfo (A, 1, shape::tri, 1, division::quarter, 100, true)
             .lfo (A, 2, shape::sine, 1, division::half, 100, true)
             .modulation (src::lfo1, dst::position, to::a, 70)
             .modulation (src::lfo2, dst::cutoff, to::a, 30)
             .reverb (50, 25, 50)
             .masterVolume (-9.3f));

    // The choir is made without any slot: the vocal table on A and the ether resonances on B, with
    // eReso at 75, supply two fixed formant colours. The chorus adds the movement. Layer B passes
    // through a band-pass at 1000 to stay in the voice range.
    add ("Digital Choir", digital, "Synthetic choir from vocal tables and ether formants, chorused.", "Choir chords",
         Values()
             .a ("engine", eng::spectral)
             .a ("table", table::vocal)
             .a ("position", 70)
             .a ("warp", 5)
             .a ("specDetune", 16)
             .a ("specSpread", 80)
             .filter (A, filt::lp24, 3500, 15, 0, 50)
             .ampEnvelope (A, 0.5f, 2, 90, 2)
             .layerBOn (eng::ether, 35)
             .b ("eHarm", 55)
             .b ("eReso", 75)
             .b ("eBright", 45)
             .b ("eMotion", 20)
             .filter (B, filt::bp, 1000, 20, 0, 60)
             .ampEnvelope (B, 0.7f, 2, 85, 2)
             .chorus (50, 40, 0.3f)
             .reverb (70, 35, 45)
             .masterVolume (-1.3f));

    // The pattern is made by the delay and not by the arpeggiator: sixteenth echoes, stored as 6,
    // with a feedback of 60. The notes decay to 0 in 0.8 so that the repeats stay distinct. The
    // delay tone of 70 keeps them bright.
    add ("Crystal Grid", digital, "Bright glass plucks repeating in a tight synced delay grid.", "Sparkling patterns",
         Values()
             .a ("engine", eng::spectral)
             .a ("level", 100)
             .a ("table", table::glass)
             .a ("position", 85)
             .a ("warp", 10)
             .a ("tilt", 30)
             .a ("specDetune", 4)
             .a ("specSpread", 40)
             .a ("octave", 1)
             .filter (A, filt::lp12, 9000, 10, 0, 50)
             .ampEnvelope (A, 0.001f, 0.8f, 0, 0.3f)
             .delay (division::sixteenth, 60, 30, 70)
             .reverb (55, 25, 35)
             .masterVolume (6));

    // Tilt and pan mirror each other: 50 and -50 on layer A, -50 and 50 on layer B. The envelopes
    // are equal, so neither side arrives first. The LFO belongs to B and its slot has lay 1, so
    // one side moves against a still one.
    add ("Tilted Mirror", digital, "Two spectral layers with opposite tilts mirrored left and right.",
         "Wide, bright chords",
         Values()
             .a ("engine", eng::spectral)
             .a ("table", table::harmonic)
             .a ("position", 55)
             .a ("tilt", 50)
             .a ("specDetune", 10)
             .a ("specSpread", 40)
             .a ("pan", -50)
             .filter (A, filt::lp24, 9000, 10, 0, 50)
             .ampEnvelope (A, 0.4f, 2, 90, 2)
             .layerBOn (eng::spectral, 60)
             .b ("table", table::dark)
             .b ("position", 55)
             .b ("tilt", -50)
             .b ("pan", 50)
             .filter (B, filt::lp24, 2500, 10, 0, 50)
             .ampEnvelope (B, 0.4f, 2, 90, 2)
             .lfo (B, 1, shape::sine, 0.15f, unsynced, 100, false)
             .modulation (src::lfo1, dst::engineB, to::b, 60)
             .reverb (55, 25, 45)
             .masterVolume (-10.4f));
    // Layer A is a frozen cloud that needs 0.9 to rise, so it has no strike of its own. Layer B
    // provides one with an attack of 0.001 and falls to 0 in 2.5, leaving the cloud. The wheel
    // moves the frozen spot by 50.
    add ("Frozen Bells", granular, "Glass Bells frozen on one strike and stretched into a ringing cloud.",
         "Bell-like sustained pads",
         Values()
             .a ("engine", eng::grain)
             .a ("level", 95)
             .a ("gSource", source::glassBells)
             .a ("gSize", 260)
             .a ("gDensity", 26)
             .a ("gPos", 15)
             .a ("gPosRand", 6)
             .a ("gPitchRand", 0.05f)
             .a ("gSpray", 25)
             .a ("gSpread", 90)
             .a ("gFreeze", 1)
             .filter (A, filt::lp24, 8000, 10, 0, 50)
             .ampEnvelope (A, 0.9f, 2, 95, 4)
             .layerBOn (eng::ether, 25)
             .b ("eHarm", 30)
             .b ("eInharm", 35)
             .b ("eReso", 65)
             .b ("eBright", 60)
             .b ("eSpread", 80)
             .filter (B, filt::lp24, 7000, 10, 0, 50)
             .ampEnvelope (B, 0.001f, 2.5f, 0, 2.5f)
             .modulation (src::modWheel, dst::position, to::a, 50)
             .reverb (85, 40, 35)
             .masterVolume (3.4f));

    // A gPosRand of 90 draws the short grains from nearly anywhere in the source, so few of them
    // sound alike. The echoes come in eighth triplets, stored as 9, and blur the rain further. The
    // high-pass at 400 keeps the dense layer from getting muddy.
    add ("Glass Rain Cloud", granular, "Dense short Glass Bells grains falling like rain through echoes.",
         "Glittering backgrounds",
         Values()
             .a ("engine", eng::grain)
             .a ("level", 100)
             .a ("gSource", source::glassBells)
             .a ("gSize", 45)
             .a ("gDensity", 70)
             .a ("gPos", 50)
             .a ("gPosRand", 90)
             .a ("gPitchRand", 0.5f)
             .a ("gSpray", 120)
             .a ("gSpread", 100)
             .filter (A, filt::hp12, 400, 10, 0, 40)
             .ampEnvelope (A, 0.7f, 2, 90, 3)
             .delay (division::eighthT, 45, 25, 60)
             .reverb (80, 40, 35)
             .masterVolume (6));

    // A density of 3 is the lowest in this catalogue, so grains of size 260 appear one by one with
    // gaps between them. The sample-and-hold LFO moves the pan by 70 in steps, and the
    // dotted-quarter echoes fill some of the silence.
    add ("Sparse Particles", granular, "Few, long Night Field grains appearing at random with a soft echo.",
         "Sparse ambient accents",
         Values()
             .a ("engine", eng::grain)
             .a ("gSource", source::nightField)
             .a ("gSize", 260)
             .a ("gDensity", 3)
             .a ("gPos", 70)
             .a ("gPosRand", 100)
             .a ("gPitchRand", 3)
             .a ("gSpray", 200)
             .a ("gSpread", 100)
             .filter (A, filt::lp24, 6000, 10, 0, 40)
             .ampEnvelope (A, 0.3f, 2, 90, 4)
             .lfo (A, 1, shape::sampleHold, 1.5f, unsynced, 100, false)
             .modulation (src::lfo1, dst::pan, to::a, 70)
             .delay (division::quarterD, 50, 30, 45)
             .reverb (85, 45, 45)
             .masterVolume (5.3f));

    // Layer A scatters its grains with a gPitchRand of 12, while layer B plays the same source
    // with 0.2. The steady layer gives the ear the played note, without which chords could not be
    // recognised. The wheel acts on the scattered layer alone.
    add ("Pitch Scatter", granular, "Bowed Metal grains scattered over a wide random pitch range.",
         "Chaotic shimmer and effects",
         Values()
             .a ("engine", eng::grain)
             .a ("gSource", source::bowedMetal)
             .a ("gSize", 80)
             .a ("gDensity", 40)
             .a ("gPos", 30)
             .a ("gPosRand", 40)
             .a ("gPitchRand", 12)
             .a ("gSpray", 60)
             .a ("gSpread", 90)
             .filter (A, filt::lp24, 7000, 15, 0, 40)
             .ampEnvelope (A, 0.4f, 2, 90, 3)
             .layerBOn (eng::grain, 40)
             .b ("gSource", source::bowedMetal)
             .b ("gSize", 200)
             .b ("gDensity", 12)
             .b ("gPos", 60)
             .b ("gPosRand", 20)
             .b ("gPitchRand", 0.2f)
             .b ("gSpread", 60)
             .filter (B, filt::lp24, 2500, 10, 0, 40)
             .ampEnvelope (B, 0.8f, 2, 90, 3)
             .modulation (src::modWheel, dst::engineB, to::a, 50)
             .reverb (70, 35, 50)
             .masterVolume (4.3f));

    // The lfo call stands after the layer B settings but names A, so it still writes the a_l1
    // identifiers; its place in the chain does not matter. The tiny grains come at densities of
    // 100 and 80, with B tuned to a gPitch of 7.
    add ("Stereo Swarm", granular, "A dense swarm of tiny Night Field grains buzzing across the stereo field.",
         "Wide buzzing textures",
         Values()
             .a ("engine", eng::grain)
             .a ("level", 100)
             .a ("gSource", source::nightField)
             .a ("gSize", 22)
             .a ("gDensity", 100)
             .a ("gPos", 35)
             .a ("gPosRand", 45)
             .a ("gPitchRand", 0.7f)
             .a ("gSpray", 10)
             .a ("gSpread", 100)
             .filter (A, filt::hp12, 300, 10, 0, 50)
             .ampEnvelope (A, 0.6f, 2, 90, 2.5f)
             .layerBOn (eng::grain, 45)
             .b ("gSource", source::choirAir)
             .b ("gSize", 30)
             .b ("gDensity", 80)
             .b ("gPos", 55)
             .b ("gPosRand", 50)
             .b ("gPitch", 7)
             .b ("gSpread", 100)
             .filter (B, filt::hp12, 2000, 10, 0, 50)
             .ampEnvelope (B, 0.8f, 2, 85, 2.5f)
             .lfo (A, 1, shape::sine, 0.5f, unsynced, 100, false)
             .modulation (src::lfo1, dst::engineB, to::ab, 30)
             .reverb (60, 30, 45)
             .masterVolume (5.1f));

    // With gFreeze on and a gPosRand of 4, the grains repeat almost the same moment, which turns
    // the metal into a drone. Layer B is a bare sine an octave lower behind a low-pass at 600. The
    // wheel can move the frozen spot by 40.
    add ("Frozen Metal Pad", granular, "Bowed Metal frozen into a dark sustained drone with a low sine bed.",
         "Dark metallic pads",
         Values()
             .a ("engine", eng::grain)
             .a ("gSource", source::bowedMetal)
             .a ("gSize", 350)
             .a ("gDensity", 18)
             .a ("gPos", 55)
             .a ("gPosRand", 4)
             .a ("gPitchRand", 0.05f)
             .a ("gSpray", 20)
             .a ("gSpread", 80)
             .a ("gFreeze", 1)
             .filter (A, filt::lp24, 2000, 20, 0, 40)
             .ampEnvelope (A, 1.5f, 2, 95, 4)
             .layerBOn (eng::analog, 30)
             .b ("wave1", wave::sine)
             .b ("octave", -1)
             .b ("oscMix", 0)
             .filter (B, filt::lp12, 600, 0, 0, 30)
             .ampEnvelope (B, 2, 2, 90, 4)
             .modulation (src::modWheel, dst::position, to::a, 40)
             .reverb (80, 40, 65)
             .masterVolume (-0.7f));

    // LFO 1 is a square in sixteenths that cuts the level by an amount of 90, which makes the
    // stutter. LFO 2 picks a new position in eighths, so two gates share one place. Both
    // retrigger, and the triplet echoes run against that grid.
    add ("Glitch Grains", granular, "Stuttering Bowed Metal grains gated by a synced square LFO.",
         "Glitchy rhythmic effects",
         Values()
             .a ("engine", eng::grain)
             .a ("level", 95)
             .a ("gSource", source::bowedMetal)
             .a ("gSize", 25)
             .a ("gDensity", 60)
             .a ("gPos", 45)
             .a ("gPosRand", 70)
             .a ("gPitchRand", 4)
             .a ("gSpray", 5)
             .a ("gSpread", 80)
             .filter (A, filt::hp12, 500, 20, 0, 40)
             .ampEnvelope (A, 0.005f, 1, 90, 1)
             .lfo (A, 1, shape::sqr, 1, division::sixteenth, 100, true)
             .lfo (A, 2, shape::sampleHold, 1, division::eighth, 100, true)
             .modulation (src::lfo1, dst::level, to::a, 90)
             .modulation (src::lfo2, dst::position, to::a, 60)
             .delay (division::sixteenthT, 40, 25, 60)
             .reverb (50, 25, 50)
             .masterVolume (2.7f));

    // The layer is down an octave and the saw one further, so the square leads and the saw gives
    // the bottom. The filter is the gentler lp12, stored as 0, and its envelope amount of 30
    // leaves a soft pluck. No second layer is used.
    add ("Classic Warm Bass", basses,
         "Warm square and saw mono bass with a rounded 12 dB low-pass and a touch of drive.", "Funk and pop bass lines",
         Values()
             .a ("engine", eng::analog)
             .a ("wave1", wave::square)
             .a ("wave2", wave::saw)
             .a ("osc2Oct", -1)
             .a ("oscMix", 45)
             .a ("octave", -1)
             .filter (A, filt::lp12, 700, 10, 30, 40)
             .filterEnvelope (0.001f, 0.4f, 30, 0.2f)
             .ampEnvelope (A, 0.002f, 0.6f, 85, 0.12f)
             .mono (20, true)
             .saturation (25, 60)
             .reverbOff()
             .masterVolume (-3.1f));

    // The filter has no resonance and no envelope amount, so the level is the one thing that
    // changes during a note. At a mix of 15 the triangle adds faint overtones, which help the
    // pitch to be heard on small speakers. The reverb is off.
    add ("Deep Sub", basses, "Pure sine sub bass with a hint of triangle for weight below 100 Hz.",
         "Sub bass under kicks",
         Values()
             .a ("engine", eng::analog)
             .a ("wave1", wave::sine)
             .a ("wave2", wave::triangle)
             .a ("oscMix", 15)
             .a ("octave", -1)
             .filter (A, filt::lp12, 250, 0, 0, 20)
             .ampEnvelope (A, 0.003f, 1, 95, 0.1f)
             .mono (15, true)
             .reverbOff()
             .masterVolume (-2.5f));

    // The filter drive of 70 is stored for layer A, so the square two octaves down keeps its shape
    // until the shared saturation, which takes in both layers. Its low-pass at 250 holds it below
    // the distorted table.
    add ("Industrial Bass", basses, "Distorted metallic wavetable bass with a clanking filter and heavy drive.",
         "Aggressive electronic bass",
         Values()
             .a ("engine", eng::spectral)
             .a ("table", table::metallic)
             .a ("position", 60)
             .a ("warp", 70)
             .a ("specDetune", 6)
             .a ("specSpread", 15)
             .a ("octave", -1)
             .filter (A, filt::lp24, 700, 45, 45, 40)
             .a ("fDrive", 70)
             .filterEnvelope (0.001f, 0.2f, 20, 0.1f)
             .ampEnvelope (A, 0.001f, 0.6f, 80, 0.1f)
             .layerBOn (eng::analog, 45)
             .b ("wave1", wave::square)
             .b ("octave", -2)
             .b ("oscMix", 0)
             .filter (B, filt::lp24, 250, 0, 0, 20)
             .ampEnvelope (B, 0.001f, 0.6f, 90, 0.1f)
             .mono (0, true)
             .saturation (70, 80)
             .reverbOff()
             .masterVolume (-7.8f));

    // The vowel follows the filter envelope: it opens the cutoff by 45 and, through slot m1_,
    // moves the position by 60, both settling to 25 within 0.4. The slot is limited to A, so the
    // sine two octaves down stays even.
    add ("Vowel Bass", basses, "Vocal wavetable bass whose vowel opens with the filter envelope.", "Talking bass lines",
         Values()
             .a ("engine", eng::spectral)
             .a ("table", table::vocal)
             .a ("position", 20)
             .a ("warp", 20)
             .a ("specDetune", 4)
             .a ("specSpread", 15)
             .a ("octave", -1)
             .filter (A, filt::lp24, 600, 35, 45, 40)
             .filterEnvelope (0.005f, 0.4f, 25, 0.2f)
             .ampEnvelope (A, 0.003f, 0.7f, 85, 0.15f)
             .layerBOn (eng::analog, 40)
             .b ("wave1", wave::sine)
             .b ("octave", -2)
             .b ("oscMix", 0)
             .filter (B, filt::lp12, 300, 0, 0, 20)
             .ampEnvelope (B, 0.003f, 0.7f, 90, 0.15f)
             .modulation (src::filterEnv, dst::position, to::a, 60)
             .mono (30, true)
             .reverb (20, 8, 70)
             .masterVolume (1.3f));

    // The throb is a sine LFO in eighths, stored as 5, that moves a low cutoff of 350 by 25.
    // Retrigger is on so that it begins with the note. The level holds at 90, which leaves the
    // pulsing to the filter.
    add ("Pulsing Bass", basses, "Square bass throbbing with a tempo-synced filter LFO.", "Pulsing dance bass",
         Values()
             .a ("engine", eng::analog)
             .a ("wave1", wave::square)
             .a ("wave2", wave::saw)
             .a ("osc2Oct", -1)
             .a ("oscMix", 40)
             .a ("octave", -1)
             .filter (A, filt::lp24, 350, 35, 20, 40)
             .filterEnvelope (0.001f, 0.3f, 40, 0.2f)
             .ampEnvelope (A, 0.002f, 0.8f, 90, 0.12f)
             .lfo (A, 1, shape::sine, 1, division::eighth, 100, true)
             .modulation (src::lfo1, dst::cutoff, to::a, 25)
             .mono (0, true)
             .saturation (30, 60)
             .reverbOff()
             .masterVolume (-4.2f));

    // The growl is a triangle LFO at a rate of 3 on the cutoff of layer A by 20. The slot leaves
    // out B, so the sub sine keeps a constant level beneath it. The LFO runs free, so its speed
    // does not follow the tempo.
    add ("Growl Layer Bass", basses, "Growling detuned saw bass over a sub layer, with warp motion in the mid range.",
         "Heavy growling bass",
         Values()
             .a ("engine", eng::analog)
             .a ("wave1", wave::saw)
             .a ("wave2", wave::saw)
             .a ("osc2Fine", 15)
             .a ("oscMix", 50)
             .a ("unison", 3)
             .a ("uniDetune", 15)
             .a ("uniSpread", 30)
             .a ("octave", -1)
             .filter (A, filt::lp24, 800, 40, 30, 40)
             .filterEnvelope (0.001f, 0.5f, 40, 0.2f)
             .ampEnvelope (A, 0.002f, 0.8f, 90, 0.15f)
             .lfo (A, 1, shape::tri, 3, unsynced, 100, true)
             .layerBOn (eng::analog, 45)
             .b ("wave1", wave::sine)
             .b ("octave", -2)
             .b ("oscMix", 0)
             .filter (B, filt::lp12, 250, 0, 0, 20)
             .ampEnvelope (B, 0.002f, 0.8f, 95, 0.15f)
             .modulation (src::lfo1, dst::cutoff, to::a, 20)
             .mono (20, true)
             .saturation (55, 70)
             .reverb (20, 6, 70)
             .masterVolume (-3.1f));

    // Vibrato and vowel are separate: LFO 1 moves the fine pitch by 18 at a rate of 5.4, and the
    // wheel moves the position by 40. The LFO depth of 100 leaves the strength of the vibrato to
    // the slot amount.
    add ("Vocal Lead", leads, "Singing vocal wavetable lead with vibrato and a breathy edge.", "Vocal-like melodies",
         Values()
             .a ("engine", eng::spectral)
             .a ("table", table::vocal)
             .a ("position", 55)
             .a ("warp", 15)
             .a ("specDetune", 6)
             .a ("specSpread", 30)
             .filter (A, filt::lp24, 3500, 20, 15, 60)
             .filterEnvelope (0.05f, 0.8f, 60, 0.4f)
             .ampEnvelope (A, 0.04f, 0.8f, 90, 0.5f)
             .lfo (A, 1, shape::sine, 5.4f, unsynced, 100, false)
             .modulation (src::lfo1, dst::finePitch, to::a, 18)
             .modulation (src::modWheel, dst::position, to::a, 40)
             .mono (70, true)
             .delay (division::quarter, 30, 18, 45)
             .reverb (55, 28, 45)
             .masterVolume (4.5f));

    // The glide of 150 is the longest in this catalogue, and the attack of 0.15 hides the start of
    // the slide. Both suit slow lines; fast ones would smear. Half-note echoes, stored as 3, with
    // a large reverb push the lead into the distance.
    add ("Dark Atmospheric Lead", leads, "Dark, filtered saw lead with slow glide, lost in a large space.",
         "Brooding melodies",
         Values()
             .a ("engine", eng::analog)
             .a ("wave1", wave::saw)
             .a ("wave2", wave::triangle)
             .a ("osc2Oct", -1)
             .a ("oscMix", 40)
             .a ("drift", 30)
             .filter (A, filt::lp24, 900, 30, 20, 50)
             .filterEnvelope (0.2f, 1.5f, 50, 1)
             .ampEnvelope (A, 0.15f, 1.5f, 85, 1.2f)
             .mono (150, true)
             .delay (division::half, 45, 25, 35)
             .reverb (85, 40, 60)
             .masterVolume (-1.3f));

    // An attack of 0.002 gives the bell-like start, and the glide of 30 is short so that it does
    // not blur it. The filter begins at 6000 with an envelope amount of 10, so it hardly colours
    // the glass table.
    add ("Glass Lead", leads, "Bright glass wavetable lead with a bell-like attack and quick glide.",
         "Clear, bright melodies",
         Values()
             .a ("engine", eng::spectral)
             .a ("table", table::glass)
             .a ("position", 60)
             .a ("warp", 10)
             .a ("tilt", 20)
             .a ("specDetune", 5)
             .a ("specSpread", 30)
             .filter (A, filt::lp24, 6000, 15, 10, 60)
             .filterEnvelope (0.001f, 0.4f, 60, 0.3f)
             .ampEnvelope (A, 0.002f, 0.6f, 85, 0.4f)
             .mono (30, true)
             .delay (division::eighthD, 35, 22, 60)
             .reverb (50, 25, 35)
             .masterVolume (3.6f));

    // An osc2Semi of 12 sets the second saw an octave up, and a fine offset of 8 keeps the two
    // beating. Drive is applied in two places, fDrive 60 in the filter and the saturation at 60.
    // The trim of -7 dB belongs to those settings.
    add ("Aggressive Saw Lead", leads, "Hard unison saw lead with heavy drive and a biting filter.",
         "Cutting lead lines",
         Values()
             .a ("engine", eng::analog)
             .a ("wave1", wave::saw)
             .a ("wave2", wave::saw)
             .a ("osc2Semi", 12)
             .a ("osc2Fine", 8)
             .a ("oscMix", 45)
             .a ("unison", 5)
             .a ("uniDetune", 18)
             .a ("uniSpread", 60)
             .filter (A, filt::lp24, 3500, 35, 30, 60)
             .a ("fDrive", 60)
             .filterEnvelope (0.001f, 0.4f, 60, 0.2f)
             .ampEnvelope (A, 0.002f, 0.5f, 95, 0.2f)
             .mono (20, true)
             .saturation (60, 70)
             .reverbOff()
             .masterVolume (-7));

    // The vibrato slot stores lay 0, so the choir grains on layer B stay still behind the moving
    // wavetable. The high-pass at 2500 reduces those grains to breath. Attacks of 0.2 and 0.3
    // remove the edge from the notes.
    add ("Cinematic Whisper Lead", leads, "Whispering airy lead of noise and glass, soft and far away.",
         "Quiet melodies over a score",
         Values()
             .a ("engine", eng::spectral)
             .a ("table", table::airy)
             .a ("position", 45)
             .a ("tilt", 25)
             .a ("specDetune", 10)
             .a ("specSpread", 60)
             .filter (A, filt::lp24, 4000, 15, 0, 60)
             .ampEnvelope (A, 0.2f, 1.5f, 85, 1.5f)
             .layerBOn (eng::grain, 35)
             .b ("gSource", source::choirAir)
             .b ("gSize", 100)
             .b ("gDensity", 30)
             .b ("gPos", 80)
             .b ("gPosRand", 20)
             .b ("gSpread", 80)
             .filter (B, filt::hp12, 2500, 10, 0, 60)
             .ampEnvelope (B, 0.3f, 1.5f, 80, 1.5f)
             .lfo (A, 1, shape::sine, 4.5f, unsynced, 100, false)
             .modulation (src::lfo1, dst::finePitch, to::a, 12)
             .delay (division::quarterD, 45, 28, 40)
             .reverb (85, 40, 45)
             .masterVolume (-1.8f));

    // The tine and the body are split: ether on A for the metal, two sines on B for the weight.
    // Velocity acts on dst::engineB of A by 40, so harder playing changes the tine while the body
    // stays round.
    add ("Electric Tines", keys, "Bell-toned electric piano tines with a chorused stereo shimmer.",
         "Velocity-played electric piano",
         Values()
             .a ("engine", eng::ether)
             .a ("level", 95)
             .a ("eHarm", 20)
             .a ("eInharm", 12)
             .a ("eMotion", 5)
             .a ("eReso", 40)
             .a ("eBright", 45)
             .a ("eInstab", 3)
             .a ("eSpread", 30)
             .filter (A, filt::lp12, 4500, 5, 20, 50)
             .filterEnvelope (0.001f, 0.8f, 30, 0.5f)
             .ampEnvelope (A, 0.001f, 2.8f, 15, 0.6f)
             .layerBOn (eng::analog, 45)
             .b ("wave1", wave::sine)
             .b ("wave2", wave::sine)
             .b ("osc2Oct", 1)
             .b ("oscMix", 15)
             .filter (B, filt::lp12, 2000, 0, 0, 50)
             .ampEnvelope (B, 0.001f, 2.5f, 25, 0.6f)
             .global ("velSens", 75)
             .modulation (src::velocity, dst::engineB, to::a, 40)
             .chorus (40, 35, 0.8f)
             .reverb (40, 18, 55)
             .masterVolume (3.3f));

    // The octave of 2 and an eMotion of 0 give small, still tines, and no slot disturbs them. A
    // sustain of 0 with a decay of 0.9 makes the length independent of how long a key is held, as
    // in a real mechanism.
    add ("Music Box", keys, "Tiny high glass tines with a clean short echo.", "Music-box melodies",
         Values()
             .a ("engine", eng::ether)
             .a ("level", 100)
             .a ("eHarm", 15)
             .a ("eInharm", 30)
             .a ("eMotion", 0)
             .a ("eReso", 75)
             .a ("eBright", 80)
             .a ("eInstab", 2)
             .a ("eSpread", 30)
             .a ("octave", 2)
             .filter (A, filt::lp12, 12000, 5, 0, 50)
             .ampEnvelope (A, 0.001f, 0.9f, 0, 0.7f)
             .delay (division::eighth, 25, 15, 65)
             .reverb (45, 25, 40)
             .masterVolume (5.4f));

    // The ping is the filter envelope: amount 55 from a cutoff of 2000, gone in 0.2, with a
    // resonance of 30 to mark it. The level follows to 0 in 0.6, so the dotted-eighth echoes are
    // heard in the open.
    add ("Glass Pluck", keys, "Short glass wavetable pluck with a bright ping and a dotted echo.",
         "Plucked arpeggios by hand",
         Values()
             .a ("engine", eng::spectral)
             .a ("level", 100)
             .a ("table", table::glass)
             .a ("position", 75)
             .a ("warp", 20)
             .a ("tilt", 10)
             .a ("specDetune", 5)
             .a ("specSpread", 40)
             .filter (A, filt::lp24, 2000, 30, 55, 60)
             .filterEnvelope (0.001f, 0.2f, 0, 0.2f)
             .ampEnvelope (A, 0.001f, 0.6f, 0, 0.3f)
             .delay (division::eighthD, 40, 25, 55)
             .reverb (50, 25, 40)
             .masterVolume (6));

    // The wobble uses a smooth LFO instead of a sine, so the pitch wanders like worn tape and not
    // like a steady vibrato. Its amount is 10, and the drift of 60 adds slower errors. Saturation
    // and chorus blur the rest.
    add ("Dusty Keys", keys, "Lo-fi square keys with wobbling pitch, chorus and a saturated, worn tone.",
         "Lo-fi chord progressions",
         Values()
             .a ("engine", eng::analog)
             .a ("wave1", wave::square)
             .a ("wave2", wave::triangle)
             .a ("oscMix", 50)
             .a ("drift", 60)
             .filter (A, filt::lp12, 1400, 10, 25, 50)
             .filterEnvelope (0.001f, 0.6f, 20, 0.4f)
             .ampEnvelope (A, 0.003f, 1.8f, 20, 0.5f)
             .lfo (A, 1, shape::smooth, 0.7f, unsynced, 100, false)
             .modulation (src::lfo1, dst::finePitch, to::a, 10)
             .saturation (40, 55)
             .chorus (50, 40, 0.4f)
             .reverb (35, 20, 70)
             .masterVolume (4));

    // Chorus, delay and reverb are all strong, with mixes of 45, 25 and 35, while the notes
    // themselves fade to a sustain of 20. That leaves room for the wash. Layer B sits an octave up
    // above a high-pass at 1000.
    add ("Dream Pop Keys", keys, "Shimmering detuned keys drenched in chorus, echo and reverb.",
         "Dreamy chord progressions",
         Values()
             .a ("engine", eng::analog)
             .a ("wave1", wave::triangle)
             .a ("wave2", wave::saw)
             .a ("osc2Fine", 12)
             .a ("oscMix", 30)
             .a ("unison", 3)
             .a ("uniDetune", 10)
             .a ("uniSpread", 80)
             .filter (A, filt::lp24, 2200, 15, 30, 50)
             .filterEnvelope (0.001f, 0.8f, 30, 0.6f)
             .ampEnvelope (A, 0.002f, 2, 20, 1)
             .layerBOn (eng::spectral, 30)
             .b ("table", table::airy)
             .b ("position", 60)
             .b ("octave", 1)
             .filter (B, filt::hp12, 1000, 10, 0, 50)
             .ampEnvelope (B, 0.05f, 1.5f, 30, 1.2f)
             .chorus (65, 45, 0.35f)
             .delay (division::quarterD, 45, 25, 45)
             .reverb (75, 35, 45)
             .masterVolume (6));

    // With oscMix at 0 one saw is enough and no second wave is named. Velocity is sent to the
    // resonance, dst 4, by 20 on top of a resonance of 75, so accents squeal. The mode asPlayed,
    // stored as 4, keeps the order of the keys.
    add ("Acid Eighths", arps, "Squelchy resonant saw in a swung sixteenth arpeggio with drive.",
         "Hold a chord; acid lines",
         Values()
             .a ("engine", eng::analog)
             .a ("wave1", wave::saw)
             .a ("oscMix", 0)
             .a ("octave", -1)
             .filter (A, filt::lp24, 400, 75, 65, 40)
             .filterEnvelope (0.001f, 0.2f, 0, 0.1f)
             .ampEnvelope (A, 0.001f, 0.3f, 40, 0.1f)
             .modulation (src::velocity, dst::resonance, to::a, 20)
             .arpeggiator (arpMode::asPlayed, arpRate::sixteenth, 65, 2, 30)
             .saturation (55, 70)
             .reverbOff()
             .masterVolume (-2.1f));

    // The notes are sixteenth triplets, arpRate 4, and the echo is a quarter triplet, dlyDiv 8.
    // Four such notes fill one echo length, so the repeats land on the arpeggio's own grid. The
    // mode runs up and down over three octaves.
    add ("Triplet Spirals", arps, "Spectral triplets spiralling up and down over three octaves.",
         "Hold a chord; flowing motion",
         Values()
             .a ("engine", eng::spectral)
             .a ("table", table::harmonic)
             .a ("position", 50)
             .a ("warp", 30)
             .a ("specDetune", 8)
             .a ("specSpread", 60)
             .filter (A, filt::lp24, 2500, 25, 35, 50)
             .filterEnvelope (0.001f, 0.25f, 10, 0.2f)
             .ampEnvelope (A, 0.001f, 0.4f, 20, 0.25f)
             .arpeggiator (arpMode::upDown, arpRate::sixteenthT, 55, 3, 0)
             .delay (division::quarterT, 35, 20, 50)
             .reverb (60, 28, 45)
             .masterVolume (1.9f));

    // The gate of 30 is the shortest in this catalogue, and the level also falls to 0 in 0.3, so
    // silence remains between steps. The echo of a dotted quarter equals three eighths, which
    // places the repeats on later steps of the pattern.
    add ("Minimal Pulse", arps, "Dry sine and triangle blips in a plain eighth-note pattern.",
         "Hold a chord; minimal grooves",
         Values()
             .a ("engine", eng::analog)
             .a ("level", 100)
             .a ("wave1", wave::sine)
             .a ("wave2", wave::triangle)
             .a ("osc2Oct", 1)
             .a ("oscMix", 25)
             .filter (A, filt::lp12, 3000, 5, 10, 50)
             .ampEnvelope (A, 0.001f, 0.3f, 0, 0.1f)
             .arpeggiator (arpMode::up, arpRate::eighth, 30, 1, 10)
             .delay (division::quarterD, 30, 15, 50)
             .reverb (30, 12, 60)
             .masterVolume (3.5f));

    // The mode asPlayed lets the player set the order of the ostinato, and one octave keeps it
    // low. Both layers share the same amplitude envelope, so they strike as one. Layer B stays
    // below 350 and thickens the bottom under the dark table.
    add ("Dark Cinematic Sequence", arps, "Low, dark wavetable ostinato in quarter-note triplets with a heavy room.",
         "Hold a chord; trailer tension",
         Values()
             .a ("engine", eng::spectral)
             .a ("table", table::dark)
             .a ("position", 40)
             .a ("warp", 40)
             .a ("tilt", -30)
             .a ("specDetune", 10)
             .a ("specSpread", 50)
             .a ("octave", -1)
             .filter (A, filt::lp24, 700, 35, 45, 40)
             .filterEnvelope (0.001f, 0.3f, 10, 0.2f)
             .ampEnvelope (A, 0.001f, 0.5f, 30, 0.3f)
             .layerBOn (eng::analog, 35)
             .b ("wave1", wave::saw)
             .b ("wave2", wave::saw)
             .b ("octave", -1)
             .b ("oscMix", 50)
             .filter (B, filt::lp24, 350, 20, 0, 40)
             .ampEnvelope (B, 0.001f, 0.5f, 30, 0.3f)
             .arpeggiator (arpMode::asPlayed, arpRate::eighthT, 60, 1, 0)
             .delay (division::quarter, 40, 22, 35)
             .reverb (80, 35, 65)
             .masterVolume (0.2f));

    // One sample-and-hold LFO at a rate of 3 moves the vowel by 70 and the band-pass by 20, so
    // each step sounds like a new syllable. Both slots have lay 0; the choir grains at a gPitch of
    // 5 speak on their own.
    add ("Alien Voices", cinematic, "Formant-shifting vocal tables and choir grains that speak in no known language.",
         "Sci-fi atmospheres",
         Values()
             .a ("engine", eng::spectral)
             .a ("level", 95)
             .a ("table", table::vocal)
             .a ("position", 40)
             .a ("warp", 60)
             .a ("tilt", 10)
             .a ("specDetune", 20)
             .a ("specSpread", 70)
             .filter (A, filt::bp, 1500, 40, 0, 50)
             .ampEnvelope (A, 0.5f, 2, 90, 3)
             .lfo (A, 1, shape::sampleHold, 3, unsynced, 100, false)
             .layerBOn (eng::grain, 40)
             .b ("gSource", source::choirAir)
             .b ("gSize", 70)
             .b ("gDensity", 35)
             .b ("gPos", 50)
             .b ("gPosRand", 60)
             .b ("gPitch", 5)
             .b ("gPitchRand", 2)
             .b ("gSpread", 90)
             .filter (B, filt::lp24, 4000, 20, 0, 50)
             .ampEnvelope (B, 0.8f, 2, 85, 3)
             .modulation (src::lfo1, dst::position, to::a, 70)
             .modulation (src::lfo1, dst::cutoff, to::a, 20)
             .reverb (75, 35, 50)
             .masterVolume (2.8f));

    // Both layers lie low, but by different parameters: octave -1 on the ether layer and gPitch
    // -12 on the grains. The smooth LFO at 0.04 shifts dst::engineA by 40, slowly enough to feel
    // like grinding. Long attacks of 2 and 3 hide the start.
    add ("Metallic Drone", cinematic, "Low inharmonic ether and bowed metal drone that grinds slowly.",
         "Dark drones under picture",
         Values()
             .a ("engine", eng::ether)
             .a ("eHarm", 85)
             .a ("eInharm", 70)
             .a ("eMotion", 30)
             .a ("eReso", 65)
             .a ("eBright", 40)
             .a ("eInstab", 30)
             .a ("eSpread", 80)
             .a ("octave", -1)
             .filter (A, filt::lp24, 2500, 25, 0, 30)
             .ampEnvelope (A, 2, 3, 95, 5)
             .layerBOn (eng::grain, 45)
             .b ("gSource", source::bowedMetal)
             .b ("gSize", 300)
             .b ("gDensity", 15)
             .b ("gPos", 20)
             .b ("gPitch", -12)
             .b ("gPosRand", 10)
             .b ("gSpread", 80)
             .filter (B, filt::lp24, 1500, 20, 0, 30)
             .ampEnvelope (B, 3, 3, 90, 5)
             .lfo (A, 1, shape::smooth, 0.04f, unsynced, 100, false)
             .modulation (src::lfo1, dst::engineA, to::a, 40)
             .reverb (85, 40, 65)
             .masterVolume (-4.8f));

    // The resonance of 85 is the highest in this catalogue, so cutoff movement is heard as pitch.
    // The LFOs run in eighth triplets and sixteenths, three against four in a quarter note, and
    // meet again on the beat because both are synced and retriggered.
    add ("Resonant Machine", cinematic, "Self-oscillating band-pass resonances over a driven pulse engine.",
         "Mechanical sound design",
         Values()
             .a ("engine", eng::analog)
             .a ("wave1", wave::pulse)
             .a ("wave2", wave::noise)
             .a ("oscMix", 20)
             .a ("pw", 15)
             .a ("octave", -1)
             .filter (A, filt::bp, 800, 85, 30, 60)
             .filterEnvelope (0.001f, 0.15f, 0, 0.1f)
             .ampEnvelope (A, 0.005f, 2, 90, 2)
             .lfo (A, 1, shape::sqr, 1, division::eighthT, 100, true)
             .lfo (A, 2, shape::sampleHold, 1, division::sixteenth, 100, true)
             .modulation (src::lfo1, dst::cutoff, to::a, 20)
             .modulation (src::lfo2, dst::engineA, to::a, 30)
             .saturation (60, 70)
             .reverb (55, 25, 55)
             .masterVolume (3.1f));

    // A feedback of 65 with a delay tone of 25 lets the echoes go on for long while they stay
    // dark. The LFO steps serve two slots: fine pitch with lay 0 by 30, and level with lay 1 by
    // 60, for a signal that breaks up.
    add ("Distant Transmission", cinematic, "Narrow band-passed digital tones arriving through long, filtered echoes.",
         "Sparse cues and transitions",
         Values()
             .a ("engine", eng::spectral)
             .a ("level", 100)
             .a ("table", table::digital)
             .a ("position", 70)
             .a ("warp", 50)
             .a ("specDetune", 15)
             .a ("specSpread", 60)
             .filter (A, filt::bp, 2200, 30, 0, 50)
             .ampEnvelope (A, 0.2f, 2, 85, 3)
             .lfo (A, 1, shape::sampleHold, 4, unsynced, 100, false)
             .layerBOn (eng::analog, 40)
             .b ("wave1", wave::noise)
             .b ("oscMix", 0)
             .filter (B, filt::bp, 3500, 40, 0, 50)
             .ampEnvelope (B, 0.5f, 2, 60, 3)
             .modulation (src::lfo1, dst::finePitch, to::a, 30)
             .modulation (src::lfo1, dst::level, to::b, 60)
             .delay (division::quarterD, 65, 35, 25)
             .reverb (80, 35, 60)
             .masterVolume (6));

    // The vibrato is limited to layer A with an amount of 12; the choir grains bring their own
    // spread through gPosRand 20. Layer B rises over 2 against 1.5, so the voices thicken late.
    // The reverb stores a size of 100.
    add ("Synthetic Choir", cinematic, "Huge synthetic choir of ether formants and choir grains in a vast hall.",
         "Epic choir swells",
         Values()
             .a ("engine", eng::ether)
             .a ("eHarm", 65)
             .a ("eInharm", 2)
             .a ("eMotion", 30)
             .a ("eReso", 80)
             .a ("eBright", 50)
             .a ("eInstab", 15)
             .a ("eSpread", 100)
             .filter (A, filt::lp24, 4000, 10, 0, 50)
             .ampEnvelope (A, 1.5f, 3, 95, 4)
             .layerBOn (eng::grain, 45)
             .b ("gSource", source::choirAir)
             .b ("gSize", 240)
             .b ("gDensity", 28)
             .b ("gPos", 40)
             .b ("gPosRand", 20)
             .b ("gSpread", 100)
             .filter (B, filt::lp24, 5000, 10, 0, 50)
             .ampEnvelope (B, 2, 3, 90, 4)
             .lfo (A, 1, shape::sine, 5, unsynced, 100, false)
             .modulation (src::lfo1, dst::finePitch, to::a, 12)
             .reverb (100, 50, 50)
             .masterVolume (-5.8f));

    // The list leaves by value. The lambda above refers to c and must not outlive this function,
    // which it does not.
    return c;
}
} // namespace

// The one function that other code can call; everything else here sits in the unnamed namespace.
// The list is built anew on each call, so a caller that needs it often does better to keep the
// result.
std::vector<qnk::presets::FactoryPreset> codedFactoryCatalogue() { return buildCatalogue(); }
} // namespace caldrith
