#pragma once

// Value text of the float and integer parameters: the text shown for a plain value and the
// tolerant parsing of what a user types. Choice and bool parameters keep JUCE's own texts.

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

namespace qnk::params
{
using TextFunction = std::function<juce::String (float)>;
using ParseFunction = std::function<float (const juce::String&)>;

// Text functions: plain value in, text out. All number formatting is locale-independent.
namespace text
{
// The building blocks.
juce::String whole (float v);               // nearest whole number, halves to even, never "-0"
juce::String fixed (float v, int decimals); // fixed notation, exactly `decimals` decimals
juce::String general (float v);             // like printf's %g: six significant digits, no trailing zeros

// The helpers' texts.
juce::String pct (float v);                                              // "75 %"
juce::String bipolar (float v);                                          // "+20 %", "-20 %"
juce::String ms (float v);                                               // "120 ms"
juce::String seconds (float v);                                          // "5 ms", "1.50 s", "30.0 s"
juce::String hz (float v);                                               // "20.0 Hz", "440 Hz", "4.50 kHz", "20.0 kHz"
juce::String db (float v);                                               // "-6.0 dB", "0.0 dB", "+3.0 dB"
juce::String integer (int v, const juce::String& suffix, bool plusSign); // "+7 st", "3 v"

// The custom float parameters' texts.
juce::String fineCents (float v);        // fine: "-12 ct"
juce::String signedCents (float v);      // osc2Fine, masterTune: "+6.0 ct"
juce::String detuneCents (float v);      // uniDetune, specDetune: "12.0 ct"
juce::String grainDensity (float v);     // gDensity: "5.0 /s", "18 /s"
juce::String grainPitch (float v);       // gPitch: "+7.00 st"
juce::String grainPitchRandom (float v); // gPitchRand: "0.50 st"
juce::String lfoHertz (float v);         // l1Rate, l2Rate: "0.30 Hz", "4.0 Hz"
juce::String degrees (float v);          // l1Phase, l2Phase: "90°"
juce::String chorusHertz (float v);      // choRate: "0.35 Hz"
} // namespace text

// Parse functions: typed text in, plain value out (the parameter limits it to its range).
namespace parse
{
// Keeps only "+-.0123456789", reads the longest decimal number at the start of the rest (optional sign,
// digits, optional point and digits); gives 0 when nothing can be read.
float general (const juce::String& text);
// The general parse, times 0.001 when the text contains "ms".
float seconds (const juce::String& text);
// The general parse, times 1000 when the text contains a lower-case "k".
float hz (const juce::String& text);
} // namespace parse

namespace formatted
{
// Float parameter attributes carrying the text and parse functions.
juce::AudioParameterFloatAttributes withText (TextFunction textFunction, ParseFunction parseFunction);
// Int parameter attributes; the parse accepts the texts they show, "+7 st" included.
juce::AudioParameterIntAttributes integer (const juce::String& suffix, bool plusSign);
} // namespace formatted
} // namespace qnk::params
