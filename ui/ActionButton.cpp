/*
 * Draws a text button and passes its clicks on to onClick. Colours follow from the enabled, hover
 * and latched states at each paint. A click does not change the latched state; the owner sets it
 * through setLatched.
 */
#include "ui/ActionButton.h"

#include "ui/kit/ControlGeometry.h"
#include "ui/kit/Palette.h"
#include "ui/kit/Typography.h"

namespace caldrith::ui
{
namespace vela = qnk::vela;

// The title keeps the given spelling; only the drawn text is upper case.
ActionButton::ActionButton (const juce::String& textIn) : text (textIn.toUpperCase()) { setTitle (textIn); }

void ActionButton::setLatched (bool shouldBeLatched)
{
    if (latched != shouldBeLatched)
    {
        latched = shouldBeLatched;
        repaint();
    }
}

void ActionButton::paint (juce::Graphics& g)
{
    const auto enabled = isEnabled();
    const auto hover = isHovered();
    // A disabled button does not show its latched state.
    const auto active = latched && enabled;
    const auto box = vela::insetBox (getWidth(), getHeight());

    if (active)
        g.setColour (vela::withAlphaByte (vela::accent, hover ? 82 : 56));
    else
        g.setColour (vela::withAlphaByte (juce::Colours::black, hover ? 31 : 64));
    g.fillRoundedRectangle (box, 4.0f);

    g.setColour (! enabled ? vela::rule : (active || hover ? vela::accent : vela::outline));
    g.drawRoundedRectangle (box, 4.0f, 1.0f);

    g.setColour (! enabled ? vela::inkDim : (active || hover ? vela::accentLight : vela::inkSoft));
    // jmax stops a button of zero width or height from producing a size of -1.
    vela::drawFittedLine (g, text,
                          {0.5f, 1.0f, (float) juce::jmax (getWidth() - 1, 0), (float) juce::jmax (getHeight() - 1, 0)},
                          vela::serifFont (fontHeight).withExtraKerningFactor (0.22f), juce::Justification::centred);
}

void ActionButton::clicked()
{
    if (onClick)
        onClick();
}
} // namespace caldrith::ui
