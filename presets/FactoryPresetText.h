#pragma once

#include "presets/PresetTypes.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

// The text form of the factory presets: one file per preset, one line per builder operation.
//
//     name: Midnight Haze
//     category: Atmospheric Pads
//     description: Airy spectral pad over a resonant ether layer, chorused and wide.
//     intendedUse: Mod wheel opens both filters
//     a_engine = Spectral
//     filter A: fType=LP 24, fCut=2600, fRes=20, fEnv=10, fKey=50
//     modulation: src=LFO 1, dst=Position, lay=A, amt=30
//     reverbOff
//
// A `id = value` line sets one parameter; an operation line writes its group of parameters in a fixed
// order (the switches it implies first). Choices are written by their names in the parameter layout,
// switches as 0 or 1, everything else as plain numbers. Lines starting with '#' are comments.
namespace caldrith
{
struct FactoryFile
{
    juce::String path; // relative to the factory folder, e.g. "basses/deep-current.preset"
    juce::String text;
};

struct FactoryPresetParse
{
    qnk::presets::FactoryPreset preset;
    juce::String error; // "<path>:<line>: <what is wrong>", empty when the file is sound

    bool ok() const noexcept { return error.isEmpty(); }
};

struct FactoryCatalogueLoad
{
    std::vector<qnk::presets::FactoryPreset> presets; // the files that read cleanly, in index order
    juce::StringArray errors;
};

// Parses one preset file; ids, ranges and choice names are those of `parameters`.
FactoryPresetParse parseFactoryPreset (const FactoryFile& file, const juce::AudioProcessorValueTreeState& parameters,
                                       const juce::StringArray& categories);

// Reads the index (one preset path per line, in program order) and every file it lists. Each file must sit in
// its category's folder under its own name's slug, and every file must be listed exactly once.
FactoryCatalogueLoad loadFactoryCatalogue (const FactoryFile& index, const std::vector<FactoryFile>& files,
                                           const juce::AudioProcessorValueTreeState& parameters,
                                           const juce::StringArray& categories);

// Lower case letters and digits, other runs as one '-': "Digital & Spectral" -> "digital-spectral".
juce::String factorySlug (const juce::String& text);
} // namespace caldrith
