/*
 * Opens the real editor on a real processor and checks what each page shows, how controls follow
 * their parameters, how the view is saved and restored, and how the editor behaves while audio
 * runs. EditorFixture owns both objects and a temporary folder. The page tests turn the visible
 * controls into text with describe and compare them, as multisets, with lists built by functions
 * such as modPage. Changes made through the processor reach the page either when showPage is
 * called or at the next timer tick, so the tests do one of these before they look.
 */
#include "core/CaldrithProcessor.h"
#include "core/ParameterLayout.h"
#include "tests/presets/PresetTestSupport.h"
#include "ui/CaldrithEditor.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <map>
#include <set>
#include <thread>

using namespace caldrith;

namespace
{
using presets_test::TempFolder;

// Takes the value in the parameter's own units and converts it to the 0 to 1 range that hosts use.
// An unknown id fails the test, but the ASSERT returns from this helper alone and the caller goes
// on.
void setPlain (CaldrithProcessor& p, const juce::String& id, float plain)
{
    auto* param = p.getParameterTree().getParameter (id);
    ASSERT_NE (param, nullptr) << id;
    param->setValueNotifyingHost (param->convertTo0to1 (plain));
}

// Lets the editor's 100 ms timer run; the margin keeps a loaded machine from missing the tick.
void runOneTick() { juce::MessageManager::getInstance()->runDispatchLoopUntil (300); }

std::string upper (const juce::String& s) { return s.toUpperCase().toStdString(); }

// What a control is and what it edits or says, so page contents compare as readable lists.
std::string describe (juce::Component& c)
{
    using namespace caldrith::ui;
    // Captions are upper-cased here and in addKnobs, so a difference in letter case does not count
    // as a wrong control.
    if (auto* k = dynamic_cast<Knob*> (&c))
        return "knob " + k->getParameterId().toStdString() + " " + upper (k->getCaption());
    if (auto* t = dynamic_cast<Toggle*> (&c))
        return "toggle " + t->getParameterId().toStdString() + " " + upper (t->getCaption());
    if (auto* s = dynamic_cast<Selector*> (&c))
        return "selector " + s->getParameterId().toStdString();
    if (auto* b = dynamic_cast<BipolarBar*> (&c))
        return "bar " + b->getParameterId().toStdString();
    if (auto* b = dynamic_cast<juce::ComboBox*> (&c))
        return "box " + b->getComponentID().toStdString();
    if (auto* cap = dynamic_cast<Caption*> (&c))
        return "caption " + cap->getText().toStdString();
    if (auto* f = dynamic_cast<Frame*> (&c))
        return "frame " + f->getText().toStdString();
    if (auto* b = dynamic_cast<ActionButton*> (&c))
        return "button " + b->getText().toStdString();
    if (auto* s = dynamic_cast<SegmentPicker*> (&c))
        return "picker " + s->getItems().joinIntoString (",").toStdString();
    if (dynamic_cast<EngineView*> (&c) != nullptr)
        return "engineView";
    if (dynamic_cast<EnvelopeView*> (&c) != nullptr)
        return "envelopeView";
    if (dynamic_cast<LfoView*> (&c) != nullptr)
        return "lfoView";
    if (dynamic_cast<ExpressionView*> (&c) != nullptr)
        return "expressionView";
    // An unknown kind of control still gets a line, so it turns up as an extra entry instead of
    // being dropped from the comparison.
    return "other " + c.getComponentID().toStdString();
}

using Contents = std::multiset<std::string>;

// Members are destroyed in reverse order, so the editor goes before the processor it refers to,
// and the folder goes last, after everything that may use its files.
struct EditorFixture
{
    EditorFixture() : processor (folder.folder) {}

    // Replaces any editor that is already open. The new one is built before the assignment
    // destroys the old one, so both exist for a moment; a test that needs the old one gone first
    // resets the pointer itself. Pointers taken from the earlier editor are invalid afterwards.
    CaldrithEditor& open()
    {
        editor = std::make_unique<CaldrithEditor> (processor);
        // The set holds pointers to the previous editor's children, so it is filled again for
        // every new editor.
        always.clear();
        for (auto* c : {"savePreset", "masterVol", "masterTune", "pagePicker", "keyboard", "sustain"})
            always.insert (editor->findChildWithID (c));
        return *editor;
    }

    // The visible children besides the shell and the always-visible controls.
    Contents visiblePageContents() const
    {
        Contents result;
        // isVisible reads the component's own flag, so this works although the editor is never put
        // on the desktop.
        for (auto* c : editor->getChildren())
            if (c->isVisible() && always.count (c) == 0 && isPageComponent (c))
                result.insert (describe (*c));
        return result;
    }

