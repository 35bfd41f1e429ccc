/*
 * Builds the plug-in's whole parameter set and the choice lists it draws on. Small maker functions
 * turn a range, default and text formatter into one parameter object, and most of the float makers
 * funnel into custom(). makeLayerParameters() strings these together for one layer, addLayer()
 * wraps the result in a group, and createParameterLayout() adds both layers, the modulation matrix
 * and the ungrouped rest. The order of the add calls is the order in which the parameters enter
 * the layout. The two setValue() functions at the top run later, when a normalised value is
 * written to a finished parameter.
 */
#include "core/ParameterLayout.h"

#include "core/ValueText.h"
#include "dsp/common/Choices.h"

#include <cmath>
#include <memory>
#include <vector>

namespace caldrith
{
// Finite input is clamped to 0..1, so 1.3 is stored as 1. NaN and infinities become the default
// instead; the test has to come first, because jlimit's comparisons are all false for NaN and
// would let it through.
void FloatParameter::setValue (float newValue)
{
    // getDefaultValue() is public in AudioProcessorParameter, so the call compiles through this
    // reference even if a class in between makes its override private. The call is virtual and
    // still reaches that override.
    const auto& self = static_cast<const juce::AudioProcessorParameter&> (*this);
    normalised.store (std::isfinite (newValue) ? juce::jlimit (0.0f, 1.0f, newValue) : self.getDefaultValue(),
                      std::memory_order_relaxed);
}

// The threshold belongs to "on": 0.5 switches on, 0.49 switches off. Non-finite input is swapped
// for the default before the comparison, since NaN >= 0.5 is false and would otherwise turn the
// switch off whatever its default.
void SwitchParameter::setValue (float newValue)
{
    // Goes through the base class for the same access reason as in FloatParameter::setValue().
    const auto& self = static_cast<const juce::AudioProcessorParameter&> (*this);
    on.store ((std::isfinite (newValue) ? newValue : self.getDefaultValue()) >= 0.5f, std::memory_order_relaxed);
}

namespace choices
{
namespace
{
// A list's names in the order of its enum class; a list of another length does not compile.
template <typename Choice, size_t N> juce::StringArray choiceList (const char* const (&names)[N])
{
    // N is deduced from the braced list, so a name added without its enum value, or the reverse,
    // stops the build. Only the length is checked: two names in swapped places still compile and
    // would label the wrong choices.
    static_assert (N == (size_t) kChoiceCount<Choice>, "a choice list and its enum class differ");
    return juce::StringArray (names, (int) N);
}
} // namespace

// Like the other lists here, this one is built on the first call and lives until the program ends,
// so callers may keep the reference. C++ guarantees that simultaneous first calls build it only
// once. A name's position is the choice parameter's index.
const juce::StringArray& engines()
{
    static const juce::StringArray list = choiceList<Engine> ({"Analog", "Spectral", "Grain", "Ether"});
    return list;
}

const juce::StringArray& waves()
{
    static const juce::StringArray list = choiceList<Wave> ({"Sine", "Triangle", "Saw", "Square", "Pulse", "Noise"});
    return list;
}

const juce::StringArray& tables()
{
    static const juce::StringArray list =
        choiceList<Wavetable> ({"Harmonic", "Glass", "Metallic", "Vocal", "Digital", "Dark", "Airy", "Inharmonic"});
    return list;
}

const juce::StringArray& grainSources()
{
    static const juce::StringArray list =
        choiceList<GrainSource> ({"Choir Air", "Glass Bells", "Bowed Metal", "Night Field", "User Sample"});
    return list;
}

const juce::StringArray& filterTypes()
{
    static const juce::StringArray list = choiceList<FilterType> ({"LP 12", "LP 24", "HP 12", "BP", "Notch"});
    return list;
}

const juce::StringArray& lfoShapes()
{
    static const juce::StringArray list = choiceList<LfoShape> ({"Sine", "Tri", "Saw", "Sqr", "S&H", "Smooth"});
    return list;
}

// Lengths in beats: kDivisionBeats in dsp/common/EngineSettings.h.
const juce::StringArray& divisions()
{
    // Index order is not length order: "1/32" is index 7, and the longer "1/4 T" follows at 8. The
    // layers' LFOs and the delay share this list, so a change here affects both.
    static const juce::StringArray list = choiceList<Division> (
        {"4 Bars", "2 Bars", "1/1", "1/2", "1/4", "1/8", "1/16", "1/32", "1/4 T", "1/8 T", "1/16 T", "1/4 D", "1/8 D"});
    return list;
}

const juce::StringArray& modSources()
{
    static const juce::StringArray list =
        choiceList<ModSource> ({"None", "LFO 1", "LFO 2", "Filter Env", "Mod Env", "Amp Env", "Velocity", "Aftertouch",
                                "Mod Wheel", "Key Track", "Random/Note", "Expression", "Pitch Bend"});
    return list;
}

const juce::StringArray& modDestinations()
{
    static const juce::StringArray list = choiceList<ModDestination> (
        {"None", "Pitch", "Fine Pitch", "Cutoff", "Resonance", "Level", "Pan", "Position", "Engine A", "Engine B"});
    return list;
}

const juce::StringArray& modLayers()
{
    // "A+B" comes last, at index 2, and is the default of each matrix slot.
    static const juce::StringArray list = choiceList<ModLayer> ({"A", "B", "A+B"});
    return list;
}

const juce::StringArray& arpModes()
{
    static const juce::StringArray list = choiceList<ArpMode> ({"Up", "Down", "Up/Down", "Random", "As Played"});
    return list;
}

const juce::StringArray& arpRates()
{
    // Separate from divisions(), with its own indices: "1/16" is 3 here but 6 there, so an index
    // from one list must not be used with the other.
    static const juce::StringArray list = choiceList<ArpRate> ({"1/4", "1/8", "1/8 T", "1/16", "1/16 T", "1/32"});
    return list;
}

const juce::StringArray& voiceCounts()
{
    // The parameter holds an index, not the number shown: "16" is index 2.
    static const juce::StringArray list = choiceList<VoiceCount> ({"4", "8", "16", "32"});
    return list;
}
} // namespace choices

namespace
{
namespace text = qnk::params::text;
namespace parse = qnk::params::parse;
using qnk::params::TextFunction;
using Param = std::unique_ptr<juce::RangedAudioParameter>;

// The 1 is JUCE's version hint, shared by every parameter made here. Audio Unit hosts order
// parameters by it, so one added later can take a higher hint to leave the existing order alone.
juce::ParameterID pid (const juce::String& id) { return {id, 1}; }

// JUCE's skew factor that puts `centre` at normalised 0.5,, in single precision.
float centreSkew (float min, float max, float centre)
{
    // JUCE maps a value to ((value - min) / (max - min)) ^ skew; this solves for the skew that
    // makes the result 0.5. For the cutoff, 20 to 20000 with centre 1200, the proportion is 1180 /
    // 19980 = 0.059 and the skew about 0.245. The centre must lie strictly between min and max, or
    // the skew is no longer a usable positive number.
    return std::log (0.5f) / std::log ((centre - min) / (max - min));
}

//==============================================================================
// One maker per parameter kind; the float helpers take their arguments in the documented order.

Param boolean (const juce::String& id, const juce::String& name, bool def)
{
    return std::make_unique<SwitchParameter> (pid (id), name, def);
}

// The default is given by name, so it survives a reordering of the list.
Param choice (const juce::String& id, const juce::String& name, const juce::StringArray& list, const juce::String& def)
{
    // Checked in debug builds only. In a release build a misspelt default would make indexOf()
    // return -1, which is not a valid index.
    jassert (list.contains (def));
    return std::make_unique<juce::AudioParameterChoice> (pid (id), name, list, list.indexOf (def));
}

// The suffix and plusSign go only to the text formatter and leave the range untouched. Ranges that
// reach below zero pass true, the others false.
Param integer (const juce::String& id, const juce::String& name, int min, int max, int def, const juce::String& suffix,
               bool plusSign)
{
    return std::make_unique<juce::AudioParameterInt> (pid (id), name, min, max, def,
                                                      qnk::params::formatted::integer (suffix, plusSign));
}

// The step is the grid that values snap to, and a skew of 1 is linear. Min, max, step, skew and
// default are all floats in a row, so swapping two of them compiles without complaint.
Param custom (const juce::String& id, const juce::String& name, float min, float max, float step, float skew, float def,
              TextFunction textFunction, qnk::params::ParseFunction parseFunction = parse::general)
{
    return std::make_unique<FloatParameter> (
        pid (id), name, juce::NormalisableRange<float> (min, max, step, skew), def,
        qnk::params::formatted::withText (std::move (textFunction), std::move (parseFunction)));
}

// The default comes before the range here, unlike in db(), ms(), seconds() and hz(): the arguments
// 50, 5, 95 mean a default of 50 within 5 to 95.
Param pct (const juce::String& id, const juce::String& name, float def, float min = 0.0f, float max = 100.0f)
{
    return custom (id, name, min, max, 0.1f, 1.0f, def, text::pct);
}

Param bipolar (const juce::String& id, const juce::String& name, float def)
{
    return custom (id, name, -100.0f, 100.0f, 0.1f, 1.0f, def, text::bipolar);
}

Param db (const juce::String& id, const juce::String& name, float min, float max, float def)
{
    return custom (id, name, min, max, 0.1f, 1.0f, def, text::db);
}

// The centre precedes the default and shapes only the knob's travel. Grain size, 10 to 500 with
// centre 100, puts its default of 120 at about 0.54 of the way.
Param ms (const juce::String& id, const juce::String& name, float min, float max, float centre, float def)
{
    return custom (id, name, min, max, 0.1f, centreSkew (min, max, centre), def, text::ms);
}

// The step is a tenth of a millisecond, fine enough for the 0.001 s minimum and the 0.005 s
// default attack. Text entry uses the seconds parser instead of the general one.
Param seconds (const juce::String& id, const juce::String& name, float min, float max, float centre, float def)
{
    return custom (id, name, min, max, 0.0001f, centreSkew (min, max, centre), def, text::seconds, parse::seconds);
}

Param hz (const juce::String& id, const juce::String& name, float min, float max, float centre, float def)
{
    return custom (id, name, min, max, 0.01f, centreSkew (min, max, centre), def, text::hz, parse::hz);
}

//==============================================================================
struct EnvelopeRow
{
    // Becomes part of the parameter ID: "flt" with the prefix "a_" and the stage letter "A" gives
    // "a_fltA". Changing it renames parameters, so states saved under the old IDs no longer match.
    const char* idWord;
    const char* nameWord;
    float attack, decay, sustain, release; // seconds, seconds, percent, seconds
};

// Row order is also parameter order, four parameters per row.
constexpr EnvelopeRow envelopeRows[] {
    {"amp", "Amp", 0.005f, 0.4f, 85.0f, 0.4f},
    {"flt", "Filter", 0.01f, 0.6f, 40.0f, 0.5f},
    {"mod", "Mod", 0.5f, 1.5f, 0.0f, 1.0f},
};

// Indexed by the LFO loop in makeLayerParameters(), so it needs one entry per pass: 0.3 Hz for LFO
// 1, 4 Hz for LFO 2.
constexpr float lfoDefaultRates[] {0.3f, 4.0f};

// The 73 parameters of one layer (0 = A, 1 = B) in host order.
std::vector<Param> makeLayerParameters (int layer)
{
    // Any value other than 0 builds layer B. Both layers get the same parameters over the same
    // ranges; only the prefixes and a few defaults depend on this flag.
    const bool isA = layer == 0;
    const juce::String idPrefix = isA ? "a_" : "b_";
    const juce::String namePrefix = isA ? "A " : "B ";

    std::vector<Param> params;
    auto add = [&] (Param p) { params.push_back (std::move (p)); };
    auto id = [&] (const juce::String& s) { return idPrefix + s; };
    auto nm = [&] (const juce::String& s) { return namePrefix + s; };

    // Layer A starts switched on and layer B off, so a default patch sounds one layer.
    add (boolean (id ("on"), nm ("On"), isA));
    add (choice (id ("engine"), nm ("Engine"), choices::engines(), isA ? "Analog" : "Spectral"));
    add (pct (id ("level"), nm ("Level"), 75.0f));
    add (bipolar (id ("pan"), nm ("Pan"), 0.0f));
    add (integer (id ("octave"), nm ("Octave"), -3, 3, 0, "", true));
    add (integer (id ("semi"), nm ("Semitone"), -12, 12, 0, " st", true));
    add (custom (id ("fine"), nm ("Fine"), -100.0f, 100.0f, 0.1f, 1.0f, 0.0f, text::fineCents));
    add (choice (id ("wave1"), nm ("Osc 1 Wave"), choices::waves(), "Saw"));
    add (choice (id ("wave2"), nm ("Osc 2 Wave"), choices::waves(), "Pulse"));
    add (integer (id ("osc2Oct"), nm ("Osc 2 Octave"), -2, 2, 0, "", true));
    add (integer (id ("osc2Semi"), nm ("Osc 2 Semitone"), -12, 12, 0, " st", true));
    add (custom (id ("osc2Fine"), nm ("Osc 2 Fine"), -50.0f, 50.0f, 0.1f, 1.0f, 6.0f, text::signedCents));
    add (pct (id ("oscMix"), nm ("Osc Mix"), 35.0f));
    add (pct (id ("pw"), nm ("Pulse Width"), 50.0f, 5.0f, 95.0f));
    add (integer (id ("unison"), nm ("Unison"), 1, 7, 1, " v", false));
    add (custom (id ("uniDetune"), nm ("Unison Detune"), 0.0f, 50.0f, 0.1f, 1.0f, 12.0f, text::detuneCents));
    add (pct (id ("uniSpread"), nm ("Unison Spread"), 60.0f));
    add (pct (id ("drift"), nm ("Drift"), 20.0f));
    add (choice (id ("table"), nm ("Wavetable"), choices::tables(), isA ? "Harmonic" : "Glass"));
    add (pct (id ("position"), nm ("Position"), 30.0f));
    add (pct (id ("warp"), nm ("Warp"), 0.0f));
    add (bipolar (id ("tilt"), nm ("Spectral Tilt"), 0.0f));
    add (custom (id ("specDetune"), nm ("Spectral Detune"), 0.0f, 50.0f, 0.1f, 1.0f, 8.0f, text::detuneCents));
    add (pct (id ("specSpread"), nm ("Spectral Spread"), 50.0f));
    add (choice (id ("gSource"), nm ("Grain Source"), choices::grainSources(), "Choir Air"));
    add (ms (id ("gSize"), nm ("Grain Size"), 10.0f, 500.0f, 100.0f, 120.0f));
    // Calls custom() directly because density has its own text function; the skew puts 20 at the
    // middle of the travel.
    add (custom (id ("gDensity"), nm ("Density"), 1.0f, 100.0f, 0.01f, centreSkew (1.0f, 100.0f, 20.0f), 18.0f,
                 text::grainDensity));
    add (pct (id ("gPos"), nm ("Grain Position"), 30.0f));
    add (pct (id ("gPosRand"), nm ("Position Random"), 10.0f));
    add (custom (id ("gPitch"), nm ("Grain Pitch"), -24.0f, 24.0f, 0.01f, 1.0f, 0.0f, text::grainPitch));
    add (custom (id ("gPitchRand"), nm ("Pitch Random"), 0.0f, 12.0f, 0.01f, 1.0f, 0.0f, text::grainPitchRandom));
    add (ms (id ("gSpray"), nm ("Spray"), 0.0f, 200.0f, 40.0f, 20.0f));
    add (pct (id ("gSpread"), nm ("Grain Spread"), 50.0f));
    add (boolean (id ("gFreeze"), nm ("Freeze"), false));
    add (pct (id ("eHarm"), nm ("Harmonics"), 45.0f));
    add (pct (id ("eInharm"), nm ("Inharmonicity"), 10.0f));
    add (pct (id ("eMotion"), nm ("Motion"), 25.0f));
    add (pct (id ("eReso"), nm ("Resonance"), 30.0f));
    add (pct (id ("eBright"), nm ("Brightness"), 45.0f));
    add (pct (id ("eInstab"), nm ("Instability"), 10.0f));
    add (pct (id ("eSpread"), nm ("Ether Spread"), 50.0f));
    add (choice (id ("fType"), nm ("Filter Type"), choices::filterTypes(), "LP 24"));
    // Layer B starts with a lower cutoff than A, on the same 20 to 20000 Hz range.
    add (hz (id ("fCut"), nm ("Cutoff"), 20.0f, 20000.0f, 1200.0f, isA ? 6000.0f : 4500.0f));
    add (pct (id ("fRes"), nm ("Filter Resonance"), 15.0f));
    add (pct (id ("fDrive"), nm ("Filter Drive"), 0.0f));
    add (pct (id ("fKey"), nm ("Key Tracking"), 50.0f));
    add (bipolar (id ("fEnv"), nm ("Filter Env Amount"), 20.0f));

    // Envelopes: amp, filter, mod; each attack, decay, sustain, release.
    for (const auto& env : envelopeRows)
    {
        const juce::String word (env.idWord), name (juce::String (env.nameWord) + " ");
        add (seconds (id (word + "A"), nm (name + "Attack"), 0.001f, 30.0f, 1.0f, env.attack));
        add (seconds (id (word + "D"), nm (name + "Decay"), 0.001f, 30.0f, 1.0f, env.decay));
        add (pct (id (word + "S"), nm (name + "Sustain"), env.sustain));
        // Release reaches 60 s where attack and decay stop at 30 s, and its centre moves up to 1.5
        // s accordingly.
        add (seconds (id (word + "R"), nm (name + "Release"), 0.001f, 60.0f, 1.5f, env.release));
    }

    // LFO 1, then LFO 2.
    for (int lfo = 0; lfo < 2; ++lfo)
    {
        // IDs and names count from 1 while the loop counts from 0, so the first pass yields
        // "a_l1Rate" and "A LFO 1 Rate" but reads lfoDefaultRates[0].
        const juce::String word ("l" + juce::String (lfo + 1)), name ("LFO " + juce::String (lfo + 1) + " ");
        add (choice (id (word + "Shape"), nm (name + "Shape"), choices::lfoShapes(), "Sine"));
        add (custom (id (word + "Rate"), nm (name + "Rate"), 0.01f, 30.0f, 0.001f, centreSkew (0.01f, 30.0f, 2.0f),
                     lfoDefaultRates[lfo], text::lfoHertz));
        add (boolean (id (word + "Sync"), nm (name + "Sync"), false));
        add (choice (id (word + "Div"), nm (name + "Division"), choices::divisions(), "1/4"));
        add (custom (id (word + "Phase"), nm (name + "Phase"), 0.0f, 360.0f, 1.0f, 1.0f, 0.0f, text::degrees));
        add (pct (id (word + "Depth"), nm (name + "Depth"), 100.0f));
        add (boolean (id (word + "Retrig"), nm (name + "Retrigger"), true));
    }

    // 47 single parameters, 3 envelopes of 4 and 2 LFOs of 7 make 73. A parameter added or removed
    // above needs kLayerParameterCount changed with it.
    jassert ((int) params.size() == kLayerParameterCount);
    return params;
}
} // namespace

const juce::StringArray& layerParameterIds()
{
    // Read back from the parameters themselves so the list can never drift from addLayer.
    static const juce::StringArray ids = []
    {
        // Builds a throwaway set of layer A parameters once and cuts the two characters "a_" from
        // each ID, so "a_level" becomes "level". The result serves both layers because their IDs
        // differ only in that prefix, which must stay two characters long.
        juce::StringArray result;
        for (const auto& p : makeLayerParameters (0))
            result.add (p->getParameterID().substring (2));
        return result;
    }();
    return ids;
}

void addLayer (juce::AudioProcessorValueTreeState::ParameterLayout& layout, int layer)
{
    const bool isA = layer == 0;
    auto group = std::make_unique<juce::AudioProcessorParameterGroup> (isA ? "layerA" : "layerB",
                                                                       isA ? "Layer A" : "Layer B", " | ");
    // Each parameter is moved because the group takes ownership; the temporary vector is left with
    // empty pointers.
    for (auto& p : makeLayerParameters (layer))
        group->addChild (std::move (p));
    layout.add (std::move (group));
}

// Layer A, layer B, the matrix and then the ungrouped parameters: 2 * 73 + 12 * 4 + 36 = 230 in
// all. IDs must be unique across all four parts, which the "a_", "b_" and "m1_" style prefixes
// help to keep.
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    addLayer (layout, 0);
    addLayer (layout, 1);

