#pragma once

#include <juce_core/juce_core.h>

namespace qnk::presets
{
// The filter the preset bar and browser share, so that the bar's arrows step within what the browser shows.
struct PresetView
{
    juce::String search;
    juce::String category; // empty for all categories
    int scope = 0;         // 0 all, 1 factory, 2 user, 3 favourites
};
} // namespace qnk::presets
