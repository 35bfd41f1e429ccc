#pragma once

// The strip that names the current preset, marks it when edited, steps through the presets the browser's
// filter shows and opens the browser from its name box. It polls the manager, so changes from the host or
// the browser show within 100 ms without any notification. Message thread only.

#include "presets/PresetManager.h"
#include "presets/PresetView.h"
#include "ui/kit/VelmoraTextButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace qnk::vela
{
class VelmoraPresetBar : public juce::Component, private juce::Timer
{
public:
    VelmoraPresetBar (presets::PresetManager& manager, presets::PresetView& view);
    ~VelmoraPresetBar() override;

    // Called when the name box is clicked.
    std::function<void()> onOpen;
    // Receives the message of a step.
    std::function<void (const juce::String&)> onMessage;

    // Re-reads the current preset; repaints only when what the bar shows changed.
    void refreshDisplay();
    void step (int delta);

    const juce::String& getTitleText() const noexcept { return title; }
    const juce::String& getBadge() const noexcept { return badge; }
    bool isShowingModified() const noexcept { return modified; }
    juce::Rectangle<int> getNameBox() const noexcept { return nameBox; }
    VelmoraTextButton& getPreviousButton() noexcept { return previousButton; }
    VelmoraTextButton& getNextButton() noexcept { return nextButton; }

    void resized() override;
    void paint (juce::Graphics& g) override;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

private:
    void timerCallback() override { refreshDisplay(); }
    void setHover (bool shouldHover);

    presets::PresetManager& manager;
    presets::PresetView& view;
    VelmoraTextButton previousButton {{}, 9.5f};
    VelmoraTextButton nextButton {{}, 9.5f};
    juce::Rectangle<int> nameBox;
    juce::String title;
    juce::String badge;
    bool modified = false;
    bool hover = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VelmoraPresetBar)
};
} // namespace qnk::vela
