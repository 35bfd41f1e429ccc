#include "ui/LfoView.h"

#include "ui/PanelDrawing.h"

namespace caldrith::ui
{
LfoView::LfoView (CaldrithProcessor& p, int lfoIndex) : processor (p), lfo (lfoIndex)
{
    setInterceptsMouseClicks (false, false);
}

void LfoView::paint (juce::Graphics& g)
{
    drawPanel (g, getLocalBounds().toFloat(), 1.0f);
    drawSectionLabel (g, "LFO " + juce::String (lfo + 1), {8.0f, 1.0f, 60.0f, 11.0f}, juce::Justification::centredLeft,
                      0.6f, 8.0f);
}
} // namespace caldrith::ui
