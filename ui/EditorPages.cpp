/*
 * Creates the controls of the pages, hands them out as lists and places them at fixed coordinates.
 * ControlFactory binds controls to parameters and uses the parameter id as component id; the page
 * types own their controls, which are built once in constructors or through buildFxPage. The
 * component lists hold plain pointers in the order in which the editor adds and so paints them,
 * and layout() sets the bounds. Adding children and switching visibility is left to the editor.
 * The functions at the end turn choice indexes into the hint texts it shows.
 */
#include "ui/EditorPages.h"

#include "core/CaldrithProcessor.h"

namespace caldrith::ui
{
namespace
{
juce::String prefixOf (int layer) { return layer == 0 ? "a_" : "b_"; }

template <typename T> void append (ComponentList& list, const std::vector<std::unique_ptr<T>>& items)
{
    for (auto& item : items)
        list.push_back (item.get());
}

// Sets knobs side by side in list order: with x = 240 and a width of 86 the third one starts at
// 412.
void placeRow (const KnobList& knobs, int x, int y, int width, int height)
{
    for (size_t k = 0; k < knobs.size(); ++k)
        knobs[k]->setBounds (x + (int) k * width, y, width, height);
}

// These index engines, and the same order rules the meanings and hints tables below; the fourth
// engine is written as 3.
constexpr int kAnalog = 0, kSpectral = 1, kGrain = 2;

// Knobs that fit on the Synth page's first engine row; the rest continue right of the boxes.
constexpr int kUpperRowKnobs = 7;
} // namespace

ControlFactory::ControlFactory (juce::AudioProcessorValueTreeState& t, BoxAttachments& a) : tree (t), boxAttachments (a)
{
}

std::unique_ptr<Knob> ControlFactory::knob (const juce::String& id, const juce::String& caption) const
{
    auto k = std::make_unique<Knob> (tree, id, caption);
    k->setComponentID (id);
    return k;
}

// Joins prefix and label id, so "a_" and "fCut" bind to a_fCut. The order of the labels becomes
// the order on screen.
KnobList ControlFactory::knobs (const juce::String& prefix, std::initializer_list<KnobLabel> labels) const
{
    KnobList list;
    for (auto& label : labels)
        list.push_back (knob (prefix + label.id, label.caption));
    return list;
}

std::unique_ptr<Toggle> ControlFactory::toggle (const juce::String& id, const juce::String& caption) const
{
    auto t = std::make_unique<Toggle> (tree, id, caption);
    t->setComponentID (id);
    return t;
}

std::unique_ptr<Selector> ControlFactory::selector (const juce::String& id, float fontHeight) const
{
    auto s = std::make_unique<Selector> (tree, id);
    s->setFontHeight (fontHeight);
    s->setComponentID (id);
    return s;
}

// Makes a combo box whose item positions equal the choice indexes, which the matrix hints rely on.
// An unknown id stops a debug build; a release build gets an empty box with no attachment.
std::unique_ptr<juce::ComboBox> ControlFactory::box (const juce::String& id) const
{
    auto b = std::make_unique<juce::ComboBox>();
    b->setComponentID (id);
    auto* parameter = tree.getParameter (id);
    jassert (parameter != nullptr);
    if (parameter == nullptr)
        return b;
    // The items must be in before the attachment is made, because it selects the current one at
    // once. Item ids start at 1 since a combo box uses 0 for no selection.
    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (parameter))
        b->addItemList (choice->choices, 1);
    b->setTitle (parameter->getName (64));
    // The attachment refers to the box without owning it, so it goes into the shared list, which
    // has to be emptied before the boxes are destroyed.
    boxAttachments.push_back (std::make_unique<juce::ComboBoxParameterAttachment> (*parameter, *b, tree.undoManager));
    return b;
}

std::unique_ptr<BipolarBar> ControlFactory::bar (const juce::String& id) const
{
    auto b = std::make_unique<BipolarBar> (tree, id);
    b->setComponentID (id);
    return b;
}

std::unique_ptr<Caption> makeCaption (const juce::String& text, float fontHeight, float tracking)
{
    return std::make_unique<Caption> (text, fontHeight, tracking);
}

