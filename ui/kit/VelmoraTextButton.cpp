/*
 * Draws a button from its text, selected and ghost state and passes clicks to a callback. The
 * setters store a changed value and ask for a repaint, and paint combines it with the enabled and
 * hover state. A click leaves the selected flag alone.
 */
#include "ui/kit/VelmoraTextButton.h"

#include "ui/kit/ControlGeometry.h"
#include "ui/kit/Palette.h"
#include "ui/kit/Typography.h"

namespace qnk::vela
{
VelmoraTextButton::VelmoraTextButton (const juce::String& textIn, float fontHeightIn)
    : text (textIn), fontHeight (fontHeightIn)
{
    setTitle (text);
}

void VelmoraTextButton::setText (const juce::String& newText)
{
    if (newText == text)
        return;
    text = newText;
    // Accessibility clients read the title, so it must follow the text.
    setTitle (text);
    repaint();
}

void VelmoraTextButton::setSelected (bool shouldBeSelected)
{
    if (selected != shouldBeSelected)
    {
        selected = shouldBeSelected;
        repaint();
    }
}

void VelmoraTextButton::setGhost (bool shouldBeGhost)
{
    if (ghost != shouldBeGhost)
    {
        ghost = shouldBeGhost;
        repaint();
    }
}

void VelmoraTextButton::paint (juce::Graphics& g)
{
    const auto enabled = isEnabled();
    const auto hover = isHovered();

    if (! ghost)
    {
        const auto box = insetBox (getWidth(), getHeight());
        // Hover thins the black fill from alpha 64 to 38; a selected box ignores hover.
        g.setColour (selected ? withAlphaByte (accent, 51) : withAlphaByte (juce::Colours::black, hover ? 38 : 64));
        g.fillRoundedRectangle (box, 4.0f);
        if (selected)
            g.setColour (accent);
        else
            g.setColour (withAlphaByte (outline, ! enabled ? 102 : (hover ? 255 : 217)));
        g.drawRoundedRectangle (box, 4.0f, 1.0f);
    }

    // Disabled is tested first, so a disabled selected button gets dim text.
    if (! enabled)
        g.setColour (withAlphaByte (inkDim, 128));
    else if (selected)
        g.setColour (accentLight);
    else
        g.setColour (hover ? ink : inkSoft);

    // At width 100 the text spans 3.5 to 96.5; the clamps stop tiny sizes going negative.
    drawFittedLine (g, text,
                    {3.5f, 1.0f, (float) juce::jmax (juce::jmax (getWidth() - 1, 0) - 6, 0),
                     (float) juce::jmax (getHeight() - 1, 0)},
                    serifFont (fontHeight).withExtraKerningFactor (0.22f), juce::Justification::centred);
}

void VelmoraTextButton::clicked()
{
    // Calling an empty std::function would throw.
    if (onClick)
        onClick();
}
} // namespace qnk::vela
