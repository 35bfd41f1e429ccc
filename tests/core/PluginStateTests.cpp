/*
 * Pins down what the processor's saved state must hold and what a restore may change, by saving,
 * editing and restoring blocks through the host-facing calls. Data goes from a processor into a
 * JUCE binary block, out as XML for checks or edits, and back into a processor, often a second
 * one. Parameters are in place when a restore returns, while sample files are read afterwards, so
 * the tests wait for loads before they look at sound data. Later tests feed in damaged blocks and
 * save from another thread while states, presets and samples change.
 */
#include "core/CaldrithProcessor.h"
#include "core/PluginState.h"
#include "support/AudioFixtures.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <thread>

using namespace caldrith;
using namespace caldrith::test;

namespace
{
juce::MemoryBlock save (CaldrithProcessor& proc)
{
    juce::MemoryBlock block;
    proc.getStateInformation (block);
    return block;
}

std::unique_ptr<juce::XmlElement> xmlOf (const juce::MemoryBlock& block)
{
    return juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
}

// A block around any text, with a header that matches it.
juce::MemoryBlock blockOfText (const juce::String& text)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    // Both header ints are written low byte first, so byte 0 is the low end of the marker, byte 7
    // the high end of the length, and the text starts at byte 8. The damage cases further down
    // rely on these offsets.
    out.writeInt (0x21324356);
    // The length counts UTF-8 bytes, not characters, and leaves out the closing zero:
    // "<CaldrithState/>" gives 16 and a block of 25 bytes.
    out.writeInt ((int) text.getNumBytesAsUTF8());
    out.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
    out.writeByte (0);
    // The stream can reserve more than was written; flushing trims the block to its real size
    // before it is returned.
    out.flush();
    return block;
}

void restore (CaldrithProcessor& proc, const juce::MemoryBlock& block)
{
    proc.setStateInformation (block.getData(), (int) block.getSize());
}

// Reads the value in the parameter's own range, such as -12 for "masterVol", not the 0 to 1 form
// that hosts use. The id must name an existing parameter.
float plainValue (CaldrithProcessor& proc, const char* id)
{
    return proc.getParameterTree().getRawParameterValue (id)->load();
}

// Goes through the setter that hosts use, which takes 0 to 1, so the plain value is converted
// first.
void setPlain (CaldrithProcessor& proc, const char* id, float plain)
{
    auto* p = proc.getParameterTree().getParameter (id);
    p->setValueNotifyingHost (p->convertTo0to1 (plain));
}

// Finds the sample by its position under "Samples", not by its "layer" attribute; this works on
// saved states because they list layer 0 and then layer 1. Gives null when the section or that
// child is absent.
juce::XmlElement* sampleElement (juce::XmlElement& root, int layer)
{
    auto* samples = root.getChildByName ("Samples");
    return samples != nullptr ? samples->getChildElement (layer) : nullptr;
}

// Plays a note and reports whether the output stays finite; silence passes too. Use soundPeak
// where the note has to be heard.
bool renders (CaldrithProcessor& proc)
{
    proc.prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    bool finite = true;
    for (int i = 0; i < 8; ++i)
    {
        proc.processBlock (buffer, midi);
        for (int c = 0; c < 2; ++c)
            for (int s = 0; s < 256; ++s)
                finite = finite && std::isfinite (buffer.getSample (c, s));
    }
    proc.releaseResources();
    return finite;
}
} // namespace

TEST (PluginState, FreshStateHasEveryParameterAndTwoEmptySamples)
{
    CaldrithProcessor proc;
    const auto block = save (proc);
    auto xml = xmlOf (block);
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("CaldrithState"));
    EXPECT_EQ (xml->getStringAttribute ("qnkStateVersion"), "1");
    EXPECT_EQ (xml->getStringAttribute ("qnkPluginVersion"), "1.0.0");

    int params = 0;
    for (auto* child : xml->getChildWithTagNameIterator ("PARAM"))
        params += child->hasAttribute ("id") && child->hasAttribute ("value") ? 1 : 0;
    // Adding or removing a parameter changes this count, and everySavedParameterHasAFiniteValue
    // expects the same number, so the two must be changed together.
    EXPECT_EQ (params, 230);

    auto* samples = xml->getChildByName ("Samples");
    ASSERT_NE (samples, nullptr);
    EXPECT_EQ (xml->getChildElement (xml->getNumChildElements() - 1), samples);
    ASSERT_EQ (samples->getNumChildElements(), 2);
    for (int layer = 0; layer < 2; ++layer)
    {
        auto* s = samples->getChildElement (layer);
        EXPECT_TRUE (s->hasTagName ("Sample"));
        // The fallback of -1 makes a missing attribute fail, where the usual fallback of 0 would
        // pass for layer 0.
        EXPECT_EQ (s->getIntAttribute ("layer", -1), layer);
        // An absent attribute also reads as empty text, so its presence is checked separately: an
        // empty layer is written with blank fields, not left out.
        EXPECT_TRUE (s->hasAttribute ("path") && s->getStringAttribute ("path").isEmpty());
        EXPECT_TRUE (s->hasAttribute ("name") && s->getStringAttribute ("name").isEmpty());
    }

    // Saving leaves the live tree alone.
    EXPECT_FALSE (proc.getParameterTree().state.hasProperty ("qnkStateVersion"));
    EXPECT_FALSE (proc.getParameterTree().state.getChildWithName ("Samples").isValid());
}

