#pragma once

#include "core/CaldrithProcessor.h"

#include <juce_audio_basics/juce_audio_basics.h>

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

double threadCpuSeconds();
} // namespace caldrith::cli
