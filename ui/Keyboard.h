#pragma once

// The on-screen keyboard on the processor's keyboard state: notes played here reach the engine through the
// state, and host notes light its keys.

#include "ui/CaldrithEditor.h"

#include <juce_audio_utils/juce_audio_utils.h>

namespace caldrith
{
class CaldrithEditor::Keyboard : public juce::MidiKeyboardComponent
{
public:
    explicit Keyboard (juce::MidiKeyboardState& state);

    // The 49 white keys of the range fill the width.
    void resized() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Keyboard)
};
} // namespace caldrith
