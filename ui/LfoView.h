#pragma once

// Two cycles of one of a layer's LFOs with its shape, phase offset and depth, and a dot at the LFO's live
// output while notes sound. Message thread only.

#include "ui/LiveView.h"

namespace caldrith
{
class CaldrithProcessor;
struct LfoSettings;
} // namespace caldrith

namespace caldrith::ui
{
class LfoView : public LiveView
{
public:
    static constexpr int refreshMs = 33;

    // lfo: 0 or 1.
    LfoView (CaldrithProcessor& processor, int lfo);

    void paint (juce::Graphics& g) override;

    // The drawn value of an LFO shape at a position in cycles (the cycle number picks the random steps).
    static float shapeValue (int shape, double cycles) noexcept;
    // The curve for an LFO inside a view of the given size, in the view's coordinates.
    static juce::Path curve (const LfoSettings& settings, float width, float height);

    int layer = 0; // set by the editor after construction

private:
    CaldrithProcessor& processor;
    const int lfo;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LfoView)
};
} // namespace caldrith::ui
