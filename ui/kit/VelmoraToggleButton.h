#pragma once

// A captioned on/off box bound to a bool parameter; a click inside flips it. Message thread only.

#include "ui/kit/ClickableControl.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace qnk::vela
{
class VelmoraToggleButton : public detail::ClickableControl
{
public:
    // An empty caption shows the parameter's name.
    VelmoraToggleButton (juce::AudioProcessorValueTreeState& state, const juce::String& parameterId,
                         const juce::String& caption);

    void setFontHeight (float height);

    juce::String getParameterId() const { return parameter.getParameterID(); }
    const juce::String& getCaption() const noexcept { return caption; }
    bool isOn() const noexcept { return on; }

    void paint (juce::Graphics& g) override;

protected:
    void clicked() override;

private:
    juce::RangedAudioParameter& parameter;
    juce::String caption;
    bool on = false;
    float fontHeight = 9.5f;
    juce::ParameterAttachment attachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VelmoraToggleButton)
};
} // namespace qnk::vela
