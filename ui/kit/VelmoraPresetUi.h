#pragma once

#include "ui/kit/VelmoraPresetBar.h"
#include "ui/kit/VelmoraPresetBrowser.h"

namespace qnk::vela
{
// The preset bar and browser with the filter they share. The owner adds both as children and places them.
class VelmoraPresetUi
{
public:
    explicit VelmoraPresetUi (presets::PresetManager& manager);

    VelmoraPresetBar& getBar() noexcept { return bar; }
    VelmoraPresetBrowser& getBrowser() noexcept { return browser; }

private:
    presets::PresetView view;
    VelmoraPresetBar bar;
    VelmoraPresetBrowser browser;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VelmoraPresetUi)
};
} // namespace qnk::vela
