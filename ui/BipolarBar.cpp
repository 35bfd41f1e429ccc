/*
 * Shows a parameter as a bar filled from its centre and turns horizontal mouse positions into
 * values for it. The mouse handlers write through the attachment, whose callback stores the value
 * and asks for a repaint, so changes by the host or undo take the same path to the screen. A press
 * opens a gesture, drags write into it and the release closes it; dragging records that one is
 * open.
 */
#include "ui/BipolarBar.h"

#include "ui/kit/Palette.h"
#include "ui/kit/ParameterLookup.h"
#include "ui/kit/Typography.h"

#include <cmath>

namespace caldrith::ui
{
namespace vela = qnk::vela;

namespace
{
constexpr float valueTextWidth = 40.0f;
}

BipolarBar::BipolarBar (juce::AudioProcessorValueTreeState& state, const juce::String& id)
    : parameter (vela::requireParameter (state, id)), attachment (
                                                          parameter,
                                                          [this] (float v)
                                                          {
                                                              value = v;
                                                              repaint();
                                                          },
                                                          state.undoManager)
{
    setMouseCursor (juce::MouseCursor::LeftRightResizeCursor);
    setTitle (parameter.getName (32));
    // Fills value now through the callback above; otherwise the bar would show 0 until the
    // parameter next changed.
    attachment.sendInitialUpdate();
}

// A host must never see a gesture that began and did not end.
BipolarBar::~BipolarBar()
{
    if (dragging)
        attachment.endGesture();
}

juce::String BipolarBar::valueText (float v) { return (v > 0.05f ? "+" : "") + juce::String (std::lround (v)); }

// Maps the track, which is the width less the text column, to -100..100 in whole steps. With a
// width of 140 the track is 100, so x = 75 gives 0.5 and then 50. Positions past either end are
// clamped, and the minimum track of 1 keeps the division valid in a very narrow bar.
float BipolarBar::valueAt (float x) const
{
    const auto trackWidth = juce::jmax ((float) getWidth() - valueTextWidth, 1.0f);
    const auto v = juce::jlimit (-100.0f, 100.0f, (x / trackWidth * 2.0f - 1.0f) * 100.0f);
    return std::round (v);
}

void BipolarBar::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth() - valueTextWidth;
    const auto f = ((float) getHeight() - 6.0f) / 2.0f;

    g.setColour (vela::withAlphaByte (vela::track, 204));
    g.fillRoundedRectangle (0.0f, f, w, 6.0f, 3.0f);

    const auto c = w / 2.0f;
    // A value of -50 with w = 100 puts e at 25, so the fill runs from 25 to 50.
    const auto e = value * (w / 2.0f) / 100.0f + c;
    g.setColour (value != 0.0f ? vela::accent : vela::inkDim);
    g.fillRect (juce::Rectangle<float> (juce::jmin (c, e), f, std::abs (e - c), 6.0f));

    g.setColour (vela::rule);
    g.fillRect (juce::Rectangle<float> (c - 0.5f, f - 3.0f, 1.0f, 12.0f));

    g.setColour (vela::withAlphaByte (vela::ink, 217));
    vela::drawFittedLine (g, valueText (value), {(float) getWidth() - 36.0f, 0.0f, 36.0f, (float) getHeight()},
                          vela::serifFont (10.5f).withExtraKerningFactor (0.05f), juce::Justification::centredRight);
}

// JUCE sends clicks to disabled components too; a disabled bar stays as it is.
void BipolarBar::mouseDown (const juce::MouseEvent& e)
{
    if (! isEnabled())
        return;
    if (! dragging)
    {
        attachment.beginGesture();
        dragging = true;
    }
    attachment.setValueAsPartOfGesture (valueAt (e.position.x));
}

void BipolarBar::mouseDrag (const juce::MouseEvent& e)
{
    // A press on a disabled bar left the flag clear, so its drag changes nothing.
    if (dragging)
        attachment.setValueAsPartOfGesture (valueAt (e.position.x));
}

void BipolarBar::mouseUp (const juce::MouseEvent&)
{
    if (dragging)
    {
        dragging = false;
        attachment.endGesture();
    }
}

void BipolarBar::mouseDoubleClick (const juce::MouseEvent&)
{
    if (! isEnabled())
        return;
    // The second press of a double-click has already opened a gesture; the reset belongs to it, so the
    // host sees one gesture per press and never one nested in another.
    if (dragging)
        attachment.setValueAsPartOfGesture (0.0f);
    else
        attachment.setValueAsCompleteGesture (0.0f);
}
} // namespace caldrith::ui
