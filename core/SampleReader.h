#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <memory>

namespace caldrith
{
// Polled between chunks and on every read so that a decode can be abandoned within milliseconds.
using ShouldStop = std::function<bool()>;

inline constexpr unsigned kMaxSampleFileChannels = 64;

struct SampleReader
{
    std::unique_ptr<juce::AudioFormatReader> reader;
    // Frames the file really holds; JUCE's reader would make up silence beyond them.
    juce::int64 frames = 0;
    // Empty when the reader is usable; otherwise one of the decoder's messages.
    juce::String message;
};

// Checks every format field of a WAV, AIFF, FLAC or Ogg Vorbis stream against the stream's own
// size, in 64-bit unsigned arithmetic, before JUCE reads anything. WAV and AIFF readers are given
// a minimal header with only the format and the audio, so that the file's metadata chunks (cue
// points, markers, instrument and broadcast data) never reach JUCE's parsers. `source` and
// `shouldStop` must outlive the returned reader.
SampleReader createSampleReader (juce::InputStream& source, const ShouldStop& shouldStop);
} // namespace caldrith