//==============================================================================
LayerGroup::LayerGroup (CaldrithProcessor& processor, const ControlFactory& f, int layerIndex) : layer (layerIndex)
{
    const auto p = prefixOf (layer);

    layerSwitch = f.toggle (p + "on", "On");
    layerCaption = makeCaption (layer == 0 ? "LAYER  A" : "LAYER  B", 13.0f, 0.3f);
    engineSelector = f.selector (p + "engine", 10.0f);
    engineView = std::make_unique<EngineView> (processor, layer, 0);

    // The order matters to layout(): the first seven knobs fill the upper row and the last two,
    // Oct 2 and Semi 2, go beside the wave boxes below.
    engines[kAnalog].knobs = f.knobs (p, {{"oscMix", "Osc Mix"},
                                          {"pw", "Pulse W"},
                                          {"unison", "Unison"},
                                          {"uniDetune", "Detune"},
                                          {"uniSpread", "Spread"},
                                          {"drift", "Drift"},
                                          {"osc2Fine", "Osc2 Fine"},
                                          {"osc2Oct", "Oct 2"},
                                          {"osc2Semi", "Semi 2"}});
    engines[kSpectral].knobs = f.knobs (p, {{"position", "Position"},
                                            {"warp", "Warp"},
                                            {"tilt", "Tilt"},
                                            {"specDetune", "Detune"},
                                            {"specSpread", "Spread"}});
    engines[kGrain].knobs = f.knobs (p, {{"gSize", "Size"},
                                         {"gDensity", "Density"},
                                         {"gPos", "Position"},
                                         {"gPosRand", "Pos Rand"},
                                         {"gPitch", "Pitch"},
                                         {"gPitchRand", "Pitch Rand"},
                                         {"gSpray", "Spray"},
                                         {"gSpread", "Spread"}});
    engines[3].knobs = f.knobs (p, {{"eHarm", "Harmonic"},
                                    {"eInharm", "Inharm"},
                                    {"eMotion", "Motion"},
                                    {"eReso", "Reso"},
                                    {"eBright", "Bright"},
                                    {"eInstab", "Unstable"},
                                    {"eSpread", "Spread"}});

    engines[kAnalog].controls.push_back (f.box (p + "wave1"));
    engines[kAnalog].controls.push_back (f.box (p + "wave2"));
    engines[kSpectral].controls.push_back (f.box (p + "table"));
    engines[kGrain].controls.push_back (f.box (p + "gSource"));
    engines[kGrain].controls.push_back (f.toggle (p + "gFreeze", "Freeze"));

    filterSelector = f.selector (p + "fType", 9.0f);
    filterKnobs =
        f.knobs (p, {{"fCut", "Cutoff"}, {"fRes", "Reso"}, {"fDrive", "Drive"}, {"fKey", "Key"}, {"fEnv", "Env"}});
    layerKnobs =
        f.knobs (p, {{"level", "Level"}, {"pan", "Pan"}, {"octave", "Octave"}, {"semi", "Semi"}, {"fine", "Fine"}});
    filterCaption = makeCaption ("FILTER", 9.0f, 0.3f);
    layerWordCaption = makeCaption ("LAYER", 9.0f, 0.3f);
    hintCaption = makeCaption ({}, 8.5f, 0.15f);
    hintCaption->setComponentID (p + "engineHint");

    static const char* const envelopeWords[] = {"amp", "flt", "mod"};
    for (int e = 0; e < 3; ++e)
    {
        auto& env = envelopes[(size_t) e];
        env.view = std::make_unique<EnvelopeView> (processor, e);
        env.view->layer = layer;
        const juce::String w (envelopeWords[e]);
        env.knobs.push_back (f.knob (p + w + "A", "Attack"));
        env.knobs.push_back (f.knob (p + w + "D", "Decay"));
        env.knobs.push_back (f.knob (p + w + "S", "Sustain"));
        env.knobs.push_back (f.knob (p + w + "R", "Release"));
    }

    for (int l = 0; l < 2; ++l)
    {
        auto& lfo = lfos[(size_t) l];
        // Parameter names count from 1 while the array and the view count from 0: the second LFO
        // of layer A has a_l2Rate.
        const auto w = p + "l" + juce::String (l + 1);
        lfo.view = std::make_unique<LfoView> (processor, l);
        lfo.view->layer = layer;
        lfo.shape = f.selector (w + "Shape", 8.5f);
        lfo.sync = f.toggle (w + "Sync", "Sync");
        lfo.retrig = f.toggle (w + "Retrig", "Retrig");
        lfo.division = f.box (w + "Div");
        lfo.knobs.push_back (f.knob (w + "Rate", "Rate"));
        lfo.knobs.push_back (f.knob (w + "Phase", "Phase"));
        lfo.knobs.push_back (f.knob (w + "Depth", "Depth"));
    }

    // A second set of controls on parameters that the Synth page already has. Both sets are bound
    // to the same parameters and so stay in step. Their component ids occur twice too, so a search
    // by id among the editor's children finds the first match.
    grainKnobs = f.knobs (p, {{"gSize", "Grain Size"},
                              {"gDensity", "Density"},
                              {"gPos", "Position"},
                              {"gPosRand", "Pos Random"},
                              {"gPitch", "Pitch"},
                              {"gPitchRand", "Pitch Random"},
                              {"gSpray", "Spray"},
                              {"gSpread", "Stereo Spread"}});
    freeze = f.toggle (p + "gFreeze", "Freeze");
    source = f.box (p + "gSource");
    largeView = std::make_unique<EngineView> (processor, layer, 1);
}

