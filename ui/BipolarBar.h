#pragma once

// A horizontal bar for a parameter from -100 to 100, dragged from its centre, with its value at the right.
// Message thread only.

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace caldrith::ui
{
class BipolarBar : public juce::Component
{
public:
    BipolarBar (juce::AudioProcessorValueTreeState& state, const juce::String& parameterId);
    ~BipolarBar() override;

    juce::String getParameterId() const { return parameter.getParameterID(); }
    float getValue() const noexcept { return value; }

    // The text shown at the right: "+3", "0", "-7".
    static juce::String valueText (float value);

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;

private:
    float valueAt (float x) const;

    juce::RangedAudioParameter& parameter;
    float value = 0.0f;
    bool dragging = false;
    juce::ParameterAttachment attachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BipolarBar)
};
} // namespace caldrith::ui
