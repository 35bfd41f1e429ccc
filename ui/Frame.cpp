/*
 * Paints a panel with its title along the top and hands the same title to JUCE for accessibility.
 */
#include "ui/Frame.h"

#include "ui/PanelDrawing.h"

namespace caldrith::ui
{
Frame::Frame (const juce::String& titleText) : title (titleText)
{
    setTitle (titleText);
    // The second argument keeps child components clickable.
    setInterceptsMouseClicks (false, true);
}

void Frame::paint (juce::Graphics& g)
{
    drawPanel (g, getLocalBounds().toFloat(), 1.0f);
    drawSectionLabel (g, title, {14.0f, 8.0f, juce::jmax ((float) getWidth() - 28.0f, 0.0f), 14.0f},
                      juce::Justification::centredLeft, 1.0f, 10.0f);
}
} // namespace caldrith::ui
