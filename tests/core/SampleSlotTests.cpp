/*
 * Checks how sample files are decoded and how the processor's two sample slots take the results.
 * The decode tests call decodeUserSample with a path or a stream and look at the data and the
 * message it returns. The slot tests go through loadUserSample, which marks a slot as loading at
 * once; the finished decode is applied later, by deliverSampleLoads, by the timer or while
 * waitForLoads waits. A slot keeps its data in owned and publishes it through the atomic pointer
 * live. Data that is replaced or cleared moves to retired, and is freed only when no audio block
 * can still be using it.
 */
#include "core/CaldrithProcessor.h"
#include "core/SampleSlot.h"
#include "support/AudioFixtures.h"
#include "support/BoundedRun.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

using namespace caldrith;
using namespace caldrith::test;

namespace
{
// One row of the decode table. A negative length means that no data may come back. A message does
// not by itself mean failure: the shortened file has both a message and data.
struct DecodeCase
{
    const char* label;
    const char* fileName;
    AudioFixture fixture;
    bool writeText = false; // the file holds text instead of audio
    const char* message = "";
    int length = -1; // expected frames when it loads
    // Channels expected after decoding, which can be fewer than the file has: the row with six
    // expects 2.
    int channels = 0;
};

std::vector<DecodeCase> decodeCases()
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Frames 0, 7, 14 and so on are NaN; of the rest, every multiple of 11 is infinite, positive
    // on the left and negative on the right. Frame 11 is infinite, while frame 77 is NaN because
    // the test for 7 comes first. The row using it is 32 bits wide, since integer samples cannot
    // hold such values.
    auto nanFill = [=] (int c, int i) { return i % 7 == 0 ? nan : (i % 11 == 0 ? (c == 0 ? inf : -inf) : 0.3f); };
    // Channel 0 holds 0.1, channel 1 holds 0.2, up to 0.6 in the sixth.
    auto perChannel = [] (int c, int) { return 0.1f * (float) (c + 1); };

    // The limits are tested from both sides: 7999 Hz, 384001 Hz and 63 frames are each one step
    // outside, while 8000 Hz with 64 frames is just accepted. The long file has 90 * 48000 =
    // 4320000 frames and is cut to 2880000, which is 60 s.
    return {
        {"mono WAV", "mono.wav", {"wav", 48000.0, 1, 1000, 16, {}}, false, "", 1000, 1},
        {"stereo AIFF", "stereo.aiff", {"aiff", 44100.0, 2, 5000, 24, {}}, false, "", 5000, 2},
        {"stereo FLAC", "stereo.flac", {"flac", 96000.0, 2, 9600, 16, {}}, false, "", 9600, 2},
        {"stereo Ogg Vorbis", "stereo.ogg", {"ogg", 44100.0, 2, 8000, 16, {}}, false, "", 8000, 2},
        {"text named .wav", "text.wav", {}, true, sampleMessages::notReadable},
        {"7999 Hz", "slow.wav", {"wav", 7999.0, 1, 4000, 16, {}}, false, sampleMessages::unsupported},
        {"384001 Hz", "fast.wav", {"wav", 384001.0, 1, 4000, 16, {}}, false, sampleMessages::unsupported},
        {"63 frames", "short.wav", {"wav", 48000.0, 1, 63, 16, {}}, false, sampleMessages::unsupported},
        {"8000 Hz, 64 frames", "edge.wav", {"wav", 8000.0, 1, 64, 16, {}}, false, "", 64, 1},
        {"90 s stereo",
         "long.wav",
         {"wav", 48000.0, 2, 90 * 48000, 16, {}},
         false,
         sampleMessages::shortened,
         2880000,
         2},
        {"six channels", "six.wav", {"wav", 48000.0, 6, 2000, 32, perChannel}, false, "", 2000, 2},
        {"NaN and infinities", "nan.wav", {"wav", 48000.0, 2, 3000, 32, nanFill}, false, "", 3000, 2},
    };
}
} // namespace