    // Searches the editor's own page lists. The layer picker and the editing caption are not in
    // them, so they stay out of the compared contents even while they are visible.
    bool isPageComponent (juce::Component* c) const
    {
        for (int page = 0; page < ui::kNumPages; ++page)
            for (auto* listed : editor->pageComponents (page))
                if (listed == c)
                    return true;
        return false;
    }

    juce::Component* child (const juce::String& id) const { return editor->findChildWithID (id); }

    TempFolder folder;
    CaldrithProcessor processor;
    std::unique_ptr<CaldrithEditor> editor;
    std::set<juce::Component*> always;
};

// The page tables, written out independently of the editor's own lists.
void addKnobs (Contents& c, const std::string& prefix, std::initializer_list<std::pair<const char*, const char*>> knobs)
{
    for (auto& [id, caption] : knobs)
        c.insert ("knob " + prefix + id + " " + upper (caption));
}

// Adds what one layer's column on the synth page must show: the parts common to all engines, then
// the knobs and boxes of the given engine. The engine also indexes the hint table, so it has to be
// 0 to 3.
void addSynthColumn (Contents& c, int layer, int engine)
{
    const std::string p = layer == 0 ? "a_" : "b_";
    // The first engine has no hint, yet its caption stays on the page with empty text and is
    // expected as "caption " with nothing after it.
    static const char* const hints[] = {"", "TILT +: BRIGHTER, -: DARKER  /  8 ORIGINAL TABLES, 16 FRAMES",
                                        "SAMPLES AND THE WAVEFORM: GRAIN PAGE",
                                        "PARTIALS FROM HARMONIC (0 %) TO STRETCHED (100 %); RESONANCE MOVES TWO PEAKS"};
    c.insert ({"toggle " + p + "on ON", std::string ("caption LAYER  ") + (layer == 0 ? "A" : "B"),
               "selector " + p + "engine", "engineView", "selector " + p + "fType", "caption FILTER", "caption LAYER",
               std::string ("caption ") + hints[engine]});
    switch (engine)
    {
    case 0:
        addKnobs (c, p,
                  {{"oscMix", "Osc Mix"},
                   {"pw", "Pulse W"},
                   {"unison", "Unison"},
                   {"uniDetune", "Detune"},
                   {"uniSpread", "Spread"},
                   {"drift", "Drift"},
                   {"osc2Fine", "Osc2 Fine"},
                   {"osc2Oct", "Oct 2"},
                   {"osc2Semi", "Semi 2"}});
        c.insert ({"box " + p + "wave1", "box " + p + "wave2"});
        break;
    case 1:
        addKnobs (c, p,
                  {{"position", "Position"},
                   {"warp", "Warp"},
                   {"tilt", "Tilt"},
                   {"specDetune", "Detune"},
                   {"specSpread", "Spread"}});
        c.insert ("box " + p + "table");
        break;
    case 2:
        addKnobs (c, p,
                  {{"gSize", "Size"},
                   {"gDensity", "Density"},
                   {"gPos", "Position"},
                   {"gPosRand", "Pos Rand"},
                   {"gPitch", "Pitch"},
                   {"gPitchRand", "Pitch Rand"},
                   {"gSpray", "Spray"},
                   {"gSpread", "Spread"}});
        c.insert ({"box " + p + "gSource", "toggle " + p + "gFreeze FREEZE"});
        break;
    // Reached by engine 3, the last one.
    default:
        addKnobs (c, p,
                  {{"eHarm", "Harmonic"},
                   {"eInharm", "Inharm"},
                   {"eMotion", "Motion"},
                   {"eReso", "Reso"},
                   {"eBright", "Bright"},
                   {"eInstab", "Unstable"},
                   {"eSpread", "Spread"}});
        break;
    }
    addKnobs (c, p, {{"fCut", "Cutoff"}, {"fRes", "Reso"}, {"fDrive", "Drive"}, {"fKey", "Key"}, {"fEnv", "Env"}});
    addKnobs (c, p, {{"level", "Level"}, {"pan", "Pan"}, {"octave", "Octave"}, {"semi", "Semi"}, {"fine", "Fine"}});
}

// Expected contents of the modulation page for one layer: three envelopes, two LFOs and the
// matrix. The matrix rows belong to no layer, so they are the same for both.
Contents modPage (int layer)
{
    const std::string p = layer == 0 ? "a_" : "b_";
    Contents c {"caption ENVELOPES", "caption LFOS",
                "caption MODULATION MATRIX  /  SOURCE  >  DESTINATION  /  LAYER  /  AMOUNT"};
    for (auto* env : {"amp", "flt", "mod"})
    {
        // Adds the same text three times; the multiset keeps the count, so a missing view would be
        // noticed.
        c.insert ("envelopeView");
        const std::string e (env);
        // Joins layer, envelope and stage into the id, for example "a_" + "amp" + "A" gives
        // "a_ampA".
        addKnobs (c, p + e, {{"A", "Attack"}, {"D", "Decay"}, {"S", "Sustain"}, {"R", "Release"}});
    }
    for (auto* lfo : {"l1", "l2"})
    {
        const std::string l = p + lfo;
        c.insert ({"lfoView", "selector " + l + "Shape", "toggle " + l + "Sync SYNC", "toggle " + l + "Retrig RETRIG",
                   "box " + l + "Div"});
        addKnobs (c, l, {{"Rate", "Rate"}, {"Phase", "Phase"}, {"Depth", "Depth"}});
    }
    for (int n = 1; n <= 12; ++n)
    {
        const std::string m = "m" + std::to_string (n);
        // The caption without text is the row's hint, which is empty for the destinations that the
        // page test leaves in place.
        c.insert ({"caption " + std::to_string (n), "box " + m + "_src", "box " + m + "_dst", "caption ",
                   "box " + m + "_lay", "bar " + m + "_amt"});
    }
    return c;
}

// The knobs edit the same parameters as the grain group on the synth page but carry longer
// captions. The note and the status depend on the engine and the sample slot, so the caller passes
// them in.
Contents grainPage (int layer, const std::string& note, const std::string& status)
{
    const std::string p = layer == 0 ? "a_" : "b_";
    Contents c {"button LOAD WAV",
                "button CLEAR",
                "caption " + status,
                "caption ROOT NOTE: MIDI 60 (C3) PLAYS THE SOURCE AT ITS OWN PITCH",
                "caption " + note,
                "engineView",
                "toggle " + p + "gFreeze FREEZE",
                "box " + p + "gSource"};
    addKnobs (c, p,
              {{"gSize", "Grain Size"},
               {"gDensity", "Density"},
               {"gPos", "Position"},
               {"gPosRand", "Pos Random"},
               {"gPitch", "Pitch"},
               {"gPitchRand", "Pitch Random"},
               {"gSpray", "Spray"},
               {"gSpread", "Stereo Spread"}});
    return c;
}

Contents fxPage()
{
    Contents c {"frame Saturation", "frame Chorus",    "frame Delay",         "frame Reverb", "toggle satOn ON",
                "toggle choOn ON",  "toggle dlyOn ON", "toggle dlySync SYNC", "box dlyDiv",   "toggle revOn ON"};
    addKnobs (c, "",
              {{"satDrive", "Drive"},
               {"satMix", "Mix"},
               {"choRate", "Rate"},
               {"choDepth", "Depth"},
               {"choMix", "Mix"},
               {"dlyTime", "Time"},
               {"dlyFb", "Feedback"},
               {"dlyTone", "Tone"},
               {"dlyMix", "Mix"},
               {"revSize", "Size"},
               {"revDamp", "Damping"},
               {"revMix", "Mix"}});
    return c;
}

Contents performPage()
{
    Contents c {"frame Arpeggiator",    "frame Performance", "toggle arpOn ARP ON", "toggle arpLatch LATCH",
                "selector arpMode",     "selector arpRate",  "selector voices",     "toggle mono MONO",
                "toggle legato LEGATO", "expressionView",    "caption UI SIZE",     "picker 85 %,100 %,125 %,150 %"};
    addKnobs (c, "",
              {{"arpGate", "Gate"},
               {"arpOct", "Octaves"},
               {"arpSwing", "Swing"},
               {"glide", "Glide"},
               {"bendRange", "Bend Range"},
               {"velSens", "Velocity"},
               {"xfade", "A / B Fade"},
               {"seed", "Seed"}});
    return c;
}

// Lists the entries whose counts differ, for the failure message. It walks over every copy, so if
// three were expected and two are there, the entry is printed three times.
std::string listDifference (const Contents& expected, const Contents& actual)
{
    std::string out;
    for (auto& e : expected)
        if (actual.count (e) < expected.count (e))
            out += "\n  missing: " + e;
    for (auto& a : actual)
        if (expected.count (a) < actual.count (a))
            out += "\n  extra:   " + a;
    return out;
}
} // namespace

