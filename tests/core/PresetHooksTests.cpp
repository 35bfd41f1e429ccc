/*
 * Checks how presets and the processor work together: which sample data goes into a preset, which
 * damaged data is refused, and when a preset counts as modified. Settings and samples are put into
 * a processor, a user preset, an exported document or a host state carries them, and a later load,
 * import or restore must bring them back. Each test keeps its preset folders inside its own
 * fixture folders, so the tests share no presets.
 */
#include "core/CaldrithProcessor.h"
#include "presets/PresetDocument.h"
#include "support/AudioFixtures.h"

#include <gtest/gtest.h>

using namespace caldrith;
using namespace caldrith::test;
using qnk::presets::PresetResult;

namespace
{
void set (CaldrithProcessor& p, const char* id, float plain)
{
    auto* param = p.getParameterTree().getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (plain));
}

float get (CaldrithProcessor& p, const char* id) { return p.getParameterTree().getRawParameterValue (id)->load(); }

juce::MemoryBlock saveState (CaldrithProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

// Saves the current settings as a user preset and returns its key.
juce::String saveAs (CaldrithProcessor& p, const juce::String& name)
{
    qnk::presets::PresetInfo info;
    info.name = name;
    info.category = "Granular";
    const auto result = p.getPresetManager().saveAs (info, false);
    // ASSERT cannot be used in a function that returns a value, so a failed save is reported here
    // and the test goes on with the key it got.
    EXPECT_EQ (result.code, PresetResult::ok) << result.message;
    return result.key;
}
} // namespace

TEST (PresetHooks, CapturedExtrasCarryTheSamplesAsResources)
{
    FixtureFolder folder;
    CaldrithProcessor p (folder.file ("presets"));
    const auto wav = writeAudioFile (folder.file ("pad.wav"), {});
    p.loadUserSample (1, wav);
    ASSERT_TRUE (waitForLoads (p));

    const auto extras = p.presetHooks().captureExtras();
    const auto samples = extras.getChildWithName ("Samples");
    ASSERT_EQ (samples.getNumChildren(), 2);
    EXPECT_FALSE (samples.getChild (0).hasProperty ("qvResourceId")) << "an empty layer has no resource";
    EXPECT_EQ (samples.getChild (1).getProperty ("qvResourceId").toString(), "sample.1");
    EXPECT_EQ (samples.getChild (1).getProperty ("qvResourcePath").toString(), wav.getFullPathName());
    // The fingerprint joins the paths of the two layers with a bar, so an empty layer 0 leaves
    // nothing in front of it.
    EXPECT_EQ (p.presetHooks().extrasFingerprint(), "|" + wav.getFullPathName());
}

TEST (PresetHooks, DamagedSampleSectionsAreRefused)
{
    FixtureFolder folder;
    CaldrithProcessor p (folder.file ("presets"));
    const auto validate = p.presetHooks().validateExtras;

    // A void layer leaves the property out, which builds the case of a sample without a layer.
    auto extrasWith = [] (const juce::String& childType, const juce::var& layer)
    {
        juce::ValueTree extras ("Extras"), samples ("Samples"), child (childType);
        if (! layer.isVoid())
            child.setProperty ("layer", layer, nullptr);
        samples.appendChild (child, nullptr);
        extras.appendChild (samples, nullptr);
        return extras;
    };
    struct Row
    {
        juce::String type;
        juce::var layer;
        bool accepted;
    };
    // Cut to 32 bits, 4294967296 would become 0 and 4294967297 would become 1, both valid layers,
    // and "1e300" would read as 1 if parsing stopped at the letter. The range therefore has to be
    // checked on the full number.
    const Row rows[] {{"Sample", 0, true},
                      {"Sample", 1, true},
                      {"Sample", 2, false},
                      {"Sample", -1, false},
                      {"Sample", juce::var(), false},
                      // Texts as a hand-edited document holds them; overflowing numbers must not wrap to a layer.
                      {"Sample", "1", true},
                      {"Sample", "4294967296", false},
                      {"Sample", "4294967297", false},
                      {"Sample", "-4294967296", false},
                      {"Sample", "1e300", false},
                      {"Other", 0, false}};
    for (const auto& row : rows)
    {
        juce::String message;
        EXPECT_EQ (validate (extrasWith (row.type, row.layer), message), row.accepted)
            << row.type << " " << row.layer.toString();
        EXPECT_EQ (message, row.accepted ? "" : "The preset's sample section is damaged.");
    }
    juce::String message;
    EXPECT_TRUE (validate (juce::ValueTree ("Extras"), message)) << "extras without samples are fine";

    // Through the document reader, the whole document is refused.
    qnk::presets::PresetData data;
    data.info.name = "Broken";
    // The matching product and an ordinary parameter value leave the sample section as the one
    // thing to refuse.
    data.product = p.getPresetManager().getProductInfo().identifier;
    data.values["a_fCut"] = 1000.0f;
    data.extras = extrasWith ("Sample", 2);
    const auto text = qnk::presets::createPresetText (data);
    qnk::presets::PresetData read;
    EXPECT_FALSE (qnk::presets::readPresetData (text.toRawUTF8(), text.getNumBytesAsUTF8(),
                                                p.getPresetManager().expectation(), read, message));
    EXPECT_EQ (message, "The preset's sample section is damaged.");
}

