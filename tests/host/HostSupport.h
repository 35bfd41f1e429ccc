#pragma once

// Loading the built VST3 and LV2 bundles through JUCE's own hosting, and driving them the way a host does.

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <map>
#include <memory>
#include <ostream>
#include <vector>

namespace caldrith::host
{
enum class Format
{
    vst3,
    lv2
};

const char* formatName (Format format);
inline void PrintTo (Format format, std::ostream* os) { *os << formatName (format); }
juce::File vst3Bundle();
juce::File lv2Bundle();
juce::String lv2Uri();

inline constexpr double kSampleRate = 48000.0;
inline constexpr int kBlockSize = 512;

// A loaded plug-in together with the format object that has to outlive it.
struct Hosted
{
    std::unique_ptr<juce::AudioPluginFormat> format;
    juce::PluginDescription description;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    juce::String error;

    ~Hosted();
};

std::unique_ptr<Hosted> load (Format format);

// The processor the bundles wrap, constructed here directly: the reference for what hosts must hear.
std::unique_ptr<juce::AudioProcessor> makeDirectProcessor();

// A processor holding nothing but the parameters of createParameterLayout: what hosts must see.
std::unique_ptr<juce::AudioProcessor> makeLayoutProcessor();

// The id a host reports for one of the processor's own parameters.
juce::String hostedIdOf (Format format, const juce::String& parameterId);

// The hosted parameters that stand for the layout's, keyed by the parameter id.
// Parameters the wrappers add (the VST3 wrapper's hidden MIDI-controller and program parameters) are not in it.
std::map<juce::String, juce::AudioProcessorParameter*> ownParameters (Format format,
                                                                      juce::AudioPluginInstance& instance);

juce::String parameterId (const juce::AudioProcessorParameter& parameter);

// The direct processor's parameter with this id, or null.
juce::RangedAudioParameter* findParameter (juce::AudioProcessor& processor, const juce::String& id);

// A timed MIDI event of a performance.
struct TimedMidi
{
    int sample;
    juce::MidiMessage message;
};

// Plays a performance of `numSamples` samples through `processor` in host-sized blocks, starting with
// prepareToPlay; returns the output channels.
juce::AudioBuffer<float> play (juce::AudioProcessor& processor, const std::vector<TimedMidi>& midi, int numSamples);

// Sets a parameter to a plain value of the direct processor's parameter of the same id.
void setPlain (juce::AudioProcessorParameter& hosted, const juce::RangedAudioParameter& reference, float plain);

bool allFinite (const juce::AudioBuffer<float>& buffer);
double rms (const juce::AudioBuffer<float>& buffer, int startSample, int numSamples);

// Whether `heard` has the level of `made` within 1 dB in every window (or both are silent there).
::testing::AssertionResult sameLevels (const juce::AudioBuffer<float>& heard, const juce::AudioBuffer<float>& made,
                                       int window);

// Lets queued messages (parameter and state traffic between the host and the plug-in) be delivered.
void pumpMessages (int milliseconds = 50);
} // namespace caldrith::host
