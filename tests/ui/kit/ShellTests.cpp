/*
 * Checks the frame an editor gets from its base class: background, header and footer, their places
 * at several sizes and scales, the caching of the background image and the version text in the
 * footer. RecordingEditor notes what layoutContent sees, so that the order of layout steps can be
 * tested from outside. The other checks read component bounds or paint into an image and look at
 * the result. Each test creates a SilentProcessor before its editor, since the editor is built on
 * it.
 */
#include "ui/kit/VelmoraEditor.h"

#include "core/SilentProcessor.h"
#include "ui/UiTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using namespace qnk::vela;

// Counts the calls of layoutContent and copies the header and footer bounds as they are at that
// moment. Had the base class placed them afterwards, the copies would differ from the final
// bounds.
class RecordingEditor : public VelmoraEditor
{
public:
    explicit RecordingEditor (juce::AudioProcessor& p) : VelmoraEditor (p, "Caldrith", "Atmospheric", "1.0.0") {}

    void layoutContent() override
    {
        ++layouts;
        headerAtLayout = getHeader().getBounds();
        footerAtLayout = getFooter().getBounds();
    }

    int layouts = 0;
    juce::Rectangle<int> headerAtLayout, footerAtLayout;
};

TEST (Shell, ConstructionInstallsTheLookAndStacksItsParts)
{
    caldrith::SilentProcessor processor;
    RecordingEditor editor (processor);

    EXPECT_EQ (&editor.getLookAndFeel(), &editor.getVelmoraLookAndFeel());
    // The footer gets the look without one of its own being asked for here: a JUCE component
    // without its own look uses its parent's.
    EXPECT_EQ (&editor.getFooter().getLookAndFeel(), &editor.getVelmoraLookAndFeel());
    ASSERT_EQ (editor.getNumChildComponents(), 3);
    // Child order is also paint order, back to front, so the background has to come first or it
    // would cover the others.
    EXPECT_EQ (editor.getChildComponent (0), &editor.getBackground());
    EXPECT_EQ (editor.getChildComponent (1), &editor.getHeader());
    EXPECT_EQ (editor.getChildComponent (2), &editor.getFooter());
    for (auto* part : {(juce::Component*) &editor.getBackground(), (juce::Component*) &editor.getHeader(),
                       (juce::Component*) &editor.getFooter()})
    {
        EXPECT_TRUE (part->isVisible());
        // Both start as true, so the checks below pass only if the getter really reports false.
        bool self = true, children = true;
        part->getInterceptsMouseClicks (self, children);
        EXPECT_FALSE (self);
        EXPECT_FALSE (children);
    }
    EXPECT_TRUE (editor.getBackground().isOpaque());
    EXPECT_EQ (editor.getBackground().getSeed(), 8);
    EXPECT_EQ (editor.getHeader().getDividers(), juce::Array<float> ({659.0f}));
    EXPECT_FLOAT_EQ (editor.getHeader().getTitleWidth(), 433.0f);
}

TEST (Shell, HeaderAndFooterSitAtTheTopAndBottomAtEveryUiSize)
{
    caldrith::SilentProcessor processor;
    RecordingEditor editor (processor);
    juce::Component wrapper; // a host window that does not follow the editor's transform
    wrapper.setBounds (40, 30, 1200, 820);
    wrapper.addAndMakeVisible (editor);
    editor.setSize (1200, 820);

    for (float scale : {0.85f, 1.0f, 1.25f, 1.5f})
    {
        editor.setScaleFactor (scale);
        // Read after the scale change, so that a layout caused by the scale itself is not counted.
        const int layoutsBefore = editor.layouts;
        // JUCE does nothing when setSize is given the current size. Going to 821 and back forces
        // two real size changes, hence two layouts.
        editor.setSize (1200, 820 + 1);
        editor.setSize (1200, 820);
        EXPECT_EQ (editor.layouts, layoutsBefore + 2);

        EXPECT_EQ (editor.getBackground().getBounds(), juce::Rectangle<int> (0, 0, 1200, 820));
        EXPECT_EQ (editor.getHeader().getBounds(), juce::Rectangle<int> (0, 0, 1200, 76));
        // The footer is inset by 28 on both sides, 1200 - 56 = 1144, and begins 29 above the
        // bottom, 820 - 29 = 791. The numbers are the same at every scale because bounds are
        // logical and the scale lies in the transform.
        EXPECT_EQ (editor.getFooter().getBounds(), juce::Rectangle<int> (28, 791, 1144, 22));
        // layoutContent runs after the shell's own parts are in place.
        EXPECT_EQ (editor.headerAtLayout, editor.getHeader().getBounds());
        EXPECT_EQ (editor.footerAtLayout, editor.getFooter().getBounds());

        EXPECT_TRUE (editor.getTransform() == juce::AffineTransform::scale (scale));
        const auto scaled = editor.getBoundsInParent();
        // The wrapper takes the editor's scaled size and keeps its own position: at 1.25 it
        // becomes 1500 × 1025, still at 40, 30.
        EXPECT_EQ (wrapper.getBounds(), juce::Rectangle<int> (40, 30, scaled.getRight(), scaled.getBottom())) << scale;
    }
    // The editor was declared first and so outlives the wrapper; it is taken out while both still
    // exist.
    wrapper.removeChildComponent (&editor);
}

