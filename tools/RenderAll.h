#pragma once

#include "Render.h"

#include "core/CaldrithProcessor.h"
#include "presets/PresetTypes.h"

#include <optional>
#include <string>
#include <vector>

namespace caldrith::cli
{
// What a preset is auditioned with: a held chord, a bass riff, a held chord for the arpeggiator
// or a legato melody.
enum class Phrase
{
    chord,
    bass,
    arp,
    lead
};

std::optional<Phrase> phraseFromName (const std::string& name);
const char* phraseName (Phrase phrase);
Phrase phraseForCategory (const juce::String& category);

// The phrase as timed notes at 48 kHz; the brief version (2 s) is for tests.
RenderOptions phraseOptions (Phrase phrase, bool brief);

// Loads factory preset `index` through the processor's preset manager, as a host's program change does.
void loadFactoryPreset (CaldrithProcessor& processor, int index);

struct RenderStats
{
    float peak = 0.0f;
    float rms = 0.0f;
    double centroidHz = 0.0;
    double lowShare = 0.0; // share of the energy below 200 Hz
    double subShare = 0.0; // share of the energy below 40 Hz, DC included
    double loudness = 0.0; // integrated loudness, LUFS
    double dcRatio = 0.0;  // the larger channel mean relative to the RMS
    bool allFinite = true;
};

RenderStats analyseRender (const juce::AudioBuffer<float>& audio, double sampleRate);

// Band energies in dB on a log-frequency axis with their mean removed: the spectral shape of a
// render regardless of its level.
std::vector<float> spectralProfile (const juce::AudioBuffer<float>& audio, double sampleRate);
// Root-mean-square difference of two profiles in dB.
float profileDistance (const std::vector<float>& a, const std::vector<float>& b);

// 20 log10, floored at -180 dB.
double decibels (double ratio);

// "017 Glass Cathedral" with the characters file systems refuse removed.
std::string presetFileStem (int index, const juce::String& name);

// caldrith-cli render-all --out DIR [--phrase chord|bass|arp|lead] [--spectrograms] [--only NAME]... [--set
// ID=VALUE]...
int commandRenderAll (const std::vector<std::string>& args);
} // namespace caldrith::cli