    // Modulation matrix: m1_src … m12_amt.
    auto matrix = std::make_unique<juce::AudioProcessorParameterGroup> ("matrix", "Mod Matrix", " | ");
    // Slots count from 1 to match their IDs. Each starts with no source, no destination and an
    // amount of 0.
    for (int k = 1; k <= 12; ++k)
    {
        const juce::String id ("m" + juce::String (k) + "_"), name ("Mod " + juce::String (k) + " ");
        matrix->addChild (choice (id + "src", name + "Source", choices::modSources(), "None"));
        matrix->addChild (choice (id + "dst", name + "Destination", choices::modDestinations(), "None"));
        matrix->addChild (choice (id + "lay", name + "Layer", choices::modLayers(), "A+B"));
        matrix->addChild (bipolar (id + "amt", name + "Amount", 0.0f));
    }
    layout.add (std::move (matrix));

    // Collected first and handed over in one call at the end, so these parameters sit at the top
    // level, outside any group.
    std::vector<Param> ungrouped;
    auto add = [&] (Param p) { ungrouped.push_back (std::move (p)); };

    // Arpeggiator.
    add (boolean ("arpOn", "Arp On", false));
    add (choice ("arpMode", "Arp Mode", choices::arpModes(), "Up"));
    add (choice ("arpRate", "Arp Rate", choices::arpRates(), "1/16"));
    add (pct ("arpGate", "Arp Gate", 60.0f, 5.0f, 100.0f));
    add (integer ("arpOct", "Arp Octaves", 1, 4, 1, "", false));
    add (pct ("arpSwing", "Arp Swing", 0.0f, 0.0f, 75.0f));
    add (boolean ("arpLatch", "Arp Latch", false));

