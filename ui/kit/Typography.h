#pragma once

// The kit's text routines. Every single-line text of the kit's and the product's painted controls goes
// through drawFittedLine in the serif family. Message thread only.

#include "ui/kit/JuceCompat.h"

#include <juce_graphics/juce_graphics.h>

namespace qnk::vela
{
// The family every kit text uses, chosen once per process from the installed typefaces.
const juce::String& serifFamily();

// The serif family at a height, with JUCE style flags (0 plain, 1 bold, 2 italic).
juce::Font serifFont (float height, int styleFlags = juce::Font::plain);

// Width of the text laid out on one line, without the tracking after its last letter; 0 for an empty text.
float lineWidth (const juce::String& text, const juce::Font& font);

// One line of text in the current colour, vertically centred on the area and horizontally placed by the
// justification's horizontal flags. Never wraps or clips; a text wider than the area is drawn in a font
// that is just small enough, never horizontally squeezed.
void drawFittedLine (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, juce::Font font,
                     juce::Justification justification);
} // namespace qnk::vela
