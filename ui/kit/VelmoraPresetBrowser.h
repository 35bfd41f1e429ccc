#pragma once

// Interim preset browser: a panel over the pages with the preset list that loads a preset on a click.
// The full browser with search, scopes, categories and its forms replaces this file.

#include "presets/PresetManager.h"
#include "presets/PresetView.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace qnk::vela
{
class VelmoraPresetBrowser : public juce::Component, private juce::Timer
{
public:
    VelmoraPresetBrowser (presets::PresetManager& manager, presets::PresetView& view);
    ~VelmoraPresetBrowser() override;

    // Called after the browser has hidden itself.
    std::function<void()> onClose;

    void open();
    void close();
    // 1 save as, 2 rename; the interim browser has no forms and only opens.
    void openForm (int mode);

    void paint (juce::Graphics& g) override;
    void mouseUp (const juce::MouseEvent& e) override;

private:
    void timerCallback() override { repaint(); }
    juce::Rectangle<int> rowBounds (int row) const;

    presets::PresetManager& manager;
    presets::PresetView& view;
    std::vector<int> shown;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VelmoraPresetBrowser)
};
} // namespace qnk::vela
