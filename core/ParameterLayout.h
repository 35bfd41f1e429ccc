#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace caldrith
{
inline constexpr int kNumParameters = 230;
inline constexpr int kLayerParameterCount = 73;

// Ids of one layer's parameters without the "a_"/"b_" prefix, in host order.
const juce::StringArray& layerParameterIds();

// The fixed choice lists, built once.
namespace choices
{
const juce::StringArray& engines();
const juce::StringArray& waves();
const juce::StringArray& tables();
const juce::StringArray& grainSources();
const juce::StringArray& filterTypes();
const juce::StringArray& lfoShapes();
const juce::StringArray& divisions();
const juce::StringArray& modSources();
const juce::StringArray& modDestinations();
const juce::StringArray& modLayers();
const juce::StringArray& arpModes();
const juce::StringArray& arpRates();
const juce::StringArray& voiceCounts();
} // namespace choices

void addLayer (juce::AudioProcessorValueTreeState::ParameterLayout& layout, int layer);
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
} // namespace caldrith
