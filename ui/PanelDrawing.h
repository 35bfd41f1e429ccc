#pragma once

// Drawing routines the product's frames and views share. Message thread only.

#include <juce_graphics/juce_graphics.h>

namespace caldrith::ui
{
// A dark rounded panel with a hairline rim; alpha 0..1 fades both.
void drawPanel (juce::Graphics& g, juce::Rectangle<float> area, float alpha);

// A section title in tracked capitals, in the secondary ink at alpha 0..1.
void drawSectionLabel (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area,
                       juce::Justification justification, float alpha, float height);

// A plotted curve with a soft glow: two wide faint strokes under the line itself.
void strokeGlow (juce::Graphics& g, const juce::Path& path, juce::Colour colour, float thickness, float alpha);
} // namespace caldrith::ui