TEST (SampleDecode, FormatsLimitsAndMessages)
{
    FixtureFolder folder;
    for (const auto& c : decodeCases())
    {
        SCOPED_TRACE (c.label);
        const auto file = folder.file (c.fileName);
        if (c.writeText)
            file.replaceWithText ("this is not audio, only a text file with a sample's name\n");
        else
            writeAudioFile (file, c.fixture);

        const auto result = decodeUserSample (file.getFullPathName());
        EXPECT_EQ (result.message, juce::String (c.message));
        if (c.length < 0)
        {
            EXPECT_EQ (result.data, nullptr);
            // A refused file has no data, so the checks below would dereference null.
            continue;
        }
        ASSERT_NE (result.data, nullptr);
        const auto& d = *result.data;
        EXPECT_EQ (d.name, file.getFileNameWithoutExtension());
        EXPECT_EQ (d.sampleRate, c.fixture.sampleRate);
        EXPECT_EQ (d.length, c.length);
        EXPECT_EQ (d.channels, c.channels);
        EXPECT_EQ ((int) d.channelData[0].size(), c.length);
        // For a mono file the second channel's vector stays empty; the left channel is not copied
        // into it.
        EXPECT_EQ ((int) d.channelData[1].size(), c.channels == 2 ? c.length : 0);
        // Only finiteness is checked here, for every format; exact sample values are compared in
        // the tests that follow.
        for (int ch = 0; ch < d.channels; ++ch)
            for (float x : d.channelData[(size_t) ch])
                ASSERT_TRUE (std::isfinite (x));
    }
}

TEST (SampleDecode, KeepsTheFirstTwoChannelsAndScrubsNonFiniteValues)
{
    FixtureFolder folder;
    const auto six = writeAudioFile (folder.file ("six.wav"),
                                     {"wav", 48000.0, 6, 500, 32, [] (int c, int) { return 0.1f * (float) (c + 1); }});
    const auto result = decodeUserSample (six.getFullPathName());
    ASSERT_NE (result.data, nullptr);
    // A mix of all six channels would average 0.35, so 0.1 and 0.2 show that the first two are
    // kept as they are.
    EXPECT_FLOAT_EQ (result.data->channelData[0][123], 0.1f);
    EXPECT_FLOAT_EQ (result.data->channelData[1][123], 0.2f);

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const auto bad = writeAudioFile (folder.file ("nan.wav"),
                                     {"wav", 48000.0, 1, 200, 32, [=] (int, int i) { return i == 10 ? nan : 0.5f; }});
    const auto scrubbed = decodeUserSample (bad.getFullPathName());
    ASSERT_NE (scrubbed.data, nullptr);
    // The NaN becomes 0 and its neighbour keeps its exact value, so scrubbing touches the bad
    // sample alone.
    EXPECT_EQ (scrubbed.data->channelData[0][10], 0.0f);
    EXPECT_EQ (scrubbed.data->channelData[0][11], 0.5f);
}

TEST (SampleDecode, OverviewHoldsThePeakOfEachBin)
{
    FixtureFolder folder;
    const int frames = 10000, loudest = 7777;
    const auto file = writeAudioFile (folder.file ("peak.wav"), {"wav", 48000.0, 2, frames, 32,
                                                                 [=] (int c, int i)
                                                                 {
                                                                     // The peak is negative and on the right channel
                                                                     // only. A bin that ignored the sign or the second
                                                                     // channel would not reach 0.5.
                                                                     if (i == loudest)
                                                                         return c == 1 ? -0.5f : 0.1f;
                                                                     return 0.2f * (float) std::sin (i * 0.01);
                                                                 }});
    const auto result = decodeUserSample (file.getFullPathName());
    ASSERT_NE (result.data, nullptr);
    const auto& overview = result.data->overview;
    // Maps a frame to its bin by integer division. With 100 bins, for example, frame 7777 of 10000
    // would fall in bin 77.
    EXPECT_FLOAT_EQ (overview[(size_t) (loudest * kOverviewBins / frames)], 0.5f);
    for (float v : overview)
        EXPECT_LE (v, 0.5f);
    EXPECT_GT (overview[0], 0.0f);
    // A filled last bin shows that the bins stretch over the whole file and do not stop short of
    // its end.
    EXPECT_GT (overview[kOverviewBins - 1], 0.0f);
}

