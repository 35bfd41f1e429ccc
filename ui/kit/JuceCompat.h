#pragma once

// The one place that bridges the JUCE versions we build with: the JUCE 8 names the kit's drawing code
// uses, mapped onto the JUCE 7 API where that is what we build with.

#include <juce_graphics/juce_graphics.h>

#if JUCE_MAJOR_VERSION < 8
namespace juce
{
// Later JUCE versions describe fonts with FontOptions; older ones construct Font directly.
class FontOptions
{
public:
    FontOptions() = default;
    explicit FontOptions (float heightIn) : height (heightIn) {}
    FontOptions (const String& nameIn, float heightIn, int styleIn) : name (nameIn), height (heightIn), style (styleIn)
    {
    }

    FontOptions withName (const String& n) const
    {
        auto o = *this;
        o.name = n;
        return o;
    }
    FontOptions withHeight (float h) const
    {
        auto o = *this;
        o.height = h;
        return o;
    }
    FontOptions withStyle (const String& s) const
    {
        auto o = *this;
        o.styleName = s;
        return o;
    }
    FontOptions withFlags (int f) const
    {
        auto o = *this;
        o.style = f;
        return o;
    }

    operator Font() const
    {
        Font f (name.isEmpty() ? Font::getDefaultSansSerifFontName() : name, height, style);
        if (styleName.isNotEmpty())
            f.setTypefaceStyle (styleName);
        return f;
    }

private:
    String name, styleName;
    float height = 14.0f;
    int style = Font::plain;
};
} // namespace juce
#endif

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
