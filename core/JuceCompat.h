#pragma once

// The one place that bridges API differences between the JUCE versions we build with.

#include <juce_core/juce_core.h>

#if JUCE_MAJOR_VERSION < 8
#include <juce_graphics/juce_graphics.h>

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