TEST (CaldrithEditor, SynthPageShowsEachLayersEngineGroup)
{
    EditorFixture f;
    auto& editor = f.open();
    for (int engineA = 0; engineA < 4; ++engineA)
    {
        // Pairs the engines 0 with 3, 1 with 2, 2 with 1 and 3 with 0, so each layer shows each
        // engine once and the two columns never show the same one.
        const int engineB = 3 - engineA;
        setPlain (f.processor, "a_engine", (float) engineA);
        setPlain (f.processor, "b_engine", (float) engineB);
        // Brings the page up to date with the new engines at once, without waiting for the timer.
        editor.showPage (ui::synthPage);
        Contents expected;
        addSynthColumn (expected, 0, engineA);
        addSynthColumn (expected, 1, engineB);
        const auto actual = f.visiblePageContents();
        EXPECT_EQ (expected, actual) << "engines " << engineA << ", " << engineB << listDifference (expected, actual);
    }

    // Analog: nine knobs (seven above, two right of the wave boxes) and two boxes; Ether: seven knobs.
    setPlain (f.processor, "a_engine", 0.0f);
    editor.showPage (ui::synthPage);
    // The column starts at x 28. The second wave box ends at 28 + 140 + 130 = 298, ten pixels
    // before this knob at 308, and the next knob follows 80 pixels later.
    EXPECT_EQ (f.child ("a_osc2Oct")->getBounds(), juce::Rectangle<int> (28 + 280, 362, 80, 92));
    EXPECT_EQ (f.child ("a_osc2Semi")->getBounds(), juce::Rectangle<int> (28 + 360, 362, 80, 92));
    EXPECT_EQ (f.child ("a_wave2")->getBounds(), juce::Rectangle<int> (28 + 140, 392, 130, 26));
    // The grain controls exist on two pages with the same id, so a lookup by id could return the
    // other copy; the page's own list settles which one is meant. Layer B does not use the grain
    // engine at this point, so this also checks that hidden controls have their place.
    for (auto* c : editor.pageComponents (ui::synthPage))
    {
        if (c->getComponentID() == "b_gSpread")
        {
            EXPECT_EQ (c->getBounds(), juce::Rectangle<int> (608 + 230, 362, 80, 92));
        }
    }
}

