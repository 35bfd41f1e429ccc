/*
 * Renders the window's backdrop into an image from a size, a scale and a seed. renderBackground
 * stacks the layers in a fixed order: gradient, mist, two plants, vignette, grain and rim. Mist
 * and plants draw their numbers from generators seeded from the given seed, so the order of draws
 * is part of the picture: adding, dropping or swapping one changes all that follows it.
 */
#include "ui/kit/BackgroundArt.h"

#include "ui/kit/Palette.h"

#include <cmath>
#include <vector>

namespace qnk::vela
{
namespace detail
{
namespace
{
// A fractional alpha as the byte JUCE would store, clamped first so that no caller trips JUCE's range check.
juce::Colour atAlpha (juce::Colour c, float alpha) { return c.withAlpha (juce::jlimit (0.0f, 1.0f, alpha)); }

// A negative seed wraps to a large unsigned word, and the seed arithmetic done on such words wraps
// instead of overflowing.
std::uint32_t seedWord (int seed) { return (std::uint32_t) seed; }

// Standard normal values by the polar method; each accepted pair gives two values.
class NormalDraws
{
public:
    explicit NormalDraws (std::uint32_t seed) : uniform (seed) {}

    float next()
    {
        if (hasSpare)
        {
            hasSpare = false;
            return spare;
        }

        float u1 = 0.0f, u2 = 0.0f, q = 0.0f;
        do
        {
            u1 = 2.0f * uniform.next() - 1.0f;
            u2 = 2.0f * uniform.next() - 1.0f;
            // Pairs outside the unit circle are drawn again, and so are zeros, which keeps q above
            // 0 for the logarithm and the division. For 0.5 and 0.5, q is 0.5 and f about 1.665,
            // giving two values of 0.83.
            q = u1 * u1 + u2 * u2;
        } while (q >= 1.0f || u1 == 0.0f || u2 == 0.0f);

        const float f = std::sqrt (-2.0f * std::log (q) / q);
        spare = f * u2;
        hasSpare = true;
        return f * u1;
    }

private:
    UniformDraws uniform;
    float spare = 0.0f;
    bool hasSpare = false;
};

juce::Image buildGrainTile()
{
    constexpr int size = 256;
    // The image starts uncleared, which is fine because the loops write each pixel.
    juce::Image tile (juce::Image::ARGB, size, size, false);
    NormalDraws normal (77u);
    juce::Image::BitmapData pixels (tile, juce::Image::BitmapData::writeOnly);

    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
        {
            // The sign picks white or black and the size becomes the alpha: -0.4 gives black at
            // alpha 102.
            const float c = juce::jlimit (-1.0f, 1.0f, 0.45f * normal.next());
            const auto base = c > 0.0f ? juce::Colours::white : juce::Colours::black;
            pixels.setPixelColour (x, y, base.withAlpha ((juce::uint8) juce::roundToInt (std::abs (c) * 255.0f)));
        }

    return tile;
}

// The slope is zero at 0 and 1, so neighbouring noise cells join without a visible crease.
float smooth (float t) { return t * t * (3.0f - 2.0f * t); }

// Bilinear value noise over a grid of `rows` × `cols` values stored row by row, at b, r in [0, 1].
float valueNoise (const std::vector<float>& grid, int rows, int cols, float b, float r)
{
    const int cells = rows - 1, cellCols = cols - 1;
    // At b = 1 the floor would give the row past the last cell. With 9 rows it yields 8, is held
    // at 7, and the weight becomes 1, so row 8 is read and nothing beyond it.
    const int row = juce::jmin ((int) std::floor ((float) cells * b), cells - 1);
    const int col = juce::jmin ((int) std::floor ((float) cellCols * r), cellCols - 1);
    const float wy = smooth ((float) cells * b - (float) row);
    const float wx = smooth ((float) cellCols * r - (float) col);

    auto at = [&] (int i, int j) { return grid[(size_t) (i * cols + j)]; };
    const float top = at (row, col) + (at (row, col + 1) - at (row, col)) * wx;
    const float bottom = at (row + 1, col) + (at (row + 1, col + 1) - at (row + 1, col)) * wx;
    return top + (bottom - top) * wy;
}

// A branch tip, and the factor that scales the petals painted there.
struct Blossom
{
    float x, y, size;
};

// Grows a plant into one path and a list of tips, then paints both. grow must run before paint,
// and paint goes on drawing from the same generator, so a second paint would give different
// blossoms.
class PlantGrowth
{
public:
    explicit PlantGrowth (int seed) : draws (seedWord (seed)) {}