// Lists the controls of all engines together; the editor then hides those that engineComponents
// does not return for the active one.
ComponentList LayerGroup::synthComponents() const
{
    ComponentList list {layerSwitch.get(),    layerCaption.get(),  engineSelector.get(),   engineView.get(),
                        filterSelector.get(), filterCaption.get(), layerWordCaption.get(), hintCaption.get()};
    for (auto& engine : engines)
        append (list, engine.knobs);
    for (auto& engine : engines)
        append (list, engine.controls);
    append (list, filterKnobs);
    append (list, layerKnobs);
    return list;
}

ComponentList LayerGroup::engineComponents (int engine) const
{
    ComponentList list;
    auto& group = engines[(size_t) juce::jlimit (0, kNumEngines - 1, engine)];
    append (list, group.knobs);
    append (list, group.controls);
    return list;
}

ComponentList LayerGroup::modComponents() const
{
    ComponentList list;
    for (auto& env : envelopes)
    {
        list.push_back (env.view.get());
        append (list, env.knobs);
    }
    for (auto& lfo : lfos)
        list.push_back (lfo.view.get());
    for (auto& lfo : lfos)
        list.push_back (lfo.shape.get());
    for (auto& lfo : lfos)
    {
        list.push_back (lfo.sync.get());
        list.push_back (lfo.retrig.get());
    }
    for (auto& lfo : lfos)
        list.push_back (lfo.division.get());
    for (auto& lfo : lfos)
        append (list, lfo.knobs);
    return list;
}

ComponentList LayerGroup::grainComponents() const
{
    ComponentList list {largeView.get(), freeze.get(), source.get()};
    append (list, grainKnobs);
    return list;
}