TEST (CaldrithEditor, ModAndGrainPagesShowTheCurrentLayer)
{
    EditorFixture f;
    auto& editor = f.open();
    // Layer A uses grain and layer B does not, so the two passes cover the page both without and
    // with its note.
    setPlain (f.processor, "a_engine", 2.0f);
    setPlain (f.processor, "b_engine", 3.0f);
    for (int layer = 0; layer < 2; ++layer)
    {
        editor.selectLayer (layer);
        editor.showPage (ui::modPage);
        auto expected = modPage (layer);
        auto actual = f.visiblePageContents();
        EXPECT_EQ (expected, actual) << "layer " << layer << listDifference (expected, actual);

        editor.showPage (ui::grainPage);
        const std::string note = layer == 0 ? ""
                                            : "LAYER B USES ETHER, NOT GRAIN: THESE SETTINGS APPLY WHEN ITS ENGINE IS "
                                              "SET TO GRAIN";
        expected = grainPage (layer, note, "NO USER SAMPLE  /  FACTORY SOURCES NEED NONE");
        actual = f.visiblePageContents();
        EXPECT_EQ (expected, actual) << "layer " << layer << listDifference (expected, actual);

        EXPECT_TRUE (f.child ("layerPicker")->isVisible());
        auto* editing = dynamic_cast<ui::Caption*> (f.child ("editingCaption"));
        ASSERT_NE (editing, nullptr);
        EXPECT_TRUE (editing->isVisible());
        EXPECT_EQ (editing->getText(),
                   layer == 0 ? "EDITING LAYER A  /  ENGINE GRAIN" : "EDITING LAYER B  /  ENGINE ETHER");
    }

    editor.showPage (ui::fxPage);
    EXPECT_EQ (fxPage(), f.visiblePageContents()) << listDifference (fxPage(), f.visiblePageContents());
    EXPECT_FALSE (f.child ("layerPicker")->isVisible());
    editor.showPage (ui::performPage);
    EXPECT_EQ (performPage(), f.visiblePageContents()) << listDifference (performPage(), f.visiblePageContents());
}

TEST (CaldrithEditor, VisibleControlsNeverOverlap)
{
    EditorFixture f;
    auto& editor = f.open();
    const auto check = [&] (const std::string& what)
    {
        std::vector<juce::Component*> shown;
        // Frames are left out because they are drawn around other controls and would overlap them
        // by design.
        for (auto* c : editor.getChildren())
            if (c->isVisible() && (f.always.count (c) > 0 || f.isPageComponent (c)) &&
                dynamic_cast<ui::Frame*> (c) == nullptr)
                shown.push_back (c);
        for (size_t i = 0; i < shown.size(); ++i)
        {
            EXPECT_TRUE (editor.getLocalBounds().contains (shown[i]->getBounds())) << what << describe (*shown[i]);
            // Touching edges do not count as an overlap: a control that ends at x 388 and one that
            // starts there pass.
            for (size_t j = i + 1; j < shown.size(); ++j)
                EXPECT_FALSE (shown[i]->getBounds().intersects (shown[j]->getBounds()))
                    << what << ": " << describe (*shown[i]) << " / " << describe (*shown[j]);
        }
    };
    // The synth page changes with the engine, so it is checked once per engine, with both layers
    // set alike.
    for (int engine = 0; engine < 4; ++engine)
    {
        setPlain (f.processor, "a_engine", (float) engine);
        setPlain (f.processor, "b_engine", (float) engine);
        editor.showPage (ui::synthPage);
        check ("synth, engine " + std::to_string (engine));
    }
    // Starts at 1 because page 0 was covered by the loop above.
    for (int page = 1; page < ui::kNumPages; ++page)
    {
        editor.showPage (page);
        check ("page " + std::to_string (page));
    }
}

