/*
 * Tests the text helpers by measuring and by drawing: the serif family, the width of a line with
 * letter spacing, and a line fitted into a box. Drawn text is judged by the box around its visible
 * pixels, which drawnInk gets by drawing into a blank image and handing that to inkBounds. Most
 * comparisons are between two drawings or allow a few pixels, because exact glyph shapes depend on
 * the fonts of the machine.
 */
#include "ui/kit/Typography.h"

#include <gtest/gtest.h>

namespace qnk::vela
{
namespace
{
// Pixels a text leaves, as a box; empty when nothing was drawn.
juce::Rectangle<int> inkBounds (const juce::Image& image)
{
    juce::Rectangle<int> box;
    bool any = false;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() > 60)
            {
                const juce::Rectangle<int> pixel (x, y, 1, 1);
                box = any ? box.getUnion (pixel) : pixel;
                any = true;
            }
    return box;
}

juce::Rectangle<int> drawnInk (const juce::String& text, juce::Rectangle<float> area, const juce::Font& font,
                               juce::Justification justification = juce::Justification::centred)
{
    // The image starts out transparent, so alpha alone tells text from background. Ink beyond 600
    // × 80 is cut off and would not be measured.
    juce::Image image (juce::Image::ARGB, 600, 80, true);
    juce::Graphics g (image);
    g.setColour (juce::Colours::white);
    drawFittedLine (g, text, area, font, justification);
    return inkBounds (image);
}

TEST (Typography, TheSerifFamilyIsInstalledAndDrawsGlyphs)
{
    const auto installed = juce::Font::findAllTypefaceNames();
    // Skipped where the system reports no fonts, or where the family is JUCE's default serif name:
    // that is a placeholder and not an installed family, so it would not be in the list.
    if (! installed.isEmpty() && serifFamily() != juce::Font::getDefaultSerifFontName())
    {
        EXPECT_TRUE (installed.contains (serifFamily())) << serifFamily();
    }

    EXPECT_EQ (serifFont (12.0f).getTypefaceName(), serifFamily());
    EXPECT_FALSE (drawnInk ("Hg", {0, 0, 200, 80}, serifFont (30.0f)).isEmpty());
}

TEST (Typography, LineWidthLeavesOutTheTrackingAfterTheLastLetter)
{
    const auto font = serifFont (20.0f);
    EXPECT_EQ (lineWidth ("", font), 0.0f);
    EXPECT_EQ (lineWidth ("", font.withExtraKerningFactor (0.3f)), 0.0f);

    const auto plain = lineWidth ("CUTOFF", font);
    EXPECT_GT (plain, 0.0f);
    // Six letters have five gaps between them. Each gap adds 0.25 of the font height, so the line
    // grows by 5 × 0.25 × 20 = 25.
    EXPECT_NEAR (lineWidth ("CUTOFF", font.withExtraKerningFactor (0.25f)), plain + 5.0f * 0.25f * 20.0f, 0.5f);
    EXPECT_NEAR (lineWidth ("CUTOFF", serifFont (40.0f)), 2.0f * plain, 1.0f);
}

TEST (Typography, FittedLineShrinksToTheBoxAndNeverWidens)
{
    const auto font = serifFont (24.0f).withExtraKerningFactor (0.2f);
    const juce::String text ("RESONANCE");
    const auto natural = lineWidth (text, font);
    // Guards the test itself: the box below is half this wide, and in a box of a few pixels the
    // limits would prove little.
    ASSERT_GT (natural, 60.0f);

    // Fits: the same ink whatever room is left over.
    const auto roomy = drawnInk (text, {0, 0, natural + 100.0f, 80}, font);
    const auto roomier = drawnInk (text, {0, 0, natural + 300.0f, 80}, font);
    EXPECT_EQ (roomy.getWidth(), roomier.getWidth());
    EXPECT_EQ (roomy.getHeight(), roomier.getHeight());

    // Too wide: a smaller font that fills the box, centred on it vertically.
    const juce::Rectangle<float> narrow (100, 10, natural / 2.0f, 60);
    const auto shrunk = drawnInk (text, narrow, font);
    // One pixel of slack on either side allows for smoothed glyph edges and for rounding to whole
    // pixels.
    EXPECT_GE (shrunk.getX(), (int) narrow.getX() - 1);
    EXPECT_LE (shrunk.getRight(), (int) narrow.getRight() + 1);
    // The lower limit catches text that shrinks more than it has to: it must still fill over 85
    // percent of the box.
    EXPECT_GT (shrunk.getWidth(), (int) (narrow.getWidth() * 0.85f));
    EXPECT_LT (shrunk.getHeight(), roomy.getHeight());
    EXPECT_NEAR ((float) shrunk.getCentreY(), narrow.getCentreY(), 4.0f);

    EXPECT_TRUE (drawnInk ("", {0, 0, 200, 80}, font).isEmpty());
    // A box without width must not bring the text back at full size; at most one column of ink is
    // accepted.
    EXPECT_TRUE (drawnInk (text, {10, 10, 0, 60}, font).getWidth() <= 1);
}

TEST (Typography, FittedLinePlacesByTheHorizontalFlags)
{
    const auto font = serifFont (20.0f);
    const juce::Rectangle<float> area (50, 0, 400, 80);
    const auto left = drawnInk ("Drift", area, font, juce::Justification::centredLeft);
    const auto centre = drawnInk ("Drift", area, font, juce::Justification::centred);
    const auto right = drawnInk ("Drift", area, font, juce::Justification::centredRight);

    // The area runs from 50 to 450 with its middle at 250. Three pixels are allowed because a
    // glyph's ink need not begin exactly at its left edge.
    EXPECT_NEAR (left.getX(), 50, 3);
    EXPECT_NEAR (centre.getCentreX(), 250, 3);
    EXPECT_NEAR (right.getRight(), 450, 3);
    // Vertical flags do not matter: the line is always centred on the box.
    EXPECT_EQ (drawnInk ("Drift", area, font, juce::Justification::topLeft).getY(), left.getY());
}
} // namespace
} // namespace qnk::vela
