/*
 * Turns an instrument editor into a PNG and, with --tree, a tab-separated list of its visible
 * components. commandSnapshot checks the arguments, brings a processor into the requested state,
 * makes the product's editor or the kit test page for it, lets the message loop run and then
 * draws. State goes into the processor before the editor exists; pages, layers and the browser are
 * chosen on the finished editor. The tree uses unscaled editor coordinates, so a rectangle has to
 * be multiplied by the UI scale to find it in the picture. Bad input and failed writes leave as
 * UsageError.
 */
#include "Snapshot.h"

#include "CliSupport.h"
#include "PresetCommands.h"
#include "Render.h"
#include "SnapshotBrowser.h"

#include "ui/ActionButton.h"
#include "ui/BipolarBar.h"
#include "ui/CaldrithEditor.h"
#include "ui/EngineView.h"
#include "ui/ExpressionView.h"
#include "ui/Frame.h"
#include "ui/PanelDrawing.h"
#include "ui/PluginEntry.h"
#include "ui/SegmentPicker.h"
#include "ui/kit/Palette.h"
#include "ui/kit/VelmoraCaption.h"
#include "ui/kit/VelmoraEditor.h"
#include "ui/kit/VelmoraLookAndFeel.h"
#include "ui/kit/VelmoraModeSelector.h"
#include "ui/kit/VelmoraRotaryKnob.h"
#include "ui/kit/VelmoraTextButton.h"
#include "ui/kit/VelmoraToggleButton.h"

#include <cxxabi.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <typeinfo>

