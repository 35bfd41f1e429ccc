/*
 * Gives JUCE's standard widgets the kit's look. The constructor loads the palette into JUCE's
 * colour ids, and the overrides then paint or measure sliders, combo boxes, popup menus and text
 * editors. The combo box painter reads its fill and resting outline back through those ids, so a
 * colour set on one box still counts; the knob and menu painters use the palette directly. Slider
 * value boxes are created as their own label type, by which the font lookup later recognises them.
 * Text fields get a separate look, shared by all of them and applied through styleField.
 */
#include "ui/kit/VelmoraLookAndFeel.h"

#include "ui/kit/ControlGeometry.h"
#include "ui/kit/Palette.h"
#include "ui/kit/Typography.h"
#include "ui/kit/VelmoraRotaryKnob.h"

#include <cmath>

namespace qnk::vela
{
VelmoraLookAndFeel::VelmoraLookAndFeel()
{
    using juce::Slider, juce::TextEditor, juce::ComboBox, juce::PopupMenu, juce::Label, juce::TooltipWindow;

    // Alpha bytes run from 0 to 255: 140 is about 55 % opaque, 89 about 35 %.
    const std::pair<int, juce::Colour> colours[] {
        {juce::ResizableWindow::backgroundColourId, bgWindow},
        {Slider::textBoxTextColourId, ink},
        {Slider::textBoxBackgroundColourId, withAlphaByte (bgWindow, 140)},
        {Slider::textBoxOutlineColourId, outline},
        {Slider::textBoxHighlightColourId, withAlphaByte (accent, 89)},
        {Slider::rotarySliderFillColourId, accent},
        {Slider::rotarySliderOutlineColourId, track},
        {Slider::thumbColourId, ink},
        {TextEditor::backgroundColourId, bgWindow},
        {TextEditor::textColourId, ink},
        {TextEditor::highlightColourId, withAlphaByte (accent, 89)},
        {TextEditor::highlightedTextColourId, ink},
        {TextEditor::outlineColourId, outline},
        {TextEditor::focusedOutlineColourId, accent},
        {juce::CaretComponent::caretColourId, accentLight},
        {ComboBox::backgroundColourId, withAlphaByte (bgPanel, 235)},
        {ComboBox::outlineColourId, outline},
        {ComboBox::textColourId, ink},
        {ComboBox::arrowColourId, inkSoft},
        {ComboBox::focusedOutlineColourId, accent},
        {PopupMenu::backgroundColourId, bgPanel},
        {PopupMenu::textColourId, ink},
        {PopupMenu::headerTextColourId, inkDim},
        {PopupMenu::highlightedBackgroundColourId, withAlphaByte (accent, 56)},
        {PopupMenu::highlightedTextColourId, ink},
        {Label::textColourId, inkSoft},
        {TooltipWindow::backgroundColourId, bgPanel},
        {TooltipWindow::textColourId, ink},
        {TooltipWindow::outlineColourId, outline},
    };

    for (const auto& [id, colour] : colours)
        setColour (id, colour);
}

void VelmoraLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float position,
                                           float startAngle, float endAngle, juce::Slider& slider)
{
    // Everything scales with the shorter side, and the margin of 2.5 keeps the arc's stroke inside
    // the bounds. A 60 × 60 knob gets radius 27.5, thickness 2.04 and a body radius of 27.5 − 1.02
    // − 3.6 = 22.88.
    const auto size = (float) juce::jmin (width, height);
    const auto radius = size * 0.5f - 2.5f;
    const auto thickness = juce::jmax (size * 0.034f, 2.0f);
    const auto body = radius - thickness * 0.5f - size * 0.06f;
    const auto cx = (float) x + (float) width * 0.5f;
    const auto cy = (float) y + (float) height * 0.5f;
    const auto angle = startAngle + position * (endAngle - startAngle);
    const auto enabled = slider.isEnabled();

    juce::Path trackArc;
    trackArc.addCentredArc (cx, cy, radius, radius, 0.0f, startAngle, endAngle, true);
    g.setColour (track);
    g.strokePath (trackArc, roundedStroke (thickness));

    // At position 0 the bare track stays visible, with no rounded end marking the start.
    if (position > 0.0f)
    {
        juce::Path valueArc;
        valueArc.addCentredArc (cx, cy, radius, radius, 0.0f, startAngle, angle, true);
        const auto colour = enabled ? accent : track.brighter (0.2f);
        // A faint stroke 3.2 times as wide goes down first as a glow; the sharp arc then covers
        // its middle.
        g.setColour (withAlphaByte (colour, 46));
        g.strokePath (valueArc, roundedStroke (thickness * 3.2f));
        g.setColour (colour);
        g.strokePath (valueArc, roundedStroke (thickness));
    }

    // Drop shadow, painted before the body that hides its centre. The fade starts 0.15 body radii
    // below the knob's centre and is fully transparent 1.2 radii from there, which lies inside the
    // filled ellipse, so no hard edge shows.
    g.setGradientFill (juce::ColourGradient (withAlphaByte (juce::Colours::black, 140), cx, cy + 0.15f * body,
                                             juce::Colours::transparentBlack, cx, cy + 1.35f * body, true));
    g.fillEllipse (cx - 1.3f * body, cy - 1.3f * body + 0.08f * body, 2.6f * body, 2.6f * body);

    g.setGradientFill (
        juce::ColourGradient (bgKnob.brighter (0.06f), cx, cy - body, bgWindow.darker (0.15f), cx, cy + body, false));
    g.fillEllipse (cx - body, cy - body, 2.0f * body, 2.0f * body);

    g.setColour (withAlphaByte (juce::Colours::white, 11));
    // Two 1-pixel rings half a pixel either side of the body's edge form a bevel: for a body
    // radius of 22.88 the light one has radius 22.38 and the dark one 23.38. The lower limit keeps
    // the diameter from going negative on a tiny knob.
    const auto lit = juce::jmax (2.0f * body - 1.0f, 0.0f);
    g.drawEllipse (cx - body + 0.5f, cy - body + 0.5f, lit, lit, 1.0f);

    g.setColour (withAlphaByte (juce::Colours::black, 89));
    const auto shade = juce::jmax (2.0f * body + 1.0f, 0.0f);
    g.drawEllipse (cx - body - 0.5f, cy - body - 0.5f, shade, shade, 1.0f);

    g.setColour (ink.withAlpha (enabled ? 0.95f : 0.4f));
    // Angles run clockwise from the top, hence sine for x and minus cosine for y: angle 0 points
    // straight up. The pointer covers 42 % to 86 % of the body radius.
    const auto s = std::sin (angle);
    const auto c = std::cos (angle);
    g.drawLine (cx + 0.42f * body * s, cy - 0.42f * body * c, cx + 0.86f * body * s, cy - 0.86f * body * c,
                juce::jmax (size * 0.022f, 1.6f));
}

