/*
 * Sets up JUCE's keyboard component with a fixed note range and the palette's colours, and refits
 * the key width whenever the size changes.
 */
#include "ui/Keyboard.h"

#include "ui/kit/Palette.h"

namespace caldrith
{
namespace
{
constexpr int kLowestNote = 24, kHighestNote = 107;
// Notes 24 to 107 are seven full octaves from C to B, and 7 x 7 gives 49; a change of range must
// change this too.
constexpr float kWhiteKeys = 49.0f;
} // namespace

CaldrithEditor::Keyboard::Keyboard (juce::MidiKeyboardState& state)
    : juce::MidiKeyboardComponent (state, horizontalKeyboard)
{
    setAvailableRange (kLowestNote, kHighestNote);
    setLowestVisibleKey (kLowestNote);
    setVelocity (0.8f, true);
    setOctaveForMiddleC (4);
    // The computer keyboard stays with the editor; a click on a key does not take the focus either.
    setWantsKeyboardFocus (false);
    setMouseClickGrabsKeyboardFocus (false);

    using namespace qnk::vela;
    setColour (whiteNoteColourId, juce::Colour (0xff2a2427));
    setColour (blackNoteColourId, juce::Colour (0xff100d0f));
    setColour (keySeparatorLineColourId, rule);
    setColour (mouseOverKeyOverlayColourId, withAlphaByte (accent, 46));
    setColour (keyDownOverlayColourId, withAlphaByte (accent, 191));
    setColour (textLabelColourId, inkDim);
    setColour (shadowColourId, withAlphaByte (juce::Colours::black, 102));
    setColour (upDownButtonBackgroundColourId, bgWindow);
    setColour (upDownButtonArrowColourId, inkSoft);
}

void CaldrithEditor::Keyboard::resized()
{
    // A zero key width is invalid. When the width changes, setKeyWidth calls resized again; that
    // nested call finds the same width and goes no deeper.
    if (getWidth() > 0)
        setKeyWidth ((float) getWidth() / kWhiteKeys);
    juce::MidiKeyboardComponent::resized();
}
} // namespace caldrith
