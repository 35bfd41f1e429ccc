#pragma once

// A captioned rotary knob bound to one parameter, with an editable value box below it. Message thread only.

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace qnk::vela
{
// The knob's value box: shows the parameter's text and takes typed values. Made by the look and feel.
class VelmoraParameterDisplay : public juce::Label
{
public:
    VelmoraParameterDisplay();

    void paint (juce::Graphics& g) override;

protected:
    juce::TextEditor* createEditorComponent() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VelmoraParameterDisplay)
};

class VelmoraRotaryKnob : public juce::Component
{
public:
    // An empty caption shows the parameter's name. Without such a parameter the knob is a free slider
    // showing the caption, which must then not be empty.
    VelmoraRotaryKnob (juce::AudioProcessorValueTreeState& state, const juce::String& parameterId,
                       const juce::String& caption);

    const juce::String& getParameterId() const noexcept { return parameterId; }
    const juce::String& getCaption() const noexcept { return caption; }
    juce::Slider& getSlider() noexcept { return slider; }

    void resized() override;
    void paint (juce::Graphics& g) override;
    void parentHierarchyChanged() override;
    void lookAndFeelChanged() override;

private:
    // JUCE's slider opens a second gesture for a double-click inside the press's own; this one resets
    // within the press's gesture, so a host sees one gesture per press.
    class KnobSlider : public juce::Slider
    {
    public:
        void mouseDown (const juce::MouseEvent& e) override;
        void mouseUp (const juce::MouseEvent& e) override;
        void mouseDoubleClick (const juce::MouseEvent& e) override;

    private:
        bool pressed = false;
    };

    juce::String parameterId;
    juce::String caption;
    KnobSlider slider;
    // Declared after the slider, so it detaches before the slider goes.
    std::unique_ptr<juce::SliderParameterAttachment> attachment;
    juce::LookAndFeel* appliedLook = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VelmoraRotaryKnob)
};
} // namespace qnk::vela
