/*
 * Runs stereo audio in place through saturation, chorus, delay and reverb, in that order. Each
 * effect has a ramp that fades its wet part over 20 ms, so it keeps running after being switched
 * off until the ramp reaches zero. On the next call after that, the chorus, delay and reverb clear
 * their lines once. Lines, filter states and ramps last between calls, so one instance serves one
 * continuous stream at the rate given to the constructor.
 */
#include "support/EffectsReference.h"

#include "dsp/common/Random.h"

#include <algorithm>
#include <cmath>

namespace caldrith::test
{
namespace
{
// Lengths in samples at 44.1 kHz, scaled to the actual rate where they are used.
constexpr int kCombBase[8] {1129, 1307, 1471, 1601, 1777, 1913, 2111, 2297};
constexpr int kDiffuserBase[4] {142, 107, 379, 277};

// Turns a tiny leftover into an exact zero, so a decaying filter state comes to an end.
double flushed (double v) { return std::abs (v) <= 1.0e-20 ? 0.0 : v; }
} // namespace

double EffectsReference::Line::ago (int k) const
{
    // Signed arithmetic, as the index may go below zero: with size 5, newest 1 and k 4 it is -2,
    // which the second step turns into 3. Beyond k = size the read wraps round to newer samples.
    const auto size = (long) samples.size();
    return samples[(size_t) ((((long) newest - (k - 1)) % size + size) % size)];
}

void EffectsReference::Line::push (double x)
{
    newest = (newest + 1) % samples.size();
    samples[newest] = x;
}

double EffectsReference::Ramp::advance (bool on)
{
    // Steps before returning, so the first sample after a switch-on is already slightly wet.
    value = std::clamp (value + (on ? step : -step), 0.0, 1.0);
    return value;
}

EffectsReference::EffectsReference (double sampleRate, const FxSettings& s) : rate (sampleRate)
{
    // At 48 kHz a full fade takes 960 samples.
    const double step = 1.0 / (rate * 0.02);
    // Ramps start at their end positions, so effects that are on from the beginning do not fade
    // in.
    saturation = {step, s.satOn ? 1.0 : 0.0};
    chorusRamp = {step, s.choOn ? 1.0 : 0.0};
    delayRamp = {step, s.dlyOn ? 1.0 : 0.0};
    reverbRamp = {step, s.revOn ? 1.0 : 0.0};
    // With choDepth at 1 the longest tap is 8 + 5 ms, well within these 50 ms.
    chorusL = chorusR = Line ((size_t) (rate * 0.05) + 4);
    // Holds the four-second ceiling of synced times plus the second sample that interpolation
    // reads.
    delayL = delayR = Line ((size_t) (rate * 4.1) + 4);
    for (int k = 0; k < 8; ++k)
        combs[(size_t) k] = Line ((size_t) (rate * 1.6 * kCombBase[k] / 44100.0) + 12);
    for (int j = 0; j < 4; ++j)
    {
        diffuserLengths[(size_t) j] = (int) (rate * kDiffuserBase[j] / 44100.0);
        diffusersL[(size_t) j] = diffusersR[(size_t) j] = Line ((size_t) diffuserLengths[(size_t) j] + 6);
    }
}

void EffectsReference::process (float* left, float* right, int n, const FxSettings& s, double bpm)
{
    saturate (left, right, n, s);
    chorus (left, right, n, s);
    delay (left, right, n, s, bpm);
    reverb (left, right, n, s);
}

void EffectsReference::saturate (float* left, float* right, int n, const FxSettings& s)
{
    if (! (s.satOn || saturation.value > 0.0))
        return;
    const double k = (double) s.satDrive * s.satDrive * 12.0 + 1.0;
    // Makes an input of 0.25 come out as 0.25 at any drive, so more drive adds colour more than
    // level. At satDrive 0.5, k is 4 and norm is 0.25 / tanh(1), about 0.33.
    const double norm = 0.25 / std::tanh (0.25 * k);
    for (int i = 0; i < n; ++i)
    {
        // Advanced once per frame and not once per channel, so both sides share one gain.
        const double g = saturation.advance (s.satOn) * s.satMix;
        for (float* x : {left + i, right + i})
            *x = (float) (*x + (std::tanh (k * *x) * norm - *x) * g);
    }
}

void EffectsReference::chorus (float* left, float* right, int n, const FxSettings& s)
{
    if (! (s.choOn || chorusRamp.value > 0.0))
    {
        // Forgotten once faded out, so the next switch-on starts from silence.
        if (chorusRan)
        {
            chorusL.clear();
            chorusR.clear();
            chorusPhase = 0.0f;
            chorusRan = false;
        }
        return;
    }
    chorusRan = true;
    const float sr = (float) rate;
    const float inc = s.choRate / sr;
    const double depth = (s.choDepth * 0.0045 + 0.0005) * sr;
    const double base = 0.008 * sr;
    for (int i = 0; i < n; ++i)
    {
        // Pushed before reading, so ago (1) is the current input and a delay of 0 is possible.
        chorusL.push (left[i]);
        chorusR.push (right[i]);
        chorusPhase += inc;
        if (chorusPhase >= 1.0f)
            chorusPhase -= 1.0f;
        const double g = chorusRamp.advance (s.choOn) * s.choMix;
        const float sweeps[2] {chorusPhase, chorusPhase + 0.25f}; // the right a quarter cycle ahead
        const Line* lines[2] {&chorusL, &chorusR};
        float* out[2] {left + i, right + i};
        for (int ch = 0; ch < 2; ++ch)
        {
            const double d = std::max (fastSine (sweeps[ch]) * depth + base, 0.0);
            const int whole = (int) d;
            const double a = lines[ch]->ago (1 + whole), b = lines[ch]->ago (2 + whole);
            // Linear interpolation: a delay of 400.25 takes the sample 400 back plus a quarter of
            // the step to the one 401 back.
            const double tap = a + (b - a) * (d - whole);
            *out[ch] = (float) (*out[ch] + (tap - *out[ch]) * g * 0.9);
        }
    }
}

void EffectsReference::delay (float* left, float* right, int n, const FxSettings& s, double bpm)
{
    if (! (s.dlyOn || delayRamp.value > 0.0))
    {
        // A negative length marks the delay as cleared, so the next start jumps to its target
        // instead of gliding from an old one.
        if (smoothedLength >= 0.0)
        {
            delayL.clear();
            delayR.clear();
            toneL = toneR = 0.0;
            smoothedLength = -1.0;
        }
        return;
    }
    double seconds = s.dlyTime * 0.001;
    // One beat at 120 bpm gives 0.5 s. The floor of 20 bpm rules out division by zero, and the
    // clamp keeps the time within the line.
    if (s.dlySync)
        seconds = std::clamp (divisionBeats (s.dlyDiv) * 60.0 / std::max (bpm, 20.0), 0.01, 4.0);
    const float target = (float) rate * (float) seconds;
    if (smoothedLength < 0.0)
        smoothedLength = target;

    // The length approaches its target with a time constant of 80 ms, so a changed time glides
    // instead of clicking.
    const double glide = 1.0 - std::exp (-1.0 / (rate * 0.08));
    // One-pole coefficient for a cutoff from 800 Hz at dlyTone 0 to 11800 Hz at 1.
    const double h = 1.0 - std::exp (-2.0 * M_PI * ((double) s.dlyTone * s.dlyTone * 11000.0 + 800.0) / rate);
    // Staying below 1 makes the echoes die away.
    const double fb = std::clamp ((double) s.dlyFb, 0.0, 0.95);
    for (int i = 0; i < n; ++i)
    {
        smoothedLength += (target - smoothedLength) * glide;
        // The lines are read before this frame's push, so ago (1) is already one sample old and
        // the length is shortened by one.
        const double t = std::max (smoothedLength - 1.0, 0.0);
        const int whole = (int) t;
        const double tapL = delayL.ago (1 + whole) + (delayL.ago (2 + whole) - delayL.ago (1 + whole)) * (t - whole);
        const double tapR = delayR.ago (1 + whole) + (delayR.ago (2 + whole) - delayR.ago (1 + whole)) * (t - whole);
        toneL += (tapL - toneL) * h;
        toneR += (tapR - toneR) * h;
        // Each echo returns on the other channel; only the feedback passes the tone filter.
        delayL.push (fb * toneR + left[i]);
        delayR.push (fb * toneL + right[i]);
        const double g = delayRamp.advance (s.dlyOn) * s.dlyMix;
        left[i] = (float) (left[i] + g * tapL);
        right[i] = (float) (right[i] + g * tapR);
    }
    toneL = flushed (toneL);
    toneR = flushed (toneR);
}

void EffectsReference::reverb (float* left, float* right, int n, const FxSettings& s)
{
    if (! (s.revOn || reverbRamp.value > 0.0))
    {
        // Cleared once after running, even when the combs' states have not yet seen the input.
        if (reverbRan)
        {
            for (auto* lines : {&diffusersL, &diffusersR})
                for (auto& line : *lines)
                    line.clear();
            for (auto& line : combs)
                line.clear();
            combStates.fill (0.0);
            reverbRan = false;
        }
        return;
    }
    reverbRan = true;

    const float scale = s.revSize * 1.1f + 0.45f;
    const float r = (float) rate / 44100.0f;
    // The decay time runs from 0.8 s at revSize 0 to 9.8 s at 1.
    const double decaySamples = ((double) s.revSize * s.revSize * 9.0 + 0.8) * rate;
    // More damping lowers the coefficient from 0.95 to 0.05, so high frequencies fade sooner.
    const double u = (1.0 - s.revDamp) * 0.9 + 0.05;
    int lengths[8];
    double gains[8];
    for (int k = 0; k < 8; ++k)
    {
        lengths[k] = std::max ((int) ((float) kCombBase[k] * scale * r), 8);
        // A comb a tenth as long as the decay gets 10 to the power -0.3, about 0.5: 6 dB per pass,
        // ten passes in all.
        gains[k] = std::pow (10.0, -3.0 * lengths[k] / decaySamples); // 60 dB over the decay time
    }

    // Four all-pass stages in series, which smear the input in time without changing its spectrum.
    // Each reads before it pushes, so its delay is exactly the stored length.
    const auto diffuse = [this] (std::array<Line, 4>& lines, double x)
    {
        for (int j = 0; j < 4; ++j)
        {
            const double z = lines[(size_t) j].ago (diffuserLengths[(size_t) j]);
            const double v = x + 0.6 * z;
            lines[(size_t) j].push (v);
            x = z - 0.6 * v;
        }
        return 0.35 * x;
    };

    for (int i = 0; i < n; ++i)
    {
        const double inL = diffuse (diffusersL, left[i]);
        const double inR = diffuse (diffusersR, right[i]);
        double mean = 0.0;
        for (int k = 0; k < 8; ++k)
        {
            auto& st = combStates[(size_t) k];
            st += (gains[k] * combs[(size_t) k].ago (lengths[k]) - st) * u;
            // A quarter of the sum of eight states is twice their average, the factor a reflection
            // needs to preserve energy. The sum must be complete before the first comb is written,
            // hence two loops.
            mean += st * 0.25;
        }
        // A Householder reflection of the states, the left input into the even combs, the right into the odd.
        for (int k = 0; k < 8; ++k)
            combs[(size_t) k].push (combStates[(size_t) k] - mean + (k % 2 == 0 ? inL : inR));
        const double wetL = combStates[0] + combStates[2] + combStates[4] + combStates[6];
        const double wetR = combStates[1] + combStates[3] + combStates[5] + combStates[7];
        const double g = reverbRamp.advance (s.revOn) * s.revMix;
        left[i] = (float) (left[i] + g * wetL * 0.5);
        right[i] = (float) (right[i] + g * wetR * 0.5);
    }
    for (auto& st : combStates)
        st = flushed (st);
}
} // namespace caldrith::test