TEST (PresetHooks, AMovedSampleLoadsWithANoteOnlyWhenTheLayerPlaysIt)
{
    FixtureFolder folder;
    CaldrithProcessor p (folder.file ("presets"));
    const auto wav = writeAudioFile (folder.file ("choir.wav"), {});
    p.loadUserSample (0, wav);
    ASSERT_TRUE (waitForLoads (p));
    // Both presets refer to the same file and differ only in this setting, so the note after a
    // load can depend on nothing else: with 4 the layer plays the sample, with 0 it does not.
    set (p, "a_gSource", 4.0f);
    const auto playing = saveAs (p, "Plays It");
    set (p, "a_gSource", 0.0f);
    const auto notPlaying = saveAs (p, "Does Not");
    ASSERT_TRUE (wav.moveFileTo (folder.file ("moved.wav")));

    auto result = p.getPresetManager().loadPreset (playing);
    // A missing sample is not an error: the load succeeds and the message carries the note.
    ASSERT_EQ (result.code, PresetResult::ok);
    EXPECT_EQ (p.getSampleSlot (0).state, SampleSlotState::Missing);
    EXPECT_TRUE (result.message.contains (
        "Layer A sample \"choir.wav\" is missing: its GRAIN source is silent until the file is loaded again."))
        << result.message;
    EXPECT_FALSE (result.message.contains ("Layer B"));

    result = p.getPresetManager().loadPreset (notPlaying);
    ASSERT_EQ (result.code, PresetResult::ok);
    EXPECT_FALSE (result.message.contains ("missing")) << result.message;
}

// The first processor is gone before the second is made, so the name, the mark and the values to
// compare with can come only from the block and the preset folder.
TEST (PresetHooks, TheCurrentPresetAndItsModifiedMarkSurviveAProjectReload)
{
    FixtureFolder folder;
    juce::MemoryBlock project;
    {
        CaldrithProcessor p (folder.file ("presets"));
        set (p, "a_fCut", 900.0f);
        const auto key = saveAs (p, "Reload Me");
        set (p, "a_fCut", 2500.0f);
        EXPECT_TRUE (p.getPresetManager().isModified());
        project = saveState (p);
    }
    CaldrithProcessor reloaded (folder.file ("presets"));
    reloaded.setStateInformation (project.getData(), (int) project.getSize());
    auto& manager = reloaded.getPresetManager();
    EXPECT_EQ (manager.getCurrentName(), "Reload Me");
    EXPECT_TRUE (manager.isModified());
    // The mark comes from comparing values with the saved preset, not from a flag that edits set:
    // 900 was saved, 2500 differs, and 900 matches again.
    set (reloaded, "a_fCut", 900.0f);
    EXPECT_FALSE (manager.isModified()) << "moving the knob back clears the mark";
    EXPECT_EQ (get (reloaded, "a_fCut"), 900.0f);
}

