#pragma once

// Two cycles of one of a layer's LFOs with its shape, phase offset and depth, and a dot at the LFO's live
// output while notes sound. Message thread only.

#include "ui/LiveView.h"

namespace caldrith
{
class CaldrithProcessor;
}

namespace caldrith::ui
{
class LfoView : public LiveView
{
public:
    static constexpr int refreshMs = 33;

    // lfo: 0 or 1.
    LfoView (CaldrithProcessor& processor, int lfo);

    void paint (juce::Graphics& g) override;

    int layer = 0; // set by the editor after construction

private:
    void collectInputs (std::vector<float>& inputs) override;

    CaldrithProcessor& processor;
    const int lfo;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LfoView)
};
} // namespace caldrith::ui
