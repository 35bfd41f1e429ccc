#pragma once

#include "core/CaldrithProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>

namespace caldrith::test
{
// A fresh folder under the system's temporary folder, removed with everything in it.
class FixtureFolder
{
public:
    FixtureFolder();
    ~FixtureFolder();
    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }
    const juce::File& get() const { return folder; }

private:
    juce::File folder;
};

using SampleFill = std::function<float (int channel, int frame)>;

struct AudioFixture
{
    juce::String format = "wav"; // "wav", "aiff", "flac" or "ogg"
    double sampleRate = 48000.0;
    int channels = 2;
    int frames = 4800;
    int bits = 16;   // 32 writes floats (WAV), which can carry NaN
    SampleFill fill; // default: a quiet 440 Hz sine on every channel
};

// Writes the file through JUCE's own writers; fails the calling test when it cannot.
juce::File writeAudioFile (const juce::File& file, const AudioFixture& fixture);

// Runs deliveries until every queued load has been applied; false on timeout.
bool waitForLoads (CaldrithProcessor& processor, int timeoutMs = 20000);
} // namespace caldrith::test