    void grow (juce::Point<float> origin, float size, float direction)
    {
        for (int n = 0; n < 4; ++n)
        {
            // Each draw has its own statement because C++ leaves the order of evaluating function
            // arguments open.
            const float u1 = draws.next();
            const float u2 = draws.next();
            const float u3 = draws.next();
            const juce::Point<float> start (origin.x + size * direction * 0.12f * u1, origin.y);
            // Measured from the vertical in radians: draws from 0 to 1 lean the stem by 0.05 to
            // 0.4 towards the given direction.
            const float angle = (0.35f * u2 + 0.05f) * direction;
            const float length = (0.1f * u3 + 0.24f) * size;
            branch (start, angle, length, 4);
        }
    }

    void paint (juce::Graphics& g, float alpha)
    {
        g.setColour (atAlpha (accentDeep.darker (0.5f), 0.5f * alpha));
        g.strokePath (path, juce::PathStrokeType (0.6f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));

        const auto halo = atAlpha (accent, 0.035f * alpha);
        for (const auto& blossom : blossoms)
        {
            // Draws below 1 give 3 to 7 petals.
            const int petals = 3 + (int) std::floor (5.0f * draws.next());
            for (int i = 0; i < petals; ++i)
            {
                const float uy = draws.next();
                const float ux = draws.next();
                const float us = draws.next();
                const float px = blossom.x + (ux - 0.5f) * 7.0f;
                const float py = blossom.y + (uy - 0.5f) * 5.0f;
                const float rz = (0.85f * us + 0.55f) * blossom.size;

                g.setColour (halo);
                g.fillEllipse (px - 3.0f * rz, py - 3.0f * rz, 6.0f * rz, 6.0f * rz);

                const float tint = draws.next();
                const float strength = draws.next();
                g.setColour (atAlpha (accent.interpolatedWith (accentLight, tint), (0.3f * strength + 0.22f) * alpha));
                g.fillEllipse (px - rz, py - rz, 2.0f * rz, 2.0f * rz);
            }
        }
    }

private:
    // Depth first: each child grows completely, with all its draws, before the next child starts.
    void branch (juce::Point<float> p, float angle, float length, int depth)
    {
        const float bend = (draws.next() - 0.5f) * 0.35f;
        const juce::Point<float> end (p.x + length * std::sin (angle), p.y - length * std::cos (angle));
        // The control point is the midpoint pushed sideways along the branch's normal; the sign of
        // bend decides which way it bows.
        const auto control =
            (p + end) * 0.5f + juce::Point<float> (std::cos (angle), std::sin (angle)) * (0.3f * bend * length);
        path.startNewSubPath (p);
        path.quadraticTo (control, end);

        // Growth ends after four forks or once a branch is shorter than 6 px, which bounds the
        // recursion; only such ends bear blossoms.
        if (depth == 0 || length < 6.0f)
        {
            blossoms.push_back ({end.x, end.y, draws.next() + 1.0f});
            return;
        }

        // A draw below 0.5 gives two children, one from 0.5 up to 1 gives three.
        const int children = 2 + (int) std::floor (2.0f * draws.next());
        for (int i = 0; i < children; ++i)
        {
            const float childLength = (0.25f * draws.next() + 0.55f) * length;
            const float childAngle = angle + (draws.next() - 0.5f) * 1.1f;
            branch (end, childAngle, childLength, depth - 1);
        }
    }

