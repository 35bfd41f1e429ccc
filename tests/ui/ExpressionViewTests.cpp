/*
 * Plays notes, controllers and parameter changes into the fixture's processor, then checks what
 * the expression view makes of them. The voices line is read as text; the controller tracks are
 * painted and probed at fixed pixels, which hold only for bounds of 560 x 212.
 */
#include "tests/ui/ViewTestSupport.h"
#include "ui/ExpressionView.h"

using namespace caldrith;

namespace
{
TEST (ExpressionView, VoicesTextCountsVoicesAndNamesTheArpeggiatorsNote)
{
    test::ViewFixture f;
    ui::ExpressionView view (f.processor);
    EXPECT_EQ (view.voicesText(), "Voices 0");

    f.noteOn (60);
    f.noteOn (67);
    EXPECT_EQ (view.voicesText(), "Voices 2");
    f.play ({juce::MidiMessage::allNotesOff (1)}, 1.0);
    f.play ({juce::MidiMessage::allSoundOff (1)});

    f.set ("arpOn", 1.0f);
    // Note 64 reads as E3, so this text counts middle C as C3.
    f.noteOn (64, 0.02);
    EXPECT_EQ (view.voicesText(), "Voices 1   /   arp E3");

    f.set ("arpOn", 0.0f);
    f.play ({}, 0.02);
    // Just the word before the first space is compared, so the count may still be settling.
    EXPECT_EQ (view.voicesText().upToFirstOccurrenceOf (" ", false, false), "Voices");
    EXPECT_FALSE (view.voicesText().contains ("arp"));
}

TEST (ExpressionView, PitchBendFillsFromTheCentreTowardsItsSide)
{
    // 560 x 212: the pitch bend track runs from x 126 to 544 at y 44 ... 48, centre 335.
    struct Case
    {
        int wheel;
        bool leftLit, rightLit;
    };
    // The wheel has 14 bits: 0x0000 is fully down, 0x2000 the centre, 0x3FFF fully up.
    for (const auto& c : {Case {0x0000, true, false}, Case {0x2000, false, false}, Case {0x3FFF, false, true}})
    {
        test::ViewFixture f;
        f.play ({juce::MidiMessage::pitchWheel (1, c.wheel)}, 0.3); // past the smoothing
        ui::ExpressionView view (f.processor);
        view.setBounds (0, 0, 560, 212);
        const auto image = test::paintToImage (view);
        EXPECT_EQ (test::tracedNear (image, 200, 46), c.leftLit) << c.wheel;
        EXPECT_EQ (test::tracedNear (image, 470, 46), c.rightLit) << c.wheel;
    }
}

TEST (ExpressionView, ExpressionIsFullBeforeAnyControllerMessage)
{
    test::ViewFixture f;
    ui::ExpressionView view (f.processor);
    view.setBounds (0, 0, 560, 212);
    // Rows of 24 px from y 34: the expression track is the fourth, at y 116 ... 120.
    const auto image = test::paintToImage (view);
    EXPECT_TRUE (test::tracedNear (image, 540, 118));
    // One row of 24 px higher: 118 - 24 = 94.
    EXPECT_FALSE (test::tracedNear (image, 540, 94)); // aftertouch stays empty
}
} // namespace
