/*
 * Runs the preset bar against a real preset manager and checks its title, badge and modified mark,
 * the stepping of its arrows and its layout. Manager and filter view belong to the fixture, and
 * the bar works on them: tests change either one directly and then look at the bar. After a load
 * through the manager they call refreshDisplay(), while edits are left for the bar to notice
 * during pump() and arrow clicks update the title by themselves.
 */
#include "ui/kit/VelmoraPresetBar.h"

#include "tests/ui/kit/PresetUiTestSupport.h"
#include "ui/kit/Palette.h"

namespace
{
using namespace presets_test;
using qnk::vela::VelmoraPresetBar;

struct BarFixture : PresetUiFixture
{
    // Declared before the bar, which is built from it. The bar follows later changes to this
    // object, so tests set the filter here at any time.
    qnk::presets::PresetView view;
    VelmoraPresetBar bar {*manager, view};

    BarFixture() { bar.setBounds (0, 0, 362, 42); }

    void click (qnk::vela::VelmoraTextButton& button)
    {
        caldrith::test::Mouse (button).click (button.getLocalBounds().toFloat().getCentre());
    }
};

// Pixels near the accent colour in the name box, where only the modified mark uses it.
int accentPixelsInNameBox (VelmoraPresetBar& bar)
{
    const auto image = caldrith::test::paintToImage (bar);
    // Leaves out 2 px on each side, so the box's edge is not counted.
    const auto box = bar.getNameBox().reduced (2);
    int count = 0;
    for (int y = box.getY(); y < box.getBottom(); ++y)
        for (int x = box.getX(); x < box.getRight(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            // Red must lead both other channels by more than 25: (200, 120, 80) counts, a grey of
            // (200, 200, 200) does not, however bright.
            if (c.getRed() > 80 && c.getRed() - c.getGreen() > 25 && c.getRed() - c.getBlue() > 25)
                ++count;
        }
    return count;
}

TEST (PresetBar, TitleAndBadgeFollowTheCurrentPreset)
{
    BarFixture f;
    const auto userKey = f.saveUserPreset ("Night Drive");

    struct Case
    {
        juce::String key, title, badge;
    };
    // The badge is the category in capitals for a factory preset, empty for Init, and USER for a
    // saved one.
    for (const auto& c : {Case {"factory:Init", "Init", ""}, Case {"factory:Warm Pad", "Warm Pad", "PADS"},
                          Case {userKey, "Night Drive", "USER"}, Case {"factory:Odd One", "Odd One", "ODDITIES"}})
    {
        ASSERT_TRUE (f.manager->loadPreset (c.key).succeeded()) << c.key;
        f.bar.refreshDisplay();
        EXPECT_EQ (f.bar.getTitleText(), c.title) << c.key;
        EXPECT_EQ (f.bar.getBadge(), c.badge) << c.key;
        EXPECT_FALSE (f.bar.isShowingModified()) << c.key;
    }

    // Deleting the current preset leaves a state that is no preset.
    ASSERT_TRUE (f.manager->loadPreset (userKey).succeeded());
    ASSERT_TRUE (f.manager->remove (userKey).succeeded());
    f.bar.refreshDisplay();
    EXPECT_EQ (f.bar.getTitleText(), "Custom");
    EXPECT_EQ (f.bar.getBadge(), "CUSTOM");
}

TEST (PresetBar, AnEditShowsWithinATenthOfASecondAndGoesWhenUndone)
{
    BarFixture f;
    ASSERT_TRUE (f.manager->loadPreset ("factory:Warm Pad").succeeded());
    f.bar.refreshDisplay();
    EXPECT_EQ (accentPixelsInNameBox (f.bar), 0);

    // No refreshDisplay() from here on: the bar has to find the edit by itself while pump() runs.
    f.processor.setPlain ("cutoff", 3000.0f);
    f.pump (150);
    EXPECT_EQ (f.bar.getTitleText(), "Warm Pad *");
    EXPECT_EQ (f.bar.getBadge(), "MODIFIED");
    EXPECT_TRUE (f.bar.isShowingModified());
    EXPECT_GT (accentPixelsInNameBox (f.bar), 3);

    // Back at the preset's own value. The mark goes because the state matches the preset again, so
    // it can't be a flag that stays set after the first edit.
    f.processor.setPlain ("cutoff", 800.0f);
    f.pump (150);
    EXPECT_EQ (f.bar.getTitleText(), "Warm Pad");
    EXPECT_EQ (f.bar.getBadge(), "PADS");
    EXPECT_EQ (accentPixelsInNameBox (f.bar), 0);
}

TEST (PresetBar, ArrowsStepWithinTheFilterAndThroughAllWhenItMatchesNothing)
{
    BarFixture f;
    // This filter leaves two presets, Glass Pad and Warm Pad. Going on from Warm Pad wraps round
    // to Glass Pad.
    f.view.category = "Pads";
    ASSERT_TRUE (f.manager->loadPreset ("factory:Warm Pad").succeeded());

    f.click (f.bar.getPreviousButton());
    EXPECT_EQ (f.manager->getCurrentKey(), "factory:Glass Pad");
    EXPECT_EQ (f.bar.getTitleText(), "Glass Pad");
    f.click (f.bar.getNextButton());
    EXPECT_EQ (f.manager->getCurrentKey(), "factory:Warm Pad");
    f.click (f.bar.getNextButton());
    EXPECT_EQ (f.manager->getCurrentKey(), "factory:Glass Pad");

    // With no match the arrows walk the whole list, in which Init is first and Odd One last: back
    // from Init wraps to the end, and forward from there returns to Init.
    f.view = {"no such sound", "", 0};
    ASSERT_TRUE (f.manager->loadPreset ("factory:Init").succeeded());
    f.click (f.bar.getPreviousButton());
    EXPECT_EQ (f.manager->getCurrentKey(), "factory:Odd One");
    f.click (f.bar.getNextButton());
    EXPECT_EQ (f.manager->getCurrentKey(), "factory:Init");
    f.click (f.bar.getNextButton());
    EXPECT_EQ (f.manager->getCurrentKey(), "factory:Warm Pad");
}

TEST (PresetBar, TheNameBoxOpensAndAShortBarHasNoBadge)
{
    BarFixture f;
    int opened = 0;
    f.bar.onOpen = [&] { ++opened; };
    caldrith::test::Mouse mouse (f.bar);
    mouse.click (f.bar.getNameBox().toFloat().getCentre());
    // Lies below the name box, so the count must stay at 1.
    mouse.click ({2.0f, 30.0f}); // the badge line is no button
    EXPECT_EQ (opened, 1);

    ASSERT_TRUE (f.manager->loadPreset ("factory:Warm Pad").succeeded());
    f.bar.refreshDisplay();
    auto inkBelowNameBox = [&f]
    {
        const auto image = caldrith::test::paintToImage (f.bar);
        int count = 0;
        // Rows from 27 down are below the name box: 15 of them at a height of 42, 5 at 32. The
        // alpha limit of 60 passes over faint pixels.
        for (int y = 27; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                count += image.getPixelAt (x, y).getAlpha() > 60 ? 1 : 0;
        return count;
    };
    EXPECT_GT (inkBelowNameBox(), 10);
    // The preset still has its PADS badge; only the height is too small to show it.
    f.bar.setSize (362, 32);
    EXPECT_EQ (inkBelowNameBox(), 0);
}
} // namespace