// Places the layer's controls for three pages in one go. On the Synth page both layers show side
// by side, with A from 28 to 592 and B from 608 to 1172. The Mod and Grain parts use the same
// coordinates for both layers, which works because the editor shows one layer there at a time.
void LayerGroup::layout()
{
    const int a = layer == 0 ? 28 : 608;

    layerSwitch->setBounds (a, 123, 46, 22);
    layerCaption->setBounds (a + 56, 122, 120, 24);
    engineSelector->setBounds (a + 190, 120, 374, 26);
    engineView->setBounds (a, 154, 564, 106);
    filterCaption->setBounds (a, 458, 80, 14);
    filterSelector->setBounds (a, 476, 200, 24);
    placeRow (filterKnobs, a + 214, 456, 70, 92);
    layerWordCaption->setBounds (a, 556, 80, 14);
    placeRow (layerKnobs, a + 100, 556, 92, 92);

    for (auto& engine : engines)
    {
        // b runs along the lower row, first over the boxes and toggles and then over the leftover
        // knobs. For the first engine of layer A the two boxes start at 28 and 168, leaving b at
        // 308, so the knobs with index 7 and 8 land at 308 and 388.
        int b = a;
        for (auto& control : engine.controls)
        {
            const bool isBox = dynamic_cast<juce::ComboBox*> (control.get()) != nullptr;
            control->setBounds (b, 392, isBox ? 130 : 80, 26);
            b += isBox ? 140 : 90;
        }
        for (size_t k = 0; k < engine.knobs.size(); ++k)
        {
            // Seven knobs of 80 take 560 of the 564 available, so an eighth would not fit.
            if (k < (size_t) kUpperRowKnobs)
                engine.knobs[k]->setBounds (a + 80 * (int) k, 266, 80, 92);
            else
            {
                engine.knobs[k]->setBounds (b, 362, 80, 92);
                b += 80;
            }
        }
    }
    // Has to follow the knob placement above, since the hint's left edge is worked out from the
    // knobs' bounds.
    placeHint (hintEngine);

    for (int e = 0; e < 3; ++e)
    {
        const int t = 136 + 98 * e;
        auto& env = envelopes[(size_t) e];
        env.view->setBounds (28, t + 6, 200, 84);
        placeRow (env.knobs, 240, t, 86, 96);
    }

    for (int l = 0; l < 2; ++l)
    {
        const int t = 476 + 102 * l;
        auto& lfo = lfos[(size_t) l];
        lfo.shape->setBounds (28, t - 30, 200, 24);
        lfo.view->setBounds (28, t, 200, 68);
        placeRow (lfo.knobs, 240, t - 30, 80, 96);
        lfo.sync->setBounds (490, t - 28, 96, 22);
        lfo.retrig->setBounds (490, t, 96, 22);
        lfo.division->setBounds (490, t + 30, 96, 24);
    }

    largeView->setBounds (28, 146, 1144, 236);
    source->setBounds (28, 396, 200, 26);
    // Eight knobs of 112 end at 924, which leaves the freeze toggle its place from 940.
    placeRow (grainKnobs, 28, 450, 112, 112);
    freeze->setBounds (940, 484, 110, 28);
}

// Fits the hint into the space right of the engine's lower-row knobs and remembers the engine, so
// that layout() can place it again. In layer A the first engine's last knob ends at 468, so the
// hint starts at 476 and is 116 wide; an engine with no knob there gets the full 564.
void LayerGroup::placeHint (int engine)
{
    hintEngine = juce::jlimit (0, kNumEngines - 1, engine);
    const int a = layer == 0 ? 28 : 608;
    int left = a;
    // 266 is the top of the upper row set in layout(), so a larger y marks a lower-row knob. The
    // two numbers must change together.
    for (auto& knob : engines[(size_t) hintEngine].knobs)
        if (knob->getY() > 266)
            left = juce::jmax (left, knob->getRight() + 8);
    hintCaption->setBounds (left, 438, a + 564 - left, 14);
}

//==============================================================================
ModPage::ModPage (const ControlFactory& f)
{
    envelopesCaption = makeCaption ("ENVELOPES", 9.0f, 0.3f);
    lfoCaption = makeCaption ("LFOS", 9.0f, 0.3f);
    matrixCaption = makeCaption ("MODULATION MATRIX  /  SOURCE  >  DESTINATION  /  LAYER  /  AMOUNT", 9.0f, 0.22f);

    for (int n = 1; n <= kNumMatrixRows; ++n)
    {
        auto& row = rows[(size_t) n - 1];
        const juce::String m ("m" + juce::String (n));
        row.number = makeCaption (juce::String (n), 10.0f, 0.1f);
        row.source = f.box (m + "_src");
        row.destination = f.box (m + "_dst");
        row.hint = makeCaption ({}, 7.5f, 0.12f);
        row.hint->setComponentID (m + "_hint");
        row.layer = f.box (m + "_lay");
        row.amount = f.bar (m + "_amt");
    }
}

ComponentList ModPage::components() const
{
    ComponentList list {envelopesCaption.get(), lfoCaption.get(), matrixCaption.get()};
    for (auto& row : rows)
        list.insert (list.end(), {row.number.get(), row.source.get(), row.destination.get(), row.hint.get(),
                                  row.layer.get(), row.amount.get()});
    return list;
}

