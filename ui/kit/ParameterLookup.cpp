/*
 * Both helpers keep no state: one turns an id into a reference, the other accepts a null parameter
 * and then returns the caption, even an empty one.
 */
#include "ui/kit/ParameterLookup.h"

namespace qnk::vela
{
juce::RangedAudioParameter& requireParameter (juce::AudioProcessorValueTreeState& state, const juce::String& id)
{
    auto* parameter = state.getParameter (id);
    jassert (parameter != nullptr);
    return *parameter;
}

juce::String captionFor (const juce::RangedAudioParameter* parameter, const juce::String& caption)
{
    if (caption.isEmpty() && parameter != nullptr)
        return parameter->getName (32);
    return caption;
}
} // namespace qnk::vela
