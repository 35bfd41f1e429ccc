#include "tests/ui/ViewTestSupport.h"
#include "ui/EnvelopeView.h"

using namespace caldrith;
using caldrith::test::tracedNear;

namespace
{
// A 200 x 84 view: plot from x 8 to 192, top line y 10, bottom line y 74.
constexpr int kWidth = 200, kHeight = 84, kTop = 10, kBottom = 74;

TEST (EnvelopeView, ShortestStagesLeaveTheSustainPlateauAcrossThePlotWithVerticalEdges)
{
    struct Case
    {
        int layer;
        float sustainPct;
    };
    for (const auto& c : {Case {0, 50.0f}, Case {0, 0.0f}, Case {0, 100.0f}, Case {1, 25.0f}})
    {
        SCOPED_TRACE ("layer " + std::to_string (c.layer) + ", sustain " + std::to_string (c.sustainPct));
        test::ViewFixture f;
        const juce::String p (c.layer == 0 ? "a_" : "b_");
        for (auto* stage : {"ampA", "ampD", "ampR"})
            f.set (p + stage, 0.001f); // the shortest times the parameters allow
        f.set (p + "ampS", c.sustainPct);
        // The other layer keeps a different sustain, so a view reading the wrong layer shows it.
        f.set ((c.layer == 0 ? "b_" : "a_") + juce::String ("ampS"), 70.0f);

        ui::EnvelopeView view (f.processor, 0);
        view.layer = c.layer;
        view.setBounds (0, 0, kWidth, kHeight);
        const auto image = test::paintToImage (view);

        const int ys = juce::roundToInt ((float) kBottom - 64.0f * c.sustainPct / 100.0f);
        for (int x : {20, 100, 180})
        {
            EXPECT_TRUE (tracedNear (image, x, ys)) << "plateau at x " << x;
            for (int y : {ys - 8, ys + 8})
                if (y > kTop && y < kBottom)
                {
                    EXPECT_FALSE (tracedNear (image, x, y)) << "x " << x << ", y " << y;
                }
        }
        // The attack rises at the left end, the release falls at the right end.
        EXPECT_TRUE (tracedNear (image, 9, (kTop + kBottom) / 2));
        if (ys < kBottom - 4)
        {
            EXPECT_TRUE (tracedNear (image, 191, (ys + kBottom) / 2));
        }
    }
}

TEST (EnvelopeView, CurveFollowsTheStageTimesOnALogarithmicAxis)
{
    // Attack 1 s takes ln 21 of the width, as much as the plateau.
    const EnvelopeSettings e {1.0f, 0.0f, 0.5f, 0.0f};
    const auto path = ui::EnvelopeView::curve (e, 208.0f, 84.0f);
    const auto bounds = path.getBounds();
    EXPECT_FLOAT_EQ (bounds.getX(), 8.0f);
    EXPECT_FLOAT_EQ (bounds.getRight(), 200.0f);
    EXPECT_FLOAT_EQ (bounds.getY(), (float) kTop);
    EXPECT_FLOAT_EQ (bounds.getBottom(), (float) kBottom);

    juce::Path::Iterator it (path);
    ASSERT_TRUE (it.next()); // start
    ASSERT_TRUE (it.next()); // attack
    EXPECT_NEAR (it.x1, 8.0f + 96.0f, 1.0e-3f);
    EXPECT_FLOAT_EQ (it.y1, (float) kTop);
}
} // namespace
