#pragma once

#include "dsp/common/EngineSettings.h"

#include <array>
#include <vector>

namespace caldrith::test
{
// The effects chain written for clarity: saturation, chorus, delay and reverb one sample at a time,
// in double precision with the library's tanh, exponential and power, on plain delay lines read by
// how many samples ago. Lengths that the chain derives in single precision are derived so here too,
// since a different integer length would be a different effect, not a rounding difference.
class EffectsReference
{
public:
    EffectsReference (double sampleRate, const FxSettings& initial);
    void process (float* left, float* right, int numSamples, const FxSettings& settings, double bpm);

private:
    // A delay line; ago (1) is the newest sample.
    struct Line
    {
        std::vector<double> samples;
        size_t newest = 0;

        explicit Line (size_t length = 1) : samples (length, 0.0) {}
        double ago (int k) const;
        void push (double x);
        void clear() { std::fill (samples.begin(), samples.end(), 0.0); }
    };

    struct Ramp
    {
        double step = 0.0, value = 0.0;
        double advance (bool on);
    };

    void saturate (float* left, float* right, int n, const FxSettings& s);
    void chorus (float* left, float* right, int n, const FxSettings& s);
    void delay (float* left, float* right, int n, const FxSettings& s, double bpm);
    void reverb (float* left, float* right, int n, const FxSettings& s);

    double rate;
    Ramp saturation, chorusRamp, delayRamp, reverbRamp;

    Line chorusL, chorusR;
    float chorusPhase = 0.0f;
    bool chorusRan = false;

    Line delayL, delayR;
    double toneL = 0.0, toneR = 0.0, smoothedLength = -1.0;

    std::array<Line, 8> combs;
    std::array<Line, 4> diffusersL, diffusersR;
    std::array<int, 4> diffuserLengths {};
    std::array<double, 8> combStates {};
    bool reverbRan = false;
};
} // namespace caldrith::test