namespace caldrith::cli
{
namespace
{
using namespace qnk::vela;

// Ids the kit's and the product's controls are bound to; empty for anything else.
juce::String boundParameterId (const juce::Component& c)
{
    // Component has no common accessor for a parameter id, so the concrete type is probed first.
    // The property at the end reads as an empty string when nobody has set it.
    if (auto* knob = dynamic_cast<const VelmoraRotaryKnob*> (&c))
        return knob->getParameterId();
    if (auto* selector = dynamic_cast<const VelmoraModeSelector*> (&c))
        return selector->getParameterId();
    if (auto* toggle = dynamic_cast<const VelmoraToggleButton*> (&c))
        return toggle->getParameterId();
    if (auto* bar = dynamic_cast<const caldrith::ui::BipolarBar*> (&c))
        return bar->getParameterId();
    // Controls without an accessor of their own (combo boxes with an attachment) may name it here.
    return c.getProperties()["parameterId"].toString();
}

// Out-of-range indices give an empty string: with four items, 3 yields the last one, while -1 and
// 4 yield nothing.
juce::String selectedItem (const juce::StringArray& items, int index)
{
    return juce::isPositiveAndBelow (index, items.size()) ? items[index] : juce::String();
}

// The order of the casts matters: kit and product classes are tried before juce::Label,
// juce::ComboBox and juce::Button, so a class derived from one of those is still read through its
// own accessor.
juce::String shownText (juce::Component& c)
{
    if (auto* knob = dynamic_cast<VelmoraRotaryKnob*> (&c))
        return knob->getCaption();
    if (auto* toggle = dynamic_cast<VelmoraToggleButton*> (&c))
        return toggle->getCaption();
    if (auto* caption = dynamic_cast<VelmoraCaption*> (&c))
        return caption->getText();
    if (auto* button = dynamic_cast<VelmoraTextButton*> (&c))
        return button->getText();
    if (auto* action = dynamic_cast<caldrith::ui::ActionButton*> (&c))
        return action->getText();
    if (auto* frame = dynamic_cast<caldrith::ui::Frame*> (&c))
        return frame->getText();
    if (auto* selector = dynamic_cast<VelmoraModeSelector*> (&c))
        return selectedItem (selector->getItems(), selector->getSelectedIndex());
    if (auto* picker = dynamic_cast<caldrith::ui::SegmentPicker*> (&c))
        return selectedItem (picker->getItems(), picker->getSelectedIndex());
    // A list without a model counts as empty and gives "rows=0".
    if (auto* list = dynamic_cast<juce::ListBox*> (&c))
        return "rows=" + juce::String (list->getModel() != nullptr ? list->getModel()->getNumRows() : 0);
    // The live views: what their caption lines say.
    if (auto* engineView = dynamic_cast<caldrith::ui::EngineView*> (&c))
        return engineView->getCaption();
    if (auto* expression = dynamic_cast<caldrith::ui::ExpressionView*> (&c))
        return expression->voicesText();
    if (auto* label = dynamic_cast<juce::Label*> (&c))
        return label->getText();
    if (auto* box = dynamic_cast<juce::ComboBox*> (&c))
        return box->getText();
    if (auto* button = dynamic_cast<juce::Button*> (&c))
        return button->getButtonText();
    return {};
}

// A field of a tab-separated line: tabs and line breaks would split the record.
juce::String field (const juce::String& text) { return text.replaceCharacters ("\t\r\n", "   "); }

// Writes a component's record before those of its children. The same editor is handed down through
// the recursion, so rectangles at any depth share one origin.
void addTreeLines (juce::Component& editor, juce::Component& c, juce::String& out)
{
    // getLocalArea adds up the offsets of the parents: a child at (10, 20) in a panel at (100, 50)
    // of the editor is listed at (110, 70).
    const auto area = &c == &editor ? editor.getLocalBounds() : editor.getLocalArea (&c, c.getLocalBounds());
    out << field (componentClassName (c)) << '\t' << field (c.getTitle()) << '\t' << field (boundParameterId (c))
        << '\t' << area.getX() << '\t' << area.getY() << '\t' << area.getWidth() << '\t' << area.getHeight() << '\t'
        << field (shownText (c)) << '\n';

    // A hidden child drops out with its whole subtree, even if its descendants have their own
    // visible flag set. The editor itself is not tested.
    for (auto* child : c.getChildren())
        if (child->isVisible())
            addTreeLines (editor, *child, out);
}

// Draws what the kit's panel routines give, for the test page.
class PanelSample : public juce::Component
{
public:
    void paint (juce::Graphics& g) override
    {
        const auto area = getLocalBounds().toFloat();
        caldrith::ui::drawPanel (g, area, 1.0f);
        caldrith::ui::drawSectionLabel (g, "Panel and glow", area.withHeight (24.0f).reduced (12.0f, 0.0f),
                                        juce::Justification::centredLeft, 1.0f, 10.0f);
        juce::Path curve;
        // The 32 px taken off the top keep the plot below the 24 px label strip.
        const auto plot = area.reduced (16.0f, 32.0f);
        // 65 points give 64 segments, with t running from 0 to 1 and the sine covering 1.5
        // periods. The amplitude is 0.4 of the plot height, which leaves a tenth free above and
        // below. Screen y grows downwards, hence the subtraction.
        for (int i = 0; i <= 64; ++i)
        {
            const float t = (float) i / 64.0f;
            const juce::Point<float> p (plot.getX() + t * plot.getWidth(),
                                        plot.getCentreY() - 0.4f * plot.getHeight() * std::sin (t * 6.2832f * 1.5f));
            if (i == 0)
                curve.startNewSubPath (p);
            else
                curve.lineTo (p);
        }
        caldrith::ui::strokeGlow (g, curve, accent, 1.5f, 1.0f);
    }
};

class KitDemoEditor : public VelmoraEditor
{
public:
    explicit KitDemoEditor (CaldrithProcessor& p)
        : VelmoraEditor (p, "Kit", "One of each control", "1.0.0"),
          volume (p.getParameterTree(), "masterVol", "Volume"), cutoff (p.getParameterTree(), "a_fCut", "Cutoff"),
          tune (p.getParameterTree(), "masterTune", "Tune"), engine (p.getParameterTree(), "a_engine"),
          layerOn (p.getParameterTree(), "a_on", "Layer A"), amount (p.getParameterTree(), "m1_amt"),
          save ("SAVE", 9.5f), selected ("SELECTED", 9.5f), caption ("EDITING LAYER A  /  ENGINE ANALOG", 9.0f, 0.2f),
          pages ({"Synth", "Mod", "Grain", "FX", "Perform"}), sustain ("Sustain"), latched ("Latched"),
          frame ("Kit controls")
    {
        // Fixed states, so one picture shows the disabled, selected and latched looks beside the
        // normal ones.
        cutoff.setEnabled (false);
        selected.setSelected (true);
        latched.setLatched (true);
        pages.setSelectedIndex (2);
        // Item ids start at 1 because a juce::ComboBox uses 0 for "nothing selected". The index
        // below counts from 0, so 2 shows "Saw".
        combo.addItemList ({"Sine", "Triangle", "Saw", "Square"}, 1);
        combo.setSelectedItemIndex (2, juce::dontSendNotification);
        field.setText ("Search presets");
        styleField (field, 14.0f);

        // Children are painted in the order they are added. The frame comes first so that it lies
        // behind the controls placed inside it.
        for (juce::Component* c : std::initializer_list<juce::Component*> {
                 &frame, &volume, &cutoff, &tune, &engine, &layerOn, &amount, &save, &selected, &caption, &pages,
                 &sustain, &latched, &combo, &field, &panel})
            addAndMakeVisible (c);

        setHeaderDividers ({545.0f, 1002.0f});
        setHeaderTitleWidth (497.0f);
        // setSize calls resized() at once, so it comes after the children and the header have been
        // set up.
        setSize (1200, 820);
    }