// The second processor starts from defaults, so the values it shows can come only from the block.
// Content the plugin does not know must be carried through a restore and written out again, nested
// elements included.
TEST (PluginState, ParametersAndUnknownContentSurviveARoundTrip)
{
    CaldrithProcessor first;
    setPlain (first, "masterVol", -12.0f);
    setPlain (first, "a_engine", 2.0f);
    auto xml = xmlOf (save (first));
    ASSERT_NE (xml, nullptr);
    xml->setAttribute ("futureSetting", "kept");
    auto* future = xml->createNewChildElement ("FutureThing");
    future->setAttribute ("depth", 2);
    future->createNewChildElement ("Inner")->setAttribute ("x", "y");
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*xml, block);

    CaldrithProcessor second;
    restore (second, block);
    EXPECT_FLOAT_EQ (plainValue (second, "masterVol"), -12.0f);
    EXPECT_FLOAT_EQ (plainValue (second, "a_engine"), 2.0f);

    auto again = xmlOf (save (second));
    ASSERT_NE (again, nullptr);
    EXPECT_EQ (again->getStringAttribute ("futureSetting"), "kept");
    auto* thing = again->getChildByName ("FutureThing");
    ASSERT_NE (thing, nullptr);
    EXPECT_EQ (thing->getIntAttribute ("depth"), 2);
    ASSERT_NE (thing->getChildByName ("Inner"), nullptr);
    EXPECT_EQ (thing->getChildByName ("Inner")->getStringAttribute ("x"), "y");
    EXPECT_EQ (again->getNumChildElements(), xml->getNumChildElements());
}

// A restore replaces the whole set of parameters instead of merging into the current one, so -20
// must not outlive a block that says nothing about "masterVol".
TEST (PluginState, AParameterAbsentFromTheBlockReturnsToItsDefault)
{
    CaldrithProcessor proc;
    setPlain (proc, "masterVol", -20.0f);
    restore (proc, blockOfText ("<CaldrithState/>"));
    auto* p = proc.getParameterTree().getParameter ("masterVol");
    EXPECT_FLOAT_EQ (p->getValue(), p->getDefaultValue());
}

// Follows one reference through its life: saved during a load, restored while the file exists,
// then restored after the file has moved. The missing reference must survive the next save, or a
// project opened once without its samples would lose track of them.
TEST (PluginState, SamplesAreReferencedRestoredAndMissing)
{
    FixtureFolder folder;
    const auto file = writeAudioFile (folder.file ("Pad One.wav"), {"wav", 48000.0, 2, 4800, 16, {}});
    const auto oldPath = file.getFullPathName();

    CaldrithProcessor first;
    first.loadUserSample (1, file);
    // The reference is saved while the load is still running, too.
    auto whileLoading = xmlOf (save (first));
    EXPECT_EQ (sampleElement (*whileLoading, 1)->getStringAttribute ("path"), oldPath);
    ASSERT_TRUE (waitForLoads (first));
    const auto block = save (first);
    auto xml = xmlOf (block);
    EXPECT_EQ (sampleElement (*xml, 1)->getStringAttribute ("path"), oldPath);
    EXPECT_EQ (sampleElement (*xml, 1)->getStringAttribute ("name"), "Pad One.wav");
    EXPECT_EQ (sampleElement (*xml, 0)->getStringAttribute ("path"), "");

    {
        CaldrithProcessor present;
        restore (present, block);
        // Read before waitForLoads runs: the slot is already marked when the restore returns,
        // while the file is still to come.
        EXPECT_EQ (present.getSampleSlot (1).state, SampleSlotState::Loading);
        ASSERT_TRUE (waitForLoads (present));
        EXPECT_EQ (present.getSampleSlot (1).state, SampleSlotState::Loaded);
        EXPECT_EQ (present.getSampleSlot (1).owned->name, "Pad One");
        EXPECT_EQ (present.getSampleSlot (0).state, SampleSlotState::Empty);
    }

    ASSERT_TRUE (file.moveFileTo (folder.file ("moved.wav")));
    CaldrithProcessor second;
    // A sample already playing in that layer is released when its reference is missing.
    second.loadUserSample (1, folder.file ("moved.wav"));
    ASSERT_TRUE (waitForLoads (second));
    restore (second, block);
    const auto& slot = second.getSampleSlot (1);
    EXPECT_EQ (slot.state, SampleSlotState::Missing);
    EXPECT_EQ (slot.message, "Missing: " + oldPath);
    EXPECT_EQ (slot.path, oldPath);
    EXPECT_EQ (slot.live.load(), nullptr);
    // Whether the file is missing is settled inside the restore, so no load is queued and these
    // checks need no wait.
    EXPECT_FALSE (second.hasLoadsInFlight());

    auto resaved = xmlOf (save (second));
    EXPECT_EQ (sampleElement (*resaved, 1)->getStringAttribute ("path"), oldPath);
    EXPECT_EQ (sampleElement (*resaved, 1)->getStringAttribute ("name"), "Pad One.wav");
}

