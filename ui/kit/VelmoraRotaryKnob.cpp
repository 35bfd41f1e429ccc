/*
 * Shows one plugin parameter as a rotary slider under a painted caption, and defines a label that
 * draws its own box and value text. The constructor binds the slider through a parameter
 * attachment, which then carries changes both ways, so the knob keeps no value of its own. The
 * slider's value box comes from the look and feel, so the knob remembers the look last applied and
 * compares it when its parents change.
 */
#include "ui/kit/VelmoraRotaryKnob.h"

#include "ui/kit/ControlGeometry.h"
#include "ui/kit/Palette.h"
#include "ui/kit/ParameterLookup.h"
#include "ui/kit/Typography.h"

namespace qnk::vela
{
VelmoraParameterDisplay::VelmoraParameterDisplay()
{
    setJustificationType (juce::Justification::centred);
    setColour (juce::Label::textColourId, ink);
    setColour (juce::Label::backgroundColourId, withAlphaByte (bgWindow, 102));
    setColour (juce::Label::outlineColourId, withAlphaByte (outline, 191));
    setColour (juce::Label::textWhenEditingColourId, ink);
    setColour (juce::Label::outlineWhenEditingColourId, accent);
    setMinimumHorizontalScale (0.8f);
}

void VelmoraParameterDisplay::paint (juce::Graphics& g)
{
    const auto box = insetBox (getWidth(), getHeight());
    g.setColour (findColour (juce::Label::backgroundColourId));
    g.fillRect (box);

    const auto editing = isBeingEdited();
    g.setColour (findColour (editing ? juce::Label::outlineWhenEditingColourId : juce::Label::outlineColourId));
    g.drawRect (box, 1.0f);

    // During an edit the label's text editor shows the text; drawing it here as well would double
    // it.
    if (editing)
        return;

    const auto colour = findColour (juce::Label::textColourId);
    // Scales the colour's own alpha: an opaque 255 becomes 235 when enabled and 115 when disabled.
    const auto alpha = juce::jmin (255, juce::roundToInt (colour.getAlpha() * (isEnabled() ? 0.92f : 0.45f)));
    g.setColour (withAlphaByte (colour, alpha));
    g.setFont (serifFont (13.0f).withExtraKerningFactor (0.08f));
    g.drawFittedText (getText(), juce::Rectangle<int> (0, 1, getWidth(), getHeight()), juce::Justification::centred, 1,
                      0.8f);
}

void VelmoraRotaryKnob::KnobSlider::mouseDown (const juce::MouseEvent& e)
{
    pressed = true;
    Slider::mouseDown (e);
}

void VelmoraRotaryKnob::KnobSlider::mouseUp (const juce::MouseEvent& e)
{
    Slider::mouseUp (e);
    // Cleared only after the base has ended its drag, so callbacks run from there still see the
    // press.
    pressed = false;
}

void VelmoraRotaryKnob::KnobSlider::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (pressed && isEnabled() && isDoubleClickReturnEnabled())
        setValue (getDoubleClickReturnValue(), juce::sendNotificationSync);
    else
        Slider::mouseDoubleClick (e);
}

// Typed text sits where the shown text was; JUCE's top-left editor would push it against the box's
// lower edge at this height.
juce::TextEditor* VelmoraParameterDisplay::createEditorComponent()
{
    auto* editor = Label::createEditorComponent();
    editor->setJustification (juce::Justification::centred);
    editor->setIndents (0, 0);
    return editor;
}

VelmoraRotaryKnob::VelmoraRotaryKnob (juce::AudioProcessorValueTreeState& state, const juce::String& id,
                                      const juce::String& captionText)
    : parameterId (id)
{
    auto* parameter = state.getParameter (id);
    // An unknown id leaves the slider unattached: it still turns but drives no parameter.
    if (parameter != nullptr)
        attachment = std::make_unique<juce::SliderParameterAttachment> (*parameter, slider, state.undoManager);

    caption = captionFor (parameter, captionText).toUpperCase();
    slider.setTitle (caption);
    setTitle (caption);

    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    // Angles run clockwise from the top, so this is 225 to 495 degrees: a 270 degree sweep with
    // its midpoint, 360, straight up. The last argument stops a drag at either end instead of
    // wrapping round.
    slider.setRotaryParameters (juce::MathConstants<float>::pi * 1.25f, juce::MathConstants<float>::pi * 2.75f, true);
    slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 68, 17);
    // Dragging is not velocity based by default; holding ctrl, alt or command swaps that mode in.
    slider.setVelocityModeParameters (0.7, 1, 0.0, true, juce::ModifierKeys::ctrlAltCommandModifiers);

    if (parameter != nullptr && parameter->getLabel().isNotEmpty())
        slider.setTextValueSuffix (" " + parameter->getLabel());

    addAndMakeVisible (slider);
}

void VelmoraRotaryKnob::resized()
{
    // At height 60 the slider gets the 43 pixels under the caption strip; at 17 or less it gets
    // zero height, never a negative one.
    const auto c = juce::jmin (getHeight(), 17);
    slider.setBounds (0, c, getWidth(), getHeight() - c);
}

// JUCE tells a component of a new look only when the look is set, not when the component is added under a
// parent that already has one; the value box is made by the look, so the knob asks for it again.
void VelmoraRotaryKnob::parentHierarchyChanged()
{
    // This leads to lookAndFeelChanged, which stores the new look, so a later move under the same
    // look does nothing.
    if (&getLookAndFeel() != appliedLook)
        sendLookAndFeelChange();
}

void VelmoraRotaryKnob::lookAndFeelChanged() { appliedLook = &getLookAndFeel(); }

void VelmoraRotaryKnob::paint (juce::Graphics& g)
{
    g.setColour (ink.withAlpha (isEnabled() ? 0.86f : 0.4f));
    drawFittedLine (g, caption, {0.0f, 0.0f, (float) getWidth(), (float) juce::jmin (getHeight(), 14)},
                    serifFont (11.5f).withExtraKerningFactor (0.32f), juce::Justification::centred);
}
} // namespace qnk::vela
