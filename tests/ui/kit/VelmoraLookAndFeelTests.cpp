/*
 * Checks the look's drawing and measuring from the outside: the arc of a rotary slider by counting
 * pixels of given colours, the ideal size of popup menu items by calling the size method directly,
 * and the set-up that styleField gives a text editor. The first two run over tables of cases, so a
 * new case is one more row. Components let go of their look before the test leaves them.
 */
#include "tests/ui/UiTestSupport.h"
#include "ui/kit/Palette.h"
#include "ui/kit/VelmoraLookAndFeel.h"

#include <gtest/gtest.h>

namespace qnk::vela
{
namespace
{
// Each colour channel may differ by up to 3, so slightly rounded blends still count. Alpha is
// ignored, so a caller has to paint on an opaque background.
int pixelsOf (const juce::Image& image, juce::Colour colour)
{
    int count = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto p = image.getPixelAt (x, y);
            if (std::abs (p.getRed() - colour.getRed()) <= 3 && std::abs (p.getGreen() - colour.getGreen()) <= 3 &&
                std::abs (p.getBlue() - colour.getBlue()) <= 3)
                ++count;
        }
    return count;
}

TEST (VelmoraLookAndFeel, RotaryArcShowsTheValueInTheAccentOnlyWhileEnabled)
{
    struct Case
    {
        const char* name;
        double value;
        bool enabled;
        bool accentArc;
        bool dimArc;
    };
    // At the minimum the arc has no length, so neither arc colour shows. Disabled at the same 0.5
    // swaps the accent for the dim arc instead of hiding the value.
    const Case cases[] {{"atMinimum", 0.0, true, false, false},
                        {"halfWay", 0.5, true, true, false},
                        {"disabled", 0.5, false, false, true}};

    VelmoraLookAndFeel look;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::Slider slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
        slider.setLookAndFeel (&look);
        slider.setRange (0.0, 1.0);
        slider.setValue (c.value);
        slider.setEnabled (c.enabled);
        slider.setSize (120, 120);

        juce::Image image (juce::Image::ARGB, 120, 120, true);
        juce::Graphics g (image);
        // An opaque ground, because pixelsOf looks only at red, green and blue and would take
        // transparent pixels for real colours.
        g.fillAll (bgWindow);
        slider.paintEntireComponent (g, true);
        slider.setLookAndFeel (nullptr);

        // More than 20 pixels count as an arc; fewer may be stray blends at smoothed edges.
        EXPECT_EQ (pixelsOf (image, accent) > 20, c.accentArc);
        EXPECT_EQ (pixelsOf (image, track.brighter (0.2f)) > 20, c.dimArc);
        EXPECT_GT (pixelsOf (image, track), 20) << "the track is always drawn";
    }
}

TEST (VelmoraLookAndFeel, PopupItemSizes)
{
    struct Case
    {
        bool separator;
        int standardHeight;
        int width, height;
    };
    VelmoraLookAndFeel look;
    // Items are at least 24 high: a standard height of 16 gives 24, one of 30 gives 30. A width of
    // -1 marks text items, whose width depends on the font.
    for (const auto& c : {Case {true, 0, 66, 10}, Case {true, 40, 66, 4}, Case {false, 0, -1, 24},
                          Case {false, 16, -1, 24}, Case {false, 30, -1, 30}})
    {
        int width = 0, height = 0;
        look.getIdealPopupMenuItemSize ("Choir Air", c.separator, c.standardHeight, width, height);
        EXPECT_EQ (height, c.height) << c.separator << " " << c.standardHeight;
        if (c.width >= 0)
            EXPECT_EQ (width, c.width);
        else
            EXPECT_GT (width, 16 + 2 * juce::jmin (height, c.standardHeight > 0 ? c.standardHeight : 20));
    }
}

TEST (StyleField, SharesOneLookAndSetsTheFieldUp)
{
    juce::TextEditor first, second;
    first.setText ("Pad");
    styleField (first, 14.0f);
    styleField (second, 12.0f);
    // Styled twice on purpose: a repeated call has to leave the field on the same shared look.
    styleField (second, 12.0f);

    EXPECT_NE (dynamic_cast<FieldLook*> (&first.getLookAndFeel()), nullptr);
    EXPECT_EQ (&first.getLookAndFeel(), &second.getLookAndFeel());
    EXPECT_EQ (first.getLeftIndent(), 8);
    EXPECT_EQ (first.getTopIndent(), 4);
    EXPECT_FLOAT_EQ (first.getFont().getHeight(), 14.0f);
    EXPECT_EQ (first.findColour (juce::TextEditor::textColourId), ink);
    // The look is shared and not owned by either field, so both drop it before they go out of
    // scope.
    first.setLookAndFeel (nullptr);
    second.setLookAndFeel (nullptr);
}
} // namespace
} // namespace qnk::vela