TEST (PluginState, RestoreClearsLoadsTwiceOrLeavesSlotsAlone)
{
    FixtureFolder folder;
    const auto a = writeAudioFile (folder.file ("a.wav"), {"wav", 48000.0, 1, 3000, 16, {}});
    const auto b = writeAudioFile (folder.file ("b.wav"), {"wav", 48000.0, 1, 2000, 16, {}});

    CaldrithProcessor proc;
    proc.loadUserSample (0, a);
    ASSERT_TRUE (waitForLoads (proc));

    // No "Samples" element: parameters change, the slots do not.
    restore (proc, blockOfText ("<CaldrithState><PARAM id=\"masterVol\" value=\"-6\"/></CaldrithState>"));
    EXPECT_FLOAT_EQ (plainValue (proc, "masterVol"), -6.0f);
    EXPECT_EQ (proc.getSampleSlot (0).state, SampleSlotState::Loaded);
    EXPECT_FALSE (proc.hasLoadsInFlight());

    // Layer 0 listed twice: two loads, the slot ends with one of them.
    const auto twice = "<CaldrithState><Samples><Sample layer=\"0\" path=\"" + a.getFullPathName() +
                       "\"/><Sample layer=\"0\" path=\"" + b.getFullPathName() + "\"/></Samples></CaldrithState>";
    restore (proc, blockOfText (twice));
    // The path follows the last reference listed as soon as the restore returns, before the loads
    // are waited for.
    EXPECT_EQ (proc.getSampleSlot (0).path, b.getFullPathName());
    ASSERT_TRUE (waitForLoads (proc));
    const auto& slot = proc.getSampleSlot (0);
    ASSERT_EQ (slot.state, SampleSlotState::Loaded);
    // Name and path must belong to the same file whichever load wins, so the expected name is
    // worked out from the slot's own path.
    EXPECT_EQ (slot.owned->name, juce::File (slot.path).getFileNameWithoutExtension());

    // An empty path empties a slot that holds a sample.
    restore (proc, blockOfText ("<CaldrithState><Samples><Sample layer=\"0\" path=\"\"/></Samples></CaldrithState>"));
    EXPECT_EQ (slot.state, SampleSlotState::Empty);
    EXPECT_EQ (slot.live.load(), nullptr);
}

