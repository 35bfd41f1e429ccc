#pragma once

// A titled section frame behind a group of controls; it lets clicks through. Message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

namespace caldrith::ui
{
class Frame : public juce::Component
{
public:
    explicit Frame (const juce::String& title);

    const juce::String& getText() const noexcept { return title; }

    void paint (juce::Graphics& g) override;

private:
    juce::String title;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Frame)
};
} // namespace caldrith::ui
