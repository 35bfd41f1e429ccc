/*
 * Paints one line through drawFittedLine, so text wider than the component shrinks instead of
 * being cut; the setters repaint only on a real change.
 */
#include "ui/kit/VelmoraCaption.h"

#include "ui/kit/Typography.h"

namespace qnk::vela
{
VelmoraCaption::VelmoraCaption (const juce::String& textIn, float fontHeightIn, float trackingIn)
    : text (textIn), fontHeight (fontHeightIn), tracking (trackingIn)
{
    // The second flag covers child components too, so clicks reach whatever lies behind the
    // caption.
    setInterceptsMouseClicks (false, false);
}

void VelmoraCaption::setText (const juce::String& newText)
{
    if (newText == text)
        return;
    text = newText;
    repaint();
}

void VelmoraCaption::setTextColour (juce::Colour newColour)
{
    if (newColour != colour)
    {
        colour = newColour;
        repaint();
    }
}

void VelmoraCaption::paint (juce::Graphics& g)
{
    g.setColour (colour);
    drawFittedLine (g, text, getLocalBounds().toFloat(), serifFont (fontHeight).withExtraKerningFactor (tracking),
                    juce::Justification::centred);
}
} // namespace qnk::vela
