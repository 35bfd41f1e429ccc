#pragma once

// JUCE 8 names the kit's drawing code uses, mapped onto the JUCE 7 API where that is what we build with.
// juce::FontOptions itself comes from the tree's shared shim, so there is only one definition of it.

#include "core/JuceCompat.h"

#include <juce_graphics/juce_graphics.h>

namespace qnk::vela::compat
{
// A font from its options (JUCE 8 constructs Font from FontOptions explicitly).
inline juce::Font makeFont (const juce::FontOptions& options) { return juce::Font (options); }

// Advance width of a text on one line, kerning factor included (JUCE 8: GlyphArrangement::getStringWidth).
inline float stringWidth (const juce::Font& font, const juce::String& text)
{
#if JUCE_MAJOR_VERSION < 8
    return font.getStringWidthFloat (text);
#else
    return juce::GlyphArrangement::getStringWidth (font, text);
#endif
}
} // namespace qnk::vela::compat