TEST (Shell, OtherEditorSizesKeepTheSameMargins)
{
    caldrith::SilentProcessor processor;
    RecordingEditor editor (processor);
    for (auto size : {juce::Point<int> (640, 400), juce::Point<int> (1, 1)})
    {
        editor.setSize (size.x, size.y);
        EXPECT_EQ (editor.getHeader().getBounds(), juce::Rectangle<int> (0, 0, size.x, 76));
        // At 1 × 1 the width would be 1 - 56 = -55 and is held at 0, while y becomes -28. Header
        // and footer keep their heights even when the editor is smaller than they are.
        EXPECT_EQ (editor.getFooter().getBounds(),
                   juce::Rectangle<int> (28, size.y - 29, juce::jmax (size.x - 56, 0), 22));
        EXPECT_FALSE (caldrith::test::paintToImage (editor).isNull()); // even a 1 × 1 editor paints
    }
}

TEST (Shell, BackgroundRendersOncePerSizeOrScaleChange)
{
    caldrith::SilentProcessor processor;
    RecordingEditor editor (processor);
    editor.setSize (300, 200);
    auto& background = editor.getBackground();
    // Setting a size renders nothing yet; the image is made by the first paint.
    EXPECT_TRUE (background.getCachedImage().isNull());

    caldrith::test::paintToImage (editor);
    const auto first = background.getCachedImage();
    ASSERT_FALSE (first.isNull());
    EXPECT_EQ (first.getWidth(), 300);
    caldrith::test::paintToImage (editor);
    EXPECT_TRUE (background.getCachedImage() == first); // the same image object: no new render

    editor.setSize (320, 200);
    caldrith::test::paintToImage (editor);
    const auto resized = background.getCachedImage();
    EXPECT_FALSE (resized == first);
    EXPECT_EQ (resized.getWidth(), 320);
    caldrith::test::paintToImage (editor);
    EXPECT_TRUE (background.getCachedImage() == resized);

    // The logical width stays 320 from here on, so the image width shows the scale that was used:
    // 640 at 2, 1280 at 6 because of the limit of 4, and 320 at 0.5.
    caldrith::test::paintToImage (editor, 2.0f);
    EXPECT_EQ (background.getCachedImage().getWidth(), 640);
    caldrith::test::paintToImage (editor, 6.0f); // rendered at most at four times the logical size
    EXPECT_EQ (background.getCachedImage().getWidth(), 1280);
    caldrith::test::paintToImage (editor, 0.5f); // never below one pixel per logical pixel
    EXPECT_EQ (background.getCachedImage().getWidth(), 320);
}

TEST (Shell, FooterShowsTheVersionAtTheRight)
{
    caldrith::SilentProcessor processor;
    for (juce::String version : {"1.0.0", ""})
    {
        VelmoraEditor editor (processor, "Caldrith", "Atmospheric", version);
        editor.setSize (400, 120);
        const auto image = caldrith::test::paintToImage (editor.getFooter());

        // Text ink in the right third only where the version is drawn; "v" alone still shows.
        auto inkColumns = [&] (int x0, int x1)
        {
            // Counts columns, not pixels: the break leaves a column at its first visible pixel, so
            // tall letters weigh no more than low ones.
            int columns = 0;
            for (int x = x0; x < x1; ++x)
                for (int y = 4; y < image.getHeight(); ++y)
                    if (image.getPixelAt (x, y).getAlpha() > 60)
                    {
                        ++columns;
                        break;
                    }
            return columns;
        };
        EXPECT_GT (inkColumns (image.getWidth() - 8, image.getWidth()), 0) << version;
        // The footer is 400 - 56 = 344 wide, so this covers columns 172 to 273, a gap that has to
        // stay empty between the brand and the version.
        EXPECT_EQ (inkColumns (image.getWidth() / 2, image.getWidth() - 70), 0) << version;
        EXPECT_GT (inkColumns (0, 40), 0) << "brand at the left";
    }
}
} // namespace