TEST (CaldrithEditor, EveryParameterIsBoundToItsControls)
{
    EditorFixture f;
    auto& editor = f.open();

    std::map<juce::String, std::vector<int>> pagesOfParameter; // page -1: always visible
    // Notes on which page a parameter's control sits. A combo box does not know its parameter, so
    // its component id is taken, which matches the parameter id. Captions, views and buttons give
    // no id and are skipped.
    const auto record = [&] (juce::Component* c, int page)
    {
        juce::String id;
        if (auto* k = dynamic_cast<ui::Knob*> (c))
            id = k->getParameterId();
        else if (auto* t = dynamic_cast<ui::Toggle*> (c))
            id = t->getParameterId();
        else if (auto* s = dynamic_cast<ui::Selector*> (c))
            id = s->getParameterId();
        else if (auto* b = dynamic_cast<ui::BipolarBar*> (c))
            id = b->getParameterId();
        else if (dynamic_cast<juce::ComboBox*> (c) != nullptr)
            id = c->getComponentID();
        if (id.isNotEmpty())
            pagesOfParameter[id].push_back (page);
    };
    record (f.child ("masterVol"), -1);
    record (f.child ("masterTune"), -1);
    // Pages are visited in ascending order, so the list for a grain parameter must read synth page
    // first, then grain page.
    for (int page = 0; page < ui::kNumPages; ++page)
        for (auto* c : editor.pageComponents (page))
            record (c, page);

    const auto& layerIds = layerParameterIds();
    int checked = 0;
    for (auto* parameter : f.processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        ASSERT_NE (ranged, nullptr);
        const auto id = ranged->getParameterID();
        // Looking up an id that was never recorded creates an empty list, which is how an unbound
        // parameter shows up below.
        const auto& pages = pagesOfParameter[id];
        // Takes "a_gSize" apart into the layer prefix and "gSize". The prefix is needed as well as
        // the g, since "glide" also starts with one but belongs to no layer.
        const bool isGrain = (id.startsWith ("a_") || id.startsWith ("b_")) && id.substring (2).startsWith ("g") &&
                             layerIds.contains (id.substring (2));
        // Bypass must have no control, grain parameters must have one on each of two pages, and
        // all others exactly one in the whole editor.
        if (id == "bypass")
            EXPECT_TRUE (pages.empty());
        else if (isGrain)
            EXPECT_EQ (pages, (std::vector<int> {ui::synthPage, ui::grainPage})) << id;
        else
            EXPECT_EQ (pages.size(), 1u) << id;
        ++checked;
    }
    EXPECT_EQ (checked, kNumParameters);

    // Each control follows its parameter: moving the parameter moves what the control shows.
    for (int page = 0; page < ui::kNumPages; ++page)
        for (auto* c : editor.pageComponents (page))
        {
            const auto id = c->getComponentID();
            auto* parameter = f.processor.getParameterTree().getParameter (id);
            if (parameter == nullptr)
                continue;
            // Jumps to the far end of the range, so the value changes by at least half of it: 0.3
            // goes to 1 and 0.5 goes to 0.
            const float target = parameter->getValue() < 0.5f ? 1.0f : 0.0f;
            parameter->setValueNotifyingHost (target);
            const float plain = parameter->convertFrom0to1 (target);
            // The shown value starts at an impossible number, so a control that has a parameter
            // but matches none of the types below fails the check. Selectors and boxes show an
            // index, hence the rounded expectation.
            double shown = -1.0e9, expected = juce::roundToInt (plain);
            if (auto* k = dynamic_cast<ui::Knob*> (c))
                shown = k->getSlider().getValue(), expected = plain;
            else if (auto* t = dynamic_cast<ui::Toggle*> (c))
                shown = t->isOn() ? 1.0 : 0.0, expected = plain >= 0.5f ? 1.0 : 0.0;
            else if (auto* s = dynamic_cast<ui::Selector*> (c))
                shown = s->getSelectedIndex();
            else if (auto* b = dynamic_cast<ui::BipolarBar*> (c))
                shown = b->getValue(), expected = plain;
            else if (auto* box = dynamic_cast<juce::ComboBox*> (c))
                shown = box->getSelectedItemIndex();
            // The tolerance grows with the value: 0.002 around 1, but about 20 around 20000, where
            // a knob's conversion loses more in absolute terms.
            EXPECT_NEAR (shown, expected, 1e-3 * (1.0 + std::abs (expected))) << id;
        }
}

