/*
 * Shared painting for panels, section titles and glowing curves, built on the palette and font
 * helpers of the kit. The functions keep no state of their own, but leave their last colour set in
 * the graphics context.
 */
#include "ui/PanelDrawing.h"

#include "ui/kit/ControlGeometry.h"
#include "ui/kit/Palette.h"
#include "ui/kit/Typography.h"

namespace caldrith::ui
{
namespace vela = qnk::vela;

namespace
{
// True once the path holds a line or curve; a path of bare start and close marks has nothing to
// stroke.
bool hasSegment (const juce::Path& path)
{
    juce::Path::Iterator it (path);
    while (it.next())
        if (it.elementType != juce::Path::Iterator::startNewSubPath &&
            it.elementType != juce::Path::Iterator::closePath)
            return true;
    return false;
}

// The glow's alpha as a byte: 0.7 x 0.16 x 255 is 28.56, so 29 for an opaque colour.
juce::uint8 glowAlpha (float alpha, float share, juce::Colour colour)
{
    return (juce::uint8) juce::jmin (juce::roundToInt (alpha * share * (float) colour.getAlpha()), 255);
}
} // namespace

void drawPanel (juce::Graphics& g, juce::Rectangle<float> area, float alpha)
{
    const auto a = juce::jlimit (0.0f, 1.0f, alpha);
    g.setColour (juce::Colours::black.withAlpha (a * 0.22f));
    g.fillRoundedRectangle (area, 6.0f);
    g.setColour (vela::rule.withAlpha (a));
    // Half a pixel of inset keeps the 1 px rim, which is centred on its outline, inside the area.
    g.drawRoundedRectangle ({area.getX() + 0.5f, area.getY() + 0.5f, juce::jmax (area.getWidth() - 1.0f, 0.0f),
                             juce::jmax (area.getHeight() - 1.0f, 0.0f)},
                            6.0f, 1.0f);
}

void drawSectionLabel (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area,
                       juce::Justification justification, float alpha, float height)
{
    g.setColour (vela::inkSoft.withAlpha (juce::jlimit (0.0f, 1.0f, alpha)));
    vela::drawFittedLine (g, text.toUpperCase(), area, vela::serifFont (height).withExtraKerningFactor (0.25f),
                          justification);
}

void strokeGlow (juce::Graphics& g, const juce::Path& path, juce::Colour colour, float thickness, float alpha)
{
    if (g.getClipBounds().isEmpty() || ! hasSegment (path))
        return;

    // Widest and faintest first, so each narrower stroke lies on top. The alpha argument fades
    // only the two glow strokes; the line keeps the colour's own alpha.
    g.setColour (colour.withAlpha (glowAlpha (alpha, 0.07f, colour)));
    g.strokePath (path, vela::roundedStroke (7.0f * thickness));
    g.setColour (colour.withAlpha (glowAlpha (alpha, 0.16f, colour)));
    g.strokePath (path, vela::roundedStroke (3.0f * thickness));
    g.setColour (colour);
    g.strokePath (path, vela::roundedStroke (thickness));
}
} // namespace caldrith::ui
