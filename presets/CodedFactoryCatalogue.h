#pragma once

#include "presets/PresetTypes.h"

#include <vector>

namespace caldrith
{
// The catalogue as the builder calls wrote it, kept to check the data files against.
std::vector<qnk::presets::FactoryPreset> codedFactoryCatalogue();
} // namespace caldrith