    UniformDraws draws;
    juce::Path path;
    std::vector<Blossom> blossoms;
};
} // namespace

const juce::Image& filmGrainTile()
{
    // Built on the first call and then shared, as the tile does not depend on the seed.
    static const juce::Image tile = buildGrainTile();
    return tile;
}

juce::Image buildMist (int seed)
{
    constexpr int width = 64, height = 42;
    UniformDraws draws (31u * seedWord (seed) + 11u);

    // Grids of 9 x 14 and 17 x 27 values; the sizes passed to valueNoise below must match, or it
    // would index wrongly.
    std::vector<float> coarse (9 * 14), fine (17 * 27);
    for (auto& v : coarse)
        v = draws.next();
    for (auto& v : fine)
        v = draws.next();

    const auto tint = accent.interpolatedWith (accentDeep, 0.4f);
    juce::Image mist (juce::Image::ARGB, width, height, false);
    juce::Image::BitmapData pixels (mist, juce::Image::BitmapData::writeOnly);

    for (int i = 0; i < height; ++i)
    {
        // Dividing by the last index makes the position reach exactly 1 at the far edge.
        const float b = (float) i / (float) (height - 1);
        for (int j = 0; j < width; ++j)
        {
            const float r = (float) j / (float) (width - 1);
            const float nF = valueNoise (fine, 17, 27, b, r);
            const float nC = valueNoise (coarse, 9, 14, b, r);
            // Noise from 0 to 1 maps to 0.35 to 1, so the texture dims the glows but never puts
            // them out.
            const float texture = (0.35f * nF + 0.65f * nC) * 0.65f + 0.35f;

            // Glows at the bottom right, the bottom left and near the top centre.
            const float light = 0.45f * std::exp (-(6.0f * (1.0f - r) * (1.0f - r) + 5.0f * (1.0f - b) * (1.0f - b))) +
                                0.6f * std::exp (-(7.0f * r * r + 4.0f * (1.0f - b) * (1.0f - b))) +
                                0.3f * std::exp (-(4.0f * (r - 0.55f) * (r - 0.55f) + 12.0f * b * b));

            const float strength = juce::jlimit (0.0f, 1.0f, light * texture);
            // Full strength gives an alpha of only 22 out of 255.
            pixels.setPixelColour (j, i, tint.withAlpha ((juce::uint8) juce::roundToInt (strength * 0.085f * 255.0f)));
        }
    }

    return mist;
}

void drawBotanical (juce::Graphics& g, juce::Point<float> origin, float size, float direction, int seed, float alpha)
{
    PlantGrowth plant (seed);
    plant.grow (origin, size, direction);
    plant.paint (g, alpha);
}
} // namespace detail

juce::Image renderBackground (int width, int height, float scale, int seed)
{
    // The image is sized in pixels, at least 1 x 1: 900 x 600 at scale 1.5 gives 1350 x 900. With
    // the transform below, all later drawing uses unscaled units.
    const int pixelWidth = juce::jmax (juce::roundToInt ((float) width * scale), 1);
    const int pixelHeight = juce::jmax (juce::roundToInt ((float) height * scale), 1);
    juce::Image image (juce::Image::RGB, pixelWidth, pixelHeight, true);

    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    const float w = (float) width, h = (float) height;

    g.setGradientFill (
        juce::ColourGradient (bgWindow.brighter (0.04f), 0.0f, 0.0f, bgWindow.darker (0.12f), 0.0f, h, false));
    g.fillAll();

    g.drawImage (detail::buildMist (seed), {0.0f, 0.0f, w, h}, juce::RectanglePlacement::stretchToFit);

    const auto word = (std::uint32_t) seed;
    // Different multipliers and offsets give the two plants different seeds: seed 1 leads to 10
    // and 18. The second is smaller and fainter and leans left from the right corner.
    detail::drawBotanical (g, {0.0f, h}, 0.44f * h, 1.0f, (int) (7u * word + 3u), 1.0f);
    detail::drawBotanical (g, {w, h}, 0.2f * h, -1.0f, (int) (13u * word + 5u), 0.22f);

    // The second point sets the radius: at 900 x 600 it is about 531, so the picture stays clear
    // out to 292 and darkens from there.
    juce::ColourGradient vignette (juce::Colours::transparentBlack, 0.5f * w, 0.42f * h,
                                   juce::Colours::black.withAlpha ((juce::uint8) 128), 0.0f, -0.05f * h, true);
    vignette.addColour (0.55, juce::Colours::transparentBlack);
    g.setGradientFill (vignette);
    g.fillAll();

    // Laid over the finished layers so that the grain covers them evenly; only the rim comes
    // later.
    g.setTiledImageFill (detail::filmGrainTile(), 0, 0, 0.07f);
    g.fillAll();

    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 9));
    g.drawRect (juce::Rectangle<float> (0.0f, 0.0f, w, h), 1.0f);

    return image;
}
} // namespace qnk::vela
