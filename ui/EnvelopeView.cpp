#include "ui/EnvelopeView.h"

#include "ui/PanelDrawing.h"

namespace caldrith::ui
{
EnvelopeView::EnvelopeView (CaldrithProcessor& p, int envelopeIndex) : processor (p), envelope (envelopeIndex)
{
    setInterceptsMouseClicks (false, false);
}

void EnvelopeView::paint (juce::Graphics& g)
{
    static const char* const labels[] = {"Amp", "Filter", "Mod"};
    drawPanel (g, getLocalBounds().toFloat(), 1.0f);
    drawSectionLabel (g, labels[juce::jlimit (0, 2, envelope)], {8.0f, 1.0f, 60.0f, 11.0f},
                      juce::Justification::centredLeft, 0.6f, 8.0f);
}
} // namespace caldrith::ui
