/*
 * Stacks a cached backdrop, a header and a footer behind a product editor's own controls. The
 * constructor installs the look and adds the three strips; resized places them and then hands over
 * to layoutContent. All three let mouse clicks through. Header and footer paint at fixed pixel
 * positions and measure the brand word to place what follows it, while the backdrop renders its
 * picture once and redraws it from the cache.
 */
#include "ui/kit/VelmoraEditor.h"

#include "ui/kit/BackgroundArt.h"
#include "ui/kit/Palette.h"
#include "ui/kit/Typography.h"

namespace qnk::vela
{
namespace
{
const juce::String brandWord ("VELMORA");
const juce::String makerLine ("by Quennick");

juce::Font tracked (float height, int styleFlags, float tracking)
{
    auto font = serifFont (height, styleFlags);
    font.setExtraKerningFactor (tracking);
    return font;
}
} // namespace

VelmoraBackground::VelmoraBackground (int seedIn) : seed (seedIn)
{
    setOpaque (true);
    setInterceptsMouseClicks (false, false);
}

void VelmoraBackground::setSeed (int newSeed)
{
    if (newSeed == seed)
        return;
    seed = newSeed;
    // The check in paint does not compare seeds, so emptying the image is what forces a new
    // render.
    cachedImage = {};
    repaint();
}

void VelmoraBackground::paint (juce::Graphics& g)
{
    // The floor of 1 keeps at least one image pixel per logical pixel, and the cap of 4 limits
    // memory: at scale 2, a 900 × 500 backdrop needs 1800 × 1000 pixels.
    const float scale = juce::jlimit (1.0f, 4.0f, g.getInternalContext().getPhysicalPixelScaleFactor());

    // Bounds include the position, so a move inside the parent also renders anew.
    if (cachedImage.isNull() || scale != cachedScale || getBounds() != cachedBounds)
    {
        cachedScale = scale;
        cachedBounds = getBounds();
        cachedImage = renderBackground (getWidth(), getHeight(), scale, seed);
    }

    if (! g.getClipBounds().isEmpty())
        g.drawImage (cachedImage, getLocalBounds().toFloat(), juce::RectanglePlacement::stretchToFit);
}

void VelmoraBackground::drawBotanical (juce::Graphics& g, juce::Point<float> origin, float size, float direction,
                                       int seed, float alpha)
{
    detail::drawBotanical (g, origin, size, direction, seed, alpha);
}

VelmoraHeader::VelmoraHeader (const juce::String& titleIn, const juce::String& subtitleIn)
    : title (titleIn), subtitle (subtitleIn)
{
    setInterceptsMouseClicks (false, false);
}

void VelmoraHeader::setDividers (const juce::Array<float>& positions)
{
    dividers = positions;
    repaint();
}

void VelmoraHeader::setTitleWidth (float width)
{
    titleWidth = width;
    repaint();
}

void VelmoraHeader::paint (juce::Graphics& g)
{
    const auto left = juce::Justification::centredLeft;

    const auto brandFont = tracked (10.5f, juce::Font::plain, 0.5f);
    g.setColour (withAlphaByte (ink, 209));
    drawFittedLine (g, brandWord, {34.0f, 10.0f, 200.0f, 16.0f}, brandFont, left);

    g.setColour (outline);
    // The word starts at x = 34, so adding 48 to its width leaves a 14-pixel gap: a word 80 wide
    // ends at 114 and the line starts at 128. At y = 17.5 the line is centred on the text box's
    // middle, 18.
    g.fillRect (juce::Rectangle<float> (lineWidth (brandWord, brandFont) + 48.0f, 17.5f, 38.0f, 1.0f));

    g.setColour (withAlphaByte (ink, 235));
    drawFittedLine (g, title.toUpperCase(), {33.0f, 29.0f, titleWidth, 34.0f}, tracked (33.0f, juce::Font::bold, 0.04f),
                    left);

    g.setColour (withAlphaByte (inkSoft, 230));
    drawFittedLine (g, subtitle.toUpperCase(), {34.0f, 61.0f, titleWidth, 13.0f},
                    tracked (9.0f, juce::Font::plain, 0.27f), left);

    g.setColour (withAlphaByte (outline, 178));
    for (auto x : dividers)
        g.fillRect (juce::Rectangle<float> (x, 40.0f, 1.0f, 23.0f));
}

VelmoraFooter::VelmoraFooter (const juce::String& versionIn) : version (versionIn)
{
    setInterceptsMouseClicks (false, false);
}

void VelmoraFooter::paint (juce::Graphics& g)
{
    const float w = (float) getWidth();
    const float textHeight = (float) juce::jmax (getHeight() - 4, 0);

    g.setColour (rule);
    g.fillRect (juce::Rectangle<float> (0.0f, 0.0f, w, 1.0f));

    const auto dim = withAlphaByte (inkDim, 217);
    g.setColour (dim);
    drawFittedLine (g, "v" + version, {0.0f, 4.0f, w, textHeight}, tracked (10.0f, juce::Font::plain, 0.2f),
                    juce::Justification::centredRight);

    const auto brandFont = tracked (9.0f, juce::Font::plain, 0.5f);
    // The same centring as drawFittedLine, worked out once so that the brand and the slightly
    // larger italic maker line share a baseline.
    const int baseline =
        juce::roundToInt (4.0f + textHeight / 2.0f + (brandFont.getAscent() - brandFont.getDescent()) / 2.0f);
    g.setFont (brandFont);
    g.drawSingleLineText (brandWord, 0, baseline);

    g.setColour (withAlphaByte (inkDim, 153));
    g.setFont (tracked (9.5f, juce::Font::italic, 0.04f));
    g.drawSingleLineText (makerLine, juce::roundToInt (lineWidth (brandWord, brandFont) + 7.0f), baseline);
}

VelmoraEditor::VelmoraEditor (juce::AudioProcessor& processor, const juce::String& title, const juce::String& subtitle,
                              const juce::String& version)
    : juce::AudioProcessorEditor (processor), background (8), header (title, subtitle), footer (version)
{
    // Children without a look of their own inherit this one through their parent.
    if (&getLookAndFeel() != &lookAndFeel)
        setLookAndFeel (&lookAndFeel);

    header.setDividers ({659.0f});
    header.setTitleWidth (433.0f);

    // Children paint in the order they are added, so the backdrop must come first; controls a
    // derived editor adds later land on top.
    addAndMakeVisible (background);
    addAndMakeVisible (header);
    addAndMakeVisible (footer);
}

// The look is a member and is destroyed before the base component, so it has to be detached here.
VelmoraEditor::~VelmoraEditor() { setLookAndFeel (nullptr); }

void VelmoraEditor::resized()
{
    background.setBounds (getLocalBounds());
    header.setBounds (0, 0, getWidth(), 76);
    // Leaves 28 pixels at each side and 7 below: in an editor 500 high the footer spans y = 471 to
    // 493.
    footer.setBounds (28, getHeight() - 29, getWidth() - 56, 22);
    layoutContent();
}

void VelmoraEditor::setScaleFactor (float newScale)
{
    juce::AudioProcessorEditor::setScaleFactor (newScale);

    // Some host wrappers size themselves to the editor's plain bounds and ignore its transform.
    if (auto* parent = getParentComponent())
    {
        // These bounds include the transform: a 900 × 600 editor at the origin, scaled by 1.5,
        // ends at 1350 × 900. The comparison skips resizing a parent that already follows.
        const auto scaled = getBoundsInParent();
        if (parent->getWidth() != scaled.getRight() || parent->getHeight() != scaled.getBottom())
            parent->setBounds (parent->getX(), parent->getY(), scaled.getRight(), scaled.getBottom());
    }
}
} // namespace qnk::vela
