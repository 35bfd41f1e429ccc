#include "tests/ui/ViewTestSupport.h"
#include "ui/Keyboard.h"

using namespace caldrith;

namespace
{
struct KeyboardFixture : test::ViewFixture
{
    KeyboardFixture() : keyboard (processor.getKeyboardState()) { keyboard.setBounds (110, 660, 1062, 114); }

    // The lower half of a white key, below the black keys.
    juce::Point<float> whiteKeyPoint (int note) const
    {
        const auto r = keyboard.getRectangleForKey (note);
        return {r.getCentreX(), r.getBottom() - 10.0f};
    }

    bool litInImage (int note)
    {
        const auto p = whiteKeyPoint (note).toInt();
        return test::shownAt (test::paintToImage (keyboard), p.x, p.y).getRed() > 120;
    }

    CaldrithEditor::Keyboard keyboard;
};

TEST (Keyboard, SevenOctavesFillTheWidthWithoutKeyboardFocus)
{
    KeyboardFixture f;
    EXPECT_EQ (f.keyboard.getRangeStart(), 24);
    EXPECT_EQ (f.keyboard.getRangeEnd(), 107);
    EXPECT_FLOAT_EQ (f.keyboard.getKeyWidth(), 1062.0f / 49.0f);
    EXPECT_FALSE (f.keyboard.getWantsKeyboardFocus());
    EXPECT_FALSE (f.keyboard.getMouseClickGrabsKeyboardFocus());
    EXPECT_EQ (f.keyboard.getLowestVisibleKey(), 24);
    // Middle C carries its octave number 4 on the keys.
    EXPECT_EQ (f.keyboard.getWhiteNoteText (60), "C4");
}

TEST (Keyboard, NotesOfItsStateReachTheEngineAndHostNotesLightKeys)
{
    KeyboardFixture f;
    const auto& monitor = f.processor.getEngineMonitor();

    // What a click on a key does (JUCE finds keys under the mouse only inside a window): a note on the
    // keyboard's state.
    f.processor.getKeyboardState().noteOn (1, 60, 0.8f);
    f.play ({});
    EXPECT_EQ (monitor.activeVoices.load(), 1);
    EXPECT_TRUE (f.litInImage (60));
    f.processor.getKeyboardState().noteOff (1, 60, 0.8f);
    f.play ({}, 2.0); // the release tail ends
    EXPECT_EQ (monitor.activeVoices.load(), 0);
    EXPECT_FALSE (f.litInImage (60));

    // Host notes reach the keys on the message thread, when the processor's timer mirrors them.
    f.play ({juce::MidiMessage::noteOn (1, 67, (juce::uint8) 90)});
    f.processor.mirrorHostNotes();
    EXPECT_TRUE (f.litInImage (67));
    EXPECT_FALSE (f.litInImage (65));
    EXPECT_EQ (monitor.activeVoices.load(), 1) << "a mirrored key is not played back to the engine";
    f.play ({juce::MidiMessage::noteOff (1, 67)});
    f.processor.mirrorHostNotes();
    EXPECT_FALSE (f.litInImage (67));
}

} // namespace
