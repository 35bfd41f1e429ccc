#pragma once

#include "core/SampleSlot.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <optional>
#include <vector>

namespace caldrith::state
{
inline constexpr const char* stateType = "CaldrithState";
inline constexpr int formatVersion = 1;

namespace ids
{
inline const juce::Identifier stateVersion {"qnkStateVersion"};
inline const juce::Identifier pluginVersion {"qnkPluginVersion"};
inline const juce::Identifier samples {"Samples"};
inline const juce::Identifier sample {"Sample"};
inline const juce::Identifier layer {"layer"};
inline const juce::Identifier path {"path"};
inline const juce::Identifier name {"name"};
inline const juce::Identifier param {"PARAM"};
inline const juce::Identifier id {"id"};
inline const juce::Identifier value {"value"};
} // namespace ids

// The editor's remembered page, size and layer: root attributes of the saved state.
const std::array<juce::Identifier, 3>& editorPropertyIds();

// Deeper than anything the instrument writes by far; the XML parser recurses per level.
inline constexpr int kMaxXmlDepth = 64;

juce::ValueTree buildSamplesTree (const std::array<SampleSlot, kNumSampleSlots>& slots);

// The saved copy: the parameter tree's state with a fresh "Samples" element and the version stamps.
juce::ValueTree makeSavedState (juce::ValueTree stateCopy, const juce::ValueTree& samples);

// The block as a host stores it.
void writeStateBlock (const juce::ValueTree& saved, juce::MemoryBlock& dest);

// The state tree held by a block, or nothing when the block is not one of ours or is damaged.
std::optional<juce::ValueTree> readStateBlock (const void* data, int sizeInBytes);

// Makes a restored state hold exactly one "PARAM" child per parameter, each with a finite value in the
// parameter's range and on its steps (a switch 0 or 1). A missing, unreadable or non-finite value takes the
// parameter's default. Returns the plain values in the order of `parameters`.
std::vector<float> settleRestoredValues (juce::ValueTree& tree,
                                         const juce::Array<juce::AudioProcessorParameter*>& parameters);

// Gives every parameter of a saved copy its current value where the copy has none.
void fillMissingValues (juce::ValueTree& copy, const juce::Array<juce::AudioProcessorParameter*>& parameters);

struct SampleReference
{
    int layer = 0;
    juce::String path;
};

// The "layer" of a "Sample" element as loading reads it; preset validation reads it the same way.
double layerNumber (const juce::ValueTree& sample);

// The references of a "Samples" element in order, layers clamped to the two slots.
std::vector<SampleReference> readSampleReferences (const juce::ValueTree& samples);
} // namespace caldrith::state
