#pragma once

#include "core/CaldrithProcessor.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace caldrith::cli
{
struct HeldNote
{
    int note = 60;
    int velocity = 100;
};

struct RenderOptions
{
    double sampleRate = 48000.0;
    int blockSize = 512;
    int channels = 2;
    double seconds = 4.0;
    double releaseAt = 2.0;
    std::vector<HeldNote> notes;
    juce::MidiMessageSequence midi; // timestamps in seconds
    double bpm = 120.0;
    bool playing = false;
    double ppq = 0.0;
};

struct RenderResult
{
    juce::AudioBuffer<float> audio;
    float peak = 0.0f;
    float rms = 0.0f;
    double cpuSeconds = 0.0;
    double realTimeFactor = 0.0;
    bool allFinite = true;
};

// "60,64:90,67" into notes with velocities.
std::vector<HeldNote> parseNotes (const std::string& text);
juce::MidiMessageSequence readMidiFile (const std::string& path);

// Runs the processor's processBlock over the whole duration, as a host would.
RenderResult renderProcessor (CaldrithProcessor& processor, const RenderOptions& options);

void writeWav (const juce::AudioBuffer<float>& audio, double sampleRate, const std::string& path);

// Loads the given files into layers A and B through the processor's own slots and delivers
// the results, as the timer would, until no load is pending.
void loadSamples (CaldrithProcessor& processor, const std::optional<std::string>& layerA,
                  const std::optional<std::string>& layerB);
// Delivers pending loads until none is left; throws UsageError after timeoutMs.
void waitForSamples (CaldrithProcessor& processor, int timeoutMs = 60000);
// One line per slot: layer, state name, path, message (tab-separated).
void printSampleSlots (CaldrithProcessor& processor, std::FILE* out);

double threadCpuSeconds();
} // namespace caldrith::cli
