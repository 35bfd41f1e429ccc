#pragma once

// A row of segments, one per choice of a choice parameter; a click selects that choice. Message thread only.

#include "ui/kit/SegmentRow.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace qnk::vela
{
class VelmoraModeSelector : public detail::SegmentRow
{
public:
    // The id must name a choice parameter of the state.
    VelmoraModeSelector (juce::AudioProcessorValueTreeState& state, const juce::String& parameterId);

    void setFontHeight (float height);

    juce::String getParameterId() const { return parameter.getParameterID(); }

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override;

private:
    juce::RangedAudioParameter& parameter;
    float fontHeight = 10.5f;
    juce::ParameterAttachment attachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VelmoraModeSelector)
};
} // namespace qnk::vela