TEST (CaldrithEditor, PropertiesRestorePageLayerAndSizeClamped)
{
    struct Case
    {
        juce::var page, size, layer;
        int expectedPage;
        float expectedScale;
        int expectedLayer;
    };
    // The first case saves nothing and must give the defaults. The last two lie outside the ranges
    // on both sides and must be pulled back to the nearest end, such as page 9 to 4 and size -2 to
    // the smallest scale.
    const Case cases[] = {
        {{}, {}, {}, 0, 1.0f, 0},
        {2, 3, 1, 2, 1.5f, 1},
        {9, -2, 7, 4, 0.85f, 1},
        {-1, 5, -3, 0, 1.5f, 0},
    };
    for (auto& c : cases)
    {
        juce::MemoryBlock saved;
        {
            EditorFixture source;
            // Writes the properties straight into the state tree, so that values out of range can
            // get into the saved data.
            auto& state = source.processor.getParameterTree().state;
            for (auto [name, value] : {std::pair {"uiPage", c.page}, {"uiSize", c.size}, {"uiLayer", c.layer}})
                if (! value.isVoid())
                    state.setProperty (name, value, nullptr);
            // The data is copied out before the source fixture goes, so the second processor
            // receives nothing but the saved bytes.
            source.processor.getStateInformation (saved);
        }
        EditorFixture f;
        f.processor.setStateInformation (saved.getData(), (int) saved.getSize());
        auto& editor = f.open();
        SCOPED_TRACE (c.page.toString() + " " + c.size.toString() + " " + c.layer.toString());
        EXPECT_EQ (editor.getCurrentPage(), c.expectedPage);
        EXPECT_EQ (editor.getCurrentLayer(), c.expectedLayer);
        EXPECT_FLOAT_EQ (editor.getUiScale(), c.expectedScale);
        // The scale is applied as a transform, so the editor's own width and height stay at 1200
        // by 820 for every size.
        EXPECT_FLOAT_EQ (editor.getTransform().mat00, c.expectedScale);
        EXPECT_EQ (editor.getWidth(), 1200);
        EXPECT_EQ (editor.getHeight(), 820);
    }

    // What the user picks is written back and opens the next editor the same way.
    EditorFixture f;
    f.open();
    // Calls the picker's callback directly, as a user's choice would. The page is picked twice,
    // and the later choice is the one that must be restored.
    dynamic_cast<ui::SegmentPicker*> (f.child ("pagePicker"))->onChange (ui::performPage);
    dynamic_cast<ui::SegmentPicker*> (f.child ("uiSize"))->onChange (2);
    dynamic_cast<ui::SegmentPicker*> (f.child ("pagePicker"))->onChange (ui::grainPage);
    dynamic_cast<ui::SegmentPicker*> (f.child ("layerPicker"))->onChange (1);
    // The first editor is destroyed before the next is made, so the choices can only come back
    // through the processor.
    f.editor.reset();
    auto& reopened = f.open();
    EXPECT_EQ (reopened.getCurrentPage(), ui::grainPage);
    EXPECT_EQ (reopened.getCurrentLayer(), 1);
    EXPECT_FLOAT_EQ (reopened.getUiScale(), 1.25f);
}

TEST (CaldrithEditor, HostEngineChangeSwapsControlsWithinOneTick)
{
    EditorFixture f;
    setPlain (f.processor, "b_engine", 0.0f);
    f.open();
    ASSERT_TRUE (f.child ("b_oscMix")->isVisible());

    // The page is not shown again after this change, so it is left to the timer to notice the new
    // engine and swap the controls.
    setPlain (f.processor, "b_engine", 3.0f);
    runOneTick();
    EXPECT_FALSE (f.child ("b_oscMix")->isVisible());
    EXPECT_FALSE (f.child ("b_wave1")->isVisible());
    EXPECT_TRUE (f.child ("b_eHarm")->isVisible());
    EXPECT_EQ (dynamic_cast<ui::Caption*> (f.child ("b_engineHint"))->getText(),
               "PARTIALS FROM HARMONIC (0 %) TO STRETCHED (100 %); RESONANCE MOVES TWO PEAKS");
    EXPECT_TRUE (f.child ("a_oscMix")->isVisible()) << "layer A keeps its engine";
}

