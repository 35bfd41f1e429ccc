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

// JUCE's float and bool parameters keep whatever value a host sends: a NaN, or a switch at 0.61. These keep
// a finite value in range, a switch exactly 0 or 1, and a non-finite value becomes the default. They hold the
// value themselves, so read them through getValue() (or the parameter tree); JUCE's get() and conversion
// operators read a copy in the base class that stays at the default.
class FloatParameter final : public juce::AudioParameterFloat
{
public:
    using AudioParameterFloat::AudioParameterFloat;
    float getValue() const override { return normalised.load (std::memory_order_relaxed); }
    void setValue (float newValue) override;

private:
    std::atomic<float> normalised {convertTo0to1 (AudioParameterFloat::get())};
};

class SwitchParameter final : public juce::AudioParameterBool
{
public:
    using AudioParameterBool::AudioParameterBool;
    float getValue() const override { return on.load (std::memory_order_relaxed) ? 1.0f : 0.0f; }
    void setValue (float newValue) override;

private:
    std::atomic<bool> on {AudioParameterBool::get()};
};

void addLayer (juce::AudioProcessorValueTreeState::ParameterLayout& layout, int layer);
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
} // namespace caldrith
