#pragma once

// What the rows of segments share (the mode selector and the editor's segment picker): items in capitals,
// a selected and a hovered segment, the pointer cursor, and hover that repaints only when it moves to
// another segment. Message thread only.

#include "ui/kit/ControlGeometry.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace qnk::vela::detail
{
class SegmentRow : public juce::Component
{
public:
    SegmentRow() { setMouseCursor (juce::MouseCursor::PointingHandCursor); }

    const juce::StringArray& getItems() const noexcept { return items; }
    int getSelectedIndex() const noexcept { return selected; }

    void mouseMove (const juce::MouseEvent& e) override
    {
        const auto index = segmentUnder (e.position);
        if (index != hover)
        {
            hover = index;
            repaint();
        }
    }

    void mouseExit (const juce::MouseEvent&) override
    {
        hover = -1;
        repaint();
    }

protected:
    void setItems (const juce::StringArray& texts)
    {
        items.clear();
        for (const auto& text : texts)
            items.add (text.toUpperCase());
    }

    int segmentUnder (juce::Point<float> point) const
    {
        return segmentAt (point, getWidth(), getHeight(), items.size());
    }

    float segmentWidth() const { return qnk::vela::segmentWidth (getWidth(), items.size()); }

    juce::StringArray items;
    int selected = 0;
    int hover = -1;
};
} // namespace qnk::vela::detail
