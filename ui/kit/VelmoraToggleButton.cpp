/*
 * Shows a parameter as a two-state box and flips it on a click. The click only sets the parameter;
 * the attachment's callback then updates the flag that paint reads, so clicks and host automation
 * take the same path.
 */
#include "ui/kit/VelmoraToggleButton.h"

#include "ui/kit/ControlGeometry.h"
#include "ui/kit/Palette.h"
#include "ui/kit/ParameterLookup.h"
#include "ui/kit/Typography.h"

namespace qnk::vela
{
// The parameter is declared first, so it is bound before the caption and attachment use it.
VelmoraToggleButton::VelmoraToggleButton (juce::AudioProcessorValueTreeState& state, const juce::String& id,
                                          const juce::String& captionText)
    : parameter (requireParameter (state, id)), caption (captionFor (&parameter, captionText).toUpperCase()),
      attachment (
          parameter,
          [this] (float value)
          {
              on = value >= 0.5f;
              repaint();
          },
          state.undoManager)
{
    setTitle (caption);
    // Without this, a parameter that is already on would show as off until its next change.
    attachment.sendInitialUpdate();
}

void VelmoraToggleButton::setFontHeight (float height)
{
    fontHeight = height;
    repaint();
}

void VelmoraToggleButton::paint (juce::Graphics& g)
{
    const auto box = insetBox (getWidth(), getHeight());
    const auto hover = isHovered();

    g.setColour (on ? withAlphaByte (accent, 51) : withAlphaByte (juce::Colours::black, hover ? 38 : 64));
    g.fillRoundedRectangle (box, 4.0f);
    g.setColour (on ? accent : withAlphaByte (outline, hover ? 255 : 217));
    g.drawRoundedRectangle (box, 4.0f, 1.0f);

    g.setColour (on ? accentLight : inkSoft);
    drawFittedLine (g, caption,
                    {0.5f, 1.0f, (float) juce::jmax (getWidth() - 1, 0), (float) juce::jmax (getHeight() - 1, 0)},
                    serifFont (fontHeight).withExtraKerningFactor (0.22f), juce::Justification::centred);
}

// A complete gesture wraps the change in its own begin and end for the host.
void VelmoraToggleButton::clicked() { attachment.setValueAsCompleteGesture (on ? 0.0f : 1.0f); }
} // namespace qnk::vela
