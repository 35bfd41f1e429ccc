/*
 * Keeps a row of segments and a choice parameter in step. A press becomes a complete gesture on
 * the parameter, and the highlight moves only when the attachment's callback reports the new
 * value, so clicks and host changes reach the screen by the same path. One number serves as
 * segment index, choice index and unnormalised parameter value. The constructor fills in the items
 * before it asks for the first update, and paint draws from the selection, hover and font height.
 */
#include "ui/kit/VelmoraModeSelector.h"

#include "ui/kit/ControlGeometry.h"
#include "ui/kit/Palette.h"
#include "ui/kit/ParameterLookup.h"
#include "ui/kit/Typography.h"

namespace qnk::vela
{
namespace
{
juce::StringArray choiceItems (const juce::RangedAudioParameter& parameter)
{
    juce::StringArray items;
    if (auto* choice = dynamic_cast<const juce::AudioParameterChoice*> (&parameter))
        for (const auto& name : choice->choices)
            items.add (name);
    // A parameter of another type leaves the list empty: debug builds stop here, release builds
    // carry on with no segments.
    jassert (! items.isEmpty());
    return items;
}
} // namespace

VelmoraModeSelector::VelmoraModeSelector (juce::AudioProcessorValueTreeState& state, const juce::String& id)
    : parameter (requireParameter (state, id)), attachment (
                                                    parameter,
                                                    [this] (float value)
                                                    {
                                                        // The attachment passes the unnormalised value, for
                                                        // a choice parameter its index as a float, so 2.0
                                                        // becomes segment 2.
                                                        selected = juce::roundToInt (value);
                                                        repaint();
                                                    },
                                                    state.undoManager)
{
    setItems (choiceItems (parameter));
    setTitle (parameter.getName (32));
    // The attachment reports only later changes by itself; this pushes the present value through
    // the callback.
    attachment.sendInitialUpdate();
}

void VelmoraModeSelector::setFontHeight (float height)
{
    fontHeight = height;
    repaint();
}

void VelmoraModeSelector::paint (juce::Graphics& g)
{
    const auto h = (float) juce::jmax (getHeight() - 1, 0);
    // The radius is 30% of the height, up to 7: a row 21 high gives 6, and from 25 upwards it
    // stays at 7.
    const auto d = juce::jmin (h * 0.3f, 7.0f);
    const auto box = insetBox (getWidth(), getHeight());

    g.setColour (withAlphaByte (juce::Colours::black, 71));
    g.fillRoundedRectangle (box, d);
    g.setColour (withAlphaByte (outline, 191));
    g.drawRoundedRectangle (box, d, 1.0f);

    const auto font = serifFont (fontHeight).withExtraKerningFactor (items.size() < 4 ? 0.24f : 0.1f);
    const auto sw = segmentWidth();
    const auto innerHeight = (float) juce::jmax (getHeight() - 3, 0);
    const auto innerCorner = juce::jmax (d - 1.0f, 0.0f);

    for (int i = 0; i < items.size(); ++i)
    {
        const auto x = (float) i * sw;
        const juce::Rectangle<float> inner (x + 1.5f, 1.5f, juce::jmax (sw - 3.0f, 0.0f), innerHeight);

        if (i == selected)
        {
            g.setColour (withAlphaByte (accent, 41));
            // The glow is 2 larger on each side and goes first, so the gradient covers its middle
            // and leaves a rim.
            g.fillRoundedRectangle (inner.expanded (2.0f), d + 1.0f);
            g.setGradientFill (juce::ColourGradient (withAlphaByte (accent, 235), 0.0f, inner.getY(), accentDeep, 0.0f,
                                                     inner.getBottom(), false));
            g.fillRoundedRectangle (inner, innerCorner);
            g.setColour (withAlphaByte (accentLight, 140));
            g.drawRoundedRectangle (inner, innerCorner, 1.0f);
        }
        else if (i == hover)
        {
            g.setColour (withAlphaByte (ink, 10));
            g.fillRoundedRectangle (inner, innerCorner);
        }

        g.setColour (i == selected ? ink : (isEnabled() ? inkSoft : withAlphaByte (inkSoft, 128)));
        drawFittedLine (g, items[i], {x + 4.0f, 0.0f, juce::jmax (sw - 8.0f, 0.0f), (float) getHeight()}, font,
                        juce::Justification::centred);
    }
}

void VelmoraModeSelector::mouseDown (const juce::MouseEvent& e)
{
    if (! isEnabled())
        return;
    const auto index = segmentUnder (e.position);
    // The selection itself follows the parameter, through the attachment.
    if (index >= 0 && index != selected)
        attachment.setValueAsCompleteGesture ((float) index);
}
} // namespace qnk::vela