void ModPage::layout()
{
    envelopesCaption->setBounds (28, 122, 200, 14);
    lfoCaption->setBounds (28, 430, 200, 14);
    matrixCaption->setBounds (616, 122, 556, 14);
    for (int i = 0; i < kNumMatrixRows; ++i)
    {
        const int t = 146 + 42 * i;
        auto& row = rows[(size_t) i];
        row.number->setBounds (616, t, 24, 26);
        row.source->setBounds (642, t, 150, 26);
        row.destination->setBounds (800, t, 124, 26);
        row.hint->setBounds (800, t + 26, 124, 10);
        row.layer->setBounds (930, t, 84, 26);
        row.amount->setBounds (1022, t + 2, 150, 22);
    }
}

//==============================================================================
GrainPage::GrainPage()
{
    noteCaption = makeCaption ({}, 10.0f, 0.15f);
    load = std::make_unique<ActionButton> ("Load WAV");
    clear = std::make_unique<ActionButton> ("Clear");
    status = makeCaption ({}, 10.0f, 0.12f);
    rootNote = makeCaption ("ROOT NOTE: MIDI 60 (C3) PLAYS THE SOURCE AT ITS OWN PITCH", 8.5f, 0.18f);
    load->setComponentID ("loadSample");
    clear->setComponentID ("clearSample");
    status->setComponentID ("sampleStatus");
    noteCaption->setComponentID ("grainNote");
}

ComponentList GrainPage::components() const
{
    return {load.get(), clear.get(), status.get(), rootNote.get(), noteCaption.get()};
}

void GrainPage::layout()
{
    noteCaption->setBounds (28, 122, 1144, 20);
    load->setBounds (240, 396, 110, 26);
    clear->setBounds (360, 396, 80, 26);
    status->setBounds (452, 396, 720, 26);
    rootNote->setBounds (28, 428, 900, 16);
}

//==============================================================================
ComponentList FixedPage::components() const
{
    ComponentList list;
    for (auto& p : placed)
        list.push_back (p.component.get());
    return list;
}

void FixedPage::layout()
{
    for (auto& p : placed)
        p.component->setBounds (p.bounds);
}

// Builds the effects page from a table: column and row are grid positions inside an effect's
// frame, turned into pixels in the loops below.
void buildFxPage (FixedPage& page, const ControlFactory& f)
{
    struct Item
    {
        bool isBox;
        const char* id;
        const char* caption;
        int column, row;
    };
    struct Effect
    {
        const char* title;
        std::vector<Item> switches;
        std::vector<Item> knobs;
    };
    const Effect effects[] = {
        {"Saturation",
         {{false, "satOn", "On", 0, 0}},
         {{false, "satDrive", "Drive", 0, 0}, {false, "satMix", "Mix", 1, 0}}},
        {"Chorus",
         {{false, "choOn", "On", 0, 0}},
         {{false, "choRate", "Rate", 0, 0}, {false, "choDepth", "Depth", 1, 0}, {false, "choMix", "Mix", 0, 1}}},
        {"Delay",
         {{false, "dlyOn", "On", 0, 0}, {false, "dlySync", "Sync", 1, 0}, {true, "dlyDiv", "", 1, 1}},
         {{false, "dlyTime", "Time", 0, 0},
          {false, "dlyFb", "Feedback", 1, 0},
          {false, "dlyTone", "Tone", 0, 1},
          {false, "dlyMix", "Mix", 1, 1}}},
        {"Reverb",
         {{false, "revOn", "On", 0, 0}},
         {{false, "revSize", "Size", 0, 0}, {false, "revDamp", "Damping", 1, 0}, {false, "revMix", "Mix", 0, 1}}},
    };

    // Frames go in first so that they are painted behind the controls. Both loops count to 4, the
    // number of entries in effects; a new entry needs both changed and more room, as the fourth
    // frame already ends at 1176.
    for (int fx = 0; fx < 4; ++fx)
        page.add (std::make_unique<Frame> (effects[fx].title), {28 + 290 * fx, 122, 278, 526});

    for (int fx = 0; fx < 4; ++fx)
    {
        for (auto& s : effects[fx].switches)
        {
            const juce::Rectangle<int> r (44 + 290 * fx + 124 * s.column, 154 + 34 * s.row, 110, 26);
            if (s.isBox)
                page.add (f.box (s.id), r);
            else
                page.add (f.toggle (s.id, s.caption), r);
        }
        // The knobs use a grid with larger cells, and isBox is not looked at here. The delay's Mix
        // at column 1, row 1 gets x = 747 and y = 356.
        for (auto& k : effects[fx].knobs)
            page.add (f.knob (k.id, k.caption), {42 + 290 * fx + 125 * k.column, 220 + 136 * k.row, 125, 120});
    }
}