TEST (SampleDecode, RefusesWhatIsNotARegularAbsoluteFile)
{
    FixtureFolder folder;
    // Opening a pipe for reading normally blocks until a writer appears, and none does here, so it
    // has to be refused before a plain open.
    const auto fifo = folder.file ("pipe.wav");
    ASSERT_EQ (mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    // A symbolic link to itself, which can never be resolved to a file.
    const auto loop = folder.file ("loop.wav");
    ASSERT_EQ (symlink (loop.getFullPathName().toRawUTF8(), loop.getFullPathName().toRawUTF8()), 0);
    // A relative path would depend on the working directory of the host process.
    const char* relative = "relative/pad.wav";
    for (const auto& path :
         {juce::String(), folder.get().getFullPathName(), folder.file ("gone.wav").getFullPathName(),
          juce::String ("/dev/zero"), fifo.getFullPathName(), loop.getFullPathName(), juce::String (relative)})
    {
        SCOPED_TRACE (path);
        const auto result = decodeUserSample (path);
        EXPECT_EQ (result.data, nullptr);
        EXPECT_EQ (result.message, juce::String (sampleMessages::fileNotFound));
    }
}

// Files built to make JUCE's readers loop, divide by zero, read past a buffer or allocate
// gigabytes. Each is decoded from its path in a child with a time and memory limit.
TEST (SampleDecode, HostileFilesGiveAClearMessageQuickly)
{
    struct Case
    {
        const char* file;
        const char* message;
        int frames; // when it loads
    };
    // A frame count of 0 stands for no data at all. The last two files are damaged too, but their
    // audio can be read, so they must load without a message.
    const Case cases[] = {
        {"aiff-bits-fc10-no-sound-data", sampleMessages::notReadable, 0},
        {"aiff-bits-0-no-sound-data", sampleMessages::notReadable, 0},
        {"aiff-cate-past-buffer", sampleMessages::notReadable, 0},
        {"aiff-marker-count-and-offset-past-end", sampleMessages::unsupported, 0},
        {"wav-cue-count-7fffffff", sampleMessages::notReadable, 0},
        {"wav-smpl-loops-7fffffff", sampleMessages::notReadable, 0},
        {"wav-trkn-claims-2-7gb", sampleMessages::notReadable, 0},
        {"wav-bext-claims-4gb", sampleMessages::notReadable, 0},
        {"wav-list-label-past-end", sampleMessages::notReadable, 0},
        {"wav-0-channels", sampleMessages::notReadable, 0},
        {"wav-bits-fd10", sampleMessages::notReadable, 0},
        {"wav-bits-0", sampleMessages::notReadable, 0},
        // A truncated recording: the frames that are there, and no word of 60 s.
        {"wav-111-frames-data-claims-4gb", "", 111},
        // The audio behind lying cue and smpl chunks is all this loader wants, and it loads.
        {"wav-lying-metadata-before-audio", "", 200},
    };
    const auto folder = juce::File (CALDRITH_SOURCE_DIR).getChildFile ("fuzz/regressions/SampleDecodeFuzz");

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file);
        const auto path = folder.getChildFile (c.file).getFullPathName();
        ASSERT_TRUE (isRegularFileAt (path));
        // A failed check inside the child would not reach the parent's test result, so both
        // comparisons are folded into the exit code: 0 when message and frame count match, 1
        // otherwise. The memory limit, 256 << 20, is 268435456 bytes.
        const auto run = runBounded (
            [&]
            {
                const auto result = decodeUserSample (path);
                const int frames = result.data != nullptr ? result.data->length : 0;
                return result.message == juce::String (c.message) && frames == c.frames ? 0 : 1;
            },
            1000, (size_t) 256 << 20);
        EXPECT_TRUE (run.finished) << "hung, crashed or ran out of memory";
        EXPECT_EQ (run.exitCode, 0) << "wrong message or length";
        EXPECT_LT (run.milliseconds, 500.0);
    }
}

