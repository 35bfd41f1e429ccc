#include "dsp/engine/Lfo.h"
#include "tests/ui/ViewTestSupport.h"
#include "ui/LfoView.h"

using namespace caldrith;
using caldrith::test::tracedNear;

namespace
{
// A 200 x 68 view: plot from x 8 to 192, centre line y 34, full swing 21.6 px either side.
constexpr int kWidth = 200, kHeight = 68, kCentre = 34;

bool dotAt (const juce::Image& image, int x, int y)
{
    // The live dot is in the main ink, far brighter in green than the accent curve.
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if (test::shownAt (image, x + dx, y + dy).getGreen() > 190)
                return true;
    return false;
}

TEST (LfoView, DepthZeroDrawsAFlatLineThroughTheCentreAndTheDotOnlyWhileAVoiceSounds)
{
    test::ViewFixture f;
    f.set ("a_l2Shape", 2.0f); // Saw: the steepest jumps a flat line could hide
    f.set ("a_l2Depth", 0.0f);
    ui::LfoView view (f.processor, 1);
    view.setBounds (0, 0, kWidth, kHeight);

    auto image = test::paintToImage (view);
    for (int x = 10; x <= 190; x += 15)
    {
        EXPECT_TRUE (tracedNear (image, x, kCentre)) << x;
        EXPECT_FALSE (tracedNear (image, x, kCentre - 8)) << x;
        EXPECT_FALSE (tracedNear (image, x, kCentre + 8)) << x;
    }
    EXPECT_FALSE (dotAt (image, 188, kCentre));

    f.noteOn (60);
    image = test::paintToImage (view);
    EXPECT_TRUE (dotAt (image, 188, kCentre));
}

TEST (LfoView, ShapePhaseAndDepthPlaceTheCurve)
{
    struct Case
    {
        float shape, phaseDegrees, depthPct;
        int x, y; // a point the curve passes
    };
    // Sine peaks a quarter cycle in (x 31), a quarter turn of phase moves the peak to the start;
    // half depth halves the swing; Sqr sits high for the first half cycle; S&H holds the fixed step of its
    // first cycle across it.
    const int step = kCentre - juce::roundToInt (lfoRandom (1, 0) * 21.6f);
    const Case cases[] {
        {4.0f, 0.0f, 100.0f, 12, step},         {4.0f, 0.0f, 100.0f, 90, step},
        {0.0f, 0.0f, 100.0f, 31, kCentre - 22}, {0.0f, 90.0f, 100.0f, 8, kCentre - 22},
        {0.0f, 0.0f, 50.0f, 31, kCentre - 11},  {3.0f, 0.0f, 100.0f, 20, kCentre - 22},
    };
    for (const auto& c : cases)
    {
        test::ViewFixture f;
        f.set ("b_l1Shape", c.shape);
        f.set ("b_l1Phase", c.phaseDegrees);
        f.set ("b_l1Depth", c.depthPct);
        ui::LfoView view (f.processor, 0);
        view.layer = 1;
        view.setBounds (0, 0, kWidth, kHeight);
        EXPECT_TRUE (tracedNear (test::paintToImage (view), c.x, c.y))
            << "shape " << c.shape << ", phase " << c.phaseDegrees << ", depth " << c.depthPct;
    }
}

} // namespace
