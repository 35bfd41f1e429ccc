#pragma once

// A boxed text button with a click callback. Its selected look is set by its owner. Message thread only.

#include "ui/kit/ClickableControl.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace qnk::vela
{
class VelmoraTextButton : public detail::ClickableControl
{
public:
    VelmoraTextButton (const juce::String& text, float fontHeight);

    std::function<void()> onClick;

    void setText (const juce::String& newText);
    void setSelected (bool shouldBeSelected);
    // A ghost button draws its text only, no box.
    void setGhost (bool shouldBeGhost);

    const juce::String& getText() const noexcept { return text; }
    bool isSelected() const noexcept { return selected; }

    void paint (juce::Graphics& g) override;

protected:
    void clicked() override;

private:
    juce::String text;
    float fontHeight;
    bool selected = false;
    bool ghost = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VelmoraTextButton)
};
} // namespace qnk::vela