    // Fixed coordinates for the 1200 x 820 page. The frame spans x 28 to 588 and y 130 to 430 and
    // must enclose the controls from the knobs to the latched button; the panel ends at x 1172,
    // which leaves the same 28 px margin on the right.
    void layoutContent() override
    {
        pages.setBounds (28, 86, 520, 26);
        caption.setBounds (620, 86, 316, 26);
        frame.setBounds (28, 130, 560, 300);
        volume.setBounds (56, 170, 80, 96);
        cutoff.setBounds (150, 170, 80, 96);
        tune.setBounds (244, 170, 80, 96);
        engine.setBounds (56, 290, 300, 26);
        layerOn.setBounds (376, 290, 120, 26);
        amount.setBounds (56, 340, 300, 22);
        save.setBounds (56, 380, 60, 26);
        selected.setBounds (130, 380, 90, 26);
        sustain.setBounds (240, 378, 70, 30);
        latched.setBounds (320, 378, 70, 30);
        combo.setBounds (620, 150, 200, 28);
        field.setBounds (840, 150, 240, 28);
        panel.setBounds (620, 200, 552, 230);
    }

private:
    VelmoraRotaryKnob volume, cutoff, tune;
    VelmoraModeSelector engine;
    VelmoraToggleButton layerOn;
    caldrith::ui::BipolarBar amount;
    VelmoraTextButton save, selected;
    VelmoraCaption caption;
    caldrith::ui::SegmentPicker pages;
    caldrith::ui::ActionButton sustain, latched;
    caldrith::ui::Frame frame;
    juce::ComboBox combo;
    juce::TextEditor field;
    PanelSample panel;
};

// Takes the value as a double and refuses fractions instead of truncating them: 2.0 is accepted as
// 2, 1.5 is an error.
int wholeNumber (const Arguments& args, const std::string& name, int fallback, int min, int max)
{
    const double v = args.number (name, fallback, min, max);
    if (v != std::floor (v))
        throw UsageError {"--" + name + " must be a whole number between " + std::to_string (min) + " and " +
                          std::to_string (max)};
    return (int) v;
}

// getChildFile resolves a relative path against the working directory and returns an absolute one
// as it is, so both forms work.
juce::File outputFile (const std::string& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (path));
}

// The picture is encoded in memory first, and || stops at the first failure, so an existing file
// is left alone when there is no image or the encoding fails.
void writePng (const juce::Image& image, const std::string& path)
{
    const auto file = outputFile (path);
    juce::MemoryOutputStream png;
    juce::PNGImageFormat format;
    if (image.isNull() || ! format.writeImageToStream (image, png) ||
        ! file.replaceWithData (png.getData(), png.getDataSize()))
        throw UsageError {"cannot write '" + path + "'"};
}
} // namespace

// typeid of a reference gives the type of the actual object, so an editor passed as a Component is
// still named after its own class. If demangling fails, the mangled name is used.
juce::String componentClassName (const juce::Component& component)
{
    const char* mangled = typeid (component).name();
    int status = 0;
    char* demangled = abi::__cxa_demangle (mangled, nullptr, nullptr, &status);
    juce::String name (status == 0 && demangled != nullptr ? demangled : mangled);
    // __cxa_demangle allocates with malloc, so the buffer goes back through free, which accepts
    // the null of a failed call. The String holds its own copy by now.
    std::free (demangled);

    // Namespaces are lower case in this code base and in JUCE; classes (nested ones too) are not.
    auto parts = juce::StringArray::fromTokens (name.upToFirstOccurrenceOf ("<", false, false), ":", "");
    // "caldrith::ui::Frame" splits into "caldrith", "", "ui", "" and "Frame", as each colon is a
    // separator. The empty parts would otherwise double the "::" between nested classes.
    parts.removeEmptyStrings();
    // An anonymous namespace starts with a parenthesis and is dropped too. The last part stays
    // whatever its case, so the name cannot become empty.
    while (parts.size() > 1 && (! juce::CharacterFunctions::isUpperCase (parts[0][0])))
        parts.remove (0);
    return parts.joinIntoString ("::");
}

juce::String componentTree (juce::Component& editor)
{
    juce::String out;
    addTreeLines (editor, editor, out);
    return out;
}

void EditorDeleter::operator() (juce::AudioProcessorEditor* editor) const
{
    if (editor == nullptr)
        return;
    // The processor is reached through the editor and must still be alive. commandSnapshot
    // declares it before the editor, and locals are destroyed in reverse order.
    editor->processor.editorBeingDeleted (editor);
    delete editor;
}

