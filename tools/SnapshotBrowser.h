#pragma once

// The preset browser's part of `caldrith-cli snapshot`: it opens the browser and sets its search, scope,
// category and form through the browser's own controls, so the picture and the printed keys are what a
// user would get by doing the same.

#include "CliSupport.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <string>
#include <vector>

namespace caldrith::cli
{
inline const std::vector<std::string> browserSnapshotFlags {"browser", "confirm"};
inline const std::vector<std::string> browserSnapshotOptions {"search", "scope", "category", "form", "name"};

// Whether any browser option was given; they all need --browser.
bool wantsBrowser (const Arguments& args);

// Opens the browser and applies --scope, --category, --search, --form, --name and --confirm in that order.
void openBrowserForSnapshot (juce::AudioProcessorEditor& editor, const Arguments& args);

// The preset keys the browser lists, in list order, one per line on standard output.
void printListedKeys (juce::AudioProcessorEditor& editor);
} // namespace caldrith::cli
