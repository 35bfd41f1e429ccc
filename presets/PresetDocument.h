#pragma once

#include "presets/PresetTypes.h"

#include <memory>

namespace qnk::presets
{
// Larger files are refused before parsing.
inline constexpr juce::int64 kMaxPresetFileBytes = 167772160; // 160 MiB
// Larger resource files are not embedded.
inline constexpr juce::int64 kMaxResourceFileBytes = 100663296; // 96 MiB

inline constexpr int kMaxNameLength = 64;
inline constexpr int kMaxDescriptionLength = 600;
inline constexpr int kMaxIntendedUseLength = 300;
inline constexpr int kMaxFileBaseNameLength = 80;

std::unique_ptr<juce::XmlElement> createPresetXml (const PresetData& data);

// The whole document text as written to disk (before carriage returns are dropped).
juce::String createPresetText (const PresetData& data);

// On failure `message` holds the first problem found and `result` is left untouched.
bool parsePreset (const juce::XmlElement& root, const Expectation& expectation, PresetData& result,
                  juce::String& message);

// Decodes, parses and validates the bytes of a document.
bool readPresetData (const void* bytes, size_t size, const Expectation& expectation, PresetData& result,
                     juce::String& message);

bool readPresetFile (const juce::File& file, const Expectation& expectation, PresetData& result, juce::String& message);

// Cleans names, categories and authors: no control characters, no runs of spaces, at most 64 characters.
juce::String cleanPresetText (const juce::String& text);

// The base name (without extension) of the user preset file for a preset name.
juce::String presetFileName (const juce::String& presetName);
} // namespace qnk::presets
