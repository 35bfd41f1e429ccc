#pragma once

// Interim preset bar: names the current preset and opens the browser. The full bar with its arrows, badge
// and modified mark replaces this file.

#include "presets/PresetManager.h"
#include "presets/PresetView.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace qnk::vela
{
class VelmoraPresetBar : public juce::Component, private juce::Timer
{
public:
    VelmoraPresetBar (presets::PresetManager& manager, presets::PresetView& view);
    ~VelmoraPresetBar() override;

    std::function<void()> onOpen;
    std::function<void (const juce::String&)> onMessage;

    // Re-reads the current preset; repaints only when the shown name changed.
    void refreshDisplay();

    void paint (juce::Graphics& g) override;
    void mouseUp (const juce::MouseEvent& e) override;

private:
    void timerCallback() override { refreshDisplay(); }

    presets::PresetManager& manager;
    presets::PresetView& view;
    juce::String title;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VelmoraPresetBar)
};
} // namespace qnk::vela
