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
// An `id = value` line sets one parameter. An operation line writes a group of parameters; its fields are the
// ids after the layer prefix, in this order, and the switches it implies come first:
//
//     layerBOn: engine, level                       b_on = 1, then b_engine, b_level
//     filter A|B: fType, fCut, fRes, fEnv, fKey
//     ampEnvelope A|B: ampA, ampD, ampS, ampR
//     filterEnvelope: fltA, fltD, fltS, fltR        always layer A
//     modEnvelope A|B: modA, modD, modS, modR
//     lfo A|B: l1Shape, l1Rate, l1Sync, l1Div, l1Depth, l1Retrig   (or l2...; Div only when Sync=1)
//     modulation: src, dst, lay, amt                the preset's next free slot, m1_ upwards
//     mono: glide, legato                           mono = 1 first
//     arpeggiator: arpMode, arpRate, arpGate, arpOct, arpSwing       arpOn = 1 first
//     saturation: satDrive, satMix                  satOn = 1 first (likewise choOn, dlyOn, revOn)
//     chorus: choDepth, choMix, choRate
//     delay: dlyDiv, dlyFb, dlyMix, dlyTone
//     reverb: revSize, revMix, revDamp
//     reverbOff                                     revOn = 0
//     masterVolume: masterVol
//
// Choices are written by their names in the parameter layout, switches as 0 or 1, everything else as plain
// numbers within the parameter's range; no id may be set twice. Lines starting with '#' are comments.
namespace caldrith
{
struct FactoryFile
{
    juce::String path; // "basses/deep-current.preset" or just the file name; the index matches file names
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
