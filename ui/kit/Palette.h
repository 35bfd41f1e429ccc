#pragma once

// The kit's twelve colours: the only colours its controls and the product's editor paint with.
// JUCE 7's Colour cannot be built at compile time, so these are initialised when the module loads: read
// them from code that runs later, not from other namespace-scope initialisers.

#include <juce_graphics/juce_graphics.h>

namespace qnk::vela
{
inline const juce::Colour bgWindow {0xff171416};    // window and field background, darkest tone
inline const juce::Colour bgPanel {0xff211d20};     // popup menus, combo boxes, tooltips
inline const juce::Colour bgKnob {0xff252124};      // top of the knob body gradient
inline const juce::Colour rule {0xff3a3134};        // hairlines, separators, section frames
inline const juce::Colour outline {0xff594a4c};     // control outlines, header rule
inline const juce::Colour track {0xff484043};       // knob track, empty bar tracks
inline const juce::Colour inkDim {0xff807779};      // disabled text, menu section headers, footer
inline const juce::Colour inkSoft {0xffa69a99};     // secondary text, captions, combo arrow
inline const juce::Colour ink {0xfff0e3d8};         // main text, a warm white
inline const juce::Colour accent {0xffc98280};      // value arcs, selections, focus outlines
inline const juce::Colour accentLight {0xffdfa09a}; // text on selected items, caret, ticks
inline const juce::Colour accentDeep {0xff9a5a5a};  // lower end of the selected segments' gradient

// The colour with its alpha byte replaced.
inline juce::Colour withAlphaByte (juce::Colour c, int alpha)
{
    return c.withAlpha ((juce::uint8) juce::jlimit (0, 255, alpha));
}
} // namespace qnk::vela
