#pragma once

// Interim engine view: the panel and caption of a layer's engine picture, without the live drawing, which
// replaces this file.

#include <juce_gui_basics/juce_gui_basics.h>

namespace caldrith
{
class CaldrithProcessor;
}

namespace caldrith::ui
{
class EngineView : public juce::Component
{
public:
    // mode 0 follows the layer's engine (Synth page), mode 1 always shows the grain source (Grain page).
    EngineView (CaldrithProcessor& processor, int layer, int mode);

    void paint (juce::Graphics& g) override;

private:
    CaldrithProcessor& processor;
    int layer;
    int mode;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EngineView)
};
} // namespace caldrith::ui