// Both separators count on every platform, so a path saved on Windows still gives its file name
// elsewhere. In the mixed path the last separator of either kind decides.
TEST (SampleDecode, FileNamesSplitOnEitherSeparator)
{
    EXPECT_EQ (fileNameOfPath ("C:\\Users\\me\\Music\\pad.wav"), "pad.wav");
    EXPECT_EQ (fileNameOfPath ("/home/me/Music/pad.wav"), "pad.wav");
    EXPECT_EQ (fileNameOfPath ("D:\\mixed/folder\\x.aif"), "x.aif");
    EXPECT_EQ (fileNameOfPath ("plain.flac"), "plain.flac");
    EXPECT_EQ (fileNameOfPath (""), "");
}

TEST (SampleSlots, LoadFailMissAndClear)
{
    FixtureFolder folder;
    const auto good = writeAudioFile (folder.file ("good.wav"), {"wav", 48000.0, 2, 4800, 16, {}});
    const auto text = folder.file ("text.wav");
    text.replaceWithText ("not audio");

    CaldrithProcessor proc;
    // The slot is updated in place, so this one reference shows every later change.
    const auto& slot = proc.getSampleSlot (1);
    EXPECT_EQ (slot.state, SampleSlotState::Empty);

    proc.loadUserSample (1, good);
    // State and path change inside the call itself, while the data arrives only with the delivery
    // awaited below.
    EXPECT_EQ (slot.state, SampleSlotState::Loading);
    EXPECT_EQ (slot.path, good.getFullPathName());
    ASSERT_TRUE (waitForLoads (proc));
    EXPECT_EQ (slot.state, SampleSlotState::Loaded);
    EXPECT_EQ (slot.message, "");
    ASSERT_NE (slot.owned, nullptr);
    EXPECT_EQ (slot.live.load(), slot.owned.get());
    EXPECT_EQ (slot.owned->name, "good");
    // Kept to show by address that a failed load leaves this very object in use.
    const auto* goodData = slot.live.load();

    // A file that cannot be decoded leaves the previous sample playing.
    proc.loadUserSample (1, text);
    ASSERT_TRUE (waitForLoads (proc));
    EXPECT_EQ (slot.state, SampleSlotState::Failed);
    EXPECT_EQ (slot.message, sampleMessages::notReadable);
    EXPECT_EQ (slot.path, text.getFullPathName());
    EXPECT_EQ (slot.live.load(), goodData);

    // Gone before decoding: Missing, and the old sample stops sounding.
    const auto gone = folder.file ("gone.wav");
    proc.loadUserSample (1, gone);
    ASSERT_TRUE (waitForLoads (proc));
    EXPECT_EQ (slot.state, SampleSlotState::Missing);
    EXPECT_EQ (slot.message, "Missing: " + gone.getFullPathName());
    EXPECT_EQ (slot.path, gone.getFullPathName());
    EXPECT_EQ (slot.live.load(), nullptr);
    EXPECT_EQ (slot.owned, nullptr);

    proc.loadUserSample (1, good);
    ASSERT_TRUE (waitForLoads (proc));
    proc.clearUserSample (1);
    EXPECT_EQ (slot.state, SampleSlotState::Empty);
    EXPECT_EQ (slot.path, "");
    EXPECT_EQ (slot.message, "");
    EXPECT_EQ (slot.live.load(), nullptr);
    // Only the sample just cleared is waiting; the one dropped for the missing file is no longer
    // in the list.
    EXPECT_EQ (slot.retired.size(), 1u);
    // Not prepared: no block can hold the data, so the next tick frees it.
    proc.deliverSampleLoads();
    EXPECT_TRUE (slot.retired.empty());

    EXPECT_EQ (proc.getSampleSlot (0).state, SampleSlotState::Empty);
    // Indexes out of range are clamped to the nearest slot: -3 gives slot 0 and 9 gives slot 1.
    EXPECT_EQ (&proc.getSampleSlot (-3), &proc.getSampleSlot (0));
    EXPECT_EQ (&proc.getSampleSlot (9), &proc.getSampleSlot (1));
}

