#include "tests/support/AudioFixtures.h"
#include "tests/ui/ViewTestSupport.h"
#include "ui/EngineView.h"

#include <cmath>

using namespace caldrith;

namespace
{
TEST (EngineView, CaptionNamesTheEngineAndWhatItShows)
{
    struct Case
    {
        int mode;
        std::vector<std::pair<const char*, float>> settings;
        juce::String caption;
    };
    const Case cases[] {
        {0, {}, "Analog  /  Saw + Pulse  /  1 voice"},
        {0, {{"a_unison", 2}, {"a_wave1", 0}, {"a_wave2", 5}}, "Analog  /  Sine + Noise  /  2 voices"},
        {0, {{"a_unison", 7}}, "Analog  /  Saw + Pulse  /  7 voices"},
        {0, {{"a_engine", 1}, {"a_table", 3}, {"a_position", 30}}, "Spectral  /  Vocal  /  frame 5.5 of 16"},
        {0, {{"a_engine", 1}, {"a_position", 100}}, "Spectral  /  Harmonic  /  frame 16.0 of 16"},
        {0, {{"a_engine", 2}, {"a_gSource", 1}}, "Grain  /  Glass Bells"},
        {0, {{"a_engine", 2}, {"a_gFreeze", 1}}, "Grain  /  Choir Air  /  freeze"},
        {0, {{"a_engine", 2}, {"a_gSource", 4}}, "Grain  /  no sample loaded"},
        // The Grain page shows the grain source whatever the engine.
        {1, {{"a_gSource", 3}}, "Grain  /  Night Field"},
        {1, {{"a_engine", 3}, {"a_gSource", 4}}, "Grain  /  no sample loaded"},
    };
    for (const auto& c : cases)
    {
        test::ViewFixture f;
        for (const auto& [id, value] : c.settings)
            f.set (id, value);
        ui::EngineView view (f.processor, 0, c.mode);
        EXPECT_EQ (view.getCaption(), c.caption);
    }

    test::ViewFixture f;
    f.set ("b_engine", 3);
    ui::EngineView ether (f.processor, 1, 0);
    const auto idle = ether.getCaption();
    EXPECT_TRUE (idle.startsWith ("Ether  /  ")) << idle;
    EXPECT_TRUE (idle.endsWith (" partials  /  preview")) << idle;
    EXPECT_GT (idle.fromFirstOccurrenceOf ("Ether  /  ", false, false).getIntValue(), 0);
    f.noteOn (48);
    EXPECT_TRUE (ether.getCaption().endsWith (" partials  /  live"));
}

TEST (EngineView, ModulationMovesThePictureOnlyWhileANoteSounds)
{
    test::ViewFixture f;
    f.set ("a_engine", 1);
    f.set ("a_position", 50);
    f.set ("a_l1Rate", 3.0f);
    f.set ("m1_src", 1); // LFO 1
    f.set ("m1_dst", 7); // Position
    f.set ("m1_lay", 0); // A
    f.set ("m1_amt", 100);
    ui::EngineView view (f.processor, 0, 0);
    const auto idle = view.getCaption();
    EXPECT_EQ (idle, "Spectral  /  Harmonic  /  frame 8.5 of 16");

    f.noteOn (60, 0.01);
    std::set<juce::String> seen;
    for (int step = 0; step < 8; ++step)
    {
        f.play ({}, 0.04);
        seen.insert (view.getCaption());
    }
    EXPECT_GE (seen.size(), 4u) << "the frame follows the LFO";

    f.play ({juce::MidiMessage::allSoundOff (1)}, 0.05);
    EXPECT_EQ (view.getCaption(), idle);
}

// The large Grain page view, 1144 x 236: plot from x 14, 1116 wide; centre line y 118; top y 20.
struct GrainView
{
    explicit GrainView (test::ViewFixture& f) : view (f.processor, 0, 1) { view.setBounds (0, 0, 1144, 236); }

    static int xAt (float position) { return juce::roundToInt (14.0f + position * 1116.0f); }

    // The overview's peaks at a place in the source, away from the playhead and its window.
    bool peaksAt (float position)
    {
        return test::shownAt (test::paintToImage (view), xAt (position), 117).getRed() > 50;
    }

    // The playhead: a thin column in the light accent above the overview.
    int playheadX()
    {
        const auto image = test::paintToImage (view);
        for (int x = 14; x < 1130; ++x)
            if (test::shownAt (image, x, 21).getRed() > 150)
                return x;
        return -1;
    }