TEST (PresetHooks, AHostStateWithOnlyAProgramMakesThatFactoryPresetCurrent)
{
    FixtureFolder folder;
    CaldrithProcessor p (folder.file ("presets"));
    set (p, "a_fCut", 3000.0f);
    // Pointer and size come from two separate saves, so this needs saving to give the same length
    // twice; both blocks live until the end of the statement.
    auto xml = juce::AudioProcessor::getXmlFromBinary (saveState (p).getData(), (int) saveState (p).getSize());
    ASSERT_NE (xml, nullptr);
    // Without key and name, the program number is the only clue to the current preset.
    xml->removeAttribute ("presetKey");
    xml->removeAttribute ("presetName");
    const int last = p.getNumPrograms() - 1;
    xml->setAttribute ("program", last);
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*xml, block);

    CaldrithProcessor restored (folder.file ("presets"));
    restored.setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_EQ (restored.getPresetManager().getCurrentKey(), "factory:" + restored.getProgramName (last));
    EXPECT_EQ (restored.getCurrentProgram(), last);
    EXPECT_EQ (get (restored, "a_fCut"), 3000.0f) << "the preset's values are not applied";
}

// A new sample does not count as a change to a factory preset. The user preset was saved with
// "one.wav" and so notices when another file takes its place.
TEST (PresetHooks, ReplacingASampleMarksOnlyAUserPresetModified)
{
    FixtureFolder folder;
    CaldrithProcessor p (folder.file ("presets"));
    const auto one = writeAudioFile (folder.file ("one.wav"), {});
    const auto two = writeAudioFile (folder.file ("two.wav"), {});

    ASSERT_EQ (p.getPresetManager().loadFactoryPreset (0).code, PresetResult::ok);
    p.loadUserSample (0, one);
    ASSERT_TRUE (waitForLoads (p));
    EXPECT_FALSE (p.getPresetManager().isModified());

    saveAs (p, "With Sample");
    EXPECT_FALSE (p.getPresetManager().isModified());
    p.loadUserSample (0, two);
    ASSERT_TRUE (waitForLoads (p));
    EXPECT_TRUE (p.getPresetManager().isModified());
}

TEST (PresetHooks, AnExportedPresetBringsItsSampleToAnotherMachine)
{
    FixtureFolder here, there;
    juce::File exported = here.file ("Shared Pad.qvpreset");
    {
        CaldrithProcessor p (here.file ("presets"));
        const auto wav = writeAudioFile (here.file ("texture.wav"), {});
        p.loadUserSample (0, wav);
        ASSERT_TRUE (waitForLoads (p));
        set (p, "a_engine", 2.0f);
        set (p, "a_gSource", 4.0f);
        const auto key = saveAs (p, "Shared Pad");
        // A preset saved in the folder refers to the sample file by path; the export packs the
        // audio itself into the document.
        ASSERT_EQ (p.getPresetManager().exportPreset (key, exported).code, PresetResult::ok);
    }
    here.file ("texture.wav").deleteFile(); // the file exists only inside the document now

    CaldrithProcessor q (there.file ("presets"));
    const auto imported = q.getPresetManager().importPreset (exported);
    ASSERT_EQ (imported.code, PresetResult::ok) << imported.message;
    ASSERT_EQ (q.getPresetManager().loadPreset (imported.key).code, PresetResult::ok);
    ASSERT_TRUE (waitForLoads (q));
    const auto& slot = q.getSampleSlot (0);
    EXPECT_EQ (slot.state, SampleSlotState::Loaded) << slot.message;
    // The slot must play the copy unpacked into this processor's resource folder, not the path
    // from the first machine.
    EXPECT_TRUE (juce::File (slot.path).isAChildOf (q.getPresetManager().getResourceFolder()));

    // And it plays: a grain note on the unpacked sample sounds.
    q.setPlayConfigDetails (0, 2, 48000.0, 512);
    q.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    float peak = 0.0f;
    // Forty blocks of 512 are 20,480 samples, about 0.43 s at 48 kHz, which gives the grains time
    // to start. The MIDI buffer is emptied after each block, so the note is sent only with the
    // first.
    for (int i = 0; i < 40; ++i)
    {
        buffer.clear();
        q.processBlock (buffer, midi);
        midi.clear();
        peak = std::max (peak, buffer.getMagnitude (0, 0, 512));
    }
    EXPECT_GT (peak, 0.001f);
}
