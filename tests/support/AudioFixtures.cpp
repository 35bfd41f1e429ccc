/*
 * Writes audio files for tests and waits for the processor to take in its sample loads.
 * writeAudioFile fills a buffer from the fixture, picks a writer by format name and stores the
 * file, usually in a FixtureFolder that deletes itself. waitForLoads polls and delivers on the
 * calling thread.
 */
#include "support/AudioFixtures.h"

#include <gtest/gtest.h>

#include <cmath>

namespace caldrith::test
{
FixtureFolder::FixtureFolder()
    : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                  .getChildFile ("caldrith-fixtures-" + juce::Uuid().toString()))
{
    folder.createDirectory();
}

FixtureFolder::~FixtureFolder() { folder.deleteRecursively(); }

juce::File writeAudioFile (const juce::File& file, const AudioFixture& fixture)
{
    juce::AudioBuffer<float> audio (fixture.channels, fixture.frames);
    for (int c = 0; c < fixture.channels; ++c)
        for (int i = 0; i < fixture.frames; ++i)
            audio.setSample (c, i,
                             fixture.fill ? fixture.fill (c, i)
                                          : 0.25f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 *
                                                                      i / fixture.sampleRate));

    std::unique_ptr<juce::AudioFormat> format;
    if (fixture.format == "aiff")
        format = std::make_unique<juce::AiffAudioFormat>();
    else if (fixture.format == "flac")
        format = std::make_unique<juce::FlacAudioFormat>();
    else if (fixture.format == "ogg")
        format = std::make_unique<juce::OggVorbisAudioFormat>();
    else
        format = std::make_unique<juce::WavAudioFormat>();

    // JUCE's file stream appends to an existing file, so an old one has to go first.
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    EXPECT_TRUE (stream->openedOk()) << file.getFullPathName();
    std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (
        stream.get(), fixture.sampleRate, (unsigned int) fixture.channels, fixture.bits, {}, 0));
    EXPECT_NE (writer, nullptr) << "no writer for " << file.getFullPathName();
    // A plain return, since the fatal gtest assertions work only in functions returning void. The
    // stream is still owned here and is freed.
    if (writer == nullptr)
        return file;
    stream.release(); // owned by the writer now
    // The writer completes the file when it is destroyed on return.
    EXPECT_TRUE (writer->writeFromAudioSampleBuffer (audio, 0, fixture.frames));
    return file;
}

bool waitForLoads (CaldrithProcessor& processor, int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (processor.hasLoadsInFlight())
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;
        juce::Thread::sleep (1);
        processor.deliverSampleLoads();
    }
    // Delivers at least once, even when nothing is in flight on entry.
    processor.deliverSampleLoads();
    return true;
}
} // namespace caldrith::test
