#include "ui/ExpressionView.h"

#include "ui/PanelDrawing.h"

namespace caldrith::ui
{
ExpressionView::ExpressionView (CaldrithProcessor& p) : processor (p) { setInterceptsMouseClicks (false, false); }

void ExpressionView::paint (juce::Graphics& g)
{
    drawPanel (g, getLocalBounds().toFloat(), 1.0f);
    drawSectionLabel (g, "Live expression", {16.0f, 14.0f, juce::jmax (0.0f, getWidth() - 32.0f), 14.0f},
                      juce::Justification::centredLeft, 1.0f, 9.0f);
}
} // namespace caldrith::ui
