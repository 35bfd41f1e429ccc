/*
 * Builds the editor's fixed controls and five pages, and switches pages by changing visibility
 * alone. Pickers and buttons lead to showPage, selectLayer, setUiSize and the sample and sustain
 * actions; page, layer and size are stored in the processor and then applied to what is shown or
 * scaled. A timer follows what can change without a click here, such as a layer's engine or a
 * sample's loading state. The page objects own their controls and must exist before the first
 * refresh, which the order in the constructor ensures.
 */
#include "ui/CaldrithEditor.h"

#include "core/CaldrithProcessor.h"
#include "core/ParameterLayout.h"
#include "core/PluginIdentity.h"
#include "ui/Keyboard.h"
#include "ui/kit/Palette.h"

namespace caldrith
{
namespace
{
const juce::Identifier uiPageId ("uiPage"), uiSizeId ("uiSize"), uiLayerId ("uiLayer");

constexpr int kNumSizes = 4;
// Entries follow the order of the labels on the Perform page's size picker. The stored size is an
// index into them, so reordering them changes what a stored size means.
constexpr float kSizeScales[kNumSizes] = {0.85f, 1.0f, 1.25f, 1.5f};
constexpr int kDefaultSize = 1;
constexpr int kRefreshMs = 100;
constexpr int kUserSampleSource = 4;

const char* layerLetter (int layer) { return layer == 0 ? "A" : "B"; }

juce::String engineName (int engine)
{
    const auto& names = choices::engines();
    return engine >= 0 && engine < names.size() ? names[engine] : juce::String();
}

// The status line of the Grain page for a layer's user-sample slot.
juce::String slotStatus (const CaldrithProcessor::SampleSlotView& slot)
{
    switch (slot.state)
    {
    case SampleSlotState::Empty:
        return "No user sample  /  factory sources need none";
    case SampleSlotState::Loading:
        return "Loading " + fileNameOfPath (slot.path) + "...";
    case SampleSlotState::Loaded:
    {
        const auto* data = slot.data;
        if (data == nullptr || data->sampleRate <= 0.0)
            return {};
        // A length of 96000 at 48000 Hz reads as 2.0 s and 48.0 kHz; the check above keeps the
        // division valid.
        auto text = juce::String::fromUTF8 (data->name.c_str()) + "  /  " +
                    juce::String ((double) data->length / data->sampleRate, 1) + " s  /  " +
                    juce::String (data->sampleRate / 1000.0, 1) + " kHz  /  " +
                    (data->channels > 1 ? "stereo" : "mono");
        if (slot.message.isNotEmpty())
            text << "  /  " << slot.message;
        return text;
    }
    case SampleSlotState::Missing:
        return "MISSING: " + slot.path + "  /  Load WAV to relink";
    case SampleSlotState::Failed:
        return "Could not load: " + slot.message;
    }
    return {};
}
} // namespace

// Creates the controls, wires their callbacks, adds them as children, sets the size and then
// restores the saved layer, size and page. The pages come before the callbacks that reach into
// them and before setSize, so that a layout finds them complete.
CaldrithEditor::CaldrithEditor (CaldrithProcessor& p)
    : VelmoraEditor (p, "Caldrith", "Atmospheric Hybrid Synthesizer", identity::version), processor (p),
      tree (p.getParameterTree()), saveButton ("SAVE", 9.5f), volumeKnob (tree, "masterVol", "Volume"),
      tuneKnob (tree, "masterTune", "Tune"), pagePicker ({"Synth", "Mod", "Grain", "FX", "Perform"}),
      layerPicker ({"Layer A", "Layer B"}), editingCaption ({}, 9.0f, 0.2f), sustainButton ("Sustain")
{
    engineValues = {tree.getRawParameterValue ("a_engine"), tree.getRawParameterValue ("b_engine")};

    volumeKnob.setComponentID ("masterVol");
    tuneKnob.setComponentID ("masterTune");
    saveButton.setComponentID ("savePreset");
    pagePicker.setComponentID ("pagePicker");
    layerPicker.setComponentID ("layerPicker");
    editingCaption.setComponentID ("editingCaption");
    sustainButton.setComponentID ("sustain");

    grain = std::make_unique<ui::GrainPage>();
    keyboard = std::make_unique<Keyboard> (p.getKeyboardState());
    keyboard->setComponentID ("keyboard");

    setHeaderDividers ({545.0f, 1002.0f});
    setHeaderTitleWidth (497.0f);

    presetUi = std::make_unique<qnk::vela::VelmoraPresetUi> (p.getPresetManager());
    saveButton.onClick = [this]
    {
        auto& browser = presetUi->getBrowser();
        browser.open();
        browser.openForm (1);
    };

    // The factory can go when the constructor ends: it holds references, and the combo box
    // attachments it makes land in boxAttachments.
    const ui::ControlFactory factory (tree, boxAttachments);
    layers[0] = std::make_unique<ui::LayerGroup> (p, factory, 0);
    layers[1] = std::make_unique<ui::LayerGroup> (p, factory, 1);
    mod = std::make_unique<ui::ModPage> (factory);
    fx = std::make_unique<ui::FixedPage>();
    ui::buildFxPage (*fx, factory);
    perform = std::make_unique<ui::PerformPage> (p, factory);

    pagePicker.onChange = [this] (int page) { showPage (page); };
    layerPicker.onChange = [this] (int layer) { selectLayer (layer); };
    perform->sizePicker->onChange = [this] (int index) { setUiSize (index); };
    grain->load->onClick = [this] { chooseSample (currentLayer); };
    grain->clear->onClick = [this] { processor.clearUserSample (currentLayer); };
    sustainButton.onClick = [this] { toggleSustain(); };

    for (auto* c : std::initializer_list<juce::Component*> {&saveButton, &volumeKnob, &tuneKnob, &pagePicker,
                                                            keyboard.get(), &sustainButton})
        addAndMakeVisible (c);
    addChildComponent (layerPicker);
    addChildComponent (editingCaption);
    // Page controls become children once and stay hidden until showPage below; their order here is
    // their painting order.
    for (int page = 0; page < ui::kNumPages; ++page)
        for (auto* c : pageComponents (page))
            addChildComponent (c);
    // Added after the pages so that the browser, which covers their area, lies in front when open.
    addAndMakeVisible (presetUi->getBar());
    addChildComponent (presetUi->getBrowser());

    setSize (1200, 820);

    // Set directly, not through selectLayer, because that would refresh the pages before the saved
    // page is known.
    currentLayer = readProperty (uiLayerId, 0, 1);
    if (layerPicker.getSelectedIndex() != currentLayer)
    {
        layerPicker.setSelectedIndex (currentLayer);
        layerPicker.repaint();
    }

    const int size = readProperty (uiSizeId, kDefaultSize, kNumSizes - 1);
    perform->sizePicker->setSelectedIndex (size);
    uiScale = kSizeScales[size];
    if (uiScale != 1.0f)
        VelmoraEditor::setScaleFactor (hostScale * uiScale);

    // Comes last because it reveals controls and runs a timer pass, which reads the pages and the
    // restored layer.
    showPage (readProperty (uiPageId, 0, ui::kNumPages - 1));
    startTimer (kRefreshMs);
}

// Stops the timer first so that no tick meets a page already gone, then drops the attachments,
// which refer to combo boxes inside the pages, before the boxes themselves.
CaldrithEditor::~CaldrithEditor()
{
    stopTimer();
    boxAttachments.clear();
    perform.reset();
    fx.reset();
    mod.reset();
    layers = {};
    grain.reset();
    fileChooser.reset();
    presetUi.reset();
}

// Void means that nothing was stored and gives the fallback. A stored number is clamped, so a size
// of 9 becomes 3 and can index the scale table.
int CaldrithEditor::readProperty (const juce::Identifier& name, int fallback, int maximum) const
{
    const auto value = processor.getEditorProperty (name);
    return value.isVoid() ? fallback : juce::jlimit (0, maximum, (int) value);
}

void CaldrithEditor::writeProperty (const juce::Identifier& name, int value)
{
    processor.setEditorProperty (name, value);
}

// The raw value is an atomic float, so it is rounded and then clamped to a valid engine index. A
// parameter that was not found counts as engine 0. layer must be 0 or 1.
int CaldrithEditor::engineOf (int layer) const
{
    const auto* value = engineValues[(size_t) layer];
    return value == nullptr ? 0 : juce::jlimit (0, ui::kNumEngines - 1, juce::roundToInt (value->load()));
}

// Places the controls in unscaled coordinates of the 1200 by 820 editor. Hidden pages are laid out
// too, so a page switch needs no new layout.
void CaldrithEditor::layoutContent()
{
    // perform is the last page built, so its presence also vouches for the keyboard, layers, mod,
    // grain and fx used below.
    if (presetUi == nullptr || perform == nullptr)
        return; // the shell lays out before the pages exist

    presetUi->getBar().setBounds (560, 30, 362, 42);
    presetUi->getBrowser().setBounds (14, 82, 1172, 568);
    saveButton.setBounds (930, 30, 60, 26);
    volumeKnob.setBounds (1012, 7, 80, 68);
    tuneKnob.setBounds (1094, 7, 80, 68);
    pagePicker.setBounds (28, 86, 520, 26);
    layerPicker.setBounds (620, 86, 220, 26);
    editingCaption.setBounds (856, 86, 316, 26);
    sustainButton.setBounds (28, 664, 70, 30);
    keyboard->setBounds (110, 660, 1062, 114);

    for (auto& layer : layers)
        layer->layout();
    mod->layout();
    grain->layout();
    fx->layout();
    perform->layout();
}

// Keeps the host's factor apart from the chosen UI size so that either can change alone. A host
// scale of 2 with the 125 % size gives 2.5.
void CaldrithEditor::setScaleFactor (float newScale)
{
    hostScale = newScale;
    VelmoraEditor::setScaleFactor (hostScale * uiScale);
}

ui::ComponentList CaldrithEditor::pageComponents (int page) const
{
    ui::ComponentList list;
    const auto add = [&list] (const ui::ComponentList& more) { list.insert (list.end(), more.begin(), more.end()); };
    switch (page)
    {
    case ui::synthPage:
        for (auto& layer : layers)
            add (layer->synthComponents());
        break;
    case ui::modPage:
    {
        // ModPage::components starts with its three captions. Both layers' controls go between
        // those and the matrix rows, so the 3 must change if a caption is added there.
        auto matrix = mod->components();
        list.assign (matrix.begin(), matrix.begin() + 3);
        for (auto& layer : layers)
            add (layer->modComponents());
        list.insert (list.end(), matrix.begin() + 3, matrix.end());
        break;
    }
    case ui::grainPage:
        add (grain->components());
        for (auto& layer : layers)
            add (layer->grainComponents());
        break;
    case ui::fxPage:
        add (fx->components());
        break;
    case ui::performPage:
        add (perform->components());
        break;
    default:
        break;
    }
    return list;
}

void CaldrithEditor::showPage (int page)
{
    currentPage = juce::jlimit (0, ui::kNumPages - 1, page);
    if (pagePicker.getSelectedIndex() != currentPage)
    {
        pagePicker.setSelectedIndex (currentPage);
        pagePicker.repaint();
    }
    writeProperty (uiPageId, currentPage);
    refreshPageVisibility();
}

void CaldrithEditor::selectLayer (int layer)
{
    currentLayer = juce::jlimit (0, 1, layer);
    if (layerPicker.getSelectedIndex() != currentLayer)
    {
        layerPicker.setSelectedIndex (currentLayer);
        layerPicker.repaint();
    }
    writeProperty (uiLayerId, currentLayer);
    refreshPageVisibility();
}

void CaldrithEditor::setUiSize (int index)
{
    index = juce::jlimit (0, kNumSizes - 1, index);
    auto& picker = *perform->sizePicker;
    if (picker.getSelectedIndex() != index)
    {
        picker.setSelectedIndex (index);
        picker.repaint();
    }
    uiScale = kSizeScales[index];
    writeProperty (uiSizeId, index);
    // Goes straight to the base class, because the override would store the product as hostScale.
    // With a host scale of 2 and the 125 % size, 2.5 would be kept and the next size multiplied
    // onto it.
    VelmoraEditor::setScaleFactor (uiScale * hostScale);
}

// Works in two passes: the first shows the whole current page and hides the rest, the second hides
// the parts of it that do not apply, namely the other engines' controls or the other layer's. The
// reverse order would bring those back.
void CaldrithEditor::refreshPageVisibility()
{
    for (int page = 0; page < ui::kNumPages; ++page)
        for (auto* c : pageComponents (page))
            c->setVisible (page == currentPage);

    if (currentPage == ui::synthPage)
    {
        for (size_t l = 0; l < layers.size(); ++l)
        {
            const int engine = engineOf ((int) l);
            for (int e = 0; e < ui::kNumEngines; ++e)
                for (auto* c : layers[l]->engineComponents (e))
                    c->setVisible (e == engine);
            layers[l]->hintCaption->setText (ui::engineHint (engine));
            layers[l]->placeHint (engine);
            shownEngine[l] = engine;
        }
    }
    else if (currentPage == ui::modPage || currentPage == ui::grainPage)
    {
        for (size_t l = 0; l < layers.size(); ++l)
            for (auto* c : currentPage == ui::modPage ? layers[l]->modComponents() : layers[l]->grainComponents())
                c->setVisible ((int) l == currentLayer);
    }

    const bool perLayer = currentPage == ui::modPage || currentPage == ui::grainPage;
    layerPicker.setVisible (perLayer);
    editingCaption.setVisible (perLayer);

    // Fills the captions at once instead of up to 100 ms later. The timer pass calls back here
    // only if an engine differs from shownEngine, which was just set on the Synth page, so the two
    // do not loop.
    timerCallback();
}

void CaldrithEditor::timerCallback()
{
    if (currentPage == ui::synthPage)
        for (size_t l = 0; l < layers.size(); ++l)
            if (engineOf ((int) l) != shownEngine[l])
            {
                // The refresh ends with a timer pass of its own, so the captions are already up to
                // date on return.
                refreshPageVisibility();
                return;
            }

    const int engine = engineOf (currentLayer);
    editingCaption.setText (
        ("EDITING LAYER " + juce::String (layerLetter (currentLayer)) + "  /  ENGINE " + engineName (engine))
            .toUpperCase());

    if (currentPage == ui::grainPage)
        updateSampleCaptions();
    else if (currentPage == ui::modPage)
        updateMatrixHints();
}

// Runs on each tick while the Grain page is open, which is how a change in the slot's state
// reaches the status line.
void CaldrithEditor::updateSampleCaptions()
{
    const auto slot = processor.viewSampleSlot (currentLayer);
    const bool problem = slot.state == SampleSlotState::Missing || slot.state == SampleSlotState::Failed;
    grain->status->setText (slotStatus (slot).toUpperCase());
    grain->status->setTextColour (problem ? qnk::vela::accentLight : qnk::vela::withAlphaByte (qnk::vela::ink, 219));
    grain->status->repaint();

    const int engine = engineOf (currentLayer);
    juce::String note;
    // The page edits grain settings whatever the layer's engine is, so it says when they are not
    // in use; an empty note clears an earlier one.
    if (engine != (int) Engine::Grain)
        note = ("LAYER " + juce::String (layerLetter (currentLayer)) + " USES " + engineName (engine) +
                ", NOT GRAIN: THESE SETTINGS APPLY WHEN ITS ENGINE IS SET TO GRAIN")
                   .toUpperCase();
    grain->noteCaption->setText (note);
    grain->noteCaption->setTextColour (qnk::vela::accentLight);
    grain->noteCaption->repaint();
}

void CaldrithEditor::updateMatrixHints()
{
    const int engineA = engineOf (0), engineB = engineOf (1);
    for (auto& row : mod->rows)
        row.hint->setText (ui::matrixHint (row.destination->getSelectedItemIndex(), row.layer->getSelectedItemIndex(),
                                           engineA, engineB)
                               .toUpperCase());
}

// Opens an asynchronous dialog; the chooser is a member so that it outlives this call. The layer
// is captured by value, so the file goes to the layer that was current at the click even if the
// user changes layers meanwhile.
void CaldrithEditor::chooseSample (int layer)
{
    auto folder = juce::File::getSpecialLocation (juce::File::userMusicDirectory);
    if (! folder.isDirectory())
        folder = juce::File();

    // The decoder reads Ogg Vorbis too, so it is offered beside the formats the page names.
    fileChooser = std::make_unique<juce::FileChooser> ("Load a sample for GRAIN (layer " +
                                                           juce::String (layerLetter (layer)) + ")",
                                                       folder, "*.wav;*.aif;*.aiff;*.flac;*.ogg");

    // The editor may be closed while the dialog is open; the pointer then reads as null.
    juce::Component::SafePointer<CaldrithEditor> safeThis (this);
    fileChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                              [safeThis, layer] (const juce::FileChooser& chooser)
                              {
                                  auto* editor = safeThis.getComponent();
                                  const auto file = chooser.getResult();
                                  if (editor == nullptr || file.getFullPathName().isEmpty())
                                      return;
                                  editor->processor.loadUserSample (layer, file);
                                  if (auto* source = editor->tree.getParameter (layer == 0 ? "a_gSource" : "b_gSource"))
                                  {
                                      // Wrapped as one complete gesture so that a host can record
                                      // the change. The choice index is converted because hosts
                                      // take values from 0 to 1.
                                      source->beginChangeGesture();
                                      source->setValueNotifyingHost (source->convertTo0to1 ((float) kUserSampleSource));
                                      source->endChangeGesture();
                                  }
                              });
}

void CaldrithEditor::toggleSustain()
{
    sustainLatched = ! sustainLatched;
    if (sustainButton.isLatched() != sustainLatched)
    {
        sustainButton.setLatched (sustainLatched);
        sustainButton.repaint();
    }
    processor.requestSustain (sustainLatched);
}
} // namespace caldrith
