/*
 * Paints a row of text segments with the selected and hovered ones highlighted, and passes clicks
 * to a callback. A click leaves the selection alone: the highlight moves only after the owner
 * calls setSelectedIndex and repaints.
 */
#include "ui/SegmentPicker.h"

#include "ui/kit/ControlGeometry.h"
#include "ui/kit/Palette.h"
#include "ui/kit/Typography.h"

namespace caldrith::ui
{
namespace vela = qnk::vela;

SegmentPicker::SegmentPicker (const juce::StringArray& itemTexts) { setItems (itemTexts); }

void SegmentPicker::paint (juce::Graphics& g)
{
    const auto box = vela::insetBox (getWidth(), getHeight());
    g.setColour (vela::withAlphaByte (juce::Colours::black, 71));
    g.fillRoundedRectangle (box, 5.0f);
    g.setColour (vela::withAlphaByte (vela::outline, 191));
    g.drawRoundedRectangle (box, 5.0f, 1.0f);

    const auto font = vela::serifFont (9.5f).withExtraKerningFactor (0.14f);
    const auto sw = segmentWidth();
    const auto height = (float) getHeight();

    for (int i = 0; i < items.size(); ++i)
    {
        const auto x = (float) i * sw;
        // The inset leaves 3 px between neighbouring highlights: with segments 60 px wide, the
        // second one fills from 61.5 to 118.5.
        const juce::Rectangle<float> inner (x + 1.5f, 1.5f, juce::jmax (sw - 3.0f, 0.0f),
                                            (float) juce::jmax (getHeight() - 3, 0));
        // Selection is tested first, so hovering over the selected segment does not change its
        // look.
        if (i == selected)
        {
            g.setGradientFill (juce::ColourGradient (vela::withAlphaByte (vela::accent, 217), 0.0f, 0.0f,
                                                     vela::accentDeep, 0.0f, height, false));
            g.fillRoundedRectangle (inner, 4.0f);
        }
        else if (i == hover)
        {
            g.setColour (vela::withAlphaByte (vela::ink, 13));
            g.fillRoundedRectangle (inner, 4.0f);
        }

        g.setColour (i == selected ? vela::ink : vela::inkSoft);
        vela::drawFittedLine (g, items[i], {x + 4.0f, 0.0f, juce::jmax (sw - 8.0f, 0.0f), height}, font,
                              juce::Justification::centred);
    }
}

void SegmentPicker::mouseDown (const juce::MouseEvent& e)
{
    const auto index = segmentUnder (e.position);
    // A negative index means no segment was hit, and calling an empty std::function would throw,
    // so both are checked.
    if (index >= 0 && onChange)
        onChange (index);
}
} // namespace caldrith::ui
