/*
 * Plots one envelope of the chosen layer as a glowing curve on a panel. On a LiveView tick
 * collectInputs lists the numbers the picture depends on; if they changed, paint takes a new
 * settings snapshot and strokes the path that curve derives from it.
 */
#include "ui/EnvelopeView.h"

#include "core/CaldrithProcessor.h"
#include "ui/PanelDrawing.h"
#include "ui/kit/Palette.h"

#include <cmath>

namespace caldrith::ui
{
namespace
{
// ln (1 + 20 t): short times get room, long ones do not push the rest off the panel.
float stageWidth (float seconds) { return std::log1p (20.0f * juce::jmax (seconds, 0.0f)); }
} // namespace

EnvelopeView::EnvelopeView (CaldrithProcessor& p, int envelopeIndex)
    : LiveView (refreshMs), processor (p), envelope (juce::jlimit (0, kNumEnvelopes - 1, envelopeIndex))
{
}

void EnvelopeView::collectInputs (std::vector<float>& inputs)
{
    appendParameters (processor, inputs);
    // The layer is no parameter, so without this entry switching layers would not cause a repaint.
    inputs.push_back ((float) layer);
}

juce::Path EnvelopeView::curve (const EnvelopeSettings& e, float width, float height)
{
    const float a = stageWidth (e.attack), d = stageWidth (e.decay), r = stageWidth (e.release);
    const float h = stageWidth (1.0f); // the sustain plateau keeps a fixed width
    // The plateau adds ln 21, about 3.04, so the total stays above zero and x can divide by it
    // even when all three times are 0.
    const float total = a + d + h + r;
    const float pw = juce::jmax (width - 16.0f, 0.0f), ph = juce::jmax (height - 20.0f, 0.0f);
    const auto x = [&] (float t) { return 8.0f + t * pw / total; };
    const float top = 10.0f, bottom = ph + 10.0f;
    const float ys = bottom - ph * juce::jlimit (0.0f, 1.0f, e.sustain);

    juce::Path path;
    path.startNewSubPath (8.0f, bottom);
    path.lineTo (x (a), top);
    // The control point is already at the sustain level after 30 % of the decay, so the curve
    // drops fast and then levels off.
    path.quadraticTo (x (a + 0.3f * d), ys, x (a + d), ys);
    path.lineTo (x (a + d + h), ys);
    path.quadraticTo (x (a + d + h + 0.3f * r), bottom, x (total), bottom);
    return path;
}

void EnvelopeView::paint (juce::Graphics& g)
{
    static const char* const labels[] = {"Amp", "Filter", "Mod"};
    drawPanel (g, getLocalBounds().toFloat(), 1.0f);

    const auto settings = processor.currentSettings();
    const auto& e = settings.layers[(size_t) juce::jlimit (0, kNumLayers - 1, layer)].envelopes[(size_t) envelope];
    strokeGlow (g, curve (e, (float) getWidth(), (float) getHeight()), qnk::vela::accent, 1.3f, 0.7f);

    drawSectionLabel (g, labels[envelope], {8.0f, 1.0f, 60.0f, 11.0f}, juce::Justification::centredLeft, 0.6f, 8.0f);
}
} // namespace caldrith::ui
