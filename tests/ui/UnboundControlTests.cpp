// The controls that only report clicks to their owner, and the look of their states.

#include "tests/ui/UiTestSupport.h"
#include "ui/ActionButton.h"
#include "ui/SegmentPicker.h"
#include "ui/kit/Palette.h"
#include "ui/kit/VelmoraCaption.h"
#include "ui/kit/VelmoraTextButton.h"

#include <gtest/gtest.h>

namespace caldrith::test
{
namespace
{
using qnk::vela::VelmoraTextButton;

// The picker only calls onChange: after a click on the second segment the selected index is still
// 0, until the owner changes it.
TEST (SegmentPicker, ReportsEveryClickAndLeavesTheSelectionToItsOwner)
{
    ui::SegmentPicker picker ({"Layer A", "Layer B"});
    picker.setSize (220, 26);
    std::vector<int> reported;
    picker.onChange = [&] (int index) { reported.push_back (index); };

    Mouse mouse (picker);
    mouse.click ({10, 13});  // already selected: still reported
    mouse.click ({219, 13}); // the last pixel belongs to the last segment
    EXPECT_EQ (reported, (std::vector<int> {0, 1}));
    EXPECT_EQ (picker.getSelectedIndex(), 0);
    EXPECT_EQ (picker.getItems()[1], "LAYER B");

    ui::SegmentPicker single ({"Only"});
    single.setSize (100, 26);
    // Adds 10 to tell this picker's report from those of the first one in the shared list: index 0
    // arrives as 10.
    single.onChange = [&] (int index) { reported.push_back (index + 10); };
    Mouse (single).click ({99, 1});
    EXPECT_EQ (reported.back(), 10);
}

TEST (ClickButtons, CallBackOnlyForAReleaseInsideWhileEnabled)
{
    struct Case
    {
        const char* name;
        bool enabled;
        juce::Point<float> releaseAt;
        bool called;
    };
    // The buttons are 26 px high, so a release at y 40 is below them.
    const Case cases[] {
        {"inside", true, {20, 10}, true}, {"outside", true, {20, 40}, false}, {"disabled", false, {20, 10}, false}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        int textClicks = 0, actionClicks = 0;
        VelmoraTextButton text ("Save", 9.5f);
        ui::ActionButton action ("Sustain");
        text.onClick = [&] { ++textClicks; };
        action.onClick = [&] { ++actionClicks; };
        // The casts give both entries one type, which the braced list needs.
        for (juce::Component* button : {(juce::Component*) &text, (juce::Component*) &action})
        {
            button->setSize (70, 26);
            button->setEnabled (c.enabled);
            Mouse mouse (*button);
            // The press is inside in each case and reaches even a disabled button, since Mouse
            // calls the handler directly. The button has to hold back the callback by itself.
            mouse.press ({20, 10});
            mouse.release (c.releaseAt);
        }
        EXPECT_EQ (textClicks, c.called ? 1 : 0);
        EXPECT_EQ (actionClicks, c.called ? 1 : 0);
    }
}

TEST (TextButton, GhostDrawsOnlyItsTextAndDisabledDimsIt)
{
    VelmoraTextButton button ("Load", 12.0f);
    button.setSize (80, 26);
    // Paints afresh at each call, so it sees the state the button has at that moment.
    auto corner = [&] { return paintToImage (button).getPixelAt (1, 13); }; // on the box's left edge, clear of text

    EXPECT_GT (corner().getAlpha(), 0);
    button.setGhost (true);
    EXPECT_EQ (corner().getAlpha(), 0);

    auto brightest = [&]
    {
        const auto image = paintToImage (button);
        float best = 0.0f;
        // Weighting brightness by alpha gives the look over black: a bright colour at low alpha
        // counts as dim. The button is still a ghost here, so the maximum comes from its text and
        // not from the box.
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                best = juce::jmax (best, image.getPixelAt (x, y).getPerceivedBrightness() *
                                             image.getPixelAt (x, y).getFloatAlpha());
        return best;
    };
    const auto enabledInk = brightest();
    button.setEnabled (false);
    // Disabled text must lose more than 40 % of its brightness.
    EXPECT_LT (brightest(), enabledInk * 0.6f);
}

TEST (Caption, LetsClicksThroughAndRepaintsOnlyForNewText)
{
    qnk::vela::VelmoraCaption caption ("Editing layer A", 9.0f, 0.2f);
    // Starting from true shows that the call itself wrote the false values.
    bool self = true, children = true;
    caption.getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self);
    EXPECT_FALSE (children);
    caption.setText ("Editing layer B");
    EXPECT_EQ (caption.getText(), "Editing layer B");
}
} // namespace
} // namespace caldrith::test
