#pragma once

// Interim LFO view: the panel of one LFO, without the live curve, which replaces this file.

#include <juce_gui_basics/juce_gui_basics.h>

namespace caldrith
{
class CaldrithProcessor;
}

namespace caldrith::ui
{
class LfoView : public juce::Component
{
public:
    // lfo: 0 or 1.
    LfoView (CaldrithProcessor& processor, int lfo);

    void paint (juce::Graphics& g) override;

    int layer = 0; // set by the editor after construction

private:
    CaldrithProcessor& processor;
    int lfo;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LfoView)
};
} // namespace caldrith::ui