// The slider takes ownership of the label. Its type matters, because getLabelFont tests for it.
juce::Label* VelmoraLookAndFeel::createSliderTextBox (juce::Slider&) { return new VelmoraParameterDisplay(); }

juce::Slider::SliderLayout VelmoraLookAndFeel::getSliderLayout (juce::Slider& slider)
{
    const auto w = slider.getWidth();
    const auto h = slider.getHeight();
    const auto tw = juce::jmin (slider.getTextBoxWidth(), w);
    const auto th = slider.getTextBoxHeight();
    // Height the text box really takes. An 80 × 100 slider with a 60 × 20 box gets an 80 × 80 knob
    // and the box at (10, 80). If the slider is only 12 high, the knob's height is 0 and the box
    // sits at y = −4, overflowing equally above and below.
    const auto m = juce::jmin (h, th);

    // Always below the knob and centred, whatever text box position was asked for.
    juce::Slider::SliderLayout layout;
    layout.sliderBounds = {0, 0, w, h - m};
    layout.textBoxBounds = {(w - tw) / 2, h - m + (m - th) / 2, tw, th};
    return layout;
}

void VelmoraLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int,
                                       juce::ComboBox& box)
{
    const auto area = insetBox (width, height);
    g.setColour (box.findColour (juce::ComboBox::backgroundColourId));
    g.fillRoundedRectangle (area, 4.0f);

    // An open popup counts as focus, so the outline stays lit while the menu is showing.
    const auto focused = juce::Component::getCurrentlyFocusedComponent() == &box || box.isPopupActive();
    g.setColour (focused ? withAlphaByte (accent, 204) : box.findColour (juce::ComboBox::outlineColourId));
    g.drawRoundedRectangle (area, 4.0f, 1.0f);

    const auto ax = (float) width - 20.0f;
    const auto my = (float) height / 2.0f;
    juce::Path arrow;
    arrow.startNewSubPath (ax - 4.5f, my - 2.2f);
    arrow.lineTo (ax, my + 2.5f);
    arrow.lineTo (ax + 4.5f, my - 2.2f);
    g.setColour (inkSoft);
    g.strokePath (arrow, roundedStroke (1.3f));
}

