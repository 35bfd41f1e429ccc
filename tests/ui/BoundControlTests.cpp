// The parameter-bound controls driven by mouse gestures, as a host would see them through the parameter.

#include "tests/core/LayoutTestProcessor.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/ActionButton.h"
#include "ui/BipolarBar.h"
#include "ui/SegmentPicker.h"
#include "ui/kit/VelmoraLookAndFeel.h"
#include "ui/kit/VelmoraModeSelector.h"
#include "ui/kit/VelmoraRotaryKnob.h"
#include "ui/kit/VelmoraTextButton.h"
#include "ui/kit/VelmoraToggleButton.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace caldrith::test
{
namespace
{
using qnk::vela::VelmoraModeSelector;
using qnk::vela::VelmoraRotaryKnob;
using qnk::vela::VelmoraToggleButton;
using ui::BipolarBar;

enum class Kind
{
    knob,
    selector,
    toggle,
    bar
};

// Builds the control for a case at a fixed size. The mouse coordinates in the gesture table are
// worked out from these sizes, so a change here moves the expected values there.
std::unique_ptr<juce::Component> makeControl (Kind kind, juce::AudioProcessorValueTreeState& state,
                                              const juce::String& id)
{
    std::unique_ptr<juce::Component> c;
    switch (kind)
    {
    case Kind::knob:
        c = std::make_unique<VelmoraRotaryKnob> (state, id, "");
        c->setSize (80, 68);
        break;
    case Kind::selector:
        c = std::make_unique<VelmoraModeSelector> (state, id);
        c->setSize (240, 24);
        break;
    case Kind::toggle:
        c = std::make_unique<VelmoraToggleButton> (state, id, "");
        c->setSize (60, 22);
        break;
    case Kind::bar:
        c = std::make_unique<BipolarBar> (state, id);
        c->setSize (200, 20); // a 160-pixel track
        break;
    }
    return c;
}

// The knob's mouse goes to its slider; the others take it themselves.
juce::Component& mouseTarget (Kind kind, juce::Component& c)
{
    // The cast is unchecked and relies on the component having been made by makeControl with the
    // same kind.
    return kind == Kind::knob ? static_cast<VelmoraRotaryKnob&> (c).getSlider() : c;
}

using P = juce::Point<float>;

// One row of the gesture table. The start and expected values are in the parameter's own units,
// not 0 to 1, and a tolerance of 0 demands an exact match.
struct GestureCase
{
    // Becomes part of the test's name, so it has to be unique and made of letters and digits.
    const char* name;
    Kind kind;
    const char* id;
    float start;
    std::function<void (Mouse&)> gesture;
    float expected;
    float tolerance;
    // Counts finished begin and end pairs; 0 means that the gesture must not reach the parameter
    // at all.
    int gestures;
    // Set where every value sent on the way, and not just the last, must be a whole number.
    bool wholeSteps;
    bool enabled = true;
};

class BoundControlGestures : public ::testing::TestWithParam<GestureCase>
{
};

// Sets the start value, builds the control, plays the gesture, then checks the result and how it
// was reported. A host records automation between the begin and end of a gesture, so a change
// outside one or a gesture left open counts as a failure even when the final value is right.
TEST_P (BoundControlGestures, ChangeTheirParameterInCompleteGestures)
{
    const auto& c = GetParam();
    LayoutTestProcessor processor;
    auto* parameter = processor.param (c.id);
    ASSERT_NE (parameter, nullptr);
    // Set before the recorder is attached, so this change is not counted among those of the
    // gesture.
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (c.start));

    auto control = makeControl (c.kind, processor.state, c.id);
    control->setEnabled (c.enabled);
    GestureRecorder recorder (*parameter);
    Mouse mouse (mouseTarget (c.kind, *control));
    c.gesture (mouse);

    EXPECT_NEAR (parameter->convertFrom0to1 (parameter->getValue()), c.expected, c.tolerance);
    EXPECT_EQ (recorder.completedGestures, c.gestures);
    EXPECT_EQ (recorder.depth, 0) << "a gesture was left open";
    EXPECT_LE (recorder.deepestNesting, 1) << "a gesture began inside another";
    EXPECT_EQ (recorder.changesOutsideGestures, 0);
    if (c.wholeSteps)
    {
        for (auto v : recorder.values)
            EXPECT_EQ (v, std::round (v)) << "not a whole step";
    }
}

// Knob: 80 x 68, its slider at (0, 17, 80, 51); 250 pixels of drag cover the whole range.
// Selector on a 4-choice parameter: 60-pixel segments. Bar: a 160-pixel track, centre at x 80.
const GestureCase gestureCases[] {
    {"knobDragUp", Kind::knob, "masterVol", -6.0f,
     [] (Mouse& m) {
         // 50 pixels up are 50 / 250 = 0.2 of the range from -36 to 6, which is 8.4, and -6 + 8.4
         // = 2.4.
         m.dragFromTo ({40, 25}, {40, -25});
     },
     2.4f, 0.06f, 1, false},
    {"knobDragPastTop", Kind::knob, "masterVol", -6.0f,
     [] (Mouse& m) {
         // 625 pixels are more than twice the whole range, so the value must stop exactly at the
         // top.
         m.dragFromTo ({40, 25}, {40, -600});
     },
     6.0f, 0.0f, 1, false},
    {"knobDragPastBottom", Kind::knob, "masterVol", -6.0f,
     [] (Mouse& m) {
         m.dragFromTo ({40, 25}, {40, 600});
     },
     -36.0f, 0.0f, 1, false},
    {"knobSteppedDrag", Kind::knob, "a_octave", 0.0f,
     [] (Mouse& m) {
         // 60 pixels are 0.24 of the range, and the value must land on exactly 1 without passing
         // through fractions.
         m.dragFromTo ({40, 25}, {40, -35}, 13);
     },
     1.0f, 0.0f, 1, true},
    {"knobDoubleClickResets", Kind::knob, "masterVol", 0.0f,
     [] (Mouse& m) {
         // Starts away from the default of -6 so that the reset shows. The double click counts as
         // two complete gestures.
         m.doubleClick ({40, 25});
     },
     -6.0f, 0.0f, 2, false},
    {"selectorClick", Kind::selector, "a_engine", 0.0f,
     [] (Mouse& m) {
         // 150 / 60 = 2.5 lies in the third segment, which has index 2.
         m.click ({150, 12});
     },
     2.0f, 0.0f, 1, true},
    {"selectorClickOnSelected", Kind::selector, "a_engine", 3.0f,
     [] (Mouse& m) {
         // The last pixel of the 240 still belongs to index 3. That choice is already selected, so
         // no gesture may be sent.
         m.click ({239, 12});
     },
     3.0f, 0.0f, 0, true},
    {"toggleClick", Kind::toggle, "arpOn", 0.0f,
     [] (Mouse& m) {
         m.click ({30, 11});
     },
     1.0f, 0.0f, 1, true},
    {"toggleClickOff", Kind::toggle, "revOn", 1.0f,
     [] (Mouse& m) {
         m.click ({30, 11});
     },
     0.0f, 0.0f, 1, true},
    {"toggleReleasedOutside", Kind::toggle, "arpOn", 0.0f,
     [] (Mouse& m)
     {
         m.press ({30, 11});
         // The toggle is 22 pixels high, so y 40 is below it and the release must not switch it.
         m.release ({30, 40});
     },
     0.0f, 0.0f, 0, true},
    {"barPress", Kind::bar, "m1_amt", 0.0f,
     [] (Mouse& m) {
         // (100.3 - 80) / 80 is 0.25375 of the positive half, or 25.375 out of 100, which is
         // rounded to 25.
         m.click ({100.3f, 10});
     },
     25.0f, 0.0f, 1, true},
    {"barDragPastRight", Kind::bar, "m1_amt", 0.0f,
     [] (Mouse& m) {
         // The track ends at x 160; anything further right stays at 100.
         m.dragFromTo ({80, 10}, {500, 10}, 11);
     },
     100.0f, 0.0f, 1, true},
    {"barDragPastLeft", Kind::bar, "m1_amt", 0.0f,
     [] (Mouse& m) {
         m.dragFromTo ({80, 10}, {-300, 10}, 11);
     },
     -100.0f, 0.0f, 1, true},
    {"barDoubleClickResets", Kind::bar, "m1_amt", 40.0f,
     [] (Mouse& m) {
         // A plain press at x 40 would set -50, so ending at 0 shows that the double click had the
         // last word.
         m.doubleClick ({40, 10});
     },
     0.0f, 0.0f, 2, true},
    // JUCE delivers mouse events to disabled components; they must not act on them.
    {"knobDisabled", Kind::knob, "masterVol", -6.0f,
     [] (Mouse& m) {
         m.dragFromTo ({40, 25}, {40, -25});
     },
     -6.0f, 0.0f, 0, false, false},
    {"selectorDisabled", Kind::selector, "a_engine", 0.0f,
     [] (Mouse& m) {
         m.click ({150, 12});
     },
     0.0f, 0.0f, 0, true, false},
    {"toggleDisabled", Kind::toggle, "arpOn", 0.0f,
     [] (Mouse& m) {
         m.click ({30, 11});
     },
     0.0f, 0.0f, 0, true, false},
    {"barDisabled", Kind::bar, "m1_amt", 0.0f,
     [] (Mouse& m) {
         // A working double click would also end at 0, the start value, so here it is the count of
         // 0 gestures that shows nothing happened.
         m.doubleClick ({150, 10});
     },
     0.0f, 0.0f, 0, true, false},
};

INSTANTIATE_TEST_SUITE_P (Kit, BoundControlGestures, ::testing::ValuesIn (gestureCases),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST (BoundControls, FollowTheParameterWhenItChangesElsewhere)
{
    LayoutTestProcessor processor;
    VelmoraModeSelector selector (processor.state, "a_engine");
    VelmoraToggleButton toggle (processor.state, "arpOn", "");
    BipolarBar bar (processor.state, "m1_amt");

    // The controls exist before the change and no message loop runs after it, so they have to
    // follow within the call itself.
    for (const auto& [id, plain] : {std::pair {"a_engine", 3.0f}, {"arpOn", 1.0f}, {"m1_amt", -7.0f}})
        processor.param (id)->setValueNotifyingHost (processor.param (id)->convertTo0to1 (plain));

    EXPECT_EQ (selector.getSelectedIndex(), 3);
    EXPECT_EQ (selector.getItems()[3], "ETHER");
    EXPECT_TRUE (toggle.isOn());
    // An empty caption falls back to the parameter's name in capitals.
    EXPECT_EQ (toggle.getCaption(), "ARP ON");
    EXPECT_EQ (bar.getValue(), -7.0f);
}

TEST (KitControls, CursorsAndAccessibilityTitles)
{
    LayoutTestProcessor processor;
    auto& state = processor.state;
    VelmoraRotaryKnob knob (state, "a_fCut", "");
    VelmoraModeSelector selector (state, "a_engine");
    VelmoraToggleButton toggle (state, "arpOn", "Latch it");
    BipolarBar bar (state, "m1_amt");
    qnk::vela::VelmoraTextButton text ("Save", 9.5f);
    ui::SegmentPicker picker ({"Synth"});
    ui::ActionButton action ("Sustain");

    using Cursor = juce::MouseCursor::StandardCursorType;
    // The knob is checked through its slider, which carries the title for it. The toggle was given
    // its own caption, and that replaces the parameter name in the title as well.
    const std::tuple<juce::Component*, Cursor, juce::String> cases[] {
        {&knob.getSlider(), Cursor::NormalCursor, "A CUTOFF"}, {&selector, Cursor::PointingHandCursor, "A Engine"},
        {&toggle, Cursor::PointingHandCursor, "LATCH IT"},     {&bar, Cursor::LeftRightResizeCursor, "Mod 1 Amount"},
        {&text, Cursor::PointingHandCursor, "Save"},           {&picker, Cursor::PointingHandCursor, ""},
        {&action, Cursor::PointingHandCursor, "Sustain"},
    };
    for (const auto& [component, cursor, title] : cases)
    {
        EXPECT_TRUE (component->getMouseCursor() == cursor) << title;
        EXPECT_EQ (component->getTitle(), title);
    }
}

TEST (BipolarBar, ValueText)
{
    // The sign belongs to the rounded value: -0.3 rounds to zero and shows "0", not "-0", and 0.04
    // gets no plus.
    for (const auto& [value, text] :
         {std::pair {3.0f, "+3"}, {0.0f, "0"}, {-7.0f, "-7"}, {0.04f, "0"}, {-0.3f, "0"}, {100.0f, "+100"}})
        EXPECT_EQ (BipolarBar::valueText (value), text) << value;
}

// The knob's value box is made by the kit's look and feel, as it is inside the editor, where knobs are
// added under a parent that already has the look.
class KnobValueBox : public ::testing::Test
{
protected:
    KnobValueBox() { editor.setLookAndFeel (&look); }
    ~KnobValueBox() override
    {
        // JUCE requires that no component still uses a look and feel when it is destroyed, so it
        // is detached here before the members go.
        editor.removeAllChildren();
        editor.setLookAndFeel (nullptr);
    }

    // Adds the knob to the parent first, so that its slider picks up the look and makes the kit's
    // value box, and then searches the slider's children. Returns null if the box is of another
    // class.
    qnk::vela::VelmoraParameterDisplay* valueBox (VelmoraRotaryKnob& knob)
    {
        editor.addAndMakeVisible (knob);
        knob.setSize (80, 68);
        for (auto* child : knob.getSlider().getChildren())
            if (auto* box = dynamic_cast<qnk::vela::VelmoraParameterDisplay*> (child))
                return box;
        return nullptr;
    }

    static void type (qnk::vela::VelmoraParameterDisplay& box, const juce::String& text)
    {
        box.showEditor();
        ASSERT_NE (box.getCurrentTextEditor(), nullptr);
        // Setting the text sends no notification; the entry is taken over when the editor closes,
        // where false means that its contents are not discarded.
        box.getCurrentTextEditor()->setText (text, false);
        box.hideEditor (false);
    }

    // Declared before the component that uses it, so it is destroyed after it.
    qnk::vela::VelmoraLookAndFeel look;
    juce::Component editor;
    LayoutTestProcessor processor;
};

TEST_F (KnobValueBox, ShowsAndParsesTheParameterText)
{
    struct Case
    {
        const char* id;
        const char* typed;
        float expected;
        const char* shown;
    };
    // Each text is typed in a form other than the one shown, or with a unit to be understood:
    // "1.5k" becomes 1500, and "250ms" becomes 0.25 because that parameter is held in seconds.
    for (const auto& c :
         {Case {"a_fCut", "1.5k", 1500.0f, "1.50 kHz"}, Case {"masterVol", "-12 dB", -12.0f, "-12.0 dB"},
          Case {"a_semi", "+7 st", 7.0f, "+7 st"}, Case {"a_ampA", "250ms", 0.25f, "250 ms"}})
    {
        SCOPED_TRACE (c.id);
        auto* parameter = processor.param (c.id);
        VelmoraRotaryKnob knob (processor.state, c.id, "");
        auto* box = valueBox (knob);
        ASSERT_NE (box, nullptr);
        EXPECT_EQ (box->getText(), parameter->getCurrentValueAsText());

        // Attached after the knob is built, so it counts what the typing causes and nothing from
        // the setup.
        GestureRecorder recorder (*parameter);
        type (*box, c.typed);
        EXPECT_NEAR (parameter->convertFrom0to1 (parameter->getValue()), c.expected, 1e-3f);
        EXPECT_EQ (box->getText(), c.shown);
        EXPECT_EQ (recorder.completedGestures, 1);
        EXPECT_EQ (recorder.changesOutsideGestures, 0);
        editor.removeChildComponent (&knob);
    }
}

TEST_F (KnobValueBox, StaysBelowTheKnobAndCentredEvenWhenAskedWider)
{
    VelmoraRotaryKnob knob (processor.state, "masterVol", "Volume");
    auto* box = valueBox (knob);
    ASSERT_NE (box, nullptr);
    // The slider is 80 by 51, so a box 17 high starts at y 34, and one 68 wide is centred at (80 -
    // 68) / 2 = 6.
    EXPECT_EQ (box->getBounds(), juce::Rectangle<int> (6, 51 - 17, 68, 17));

    // The request for 200 pixels on the left is cut to the slider's width of 80, and the box stays
    // at the bottom.
    knob.getSlider().setTextBoxStyle (juce::Slider::TextBoxLeft, false, 200, 17);
    EXPECT_EQ (box->getBounds(), juce::Rectangle<int> (0, 51 - 17, 80, 17));
    editor.removeChildComponent (&knob);
}

TEST (RotaryKnob, CaptionAndUnitLabel)
{
    // Declared before the state that refers to it, so it is destroyed last.
    SilentProcessor processor;
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID {"time", 1}, "Echo Time",
                                                             juce::NormalisableRange<float> (0.0f, 100.0f), 10.0f,
                                                             juce::AudioParameterFloatAttributes().withLabel ("ms")));
    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID {"bare", 1}, "Bare",
                                                             juce::NormalisableRange<float> (0.0f, 1.0f), 0.5f));
    juce::AudioProcessorValueTreeState state (processor, nullptr, "Params", std::move (layout));

    VelmoraRotaryKnob labelled (state, "time", "");
    EXPECT_EQ (labelled.getCaption(), "ECHO TIME");
    EXPECT_EQ (labelled.getSlider().getTitle(), "ECHO TIME");
    // Compares just the end of the text, which leaves the number of decimals open: "10 ms" and
    // "10.0 ms" both pass.
    EXPECT_TRUE (labelled.getSlider().getTextFromValue (10.0).endsWith ("0 ms"));

    VelmoraRotaryKnob bare (state, "bare", "Amount");
    EXPECT_EQ (bare.getCaption(), "AMOUNT");
    EXPECT_EQ (bare.getSlider().getTextValueSuffix(), "");

    // Without a parameter the knob is a free slider with its caption.
    VelmoraRotaryKnob free (state, "missing", "Spare");
    EXPECT_EQ (free.getCaption(), "SPARE");
    free.getSlider().setValue (0.25);
    EXPECT_EQ (free.getSlider().getValue(), 0.25);
}
} // namespace
} // namespace caldrith::test
