#pragma once

// A line of centred text that lets clicks through. Message thread only.

#include "ui/kit/Palette.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace qnk::vela
{
class VelmoraCaption : public juce::Component
{
public:
    // Tracking is the font's extra kerning factor.
    VelmoraCaption (const juce::String& text, float fontHeight, float tracking);

    void setText (const juce::String& newText);
    void setTextColour (juce::Colour newColour);

    const juce::String& getText() const noexcept { return text; }

    void paint (juce::Graphics& g) override;

private:
    juce::String text;
    float fontHeight;
    float tracking;
    juce::Colour colour = withAlphaByte (ink, 219);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VelmoraCaption)
};
} // namespace qnk::vela
