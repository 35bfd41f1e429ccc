#pragma once

// A do-nothing processor holding a parameter tree built from createParameterLayout, so tests can look at
// the parameters as the host would see them.

#include "core/ParameterLayout.h"
#include "core/SilentProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace caldrith::test
{
class LayoutTestProcessor : public SilentProcessor
{
public:
    LayoutTestProcessor() : state (*this, nullptr, "Params", createParameterLayout()) {}

    // The parameter with this id; fails the calling test through a null pointer check when missing.
    juce::RangedAudioParameter* param (const juce::String& id) const { return state.getParameter (id); }

    juce::AudioProcessorValueTreeState state;
};
} // namespace caldrith::test
