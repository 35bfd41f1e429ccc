#pragma once

#include <juce_core/juce_core.h>

namespace qnk::presets
{
// Both writers replace the target atomically through a hidden temporary file beside it,
// so a failed write never leaves a half-written target behind.

// Stores text as UTF-8 without a byte order mark, dropping every carriage return.
bool writeTextFile (const juce::File& target, const juce::String& text, juce::String& message);

bool writeDataFile (const juce::File& target, const juce::MemoryBlock& data, juce::String& message);

// A file named `name` directly inside `folder`. Unlike File::getChildFile, a name that looks
// like a path ("~user", "/x") is never taken as one.
juce::File fileInFolder (const juce::File& folder, const juce::String& name);
} // namespace qnk::presets
