#pragma once

#include "presets/PresetTypes.h"

#include <vector>

namespace caldrith
{
// The factory presets in program order, built once on first use.
const std::vector<qnk::presets::FactoryPreset>& factoryCatalogue();

// The categories in the order the browser lists them.
const juce::StringArray& factoryCategories();
} // namespace caldrith