// Retired data may be freed only after two further blocks have run, because a block that was
// already rendering may have read the old pointer. processBlock only moves the count on; the list
// shrinks in deliverSampleLoads.
TEST (SampleSlots, ReplacedDataIsFreedTwoBlocksLater)
{
    FixtureFolder folder;
    const auto a = writeAudioFile (folder.file ("a.wav"), {"wav", 48000.0, 1, 3000, 16, {}});
    const auto b = writeAudioFile (folder.file ("b.wav"), {"wav", 48000.0, 1, 5000, 16, {}});

    CaldrithProcessor proc;
    // Preparing matters here: in an unprepared processor the next tick would free the old data at
    // once.
    proc.prepareToPlay (48000.0, 64);
    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;
    const auto& slot = proc.getSampleSlot (0);

    proc.loadUserSample (0, a);
    ASSERT_TRUE (waitForLoads (proc));
    proc.processBlock (buffer, midi);
    proc.loadUserSample (0, b);
    ASSERT_TRUE (waitForLoads (proc));
    ASSERT_EQ (slot.retired.size(), 1u);
    EXPECT_EQ (slot.owned->length, 5000);

    proc.processBlock (buffer, midi);
    proc.deliverSampleLoads();
    EXPECT_EQ (slot.retired.size(), 1u) << "one block may still hold the old data";
    proc.processBlock (buffer, midi);
    proc.deliverSampleLoads();
    EXPECT_TRUE (slot.retired.empty());

    // Clearing follows the same rule while prepared, and frees at once after release.
    proc.clearUserSample (0);
    proc.deliverSampleLoads();
    EXPECT_EQ (slot.retired.size(), 1u);
    // After release no block can be running, so the two-block wait no longer applies.
    proc.releaseResources();
    proc.deliverSampleLoads();
    EXPECT_TRUE (slot.retired.empty());
}

// The first file has 960000 frames and the second 100, so the second request comes while the first
// is probably still being decoded. Either may finish last, and the checks accept both outcomes as
// long as path, name and length belong together.
TEST (SampleSlots, QuickSuccessiveLoadsEndWithTheLastFinished)
{
    FixtureFolder folder;
    const auto big = writeAudioFile (folder.file ("big.flac"), {"flac", 48000.0, 2, 48000 * 20, 16, {}});
    const auto small = writeAudioFile (folder.file ("small.wav"), {"wav", 48000.0, 1, 100, 16, {}});

    CaldrithProcessor proc;
    proc.loadUserSample (0, big);
    proc.loadUserSample (0, small);
    const auto& slot = proc.getSampleSlot (0);
    EXPECT_EQ (slot.state, SampleSlotState::Loading);
    EXPECT_EQ (slot.path, small.getFullPathName());
    ASSERT_TRUE (waitForLoads (proc));
    ASSERT_EQ (slot.state, SampleSlotState::Loaded);
    ASSERT_NE (slot.owned, nullptr);
    // Whichever finished last, path and data describe the same file.
    EXPECT_EQ (slot.owned->name, juce::File (slot.path).getFileNameWithoutExtension());
    EXPECT_EQ (slot.owned->length, slot.path == big.getFullPathName() ? 48000 * 20 : 100);
}

