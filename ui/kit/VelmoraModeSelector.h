#pragma once

// A row of segments, one per choice of a choice parameter; a click selects that choice. Message thread only.

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace qnk::vela
{
class VelmoraModeSelector : public juce::Component
{
public:
    // The id must name a choice parameter of the state.
    VelmoraModeSelector (juce::AudioProcessorValueTreeState& state, const juce::String& parameterId);

    void setFontHeight (float height);

    juce::String getParameterId() const { return parameter.getParameterID(); }
    const juce::StringArray& getItems() const noexcept { return items; }
    int getSelectedIndex() const noexcept { return selected; }

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;

private:
    juce::RangedAudioParameter& parameter;
    juce::StringArray items;
    int selected = 0;
    int hover = -1;
    float fontHeight = 10.5f;
    juce::ParameterAttachment attachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VelmoraModeSelector)
};
} // namespace qnk::vela
