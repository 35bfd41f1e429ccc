#include "ui/kit/VelmoraPresetBar.h"

#include "ui/kit/Palette.h"
#include "ui/kit/Typography.h"

namespace qnk::vela
{
VelmoraPresetBar::VelmoraPresetBar (presets::PresetManager& m, presets::PresetView& v) : manager (m), view (v)
{
    setTitle ("Presets");
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    refreshDisplay();
    startTimer (100);
}

VelmoraPresetBar::~VelmoraPresetBar() { stopTimer(); }

void VelmoraPresetBar::refreshDisplay()
{
    auto name = manager.getCurrentKey().isEmpty() ? juce::String ("Custom") : manager.getCurrentName();
    if (manager.isModified())
        name << " *";
    if (name != title)
    {
        title = name;
        repaint();
    }
}

void VelmoraPresetBar::paint (juce::Graphics& g)
{
    const auto r = getLocalBounds().toFloat().withHeight (juce::jmin ((float) getHeight(), 26.0f)).reduced (0.5f);
    g.setColour (withAlphaByte (bgPanel, 235));
    g.fillRoundedRectangle (r, 4.0f);
    g.setColour (outline);
    g.drawRoundedRectangle (r, 4.0f, 1.0f);
    g.setColour (ink);
    drawFittedLine (g, title, r.reduced (10.0f, 0.0f), serifFont (14.0f), juce::Justification::centredLeft);
}

void VelmoraPresetBar::mouseUp (const juce::MouseEvent& e)
{
    if (getLocalBounds().contains (e.getPosition()) && onOpen)
        onOpen();
}
} // namespace qnk::vela
