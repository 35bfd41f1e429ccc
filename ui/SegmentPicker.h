#pragma once

// A row of segments for the editor's own choices (page, layer, size). Clicks only report; the owner sets
// the selection. Message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace caldrith::ui
{
class SegmentPicker : public juce::Component
{
public:
    explicit SegmentPicker (const juce::StringArray& items);

    // Called with the clicked segment's index, also when it is already selected.
    std::function<void (int)> onChange;

    // The owner repaints after changing the selection.
    void setSelectedIndex (int index) noexcept { selected = index; }
    int getSelectedIndex() const noexcept { return selected; }
    const juce::StringArray& getItems() const noexcept { return items; }

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;

private:
    juce::StringArray items;
    int selected = 0;
    int hover = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SegmentPicker)
};
} // namespace caldrith::ui