TEST (CaldrithEditor, MatrixHintsNameWhatEngineDestinationsMean)
{
    // In these rows layer 0 means A, 1 means B and 2 means both.
    struct Case
    {
        int destination, layer, engineA, engineB;
        const char* hint;
    };
    // With both layers, each part of the hint is marked with its layer; with one layer there is no
    // mark, and that layer's engine decides. Destination 8 is "Grain Size" for engine 2 and
    // "Harmonics" for engine 3. The last two rows are destinations that give no hint.
    const Case cases[] = {
        {9, 2, 0, 3, "A Unison Detune / B Brightness"},
        {7, 0, 0, 1, "Pulse Width"},
        {8, 1, 0, 2, "Grain Size"},
        {8, 0, 3, 0, "Harmonics"},
        {3, 2, 0, 3, ""},
        {0, 0, 1, 1, ""},
    };
    for (auto& c : cases)
        EXPECT_EQ (ui::matrixHint (c.destination, c.layer, c.engineA, c.engineB), c.hint)
            << c.destination << " " << c.layer;

    EditorFixture f;
    auto& editor = f.open();
    setPlain (f.processor, "a_engine", 0.0f);
    setPlain (f.processor, "b_engine", 3.0f);
    setPlain (f.processor, "m3_dst", 9.0f);
    setPlain (f.processor, "m3_lay", 2.0f);
    editor.showPage (ui::modPage);
    // The caption shows the text of matrixHint in capitals.
    EXPECT_EQ (dynamic_cast<ui::Caption*> (f.child ("m3_hint"))->getText(), "A UNISON DETUNE / B BRIGHTNESS");
    EXPECT_EQ (dynamic_cast<ui::Caption*> (f.child ("m1_hint"))->getText(), "");

    // The row now applies to layer B alone, so the part for A and the layer mark must both
    // disappear after the tick.
    setPlain (f.processor, "m3_lay", 1.0f);
    runOneTick();
    EXPECT_EQ (dynamic_cast<ui::Caption*> (f.child ("m3_hint"))->getText(), "BRIGHTNESS");
}

TEST (CaldrithEditor, SustainLatchTogglesAndReopensUnlatched)
{
    EditorFixture f;
    f.processor.setPlayConfigDetails (0, 2, 48000.0, 256);
    f.processor.prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> buffer (2, 256);
    // Renders one block and returns the engine's pedal state after it. A click has its effect on
    // the engine when a block is processed, so each click is followed by a run.
    const auto run = [&] (juce::MidiBuffer midi = {})
    {
        buffer.clear();
        f.processor.processBlock (buffer, midi);
        return f.processor.getEngineMonitor().sustain.load();
    };
    // Looks the button up each time, because reopening the editor replaces it, and returns whether
    // it is latched after the click.
    const auto click = [&]
    {
        auto* button = dynamic_cast<ui::ActionButton*> (f.child ("sustain"));
        button->onClick();
        return button->isLatched();
    };

    f.open();
    EXPECT_TRUE (click());
    EXPECT_TRUE (run());
    EXPECT_FALSE (click());
    EXPECT_FALSE (run());
    EXPECT_TRUE (click());
    EXPECT_TRUE (run());

    // The host lifts the pedal; a new editor starts unlatched, so its first click asks for "on" again,
    // which the processor already sent: no message follows. The second click sends "off".
    f.open();
    juce::MidiBuffer pedalUp;
    // Controller 64 is the MIDI sustain pedal, and the value 0 lifts it.
    pedalUp.addEvent (juce::MidiMessage::controllerEvent (1, 64, 0), 0);
    EXPECT_FALSE (run (pedalUp));
    EXPECT_FALSE (dynamic_cast<ui::ActionButton*> (f.child ("sustain"))->isLatched());
    // The button latches while the engine stays unsustained, as nothing was sent. After the next
    // click has sent "off", the third one is a real change again and takes effect.
    EXPECT_TRUE (click());
    EXPECT_FALSE (run());
    EXPECT_FALSE (click());
    EXPECT_FALSE (run());
    EXPECT_TRUE (click());
    EXPECT_TRUE (run());
}

