/*
 * Tests the generated background by its properties instead of a stored reference picture:
 * repeatability through a digest of sampled pixels, size and format, and average brightness by
 * region. The grain tile and the mist are also examined on their own through the detail functions,
 * where their statistics can be measured before they are blended into a picture.
 */
#include "ui/kit/BackgroundArt.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using namespace qnk::vela;

// A digest of a grid of pixels spread over the whole image.
std::uint64_t pixelDigest (const juce::Image& image)
{
    // Each pixel is mixed in by xor and then a multiplication that wraps at 64 bits, so the order
    // of the pixels counts as well as their values.
    std::uint64_t h = 1469598103934665603ull;
    for (int gy = 0; gy < 23; ++gy)
        for (int gx = 0; gx < 31; ++gx)
        {
            // The divisors are the highest grid indices, so the grid includes the first and last
            // pixels: for a width of 900, gx 30 gives 30 * 899 / 30 = 899. An image of one pixel
            // is read at 0 throughout.
            const auto argb =
                image.getPixelAt (gx * (image.getWidth() - 1) / 30, gy * (image.getHeight() - 1) / 22).getARGB();
            h = (h ^ argb) * 1099511628211ull;
        }
    return h;
}

TEST (BackgroundArt, SameSeedSizeAndScaleGiveTheSamePicture)
{
    const auto a = renderBackground (600, 410, 1.5f, 8);
    const auto b = renderBackground (600, 410, 1.5f, 8);
    EXPECT_EQ (pixelDigest (a), pixelDigest (b));

    // A changed seed or scale must show in the digest; without this, the equality above would also
    // hold for a picture that ignores its arguments.
    EXPECT_NE (pixelDigest (a), pixelDigest (renderBackground (600, 410, 1.5f, 9)));
    EXPECT_NE (pixelDigest (a), pixelDigest (renderBackground (600, 410, 1.25f, 8)));
}

TEST (BackgroundArt, ImageSizeFollowsScaleAndIsNeverEmpty)
{
    struct Case
    {
        int w, h;
        float scale;
        int expectedW, expectedH;
    };
    // 101 x 33 at 1.5 is 151.5 x 49.5 and becomes 152 x 50; a size of 0 is raised to 1 pixel.
    for (const auto& c : {Case {1200, 820, 1.0f, 1200, 820}, Case {1200, 820, 1.25f, 1500, 1025},
                          Case {101, 33, 1.5f, 152, 50}, Case {1, 1, 1.0f, 1, 1}, Case {0, 0, 2.0f, 1, 1}})
    {
        const auto image = renderBackground (c.w, c.h, c.scale, 8);
        EXPECT_EQ (image.getWidth(), c.expectedW) << c.w << " x " << c.scale;
        EXPECT_EQ (image.getHeight(), c.expectedH) << c.h << " x " << c.scale;
        EXPECT_EQ (image.getFormat(), juce::Image::RGB);
    }
}

TEST (BackgroundArt, PictureIsDarkAndWarmWithBrighterPlantCorner)
{
    const auto image = renderBackground (400, 300, 1.0f, 8);
    // Dark overall: only blossoms may glow.
    double brightness = 0.0;
    int samples = 0;
    // Every fifth pixel each way: 60 rows of 80, 4800 samples.
    for (int y = 0; y < 300; y += 5)
        for (int x = 0; x < 400; x += 5, ++samples)
            brightness += image.getPixelAt (x, y).getPerceivedBrightness();
    EXPECT_LT (brightness / samples, 0.15);

    // The large plant and the mist's glow sit at the bottom left.
    auto meanRed = [&] (int x0, int y0)
    {
        // Averages a patch of 60 x 60 = 3600 pixels. The second patch compared below is centred on
        // the middle of the image, (200, 150).
        float sum = 0.0f;
        for (int y = y0; y < y0 + 60; ++y)
            for (int x = x0; x < x0 + 60; ++x)
                sum += image.getPixelAt (x, y).getFloatRed();
        return sum / 3600.0f;
    };
    EXPECT_GT (meanRed (10, 220), meanRed (170, 120));
}

TEST (BackgroundArt, GrainTileIsZeroMeanNoiseBuiltOnce)
{
    const auto& tile = detail::filmGrainTile();
    ASSERT_EQ (tile.getWidth(), 256);
    ASSERT_EQ (tile.getHeight(), 256);
    // The same address means that the tile is kept and shared, not rebuilt per call.
    EXPECT_EQ (&tile, &detail::filmGrainTile());

    // c = 0.45 n for standard normal n: about half the pixels white, mean |c| = 0.45 √(2/π) ≈ 0.359.
    int white = 0;
    double alphaSum = 0.0;
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
        {
            // White or black holds the sign of the noise and alpha its size, so a pixel of alpha 0
            // counts as neither.
            const auto c = tile.getPixelAt (x, y);
            if (c.getAlpha() > 0 && c.getRed() > 128)
                ++white;
            alphaSum += c.getAlpha();
        }
    EXPECT_NEAR (white / 65536.0, 0.5, 0.02);
    EXPECT_NEAR (alphaSum / 65536.0 / 255.0, 0.357, 0.01);
}

TEST (BackgroundArt, MistGlowsAtTheBottomCornersAndStaysFaint)
{
    const auto mist = detail::buildMist (8);
    ASSERT_EQ (mist.getWidth(), 64);
    ASSERT_EQ (mist.getHeight(), 42);

    int strongest = 0;
    for (int y = 0; y < 42; ++y)
        for (int x = 0; x < 64; ++x)
            strongest = juce::jmax (strongest, (int) mist.getPixelAt (x, y).getAlpha());
    // 0.085 * 255 = 21.7, rounded up to 22.
    EXPECT_LE (strongest, 22); // 0.085 of full alpha
    EXPECT_GT (mist.getPixelAt (0, 41).getAlpha(), mist.getPixelAt (32, 21).getAlpha());
    EXPECT_GT (mist.getPixelAt (63, 41).getAlpha(), mist.getPixelAt (32, 21).getAlpha());

    const auto other = detail::buildMist (9);
    int differing = 0;
    for (int y = 0; y < 42; ++y)
        for (int x = 0; x < 64; ++x)
            differing += mist.getPixelAt (x, y) != other.getPixelAt (x, y) ? 1 : 0;
    // Out of 64 * 42 = 2688 pixels.
    EXPECT_GT (differing, 100);
}
} // namespace