juce::Font VelmoraLookAndFeel::getComboBoxFont (juce::ComboBox&) { return serifFont (14.0f); }

void VelmoraLookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    // Must stay clear of the arrow painted in drawComboBox: in a box 120 wide the text spans x =
    // 12 to 92 and the arrow's left tip is at 95.5.
    label.setBounds (12, 1, box.getWidth() - 40, box.getHeight() - 2);
    label.setFont (getComboBoxFont (box));
    label.setColour (juce::Label::textColourId, ink);
}

juce::Font VelmoraLookAndFeel::getLabelFont (juce::Label& label)
{
    // Only the slider value boxes get the kit's fixed font; other labels keep the one they were
    // given.
    if (dynamic_cast<VelmoraParameterDisplay*> (&label) != nullptr)
        return serifFont (12.5f);
    return label.getFont();
}

void VelmoraLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    g.fillAll (bgPanel);
    g.setColour (outline);
    g.drawRect (juce::Rectangle<float> (0.0f, 0.0f, (float) width, (float) height), 1.0f);
}

void VelmoraLookAndFeel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator,
                                            bool isActive, bool isHighlighted, bool isTicked, bool,
                                            const juce::String& text, const juce::String&, const juce::Drawable*,
                                            const juce::Colour*)
{
    if (isSeparator)
    {
        g.setColour (rule);
        // One pixel high, on the middle row: in an item 10 high it lies 4 pixels down.
        g.fillRect (area.getX() + 10, area.getY() + (juce::jmax (area.getHeight(), 0) - 1) / 2, area.getWidth() - 20,
                    1);
        return;
    }

    // An inactive item gets no highlight, even under the pointer.
    if (isHighlighted && isActive)
    {
        g.setColour (withAlphaByte (accent, 46));
        g.fillRect (area.getX() + 2, area.getY(), juce::jmax (area.getWidth() - 4, 0),
                    juce::jmax (area.getHeight(), 0));
    }

    auto textColour = isActive ? ink : withAlphaByte (ink, 102);
    if (isTicked)
    {
        g.setColour (accent);
        g.fillEllipse ((float) area.getX() + 9.0f - 2.5f, (float) area.getY() + (float) area.getHeight() / 2.0f - 2.5f,
                       5.0f, 5.0f);
        // Set after the dimming above, so a ticked item keeps this colour even when it is
        // inactive.
        textColour = accentLight;
    }

    g.setColour (textColour);
    g.setFont (getPopupMenuFont());
    // Text starts 20 pixels in, past the tick, and stops 8 short of the right edge: an item 200
    // wide leaves 172.
    g.drawFittedText (text, area.getX() + 20, area.getY(), juce::jmax (juce::jmax (area.getWidth() - 20, 0) - 8, 0),
                      area.getHeight(), juce::Justification::centredLeft, 1);
}

