#pragma once

#include "presets/PresetView.h"
#include "ui/kit/VelmoraPresetBar.h"
#include "ui/kit/VelmoraPresetBrowser.h"

namespace qnk::vela
{
// The preset bar and browser with the filter they share. The owner adds both as children and places them:
// the bar always visible, the browser hidden until the bar or a save button opens it.
class VelmoraPresetUi
{
public:
    explicit VelmoraPresetUi (presets::PresetManager& manager);

    VelmoraPresetBar& getBar() noexcept { return bar; }
    VelmoraPresetBrowser& getBrowser() noexcept { return browser; }
    presets::PresetView& getView() noexcept { return view; }

    // What an editor's save button does: the browser with its save-as form.
    void openSaveForm();

private:
    presets::PresetView view;
    VelmoraPresetBar bar;
    VelmoraPresetBrowser browser;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VelmoraPresetUi)
};
} // namespace qnk::vela
