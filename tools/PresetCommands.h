#pragma once

#include "CliSupport.h"

namespace caldrith::cli
{
// caldrith-cli preset check|list|save-as|export|import|favourite ...
int commandPreset (CaldrithProcessor& processor, const Arguments& args);

// Loads a factory or user preset by key (or a factory preset by its bare name) through the
// manager; throws UsageError when it fails.
void loadPresetKey (CaldrithProcessor& processor, const std::string& key);
} // namespace caldrith::cli