TEST (SampleSlots, TheTimerDeliversLoads)
{
    FixtureFolder folder;
    const auto file = writeAudioFile (folder.file ("t.wav"), {"wav", 48000.0, 1, 1000, 16, {}});
    CaldrithProcessor proc;
    proc.loadUserSample (0, file);
    // Nothing here delivers the load by hand; only the message loop runs, so the processor's own
    // timer has to do it. The wait ends as soon as the state changes, or after 100 turns of 50 ms,
    // about 5 s.
    for (int i = 0; i < 100 && proc.getSampleSlot (0).state == SampleSlotState::Loading; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (proc.getSampleSlot (0).state, SampleSlotState::Loaded);
}

// Layouts JUCE's writers do not produce here: AIFC little-endian and float, and RF64.
TEST (SampleDecode, AifcLittleEndianFloatAndRf64)
{
    const int frames = 100;
    // Builds a mono AIFC file in memory and decodes it. put writes one frame in the byte order
    // that the compression type calls for.
    auto aifc = [&] (const char* compression, int bits, const std::function<void (juce::MemoryOutputStream&, int)>& put)
    {
        juce::MemoryOutputStream body;
        body.write ("AIFCCOMM", 8);
        // The chunk size: 2 bytes for channels, 4 for frames, 2 for bits, 10 for the rate, 4 for
        // the compression type and 2 for the name make 24.
        body.writeIntBigEndian (24);
        body.writeShortBigEndian (1);
        body.writeIntBigEndian (frames);
        body.writeShortBigEndian ((short) bits);
        const uint8_t rate44100[10] = {0x40, 0x0e, 0xac, 0x44, 0, 0, 0, 0, 0, 0};
        body.write (rate44100, 10);
        body.write (compression, 4);
        body.writeShort (0); // empty name
        body.write ("SSND", 4);
        // The 8 extra bytes are the two zero fields that follow. With 100 frames this gives 208
        // for 16 bits and 408 for 32.
        body.writeIntBigEndian (8 + frames * bits / 8);
        body.writeIntBigEndian (0);
        body.writeIntBigEndian (0);
        for (int i = 0; i < frames; ++i)
            put (body, i);
        juce::MemoryOutputStream file;
        file.write ("FORM", 4);
        file.writeIntBigEndian ((int) body.getDataSize());
        file.write (body.getData(), body.getDataSize());
        // The stream is told to keep its own copy, because the memory block passed in is a
        // temporary.
        return decodeUserSample (std::make_unique<juce::MemoryInputStream> (file.getMemoryBlock(), true), "aifc");
    };
    const auto sowt =
        aifc ("sowt", 16, [] (juce::MemoryOutputStream& out, int i) { out.writeShort ((short) (i * 100)); });
    const auto fl32 =
        aifc ("fl32", 32, [] (juce::MemoryOutputStream& out, int i) { out.writeFloatBigEndian (i * 0.01f); });
    for (const auto* result : {&sowt, &fl32})
    {
        ASSERT_NE (result->data, nullptr) << result->message;
        EXPECT_EQ (result->data->length, frames);
        EXPECT_EQ (result->data->sampleRate, 44100.0);
    }
    // Frame 37 holds 3700, or 0x0e74. Read in the wrong byte order it would be 0x740e, which is
    // 29710, so a swap cannot go unnoticed.
    EXPECT_FLOAT_EQ (sowt.data->channelData[0][37], 3700.0f / 32768.0f);
    EXPECT_FLOAT_EQ (fl32.data->channelData[0][37], 0.37f);

    // RF64: the sizes live in the ds64 chunk, the 32-bit ones say 0xffffffff.
    juce::MemoryOutputStream rf64;
    rf64.write ("RF64", 4);
    rf64.writeInt (-1);
    rf64.write ("WAVEds64", 8);
    rf64.writeInt (28);
    // The form type takes 4 bytes, the ds64 chunk 8 + 28, the format chunk 8 + 16, the data header
    // 8 and the samples 200, so the total is 272.
    rf64.writeInt64 (4 + 36 + 24 + 8 + frames * 2);
    rf64.writeInt64 (frames * 2);
    rf64.writeInt64 (frames);
    rf64.writeInt (0);
    rf64.write ("fmt ", 4);
    rf64.writeInt (16);
    rf64.writeShort (1);
    rf64.writeShort (1);
    rf64.writeInt (48000);
    rf64.writeInt (96000);
    rf64.writeShort (2);
    rf64.writeShort (16);
    rf64.write ("data", 4);
    rf64.writeInt (-1);
    for (int i = 0; i < frames; ++i)
        rf64.writeShort ((short) (i * 100));
    const auto wide =
        decodeUserSample (std::make_unique<juce::MemoryInputStream> (rf64.getMemoryBlock(), true), "rf64");
    ASSERT_NE (wide.data, nullptr) << wide.message;
    EXPECT_EQ (wide.data->length, frames);
    EXPECT_FLOAT_EQ (wide.data->channelData[0][37], 3700.0f / 32768.0f);
}

// A 4 GB sparse WAV takes seconds to read; the processor going away must not wait for it.
TEST (SampleSlots, DestructionInterruptsARunningDecode)
{
    FixtureFolder folder;
    const auto file = folder.file ("huge.wav");
    {
        // A frame is 64 * 4 = 256 bytes, so the data holds 16777200 frames, about 43.7 s at this
        // rate. The size stays 4096 bytes below 2^32, which leaves room to add 36 in the header
        // without wrapping.
        const uint32_t channels = 64, rate = 384000, bits = 32, dataBytes = 0xfffff000u;
        juce::MemoryOutputStream header;
        header.write ("RIFF", 4);
        header.writeInt ((int) (dataBytes + 36));
        header.write ("WAVEfmt ", 8);
        header.writeInt (16);
        header.writeShort (3);
        header.writeShort ((short) channels);
        header.writeInt ((int) rate);
        header.writeInt ((int) (rate * channels * bits / 8));
        header.writeShort ((short) (channels * bits / 8));
        header.writeShort ((short) bits);
        header.write ("data", 4);
        header.writeInt ((int) dataBytes);
        ASSERT_TRUE (file.replaceWithData (header.getData(), header.getDataSize()));
        // Extends the file to its full length without writing the samples; on a file system with
        // sparse files it takes up almost no disk space, and the gap reads as zeros.
        ASSERT_EQ (truncate (file.getFullPathName().toRawUTF8(), (off_t) header.getDataSize() + dataBytes), 0);
    }

    auto proc = std::make_unique<CaldrithProcessor>();
    proc->loadUserSample (0, file);
    // Gives the loader time to get into the file. The check below then makes sure that there is
    // still a decode to interrupt.
    juce::Thread::sleep (150);
    ASSERT_TRUE (proc->hasLoadsInFlight()) << "the decode finished before the test could interrupt it";
    const auto start = juce::Time::getMillisecondCounterHiRes();
    proc.reset();
    // An idle processor alone takes tens of milliseconds to go on a busy machine; reading the
    // whole file would take seconds.
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 500.0);
}

// Each round queues 40 decodes of 1440000 frames, alternating between the two slots, and destroys
// the processor at once. There is nothing to compare: the test passes if destruction neither
// crashes nor hangs. folder is declared first, so it outlives each processor.
TEST (SampleSlots, DestructionWithLoadsQueuedIsSafe)
{
    FixtureFolder folder;
    const auto file = writeAudioFile (folder.file ("d.flac"), {"flac", 48000.0, 2, 48000 * 30, 16, {}});
    for (int round = 0; round < 3; ++round)
    {
        CaldrithProcessor proc;
        for (int i = 0; i < 40; ++i)
            proc.loadUserSample (i % 2, file);
    }
}