// Adds the frames before the controls that stand on them. The toggles, selectors and knobs are
// bound to parameters, while the size picker is not: the editor handles its changes and stores its
// index.
PerformPage::PerformPage (CaldrithProcessor& processor, const ControlFactory& f)
{
    add (std::make_unique<Frame> ("Arpeggiator"), {28, 122, 560, 300});
    add (std::make_unique<Frame> ("Performance"), {604, 122, 568, 300});

    add (f.toggle ("arpOn", "Arp On"), {44, 152, 100, 26});
    add (f.toggle ("arpLatch", "Latch"), {154, 152, 90, 26});
    add (f.selector ("arpMode", 9.0f), {44, 192, 528, 26});
    add (f.selector ("arpRate", 9.0f), {44, 228, 528, 26});
    const KnobLabel arpKnobs[] = {{"arpGate", "Gate"}, {"arpOct", "Octaves"}, {"arpSwing", "Swing"}};
    for (int k = 0; k < 3; ++k)
        add (f.knob (arpKnobs[k].id, arpKnobs[k].caption), {44 + 130 * k, 270, 120, 140});

    add (f.selector ("voices", 9.5f), {620, 152, 300, 26});
    add (f.toggle ("mono", "Mono"), {930, 152, 100, 26});
    add (f.toggle ("legato", "Legato"), {1040, 152, 110, 26});
    const KnobLabel performKnobs[] = {{"glide", "Glide"},
                                      {"bendRange", "Bend Range"},
                                      {"velSens", "Velocity"},
                                      {"xfade", "A / B Fade"},
                                      {"seed", "Seed"}};
    for (int k = 0; k < 5; ++k)
        add (f.knob (performKnobs[k].id, performKnobs[k].caption), {620 + 108 * k, 200, 108, 130});

    add (std::make_unique<ExpressionView> (processor), {28, 436, 560, 212});
    // The page owns the picker; sizePicker is a shortcut for the editor and is valid as long as
    // the page keeps it. The labels must stay in step with the editor's table of scales.
    sizePicker = &add (std::make_unique<SegmentPicker> (juce::StringArray {"85 %", "100 %", "125 %", "150 %"}),
                       {604, 460, 300, 26});
    sizePicker->setComponentID ("uiSize");
    add (makeCaption ("UI SIZE", 9.0f, 0.3f), {604, 440, 200, 16});
}

//==============================================================================
juce::String destinationMeaning (int destination, int engine)
{
    static const char* const meanings[kNumEngines][3] = {
        {"Pulse Width", "Osc Mix", "Unison Detune"},
        {"Position", "Warp", "Tilt"},
        {"Position", "Grain Size", "Density"},
        {"Motion", "Harmonics", "Brightness"},
    };
    if (destination < 7 || destination > 9)
        return {};
    return meanings[juce::jlimit (0, kNumEngines - 1, engine)][destination - 7];
}

// layerChoice 2 covers both layers, 1 is B and the rest count as A. Destination 7 with choice 2,
// engine 0 on A and engine 3 on B gives "A Pulse Width / B Motion". A destination box with no
// selection has index -1 and so no hint.
juce::String matrixHint (int destination, int layerChoice, int engineA, int engineB)
{
    if (destination < 7 || destination > 9)
        return {};
    if (layerChoice == 2)
        return "A " + destinationMeaning (destination, engineA) + " / B " + destinationMeaning (destination, engineB);
    return destinationMeaning (destination, layerChoice == 1 ? engineB : engineA);
}

// Returns text with static lifetime, so callers need not copy or free it; the index is clamped as
// in destinationMeaning.
const char* engineHint (int engine)
{
    static const char* const hints[kNumEngines] = {
        "",
        "TILT +: BRIGHTER, -: DARKER  /  8 ORIGINAL TABLES, 16 FRAMES",
        "SAMPLES AND THE WAVEFORM: GRAIN PAGE",
        "PARTIALS FROM HARMONIC (0 %) TO STRETCHED (100 %); RESONANCE MOVES TWO PEAKS",
    };
    return hints[juce::jlimit (0, kNumEngines - 1, engine)];
}
} // namespace caldrith::ui