    // Effects.
    add (boolean ("satOn", "Saturation On", false));
    add (pct ("satDrive", "Saturation Drive", 25.0f));
    add (pct ("satMix", "Saturation Mix", 100.0f));
    add (boolean ("choOn", "Chorus On", false));
    add (custom ("choRate", "Chorus Rate", 0.05f, 5.0f, 0.001f, centreSkew (0.05f, 5.0f, 0.8f), 0.35f,
                 text::chorusHertz));
    add (pct ("choDepth", "Chorus Depth", 40.0f));
    add (pct ("choMix", "Chorus Mix", 40.0f));
    add (boolean ("dlyOn", "Delay On", false));
    add (boolean ("dlySync", "Delay Sync", true));
    add (choice ("dlyDiv", "Delay Division", choices::divisions(), "1/4 D"));
    add (ms ("dlyTime", "Delay Time", 10.0f, 2000.0f, 350.0f, 375.0f));
    // Stops at 95, so the feedback setting cannot reach 100 percent.
    add (pct ("dlyFb", "Delay Feedback", 35.0f, 0.0f, 95.0f));
    add (pct ("dlyTone", "Delay Tone", 55.0f));
    add (pct ("dlyMix", "Delay Mix", 25.0f));
    add (boolean ("revOn", "Reverb On", true));
    add (pct ("revSize", "Reverb Size", 55.0f));
    add (pct ("revDamp", "Reverb Damping", 45.0f));
    add (pct ("revMix", "Reverb Mix", 22.0f));

