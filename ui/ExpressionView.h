#pragma once

// Interim expression view: the panel and title of the live controllers, without their bars, which replace
// this file.

#include <juce_gui_basics/juce_gui_basics.h>

namespace caldrith
{
class CaldrithProcessor;
}

namespace caldrith::ui
{
class ExpressionView : public juce::Component
{
public:
    explicit ExpressionView (CaldrithProcessor& processor);

    void paint (juce::Graphics& g) override;

private:
    CaldrithProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ExpressionView)
};
} // namespace caldrith::ui
