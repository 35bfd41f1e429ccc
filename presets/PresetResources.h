#pragma once

#include "presets/PresetTypes.h"

namespace qnk::presets
{
// Every node of the tree (the tree itself included) that refers to a file through
// "qvResourceId", depth first, a node before its children.
juce::Array<juce::ValueTree> resourceNodes (const juce::ValueTree& tree);

// Packs the files the extras refer to into the record's resources and returns the names of
// those left out (missing, not absolute, a folder, too large or unreadable).
juce::StringArray embedResources (PresetData& data);

// Writes the record's resources into `folder`, reusing files with identical content, points
// the extras at the written files and empties the resources. A resource's file name is reduced
// to its last part, so no resource is ever written outside `folder`.
bool unpackResources (PresetData& data, const juce::File& folder, juce::String& message);

// The last part of a path, taking both '/' and '\' as separators.
juce::String fileNamePart (const juce::String& path);
} // namespace qnk::presets
