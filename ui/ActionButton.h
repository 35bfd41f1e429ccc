#pragma once

// A small boxed button in capitals with a click callback; its latched look is set by its owner.
// Message thread only.

#include "ui/kit/ClickableControl.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace caldrith::ui
{
class ActionButton : public qnk::vela::detail::ClickableControl
{
public:
    explicit ActionButton (const juce::String& text);

    std::function<void()> onClick;

    void setLatched (bool shouldBeLatched);
    bool isLatched() const noexcept { return latched; }
    const juce::String& getText() const noexcept { return text; }

    void paint (juce::Graphics& g) override;

protected:
    void clicked() override;

private:
    juce::String text;
    bool latched = false;
    float fontHeight = 9.5f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ActionButton)
};
} // namespace caldrith::ui
