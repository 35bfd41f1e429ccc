#pragma once

// How the kit's bound controls find their parameter and the name they show for it.

#include <juce_audio_processors/juce_audio_processors.h>

namespace qnk::vela
{
// The parameter with this id. The editor only builds selectors, toggles and bars for ids the layout has.
juce::RangedAudioParameter& requireParameter (juce::AudioProcessorValueTreeState& state, const juce::String& id);

// The given caption, or the parameter's name (at most 32 characters) when the caption is empty.
juce::String captionFor (const juce::RangedAudioParameter* parameter, const juce::String& caption);
} // namespace qnk::vela
