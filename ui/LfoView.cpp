/*
 * Plots two cycles of one LFO and marks its live output with a dot. collectInputs and paint clamp
 * the layer alike and apply the same test for sounding voices, so the dot's value is among the
 * inputs exactly when a dot is due. The curve comes from a settings snapshot, the dot from the
 * engine monitor's atomics.
 */
#include "ui/LfoView.h"

#include "core/CaldrithProcessor.h"
#include "dsp/engine/Lfo.h"
#include "ui/PanelDrawing.h"
#include "ui/kit/Palette.h"

#include <cmath>

namespace caldrith::ui
{
namespace
{
constexpr int kPoints = 200;
// The random shapes draw a fixed pattern of steps; the sound's own steps follow the seed.
constexpr uint32_t kDisplayStream = 1;

// Two cycles of the LFO inside a view of the given size.
juce::Path lfoCurve (const LfoSettings& settings, float width, float height)
{
    const float pw = juce::jmax (width - 16.0f, 0.0f), ph = juce::jmax (height - 20.0f, 0.0f);
    const float yc = ph * 0.5f + 10.0f;
    const float depth = juce::jlimit (0.0f, 1.0f, settings.depth);

    juce::Path path;
    // The end point is included, so 201 points span the plot from edge to edge.
    for (int i = 0; i <= kPoints; ++i)
    {
        const double cycles = 2.0 * i / kPoints + (double) settings.phase;
        // Splits the position into a whole cycle and a fraction: point 150 with phase 0.25 is at
        // 1.75, so cycle 1 and fraction 0.75.
        const auto cycle = (int64_t) std::floor (cycles);
        const float value = lfoShapeValue (settings.shape, (float) (cycles - (double) cycle), cycle, kDisplayStream);
        // Screen y grows downwards, hence the minus. At a height of 120, ph is 100 and yc 60, so a
        // value of 1 at full depth lands at 15.
        const juce::Point<float> point (8.0f + pw * (float) i / (float) kPoints, yc - value * depth * ph * 0.45f);
        if (i == 0)
            path.startNewSubPath (point);
        else
            path.lineTo (point);
    }
    return path;
}
} // namespace

LfoView::LfoView (CaldrithProcessor& p, int lfoIndex)
    : LiveView (refreshMs), processor (p), lfo (juce::jlimit (0, kNumLfos - 1, lfoIndex))
{
}

void LfoView::collectInputs (std::vector<float>& inputs)
{
    appendParameters (processor, inputs);
    const int l = juce::jlimit (0, kNumLayers - 1, layer);
    inputs.push_back ((float) l);
    const auto& monitor = processor.getEngineMonitor();
    // The list grows by one entry when the first voice starts and shrinks when the last ends, so
    // the dot's coming and going also repaints.
    if (monitor.activeVoices.load (std::memory_order_relaxed) > 0)
    {
        const auto& m = monitor.layers[(size_t) l];
        inputs.push_back ((lfo == 0 ? m.lfo1 : m.lfo2).load (std::memory_order_relaxed));
    }
}

void LfoView::paint (juce::Graphics& g)
{
    drawPanel (g, getLocalBounds().toFloat(), 1.0f);

    const int l = juce::jlimit (0, kNumLayers - 1, layer);
    const auto settings = processor.currentSettings();
    const auto& s = settings.layers[(size_t) l].lfos[(size_t) lfo];
    const float width = (float) getWidth(), height = (float) getHeight();
    strokeGlow (g, lfoCurve (s, width, height), qnk::vela::accent, 1.2f, 0.6f);

    const auto& monitor = processor.getEngineMonitor();
    if (monitor.activeVoices.load (std::memory_order_relaxed) > 0)
    {
        const auto& m = monitor.layers[(size_t) l];
        // Already scaled by the depth, so the dot sits on the curve's own scale.
        const float value = (lfo == 0 ? m.lfo1 : m.lfo2).load (std::memory_order_relaxed);
        const float pw = juce::jmax (width - 16.0f, 0.0f), ph = juce::jmax (height - 20.0f, 0.0f);
        const float yc = ph * 0.5f + 10.0f;
        g.setColour (qnk::vela::ink);
        // The dot's centre is 4 px inside the plot's right end; the 3 px taken off both
        // coordinates are its radius.
        g.fillEllipse (pw + 8.0f - 4.0f - 3.0f, yc - juce::jlimit (-1.0f, 1.0f, value) * ph * 0.45f - 3.0f, 6.0f, 6.0f);
    }
}
} // namespace caldrith::ui
