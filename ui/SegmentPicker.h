#pragma once

// A row of segments for the editor's own choices (page, layer, size). Clicks only report; the owner sets
// the selection. Message thread only.

#include "ui/kit/SegmentRow.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace caldrith::ui
{
class SegmentPicker : public qnk::vela::detail::SegmentRow
{
public:
    explicit SegmentPicker (const juce::StringArray& items);

    // Called with the clicked segment's index, also when it is already selected.
    std::function<void (int)> onChange;

    // The owner repaints after changing the selection.
    void setSelectedIndex (int index) noexcept { selected = index; }

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SegmentPicker)
};
} // namespace caldrith::ui
