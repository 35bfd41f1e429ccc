#pragma once

// A do-nothing processor holding a parameter tree built from createParameterLayout, so tests can look at
// the parameters as the host would see them.

#include "core/ParameterLayout.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace caldrith::test
{
class LayoutTestProcessor : public juce::AudioProcessor
{
public:
    LayoutTestProcessor() : state (*this, nullptr, "Params", createParameterLayout()) {}

    // The parameter with this id; fails the calling test through a null pointer check when missing.
    juce::RangedAudioParameter* param (const juce::String& id) const { return state.getParameter (id); }

    const juce::String getName() const override { return "LayoutTest"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    using AudioProcessor::processBlock;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    juce::AudioProcessorValueTreeState state;
};
} // namespace caldrith::test
