#pragma once

// Interim envelope view: the panel and label of one envelope, without the live curve, which replaces this file.

#include <juce_gui_basics/juce_gui_basics.h>

namespace caldrith
{
class CaldrithProcessor;
}

namespace caldrith::ui
{
class EnvelopeView : public juce::Component
{
public:
    // envelope: 0 amp, 1 filter, 2 mod.
    EnvelopeView (CaldrithProcessor& processor, int envelope);

    void paint (juce::Graphics& g) override;

    int layer = 0; // set by the editor after construction

private:
    CaldrithProcessor& processor;
    int envelope;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EnvelopeView)
};
} // namespace caldrith::ui
