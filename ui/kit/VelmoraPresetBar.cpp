/*
 * Copies the preset manager's state into a title, a badge and a modified flag, and paints the text
 * from these copies. Both the timer and step end in refreshDisplay, which compares a fresh reading
 * with them. The arrow buttons call step, which moves under the search, category and scope of the
 * shared view and hands the result's message to onMessage. The name box is a plain rectangle, not
 * a child: resized sets it and the mouse handlers test against it.
 */
#include "ui/kit/VelmoraPresetBar.h"

#include "ui/kit/ControlGeometry.h"
#include "ui/kit/Palette.h"
#include "ui/kit/Typography.h"

namespace qnk::vela
{
namespace
{
// The first match wins, so an edited user preset reads MODIFIED and not USER. A factory preset
// shows its category in capitals, but one at index 0 gets no badge, and neither does a key without
// an entry.
juce::String badgeFor (presets::PresetManager& manager, const juce::String& key, bool modified)
{
    if (modified)
        return "MODIFIED";
    if (key.isEmpty())
        return "CUSTOM";
    if (manager.isUserPresetCurrent())
        return "USER";
    if (auto* entry = manager.entryForKey (key);
        entry != nullptr && entry->kind == presets::PresetKind::factory && entry->index > 0)
        return entry->info.category.toUpperCase();
    return {};
}

// A direction of 1 puts the tip on the left, -1 on the right.
void strokeArrow (juce::Graphics& g, juce::Point<float> centre, float direction)
{
    juce::Path p;
    p.startNewSubPath (centre.x + 2.5f * direction, centre.y - 4.5f);
    p.lineTo (centre.x - 2.5f * direction, centre.y);
    p.lineTo (centre.x + 2.5f * direction, centre.y + 4.5f);
    g.strokePath (p, roundedStroke (1.3f));
}
} // namespace

VelmoraPresetBar::VelmoraPresetBar (presets::PresetManager& m, presets::PresetView& v) : manager (m), view (v)
{
    setTitle ("Presets");
    for (auto* button : {&previousButton, &nextButton})
    {
        button->setGhost (true);
        addAndMakeVisible (button);
    }
    previousButton.setTitle ("Previous preset");
    nextButton.setTitle ("Next preset");
    previousButton.onClick = [this] { step (-1); };
    nextButton.onClick = [this] { step (1); };

    refreshDisplay();
    startTimer (100);
}

VelmoraPresetBar::~VelmoraPresetBar() { stopTimer(); }

void VelmoraPresetBar::refreshDisplay()
{
    const auto key = manager.getCurrentKey();
    const bool isModified = manager.isModified();
    // An empty key means that no preset is current. The asterisk becomes part of the title, so
    // getTitleText carries it; paint takes it off again.
    auto newTitle = key.isEmpty() ? juce::String ("Custom") : manager.getCurrentName();
    if (isModified)
        newTitle << " *";
    auto newBadge = badgeFor (manager, key, isModified);

    if (newTitle != title || newBadge != badge || isModified != modified)
    {
        title = newTitle;
        badge = newBadge;
        modified = isModified;
        repaint();
    }
}

void VelmoraPresetBar::step (int delta)
{
    const auto result = manager.step (delta, view.search, view.category, view.scope);
    if (onMessage)
        onMessage (result.message);
    refreshDisplay();
}

void VelmoraPresetBar::resized()
{
    const int w = getWidth();
    // The controls use the top 26 pixels and the badge goes below them. Widths are given out to
    // the left button, then the right, then the name: at w = 100 the buttons get 18 each and the
    // name box 60, starting at x = 20.
    const int hb = juce::jmin (getHeight(), 26);
    const int p = juce::jmin (w, 18);
    const int n = juce::jmin (w - p, 18);
    previousButton.setBounds (0, 0, p, hb);
    nextButton.setBounds (w - n, 0, n, hb);
    nameBox = {p + 2, 0, juce::jmax (w - p - n - 4, 0), juce::jmax (hb, 0)};
}

void VelmoraPresetBar::paint (juce::Graphics& g)
{
    const juce::Rectangle<float> r ((float) nameBox.getX() + 0.5f, (float) nameBox.getY() + 0.5f,
                                    (float) juce::jmax (nameBox.getWidth() - 1, 0),
                                    (float) juce::jmax (nameBox.getHeight() - 1, 0));
    g.setColour (withAlphaByte (bgPanel, 235));
    g.fillRoundedRectangle (r, 4.0f);
    g.setColour (hover ? withAlphaByte (accent, 204) : outline);
    g.drawRoundedRectangle (r, 4.0f, 1.0f);

    // The asterisk is drawn apart, in the accent colour, right after the name however the name was fitted.
    auto name = title;
    if (modified && name.endsWith (" *"))
        name = name.dropLastCharacters (2);
    const auto font = serifFont (14.0f);
    // Leaves 10 at each side, 14 for the downward mark and, when modified, 10 for the asterisk: a
    // rectangle 160 wide gives 126 or 116.
    const float textWidth =
        juce::jmax (juce::jmax (r.getWidth() - 20.0f, 0.0f) - 14.0f, 0.0f) - (modified ? 10.0f : 0.0f);
    juce::GlyphArrangement glyphs;
    glyphs.addFittedText (font, name, r.getX() + 10.0f, r.getY(), juce::jmax (textWidth, 0.0f), r.getHeight(),
                          juce::Justification::centredLeft, 1, 0.85f);
    g.setColour (ink);
    glyphs.draw (g);
    if (modified)
    {
        // An empty name has no glyphs to measure, so the asterisk then counts from where the name
        // would start.
        const float right =
            glyphs.getNumGlyphs() > 0 ? glyphs.getBoundingBox (0, -1, true).getRight() : r.getX() + 10.0f;
        g.setColour (accent);
        drawFittedLine (g, "*", {right + 3.0f, r.getY(), 10.0f, r.getHeight()}, font, juce::Justification::centredLeft);
    }

    const float cy = r.getCentreY();
    const float x0 = r.getRight() - 12.0f;
    juce::Path mark;
    mark.startNewSubPath (x0 - 4.0f, cy - 2.0f);
    mark.lineTo (x0, cy + 2.2f);
    mark.lineTo (x0 + 4.0f, cy - 2.0f);
    g.setColour (inkSoft);
    g.strokePath (mark, roundedStroke (1.2f));

    // The buttons have empty captions. Their arrows are drawn here, beneath them, since JUCE
    // paints children after their parent.
    strokeArrow (g, previousButton.getBounds().toFloat().getCentre(), 1.0f);
    strokeArrow (g, nextButton.getBounds().toFloat().getCentre(), -1.0f);

    if (getHeight() > 32 && badge.isNotEmpty())
    {
        g.setColour (modified ? accent : inkDim);
        drawFittedLine (
            g, badge, {20.0f, 26.0f, (float) juce::jmax (getWidth() - 40, 0), (float) juce::jmax (getHeight() - 26, 0)},
            serifFont (9.5f).withExtraKerningFactor (0.3f), juce::Justification::centredRight);
    }
}

void VelmoraPresetBar::setHover (bool shouldHover)
{
    // Mouse moves arrive in streams; only a real change sets the cursor and repaints.
    if (hover == shouldHover)
        return;
    hover = shouldHover;
    setMouseCursor (hover ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
    repaint();
}

void VelmoraPresetBar::mouseMove (const juce::MouseEvent& e) { setHover (nameBox.contains (e.getPosition())); }

void VelmoraPresetBar::mouseExit (const juce::MouseEvent&) { setHover (false); }

void VelmoraPresetBar::mouseUp (const juce::MouseEvent& e)
{
    // The release decides: a press on the name that is dragged off it opens nothing.
    if (nameBox.contains (e.getPosition()) && onOpen)
        onOpen();
}
} // namespace qnk::vela