    // Voice and master.
    add (choice ("voices", "Voices", choices::voiceCounts(), "16"));
    add (boolean ("mono", "Mono", false));
    add (boolean ("legato", "Legato", true));
    // The default is the minimum, 0 ms. The centre of 200 gives the lowest tenth of the range half
    // of the knob's travel.
    add (ms ("glide", "Glide", 0.0f, 2000.0f, 200.0f, 0.0f));
    add (integer ("bendRange", "Pitch Bend Range", 0, 24, 2, " st", false));
    add (pct ("velSens", "Velocity Sensitivity", 60.0f));
    add (custom ("masterTune", "Master Tune", -100.0f, 100.0f, 0.1f, 1.0f, 0.0f, text::signedCents));
    // Linear in decibels, so the default of -6 sits at 30 / 42, about 0.71 of the travel.
    add (db ("masterVol", "Master Volume", -36.0f, 6.0f, -6.0f));
    add (bipolar ("xfade", "Layer Crossfade", 0.0f));
    add (integer ("seed", "Random Seed", 0, 9999, 1, "", false));
    add (boolean ("bypass", "Bypass", false));

    // The iterator form of add() moves every pointer out of the vector, which must not be used for
    // its parameters afterwards.
    layout.add (ungrouped.begin(), ungrouped.end());
    return layout;
}
} // namespace caldrith
