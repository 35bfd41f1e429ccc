/*
 * Shows live controller values as rows of labelled bars, with a pedal lamp and a voice text below
 * them. collectInputs and paint each read the engine monitor's atomics for themselves, so a
 * picture may be newer than the numbers that triggered it. Relaxed loads are enough because each
 * value is drawn on its own.
 */
#include "ui/ExpressionView.h"

#include "core/CaldrithProcessor.h"
#include "ui/PanelDrawing.h"
#include "ui/kit/Palette.h"

namespace caldrith::ui
{
namespace vela = qnk::vela;

ExpressionView::ExpressionView (CaldrithProcessor& p) : LiveView (refreshMs), processor (p) {}

void ExpressionView::collectInputs (std::vector<float>& inputs)
{
    const auto& m = processor.getEngineMonitor();
    constexpr auto relaxed = std::memory_order_relaxed;
    // Whatever paint or voicesText shows must be listed here, or a change in it would not repaint
    // the view. The list is never empty, so an unchanged state stays unpainted.
    inputs.insert (inputs.end(), {(float) m.activeVoices.load (relaxed), m.pitchBend.load (relaxed),
                                  m.modWheel.load (relaxed), m.aftertouch.load (relaxed), m.expression.load (relaxed),
                                  m.sustain.load (relaxed) ? 1.0f : 0.0f, (float) m.arpNote.load (relaxed)});
}

juce::String ExpressionView::voicesText() const
{
    const auto& m = processor.getEngineMonitor();
    juce::String text ("Voices " + juce::String (m.activeVoices.load (std::memory_order_relaxed)));
    const int note = m.arpNote.load (std::memory_order_relaxed);
    // A negative number means no arpeggiator note. The last argument names middle C, note 60, C3,
    // so note 64 reads E3.
    if (note >= 0)
        text << "   /   arp " << juce::MidiMessage::getMidiNoteName (note, true, true, 3);
    return text;
}

void ExpressionView::paint (juce::Graphics& g)
{
    drawPanel (g, getLocalBounds().toFloat(), 1.0f);
    const auto& m = processor.getEngineMonitor();

    const float iw = juce::jmax ((float) getWidth() - 32.0f, 0.0f);
    // Labels take up to 110 px and the bars get the rest: a 300 px wide view gives iw 268, bars
    // starting at 126 and 158 px long.
    const float lw = juce::jmin (iw, 110.0f);
    const float x0 = 16.0f + lw, bw = iw - lw;
    // The height still to hand out; title, gap and rows each take their share or what is left. At
    // 150 px it starts at 122, falls to 102 after title and gap, and four rows of 24 leave 6 for
    // the sustain row.
    float room = juce::jmax ((float) getHeight() - 28.0f, 0.0f);

    const float titleHeight = juce::jmin (room, 14.0f);
    drawSectionLabel (g, "Live expression", {16.0f, 14.0f, iw, titleHeight}, juce::Justification::centredLeft, 1.0f,
                      9.0f);
    room -= titleHeight;
    float y = titleHeight + 14.0f;
    const float gap = juce::jmin (room, 6.0f);
    room -= gap;
    y += gap;

    struct Row
    {
        const char* label;
        float value;
        bool bipolar;
    };
    const Row rows[] = {
        {"Pitch bend", m.pitchBend.load (std::memory_order_relaxed), true},
        {"Mod wheel", m.modWheel.load (std::memory_order_relaxed), false},
        {"Aftertouch", m.aftertouch.load (std::memory_order_relaxed), false},
        {"Expression", m.expression.load (std::memory_order_relaxed), false},
    };
    for (const auto& row : rows)
    {
        const float rh = juce::jmin (room, 24.0f);
        room -= rh;
        drawSectionLabel (g, row.label, {16.0f, y, lw, rh}, juce::Justification::centredLeft, 204.0f / 255.0f, 9.0f);

        const float ty = y + (rh - 5.0f) * 0.5f;
        g.setColour (vela::track);
        g.fillRoundedRectangle (x0, ty, bw, 5.0f, 2.5f);
        g.setColour (vela::accent);
        if (row.bipolar)
        {
            // From the centre towards the side the wheel is bent to.
            const float cx = x0 + bw * 0.5f;
            // With a bar 158 px long, a bend of -0.5 puts end 39.5 px left of the centre; jmin
            // then picks it as the left edge, since a rectangle needs a positive width.
            const float end = cx + bw * 0.5f * juce::jlimit (-1.0f, 1.0f, row.value);
            g.fillRect (juce::jmin (cx, end), ty, std::abs (end - cx), 5.0f);
        }
        else
            g.fillRoundedRectangle (x0, ty, juce::jmax (juce::jlimit (0.0f, 1.0f, row.value) * bw, 0.0f), 5.0f, 2.5f);
        y += rh;
    }

    const float rh = juce::jmin (room, 24.0f);
    drawSectionLabel (g, "Sustain", {16.0f, y, lw, rh}, juce::Justification::centredLeft, 0.8f, 9.0f);
    g.setColour (m.sustain.load (std::memory_order_relaxed) ? vela::accentLight : vela::track);
    g.fillEllipse (x0, y + (rh - 10.0f) * 0.5f, 10.0f, 10.0f);

    drawSectionLabel (g, voicesText(), {x0 + 30.0f, y, juce::jmax (bw - 30.0f, 0.0f), rh},
                      juce::Justification::centredLeft, 0.9f, 9.0f);
}
} // namespace caldrith::ui