// Each case puts one reference into a layer that already plays a sample, then checks the slot, the
// other layer, the next save and the audio output. Missing and empty references drop the old
// sample; a file that cannot be decoded leaves it playing.
TEST (PluginState, OddSampleReferencesAreHandledAsStored)
{
    FixtureFolder folder;
    const auto audio = writeAudioFile (folder.file ("held.wav"), {"wav", 48000.0, 1, 1000, 16, {}});
    const auto text = folder.file ("notes.wav");
    text.replaceWithText ("plain text");

    struct Case
    {
        const char* label;
        // Kept as text so that values no int can hold reach the restore; an empty string leaves
        // the attribute out altogether.
        juce::String layer;
        juce::String path;
        // The layer where the reference should land once its text has been brought into the range
        // 0 to 1: "7" goes to 1, "-3" to 0, "1.5" to 1 and "abc" to 0.
        int expectLayer;
        SampleSlotState expectState;
        juce::String expectMessage;
        // The name the next save should carry. For a missing file it is the last part of the path,
        // also with backslashes; for a failed one it is the sample that still plays.
        juce::String expectSavedName;
    };
    const auto dir = folder.get().getFullPathName();
    const auto hostile = juce::File (CALDRITH_SOURCE_DIR)
                             .getChildFile ("fuzz/regressions/SampleDecodeFuzz/aiff-bits-fc10-no-sound-data")
                             .getFullPathName();
    const auto fifo = folder.file ("pipe.wav").getFullPathName();
    // Opening a FIFO for reading can block until something writes to it, so the expected result is
    // a missing file, not a load that waits.
    ASSERT_EQ (mkfifo (fifo.toRawUTF8(), 0600), 0);
    const auto loop = folder.file ("loop.wav").getFullPathName();
    // The link points at itself, so the name exists in the folder but resolving it fails.
    ASSERT_EQ (symlink (loop.toRawUTF8(), loop.toRawUTF8()), 0);
    // "Missing" is expected for folders, devices and pipes as well as for absent paths; "Failed"
    // is for a file whose content cannot be decoded. The overlong layer number must end at layer 1
    // and not wrap to some other value.
    const std::vector<Case> cases {
        {"FIFO", "0", fifo, 0, SampleSlotState::Missing, "Missing: " + fifo, "pipe.wav"},
        {"symlink loop", "1", loop, 1, SampleSlotState::Missing, "Missing: " + loop, "loop.wav"},
        {"endless device", "0", "/dev/zero", 0, SampleSlotState::Missing, "Missing: /dev/zero", "zero"},
        // Once made JUCE's AIFF reader loop for ever on the loader thread.
        {"hostile AIFF", "1", hostile, 1, SampleSlotState::Failed, "Not a readable audio file (WAV, AIFF or FLAC)",
         "held.wav"},
        {"folder", "1", dir, 1, SampleSlotState::Missing, "Missing: " + dir, folder.get().getFileName()},
        {"device", "7", "/dev/null", 1, SampleSlotState::Missing, "Missing: /dev/null", "null"},
        {"relative path", "-3", "Samples/pad.wav", 0, SampleSlotState::Missing, "Missing: Samples/pad.wav", "pad.wav"},
        {"another system's path", "99999999999999999999", "C:\\Music\\Pads\\pad.wav", 1, SampleSlotState::Missing,
         "Missing: C:\\Music\\Pads\\pad.wav", "pad.wav"},
        {"layer not a number", "abc", text.getFullPathName(), 0, SampleSlotState::Failed,
         "Not a readable audio file (WAV, AIFF or FLAC)", "held.wav"},
        {"layer absent", {}, "", 0, SampleSlotState::Empty, "", ""},
        {"fractional layer", "1.5", audio.getFullPathName(), 1, SampleSlotState::Loaded, "", "held.wav"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        CaldrithProcessor proc;
        // The target layer gets a sample first, so that the checks on the live pointer can tell
        // releasing the old sample from keeping it.
        proc.loadUserSample (c.expectLayer, audio);
        ASSERT_TRUE (waitForLoads (proc));

        juce::XmlElement root ("CaldrithState");
        auto* sample = root.createNewChildElement ("Samples")->createNewChildElement ("Sample");
        if (c.layer.isNotEmpty())
            sample->setAttribute ("layer", c.layer);
        sample->setAttribute ("path", c.path);
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (root, block);
        restore (proc, block);
        ASSERT_TRUE (waitForLoads (proc));

        const auto& slot = proc.getSampleSlot (c.expectLayer);
        EXPECT_EQ (slot.state, c.expectState);
        EXPECT_EQ (slot.message, c.expectMessage);
        EXPECT_EQ (slot.path, c.path);
        if (c.expectState == SampleSlotState::Missing || c.expectState == SampleSlotState::Empty)
            EXPECT_EQ (slot.live.load(), nullptr);
        else
            EXPECT_NE (slot.live.load(), nullptr);
        EXPECT_EQ (proc.getSampleSlot (1 - c.expectLayer).state, SampleSlotState::Empty);

        // A failed replacement saves the sample that goes on playing.
        const auto savedPath = c.expectState == SampleSlotState::Failed ? audio.getFullPathName() : c.path;
        auto saved = xmlOf (save (proc));
        EXPECT_EQ (sampleElement (*saved, c.expectLayer)->getStringAttribute ("path"), savedPath);
        EXPECT_EQ (sampleElement (*saved, c.expectLayer)->getStringAttribute ("name"), c.expectSavedName);
        EXPECT_TRUE (renders (proc));
    }
}

// Refusal has to be complete: a rejected block leaves parameters, slots and the playing sample as
// they were, and the next save equals the good block byte for byte.
TEST (PluginState, DamagedOrForeignBlocksChangeNothing)
{
    FixtureFolder folder;
    const auto audio = writeAudioFile (folder.file ("keep.wav"), {"wav", 48000.0, 2, 2000, 16, {}});

    CaldrithProcessor proc;
    setPlain (proc, "masterVol", -9.0f);
    proc.loadUserSample (0, audio);
    ASSERT_TRUE (waitForLoads (proc));
    const auto good = save (proc);
    const SampleData* liveBefore = nullptr;

    std::vector<std::pair<juce::String, juce::MemoryBlock>> bad;
    bad.push_back ({"empty", {}});
    bad.push_back ({"one byte", juce::MemoryBlock ("x", 1)});
    bad.push_back ({"header only", juce::MemoryBlock (good.getData(), 8)});
    // Nine bytes leave one character of text. Taking off two bytes loses the closing zero and the
    // last character of the XML, and must be refused; losing the zero alone is accepted, as the
    // next test shows.
    for (size_t cut : {(size_t) 9, (size_t) 40, good.getSize() / 2, good.getSize() - 2})
        bad.push_back ({"truncated to " + juce::String ((int) cut), juce::MemoryBlock (good.getData(), cut)});
    {
        juce::Random random (1234);
        juce::MemoryBlock noise (4096);
        for (size_t i = 0; i < noise.getSize(); ++i)
            noise[i] = (char) random.nextInt (256);
        bad.push_back ({"random bytes", noise});
        auto headed = noise;
        // The good header gets the noise past the marker check, so a later check has to refuse the
        // block.
        std::memcpy (headed.getData(), good.getData(), 8);
        bad.push_back ({"random text behind a good header", headed});
    }
    const auto flipped = [&] (size_t byte, int bit)
    {
        auto b = good;
        b[byte] = (char) (b[byte] ^ (1 << bit));
        return b;
    };
    // Byte 0 belongs to the marker, byte 7 is the top of the length. Bit 0 of byte 7 adds
    // 16,777,216 to the length, and bit 7 makes it negative as a signed int.
    for (int bit = 0; bit < 8; ++bit)
    {
        bad.push_back ({"magic bit " + juce::String (bit), flipped (0, bit)});
        bad.push_back ({"length high bit " + juce::String (bit), flipped (7, bit)});
    }
    const auto text = juce::String::fromUTF8 (static_cast<const char*> (good.getData()) + 8, (int) good.getSize() - 9);
    // Adding 8 turns a position in the text into an offset in the block. Character and byte
    // positions agree as long as the text before them is plain ASCII.
    const auto rootAt = (size_t) text.indexOf ("CaldrithState") + 8;
    // Offset 3 is the "d", and flipping its lowest bit makes it an "e", so the root reads
    // "CalerithState".
    bad.push_back ({"root name bit", flipped (rootAt + 3, 0)});
    // Offset 5 is the "i", which becomes an "m", so the closing tag no longer matches the opening
    // one.
    bad.push_back ({"closing tag name bit", flipped ((size_t) text.lastIndexOf ("CaldrithState") + 8 + 5, 2)});
    bad.push_back ({"first element bracket bit", flipped ((size_t) text.indexOf ("<PARAM") + 8, 1)});
    bad.push_back ({"attribute quote bit", flipped ((size_t) text.indexOf ("id=\"") + 8 + 3, 0)});
    // The header agrees with the shortened text, so a length check cannot catch this; the
    // unfinished XML has to give it away.
    bad.push_back ({"text cut with a matching header", blockOfText (text.substring (0, text.length() / 2))});
    // Well-formed XML with a known parameter: if the root name were ignored, "masterVol" would go
    // to 0 and layer 0 would be emptied.
    bad.push_back ({"another product",
                    blockOfText ("<OtherSynthState><PARAM id=\"masterVol\" value=\"0\"/><Samples><Sample layer=\"0\" "
                                 "path=\"\"/></Samples></OtherSynthState>")});
    bad.push_back ({"plain text", blockOfText ("hello, not xml")});
    // The entity contains itself twice, so expanding it would never come to an end.
    bad.push_back ({"recursive entity",
                    blockOfText ("<!DOCTYPE CaldrithState [<!ENTITY a \"&a;&a;\">]><CaldrithState x=\"&a;\"/>")});
    {
        // A parser that calls itself for each level would need 200,000 nested calls here and could
        // run out of stack.
        juce::String deep ("<CaldrithState>");
        deep << juce::String::repeatedString ("<a>", 200000) << juce::String::repeatedString ("</a>", 200000)
             << "</CaldrithState>";
        bad.push_back ({"deep nesting", blockOfText (deep)});
    }
    {
        auto huge = blockOfText ("<CaldrithState/>");
        // Bytes 4 to 7 become FF FF FF 7F, which reads as 2,147,483,647, the largest signed 32-bit
        // int. It is positive, so a test for negative lengths misses it, and the text is a valid
        // state, so the length is the only ground for refusal.
        huge[4] = huge[5] = huge[6] = (char) 0xff;
        huge[7] = 0x7f;
        bad.push_back ({"length beyond the block", huge});
    }

    for (const auto& [label, block] : bad)
    {
        SCOPED_TRACE (label);
        // Taken again for each case, because restoring the good state below loads the file anew
        // and the pointer can change.
        liveBefore = proc.getSampleSlot (0).live.load();
        proc.setStateInformation (block.getData(), (int) block.getSize());
        EXPECT_EQ (save (proc), good);
        // The same pointer shows that the sample was not replaced by a fresh copy, which equal
        // saved bytes could not show.
        EXPECT_EQ (proc.getSampleSlot (0).live.load(), liveBefore);
        EXPECT_EQ (proc.getSampleSlot (0).state, SampleSlotState::Loaded);
        EXPECT_FALSE (proc.hasLoadsInFlight());
        // Start the next case from the good state even if this one got through.
        restore (proc, good);
        ASSERT_TRUE (waitForLoads (proc));
    }
    proc.setStateInformation (nullptr, 100);
    EXPECT_EQ (save (proc), good);
    EXPECT_TRUE (renders (proc));
}

// The header's length already says where the text ends, so the reader must not depend on the zero
// behind it. Only that byte is missing here; the text is whole.
TEST (PluginState, ASavedBlockWithItsTrailingZeroDroppedStillRestores)
{
    CaldrithProcessor first;
    setPlain (first, "masterVol", -3.0f);
    const auto block = save (first);
    CaldrithProcessor second;
    second.setStateInformation (block.getData(), (int) block.getSize() - 1);
    EXPECT_FLOAT_EQ (plainValue (second, "masterVol"), -3.0f);
}

TEST (PluginState, ValuesThatAreNotNumbersStayPlayable)
{
    CaldrithProcessor proc;
    restore (proc, blockOfText ("<CaldrithState><PARAM id=\"a_engine\" value=\"nan\"/><PARAM id=\"masterVol\" "
                                "value=\"inf\"/><PARAM id=\"a_gSource\" value=\"-1e30\"/></CaldrithState>"));
    for (const char* id : {"a_engine", "masterVol", "a_gSource"})
        EXPECT_TRUE (std::isfinite (plainValue (proc, id))) << id << " " << plainValue (proc, id);
    EXPECT_TRUE (renders (proc));
}

namespace
{
// Measures the loudest sample of both channels over 16 blocks of 256, which is 4096 samples or
// about 85 ms. Each block gets a cleared buffer and its own MIDI buffer, so the note is sent once
// and old audio cannot count as new sound.
float soundPeak (CaldrithProcessor& proc)
{
    proc.prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> buffer (2, 256);
    float peak = 0.0f;
    for (int i = 0; i < 16; ++i)
    {
        juce::MidiBuffer midi;
        if (i == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
        buffer.clear();
        proc.processBlock (buffer, midi);
        peak = std::max ({peak, buffer.getMagnitude (0, 0, 256), buffer.getMagnitude (1, 0, 256)});
    }
    proc.releaseResources();
    return peak;
}

juce::String stateText (CaldrithProcessor& proc) { return xmlOf (save (proc))->toString(); }

// Appends the ids of parameters that differ to "which" and judges by whether it is empty, so the
// caller must pass in an empty string.
bool everyParameterIsItsDefault (CaldrithProcessor& proc, juce::String& which)
{
    for (auto* p : proc.getParameters())
        if (p->getValue() != p->getDefaultValue())
            which << dynamic_cast<juce::RangedAudioParameter*> (p)->paramID << " ";
    return which.isEmpty();
}

// Text that is not a number can read as 0, which is finite, so parsing alone is not enough; the
// search for the letter "n" also catches "nan" and "inf" in upper or lower case. A parameter
// missing from the state makes the final count fall short.
bool everySavedParameterHasAFiniteValue (CaldrithProcessor& proc)
{
    auto xml = xmlOf (save (proc));
    int withValue = 0;
    for (auto* child : xml->getChildWithTagNameIterator ("PARAM"))
    {
        const auto text = child->getStringAttribute ("value");
        if (! child->hasAttribute ("value") || ! std::isfinite (text.getDoubleValue()) || text.containsIgnoreCase ("n"))
            return false;
        ++withValue;
    }
    return withValue == 230;
}

// The function gets a new processor and does both the setup and the checks, so a case cannot
// depend on the one before it.
struct StateFault
{
    const char* label;
    std::function<void (CaldrithProcessor&)> fixtureAndCheck;
};
} // namespace

// Faults hosts met in the state functions, each with the fixture that showed it.
TEST (PluginState, FaultsFoundInHostsHaveTheSoundBehaviour)
{
    const std::vector<StateFault> faults {
        {"a NaN level in a state takes the default and the instrument still sounds",
         [] (CaldrithProcessor& proc)
         {
             restore (proc, blockOfText ("<CaldrithState><PARAM id=\"a_level\" value=\"nan\"/></CaldrithState>"));
             auto* level = proc.getParameterTree().getParameter ("a_level");
             EXPECT_EQ (level->getValue(), level->getDefaultValue());
             EXPECT_GT (soundPeak (proc), 0.01f);
         }},
        {"a state whose every value is NaN restores the defaults and never saves NaN",
         [] (CaldrithProcessor& proc)
         {
             auto xml = xmlOf (save (proc));
             for (auto* child : xml->getChildWithTagNameIterator ("PARAM"))
                 child->setAttribute ("value", "nan");
             juce::MemoryBlock block;
             juce::AudioProcessor::copyXmlToBinary (*xml, block);
             // Set after the XML was taken and before the restore, so the default seen afterwards
             // must come from the restore and not from a parameter that was never moved.
             setPlain (proc, "masterVol", -30.0f);
             restore (proc, block);
             juce::String notDefault;
             EXPECT_TRUE (everyParameterIsItsDefault (proc, notDefault)) << notDefault;
             EXPECT_FALSE (stateText (proc).containsIgnoreCase ("nan"));
             EXPECT_GT (soundPeak (proc), 0.01f);
         }},
        {"a host value that is not finite takes the default",
         [] (CaldrithProcessor& proc)
         {
             for (const char* id : {"a_level", "masterVol", "bypass", "a_on", "fCut"})
                 if (auto* p = proc.getParameterTree().getParameter (id))
                 {
                     p->setValueNotifyingHost (std::numeric_limits<float>::quiet_NaN());
                     EXPECT_EQ (p->getValue(), p->getDefaultValue()) << id;
                     p->setValueNotifyingHost (std::numeric_limits<float>::infinity());
                     EXPECT_EQ (p->getValue(), p->getDefaultValue()) << id;
                 }
             EXPECT_TRUE (everySavedParameterHasAFiniteValue (proc));
             EXPECT_GT (soundPeak (proc), 0.01f);
         }},
        {"switches set off the grid read 0 or 1 and restore exactly",
         [] (CaldrithProcessor& proc)
         {
             std::vector<juce::AudioProcessorParameter*> switches;
             for (auto* p : proc.getParameters())
                 if (p->isBoolean())
                     switches.push_back (p);
             ASSERT_EQ (switches.size(), 22u); // 8 per layer, 4 effects, arpeggiator 2, mono, legato, bypass
             for (auto* p : switches)
             {
                 // On either side of the middle, 0.61 reads as 1 and 0.24 as 0. The third call
                 // leaves each switch on through an off-grid value, which is what the save below
                 // has to store cleanly.
                 p->setValueNotifyingHost (0.61f);
                 EXPECT_EQ (p->getValue(), 1.0f);
                 p->setValueNotifyingHost (0.24f);
                 EXPECT_EQ (p->getValue(), 0.0f);
                 p->setValueNotifyingHost (0.61f);
             }
             const auto saved = save (proc);
             for (auto* p : switches)
                 p->setValueNotifyingHost (0.7f);
             restore (proc, saved);
             for (auto* p : switches)
                 EXPECT_EQ (p->getValue(), 1.0f);
         }},
        {"a float the parameter tree saw last keeps exactly the restored value",
         [] (CaldrithProcessor& proc)
         {
             // The tree rounds to the step; the parameter itself held an off-step value before the restore.
             auto* cut = proc.getParameterTree().getParameter ("a_fCut");
             cut->setValueNotifyingHost (0.5f);
             const auto saved = save (proc);
             // The change is about 0.0000001, so the rounded value in the tree can be the same
             // before and after it; the restore must still set the parameter.
             cut->setValueNotifyingHost (0.5000001f);
             restore (proc, saved);
             const auto stored =
                 (float) xmlOf (saved)->getChildByAttribute ("id", "a_fCut")->getDoubleAttribute ("value");
             EXPECT_EQ (cut->getValue(), cut->convertTo0to1 (stored));
         }},
        {"a state without some parameters restores their defaults and saves every value",
         [] (CaldrithProcessor& proc)
         {
             setPlain (proc, "a_pan", -50.0f);
             setPlain (proc, "masterVol", -6.0f);
             restore (proc, blockOfText ("<CaldrithState><PARAM id=\"masterVol\" value=\"-12\"/></CaldrithState>"));
             EXPECT_FLOAT_EQ (plainValue (proc, "masterVol"), -12.0f);
             EXPECT_FLOAT_EQ (plainValue (proc, "a_pan"), 0.0f);
             EXPECT_TRUE (everySavedParameterHasAFiniteValue (proc));
             const auto xml = xmlOf (save (proc));
             const auto* pan = xml->getChildByAttribute ("id", "a_pan");
             ASSERT_NE (pan, nullptr);
             // A fallback of 99 keeps a missing attribute from passing as the expected 0.
             EXPECT_EQ (pan->getDoubleAttribute ("value", 99.0), 0.0);
         }},
        {"a parameter listed twice takes its first value and is saved once",
         [] (CaldrithProcessor& proc)
         {
             restore (proc, blockOfText ("<CaldrithState><PARAM id=\"masterVol\" value=\"-3\"/><PARAM id=\"masterVol\" "
                                         "value=\"-40\"/></CaldrithState>"));
             EXPECT_FLOAT_EQ (plainValue (proc, "masterVol"), -3.0f);
             // Equal first and last positions mean the id occurs once; the quotes keep longer ids
             // from matching.
             EXPECT_EQ (stateText (proc).indexOf ("\"masterVol\""), stateText (proc).lastIndexOf ("\"masterVol\""));
         }},
        {"program changes keep the preset state out of the live tree and in the saved block",
         [] (CaldrithProcessor& proc)
         {
             proc.setCurrentProgram (3);
             const auto& live = proc.getParameterTree().state;
             EXPECT_FALSE (live.hasProperty ("presetKey"));
             EXPECT_FALSE (live.getChildWithName ("PresetBaseline").isValid());
             auto xml = xmlOf (save (proc));
             EXPECT_EQ (xml->getStringAttribute ("presetKey"), "factory:" + proc.getProgramName (3));
             EXPECT_EQ (xml->getIntAttribute ("program"), 3);
             EXPECT_NE (xml->getChildByName ("PresetBaseline"), nullptr);

             CaldrithProcessor reopened;
             const auto block = save (proc);
             restore (reopened, block);
             EXPECT_EQ (reopened.getCurrentProgram(), 3);
             EXPECT_FALSE (reopened.getPresetManager().isModified());
             EXPECT_EQ (save (reopened), block);
         }},
        {"the editor's properties travel with the state but not in the live tree",
         [] (CaldrithProcessor& proc)
         {
             proc.setEditorProperty ("uiPage", 3);
             EXPECT_FALSE (proc.getParameterTree().state.hasProperty ("uiPage"));
             CaldrithProcessor reopened;
             restore (reopened, save (proc));
             EXPECT_EQ ((int) reopened.getEditorProperty ("uiPage"), 3);
             EXPECT_FALSE (reopened.getParameterTree().state.hasProperty ("uiPage"));
         }},
        {"a failed replacement saves the sample that plays and keeps the failure for the editor",
         [] (CaldrithProcessor& proc)
         {
             FixtureFolder folder;
             const auto good = writeAudioFile (folder.file ("good.wav"), {"wav", 48000.0, 1, 4000, 16, {}});
             const auto bad = folder.file ("bad.wav");
             ASSERT_TRUE (bad.replaceWithText ("not audio"));
             proc.loadUserSample (1, good);
             ASSERT_TRUE (waitForLoads (proc));
             proc.loadUserSample (1, bad);
             ASSERT_TRUE (waitForLoads (proc));
             // After a failed replacement the slot speaks of two files at once: state, path and
             // message describe "bad.wav", while the data still comes from "good.wav".
             const auto view = proc.viewSampleSlot (1);
             EXPECT_EQ (view.state, SampleSlotState::Failed);
             EXPECT_EQ (view.path, bad.getFullPathName());
             EXPECT_EQ (view.message, "Not a readable audio file (WAV, AIFF or FLAC)");
             EXPECT_NE (view.data, nullptr);

             auto xml = xmlOf (save (proc));
             EXPECT_EQ (sampleElement (*xml, 1)->getStringAttribute ("path"), good.getFullPathName());
             EXPECT_EQ (sampleElement (*xml, 1)->getStringAttribute ("name"), "good.wav");
             CaldrithProcessor reopened;
             restore (reopened, save (proc));
             ASSERT_TRUE (waitForLoads (reopened));
             // The failure is not part of the saved state, so the reopened processor simply loads
             // the good file.
             EXPECT_EQ (reopened.getSampleSlot (1).state, SampleSlotState::Loaded);
         }},
    };

    for (const auto& fault : faults)
    {
        SCOPED_TRACE (fault.label);
        CaldrithProcessor proc;
        fault.fixtureAndCheck (proc);
    }
}

// A host saving in a loop from a thread of its own while the message thread restores states, loads presets
// and loads and clears samples: each save must be a whole, readable state.
TEST (PluginState, SavingFromAHostThreadIsSafeAgainstTheMessageThread)
{
    FixtureFolder folder;
    const auto first = writeAudioFile (folder.file ("first.wav"), {"wav", 48000.0, 2, 4000, 16, {}});
    const auto second = writeAudioFile (folder.file ("second.wav"), {"wav", 44100.0, 1, 3000, 16, {}});
    CaldrithProcessor proc (folder.get().getChildFile ("presets"));
    proc.loadUserSample (0, first);
    ASSERT_TRUE (waitForLoads (proc));
    ASSERT_EQ (proc.getPresetManager().saveAs ({"Night", "Pads", {}, {}, {}}, false).code, 0);
    // The volume moves after the preset was saved, so the state and the preset differ and
    // switching between them is a real change.
    setPlain (proc, "masterVol", -5.0f);
    const auto saved = save (proc);

    std::atomic<bool> done {false};
    std::atomic<int> saves {0}, unreadable {0};
    // The thread only counts; the expectations are checked on the test thread after the join. A
    // save that gives no XML or lacks its "Samples" section counts as unreadable.
    std::thread host (
        [&]
        {
            while (! done.load())
            {
                const auto xml = xmlOf (save (proc));
                if (xml == nullptr || xml->getChildByName ("Samples") == nullptr)
                    ++unreadable;
                ++saves;
            }
        });

    for (int i = 0; i < 150; ++i)
    {
        switch (i % 5)
        {
        case 0:
            restore (proc, saved);
            break;
        case 1:
            proc.getPresetManager().loadPreset ("user:Night.qvpreset");
            break;
        case 2:
            // Here i is 2, 7, 12 and so on, so layer and file both vary: 2 puts the second file in
            // layer 0, 7 the second in layer 1, and 12 the first in layer 0.
            proc.loadUserSample (i % 2, i % 3 == 0 ? first : second);
            break;
        case 3:
            proc.clearUserSample (i % 2);
            break;
        default:
            proc.getPresetManager().loadFactoryPreset (i % 7);
            break;
        }
        // The processor's timer delivers the loads meanwhile.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
    }
    // The flag ends the loop and the join waits for the last save, so the counters are final when
    // read and the thread is gone before the processor is destroyed.
    done = true;
    host.join();
    // Without some saves during the loop, a count of zero unreadable ones would prove nothing.
    EXPECT_GT (saves.load(), 10);
    EXPECT_EQ (unreadable.load(), 0);
    ASSERT_TRUE (waitForLoads (proc));
}
