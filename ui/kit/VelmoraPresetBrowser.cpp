#include "ui/kit/VelmoraPresetBrowser.h"

#include "ui/kit/Palette.h"
#include "ui/kit/Typography.h"

namespace qnk::vela
{
namespace
{
constexpr int kRowHeight = 22;
constexpr int kTop = 44;
} // namespace

VelmoraPresetBrowser::VelmoraPresetBrowser (presets::PresetManager& m, presets::PresetView& v) : manager (m), view (v)
{
    setTitle ("Preset browser");
}

VelmoraPresetBrowser::~VelmoraPresetBrowser() { stopTimer(); }

void VelmoraPresetBrowser::open()
{
    manager.refresh();
    shown = manager.filter (view.search, view.category, view.scope);
    setVisible (true);
    toFront (false);
    startTimer (125);
}

void VelmoraPresetBrowser::close()
{
    stopTimer();
    setVisible (false);
    if (onClose)
        onClose();
}

void VelmoraPresetBrowser::openForm (int) {}

juce::Rectangle<int> VelmoraPresetBrowser::rowBounds (int row) const
{
    // As many columns as the list needs, so every preset has a place.
    const int rows = juce::jmax (1, (getHeight() - kTop - 12) / kRowHeight);
    const int columns = juce::jmax (1, ((int) shown.size() + rows - 1) / rows);
    const int columnWidth = (getWidth() - 24) / columns;
    return {12 + (row / rows) * columnWidth, kTop + (row % rows) * kRowHeight, columnWidth - 8, kRowHeight};
}

void VelmoraPresetBrowser::paint (juce::Graphics& g)
{
    const auto area = getLocalBounds().toFloat();
    g.setColour (withAlphaByte (bgWindow, 251));
    g.fillRoundedRectangle (area, 6.0f);
    g.setColour (outline);
    g.drawRoundedRectangle (area.reduced (0.5f), 6.0f, 1.0f);
    g.setColour (inkDim);
    drawFittedLine (g, juce::String ((int) shown.size()) + " PRESETS  /  CLICK TO LOAD, OUTSIDE THE LIST TO CLOSE",
                    {12.0f, 12.0f, area.getWidth() - 24.0f, 20.0f}, serifFont (9.5f).withExtraKerningFactor (0.3f),
                    juce::Justification::centredLeft);

    const auto& entries = manager.entries();
    const auto currentKey = manager.getCurrentKey();
    for (int row = 0; row < (int) shown.size(); ++row)
    {
        const auto r = rowBounds (row);
        if (r.getRight() > getWidth())
            break;
        const auto& entry = entries[(size_t) shown[(size_t) row]];
        g.setColour (entry.key == currentKey ? accentLight : ink);
        drawFittedLine (g, entry.info.name, r.toFloat(), serifFont (13.0f), juce::Justification::centredLeft);
    }
}

void VelmoraPresetBrowser::mouseUp (const juce::MouseEvent& e)
{
    const auto& entries = manager.entries();
    for (int row = 0; row < (int) shown.size(); ++row)
        if (rowBounds (row).contains (e.getPosition()))
        {
            manager.loadPreset (entries[(size_t) shown[(size_t) row]].key);
            repaint();
            return;
        }
    close();
}
} // namespace qnk::vela