void VelmoraLookAndFeel::drawPopupMenuSectionHeader (juce::Graphics& g, const juce::Rectangle<int>& area,
                                                     const juce::String& name)
{
    g.setColour (inkDim);
    // The 4 pixels left free on top push the name down, away from the item above.
    const juce::Rectangle<float> box ((float) area.getX() + 14.0f, (float) area.getY() + 4.0f,
                                      (float) juce::jmax (area.getWidth() - 14, 0),
                                      (float) juce::jmax (area.getHeight() - 4, 0));
    drawFittedLine (g, name.toUpperCase(), box, serifFont (10.5f).withExtraKerningFactor (0.3f),
                    juce::Justification::centredLeft);
}

juce::Font VelmoraLookAndFeel::getPopupMenuFont() { return serifFont (15.0f); }

void VelmoraLookAndFeel::getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardHeight,
                                                    int& idealWidth, int& idealHeight)
{
    if (isSeparator)
    {
        idealWidth = 50;
        idealHeight = standardHeight > 0 ? standardHeight / 10 : 10;
    }
    else
    {
        auto font = getPopupMenuFont();
        if (standardHeight > 0)
        {
            // The font shrinks when a row would be under 1.3 times its height: a standard height
            // of 13 brings it from 15 down to 10.
            if (font.getHeight() > (float) standardHeight / 1.3f)
                font.setHeight ((float) standardHeight / 1.3f);
            idealHeight = standardHeight;
        }
        else
        {
            idealHeight = juce::roundToInt (font.getHeight() * 1.3f);
        }

        // Side padding uses the height before it is raised to 24, so the order matters. With
        // standard height 20 and text 60 wide, the width is 60 + 40, plus the final 16, making
        // 116, and the height becomes 24.
        idealWidth = (int) std::ceil (compat::stringWidth (font, text)) + 2 * idealHeight;
        idealHeight = juce::jmax (idealHeight, 24);
    }

    idealWidth += 16;
}

void VelmoraLookAndFeel::fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor&)
{
    g.setColour (bgWindow);
    g.fillRect (0, 0, width, height);
}

void VelmoraLookAndFeel::drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor&)
{
    // Accent whether or not the editor has focus, unlike the field look below.
    g.setColour (accent);
    g.drawRect (juce::Rectangle<float> (0.0f, 0.0f, (float) width, (float) height), 1.0f);
}

void FieldLook::fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor&)
{
    g.setColour (bgWindow.darker (0.2f));
    g.fillRect (0, 0, width, height);
}

void FieldLook::drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    // Passing true also counts focus held by a child of the editor.
    g.setColour (editor.hasKeyboardFocus (true) ? accent : outline);
    g.drawRect (juce::Rectangle<float> (0.0f, 0.0f, (float) width, (float) height), 1.0f);
}

void styleField (juce::TextEditor& field, float height)
{
    // One look serves every field and lives until the program ends, since a component does not own
    // the look it is given.
    static FieldLook look;
    if (&field.getLookAndFeel() != &look)
        field.setLookAndFeel (&look);

    // Restyles the text already there and, through the second argument, whatever is typed next.
    field.applyFontToAllText (serifFont (height), true);
    field.setColour (juce::TextEditor::backgroundColourId, bgWindow.darker (0.2f));
    field.setColour (juce::TextEditor::outlineColourId, outline);
    field.setColour (juce::TextEditor::focusedOutlineColourId, accent);
    field.setColour (juce::TextEditor::textColourId, ink);

    // Indents are set only when they differ, so styling the same field again does not lay its text
    // out needlessly.
    if (field.getLeftIndent() != 8 || field.getTopIndent() != 4)
        field.setIndents (8, 4);
}
} // namespace qnk::vela
