#pragma once

#include "presets/FactoryPresetText.h"
#include "presets/PresetTypes.h"

#include <vector>

namespace caldrith
{
// The factory presets in program order, read once on first use from the files embedded from presets/factory.
const std::vector<qnk::presets::FactoryPreset>& factoryCatalogue();

// The categories in the order the browser lists them.
const juce::StringArray& factoryCategories();

// Reads every embedded factory file afresh, reporting each fault; factoryCatalogue() keeps the presets of this.
FactoryCatalogueLoad loadEmbeddedFactoryCatalogue();
} // namespace caldrith