    ui::EngineView view;
};

TEST (EngineView, GrainViewShowsTheLayersOwnSampleAndNothingForAMissingOne)
{
    test::ViewFixture f;
    test::FixtureFolder files;
    // Silent first half, loud second half: unlike every built-in source.
    test::AudioFixture half;
    half.frames = 48000;
    half.fill = [] (int, int frame) { return frame < 24000 ? 0.0f : 0.8f * std::sin ((float) frame * 0.05f); };
    const auto wav = test::writeAudioFile (files.file ("Half Light.wav"), half);
    files.file ("Broken.wav").replaceWithText ("not audio");

    GrainView grain (f);
    EXPECT_TRUE (grain.peaksAt (0.1f)) << "the built-in source fills the whole overview";

    f.set ("a_gSource", 4);
    f.processor.loadUserSample (0, wav);
    ASSERT_TRUE (test::waitForLoads (f.processor));
    const auto* data = f.processor.getSampleSlot (0).owned.get();
    ASSERT_NE (data, nullptr);
    EXPECT_EQ (grain.view.getCaption(), "Grain  /  " + juce::String::fromUTF8 (data->name.c_str()));
    EXPECT_FALSE (grain.peaksAt (0.1f));
    EXPECT_TRUE (grain.peaksAt (0.8f));

    // A file that cannot be read leaves the previous sample in place (Failed keeps it).
    f.processor.loadUserSample (0, files.file ("Broken.wav"));
    ASSERT_TRUE (test::waitForLoads (f.processor));
    ASSERT_EQ (f.processor.getSampleSlot (0).state, SampleSlotState::Failed);
    EXPECT_EQ (grain.view.getCaption(), "Grain  /  " + juce::String::fromUTF8 (data->name.c_str()));
    EXPECT_TRUE (grain.peaksAt (0.8f));

    // A file gone before it could be read: the slot holds nothing (Missing).
    f.processor.loadUserSample (0, files.file ("Gone.wav"));
    ASSERT_TRUE (test::waitForLoads (f.processor));
    ASSERT_EQ (f.processor.getSampleSlot (0).state, SampleSlotState::Missing);
    EXPECT_EQ (grain.view.getCaption(), "Grain  /  no sample loaded");
    EXPECT_FALSE (grain.peaksAt (0.8f));
    EXPECT_EQ (grain.playheadX(), -1);
}

TEST (EngineView, GrainPlayheadRunsWithTheVoiceUnlessFrozen)
{
    struct Case
    {
        bool freeze;
        int engine;
        float expected; // where the playhead sits after half a second of a held note
    };
    // The source is 6 s long: half a second moves the playhead a twelfth on from Position 30 %.
    const Case cases[] {{false, 2, 0.3f + 24064.0f / 288000.0f}, {true, 2, 0.3f}, {false, 0, 0.3f}};
    for (const auto& c : cases)
    {
        test::ViewFixture f;
        f.set ("a_engine", (float) c.engine);
        f.set ("a_gFreeze", c.freeze ? 1.0f : 0.0f);
        f.set ("a_gPos", 30);
        GrainView grain (f);
        EXPECT_NEAR (grain.playheadX(), GrainView::xAt (0.3f), 1) << "idle";
        f.noteOn (60, 0.5);
        EXPECT_NEAR (grain.playheadX(), GrainView::xAt (c.expected), 2)
            << "freeze " << c.freeze << ", engine " << c.engine;
    }
}

TEST (EngineView, GrainWindowSpansWhereGrainsStartAroundThePlayhead)
{
    struct Case
    {
        float posRandPct, sprayMs;
        bool insideShaded; // at positions 0.35 and 0.65, inside half the randomness either side of 0.5
    };
    // Spray jitters the grains' timing, not their place; only the position randomness widens the window.
    for (const auto& c : {Case {40, 20, true}, Case {40, 200, true}, Case {0, 200, false}})
    {
        test::ViewFixture f;
        f.set ("a_gPos", 50);
        f.set ("a_gPosRand", c.posRandPct);
        f.set ("a_gSpray", c.sprayMs);
        GrainView grain (f);
        const auto image = test::paintToImage (grain.view);
        const auto shaded = [&image] (float position)
        { return test::shownAt (image, GrainView::xAt (position), 21).getRed() > 12; };
        EXPECT_EQ (shaded (0.35f), c.insideShaded) << c.posRandPct << " %, " << c.sprayMs << " ms";
        EXPECT_EQ (shaded (0.65f), c.insideShaded);
        EXPECT_FALSE (shaded (0.25f));
        EXPECT_FALSE (shaded (0.75f));
    }
}

TEST (EngineView, LayerSwitchedOffDrawsInTheDimInk)
{
    for (bool on : {true, false})
    {
        test::ViewFixture f;
        f.set ("a_on", on ? 1.0f : 0.0f);
        f.set ("a_wave1", 3); // Square: long flat runs at the same height
        f.set ("a_wave2", 3);
        ui::EngineView view (f.processor, 0, 0);
        view.setBounds (0, 0, 564, 106);
        // Plot 536 x 66 from (14, 20); the square's high run sits at y 53 - 27.7 over its first quarter.
        const auto c = test::shownAt (test::paintToImage (view), 70, 25);
        const int warmth = c.getRed() - c.getGreen();
        EXPECT_EQ (warmth > 40, on) << "the accent is warm, the dim ink grey: " << warmth;
        EXPECT_GT (c.getRed(), 100);
    }
}
} // namespace