TEST (CaldrithEditor, GrainPageReportsTheUserSample)
{
    EditorFixture f;
    const auto wav = f.folder.folder.getChildFile ("Breath.wav");
    {
        // The writer is destroyed at the end of this block, which completes the WAV header and
        // closes the file before anything loads it.
        juce::WavAudioFormat format;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            format.createWriterFor (new juce::FileOutputStream (wav), 48000.0, 2, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        // 24000 samples at 48 kHz are the 0.5 seconds that the status must report later.
        juce::AudioBuffer<float> audio (2, 24000);
        audio.clear();
        writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    }
    const auto broken = f.folder.folder.getChildFile ("Broken.wav");
    broken.replaceWithText ("not audio");

    // Waits for sample loads to finish and hands over their results, for at most 1000 times 10 ms,
    // so a stuck load cannot hang the test. The tick afterwards gives the editor time to update
    // its status line.
    const auto settle = [&]
    {
        for (int i = 0; i < 1000 && f.processor.hasLoadsInFlight(); ++i)
        {
            juce::Thread::sleep (10);
            f.processor.deliverSampleLoads();
        }
        runOneTick();
    };

    auto& editor = f.open();
    editor.selectLayer (1);
    editor.showPage (ui::grainPage);
    // The same caption object is kept for the rest of the test, since the editor stays open and
    // just changes its text.
    auto* status = dynamic_cast<ui::Caption*> (f.child ("sampleStatus"));
    EXPECT_EQ (status->getText(), "NO USER SAMPLE  /  FACTORY SOURCES NEED NONE");

    f.processor.loadUserSample (1, wav);
    settle();
    EXPECT_EQ (status->getText(), "BREATH  /  0.5 S  /  48.0 KHZ  /  STEREO");

    f.processor.loadUserSample (1, broken);
    settle();
    // Only the beginning is compared, because the reason that follows is left open; the whole text
    // is printed on failure.
    EXPECT_TRUE (status->getText().startsWith ("COULD NOT LOAD: ")) << status->getText();

    // Clear empties the slot and leaves the source choice alone.
    setPlain (f.processor, "b_gSource", 4.0f);
    dynamic_cast<ui::ActionButton*> (f.child ("clearSample"))->onClick();
    runOneTick();
    EXPECT_EQ (status->getText(), "NO USER SAMPLE  /  FACTORY SOURCES NEED NONE");
    EXPECT_EQ (f.processor.getParameterTree().getRawParameterValue ("b_gSource")->load(), 4.0f);
}

TEST (CaldrithEditor, EveryPageLooksDifferent)
{
    EditorFixture f;
    auto& editor = f.open();
    std::vector<juce::Image> pages;
    for (int page = 0; page < ui::kNumPages; ++page)
    {
        editor.showPage (page);
        pages.push_back (editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f));
        // Images of equal size are needed below, where the bounds of the first one are used to
        // read both.
        ASSERT_EQ (pages.back().getWidth(), 1200);
    }
    const auto differ = [] (const juce::Image& a, const juce::Image& b)
    {
        const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly),
            db (b, juce::Image::BitmapData::readOnly);
        int changed = 0;
        // Looks at every second pixel in both directions, which makes 600 x 410 = 246000 samples.
        // The limit of 2000 is under one percent of them, enough to rule out pages that differ in
        // a few details alone.
        for (int y = 0; y < a.getHeight(); y += 2)
            for (int x = 0; x < a.getWidth(); x += 2)
                changed += da.getPixelColour (x, y) != db.getPixelColour (x, y) ? 1 : 0;
        return changed;
    };
    for (size_t i = 0; i < pages.size(); ++i)
        for (size_t j = i + 1; j < pages.size(); ++j)
            EXPECT_GT (differ (pages[i], pages[j]), 2000) << "pages " << i << " and " << j;
}

TEST (CaldrithEditor, OpeningAndClosingWhileAudioRenders)
{
    EditorFixture f;
    f.processor.setPlayConfigDetails (0, 2, 48000.0, 128);
    f.processor.prepareToPlay (48000.0, 128);
    std::atomic<bool> stop {false};
    std::thread audio (
        [&]
        {
            // Host notes reach the keyboard's listeners from this thread, so a keyboard that outlived
            // its editor's listener registration would be called after it was freed.
            juce::AudioBuffer<float> buffer (2, 128);
            for (int block = 0; ! stop.load(); ++block)
            {
                juce::MidiBuffer midi;
                // Even blocks start the note and odd ones end it, so the keyboard is notified
                // again and again while editors come and go.
                midi.addEvent (
                    block % 2 == 0 ? juce::MidiMessage::noteOn (1, 60, 0.8f) : juce::MidiMessage::noteOff (1, 60), 0);
                buffer.clear();
                f.processor.processBlock (buffer, midi);
            }
        });
    for (int i = 0; i < 10; ++i)
    {
        auto& editor = f.open();
        editor.showPage (i % ui::kNumPages);
        // Gives the editor a short time to handle its messages and timers before it is destroyed.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        // Closes the editor while the other thread is still rendering, which is the moment this
        // test is about.
        f.editor.reset();
    }
    stop = true;
    // The thread uses the processor and the flag by reference, so it has to end before either
    // goes; destroying a thread that was not joined would end the program.
    audio.join();
    // There is no value to compare; the test passes if it gets here without crashing.
    SUCCEED();
}
