#pragma once

// What the kit's clicked controls share: the pointer cursor, a hover flag that repaints, and a click that
// counts only when released inside the control while it is enabled. Message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

namespace qnk::vela::detail
{
class ClickableControl : public juce::Component
{
public:
    ClickableControl() { setMouseCursor (juce::MouseCursor::PointingHandCursor); }

    void mouseEnter (const juce::MouseEvent&) override
    {
        hover = true;
        repaint();
    }

    void mouseExit (const juce::MouseEvent&) override
    {
        hover = false;
        repaint();
    }

    // JUCE delivers mouse events to disabled components too; those must not act.
    void mouseUp (const juce::MouseEvent& e) override
    {
        if (isEnabled() && getLocalBounds().toFloat().contains (e.position))
            clicked();
    }

protected:
    virtual void clicked() = 0;
    bool isHovered() const noexcept { return hover; }

private:
    bool hover = false;
};
} // namespace qnk::vela::detail