std::unique_ptr<juce::AudioProcessorEditor> createKitDemo (CaldrithProcessor& processor)
{
    return std::make_unique<KitDemoEditor> (processor);
}

int commandSnapshot (const std::vector<std::string>& argv)
{
    auto flags = std::vector<std::string> {"kit-demo"};
    auto valued = std::vector<std::string> {"out",  "size",     "page",  "layer", "set",      "preset",
                                            "tree", "user-dir", "notes", "hold",  "sample-a", "sample-b"};
    // The browser's option names are kept in SnapshotBrowser.h; a name added to those lists is
    // accepted by the parser without a change to this function.
    flags.insert (flags.end(), browserSnapshotFlags.begin(), browserSnapshotFlags.end());
    valued.insert (valued.end(), browserSnapshotOptions.begin(), browserSnapshotOptions.end());
    const Arguments args (argv, flags, valued);
    // Without this check, --search on its own would be parsed and then have no effect.
    if (wantsBrowser (args) && ! args.has ("browser"))
        throw UsageError {"the browser options need --browser"};
    if (! args.positional().empty())
        throw UsageError {"snapshot: unexpected argument '" + args.positional().front() + "'"};
    const auto out = args.get ("out");
    if (! out)
        throw UsageError {"snapshot needs --out FILE.png"};
    // The range keeps the later index into the four uiScales valid; the default 1 is scale 1.0.
    const int size = wholeNumber (args, "size", 1, 0, 3);
    // -1 lies outside the accepted range and marks an option that was not given.
    const int page = wholeNumber (args, "page", -1, 0, 4);
    const int layer = wholeNumber (args, "layer", -1, 0, 1);

    const auto userDir = args.get ("user-dir");
    CaldrithProcessor processor (userDir ? outputFile (*userDir) : juce::File(), &buildEditor);
    // The preset goes first so that --set values are applied on top of it.
    if (auto key = args.get ("preset"))
        loadPresetKey (processor, *key);
    for (const auto& s : args.all ("set"))
        applySet (processor, s);
    // Sounding voices for the live views: user samples first, then the notes held for --hold seconds.
    const double hold = args.number ("hold", 0.5, 0.001, 600.0);
    if (args.has ("sample-a") || args.has ("sample-b"))
        loadSamples (processor, args.get ("sample-a"), args.get ("sample-b"));
    if (auto notes = args.get ("notes"))
    {
        // With --hold 0.5 the render ends at 0.5 s and the release is due at 1.5 s, so it never
        // falls inside the render.
        RenderOptions o;
        o.notes = parseNotes (*notes);
        o.seconds = hold;
        o.releaseAt = hold + 1.0; // still held when the editor is drawn
        renderProcessor (processor, o);
    }

    // The editor reads its size from the state, as when a host reopens it.
    processor.setEditorProperty ("uiSize", size);

    // release() takes the kit page away from its default deleter, so both kinds of editor are
    // destroyed through EditorDeleter.
    EditorPtr editor (args.has ("kit-demo") ? createKitDemo (processor).release() : processor.createEditorIfNeeded());
    if (editor == nullptr)
        throw UsageError {"the processor made no editor"};
    editor->setVisible (true);

    if (page >= 0 || layer >= 0)
    {
        // The kit page is not a CaldrithEditor, so combining --kit-demo with --page or --layer
        // ends in the error below.
        auto* product = dynamic_cast<CaldrithEditor*> (editor.get());
        if (product == nullptr)
            throw UsageError {"--page and --layer apply to the instrument's editor only"};
        if (layer >= 0)
            product->selectLayer (layer);
        if (page >= 0)
            product->showPage (page);
    }

    if (args.has ("browser"))
        openBrowserForSnapshot (*editor, args);

    // Let the editor's and its views' timers run a few times, as they would before a user looks.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (300);

    // No messages are dispatched between this and the drawing, so the keys belong to the list in
    // the picture.
    if (args.has ("browser"))
        printListedKeys (*editor);

    // The scale enlarges the image and not the editor: at size 2, an editor of 1200 x 820 gives
    // 1500 x 1025 pixels.
    writePng (editor->createComponentSnapshot (editor->getLocalBounds(), true, uiScales[size]), *out);
    std::printf ("wrote %s\n", out->c_str());

    if (auto tree = args.get ("tree"))
    {
        // The two false arguments ask for UTF-8 without a byte order mark.
        if (! outputFile (*tree).replaceWithText (componentTree (*editor), false, false, "\n"))
            throw UsageError {"cannot write '" + *tree + "'"};
        std::printf ("wrote %s\n", tree->c_str());
    }
    return 0;
}
} // namespace caldrith::cli
