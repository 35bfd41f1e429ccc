#include "ui/EngineView.h"

#include "core/CaldrithProcessor.h"
#include "core/ParameterLayout.h"
#include "ui/PanelDrawing.h"

namespace caldrith::ui
{
EngineView::EngineView (CaldrithProcessor& p, int layerIndex, int viewMode)
    : processor (p), layer (layerIndex), mode (viewMode)
{
    setInterceptsMouseClicks (false, false);
}

void EngineView::paint (juce::Graphics& g)
{
    const auto area = getLocalBounds().toFloat();
    drawPanel (g, area, 1.0f);

    juce::String title ("Grain");
    if (mode == 0)
        if (auto* engine = processor.getParameterTree().getRawParameterValue (layer == 0 ? "a_engine" : "b_engine"))
            title = choices::engines()[juce::jlimit (0, 3, juce::roundToInt (engine->load()))];
    drawSectionLabel (g, title, {12.0f, 4.0f, area.getWidth() - 24.0f, 13.0f}, juce::Justification::centredLeft, 0.7f,
                      9.0f);
}
} // namespace caldrith::ui
