/*
 * Echoes a stereo signal through two delay lines that feed each other, so a repeat on one side
 * returns on the other. For each sample, process glides the length, reads both taps, filters them,
 * writes the input plus the crossed feedback, then adds the unfiltered taps to the dry signal.
 * prepare must run first. A negative smoothedLength means that no length is held, so the next
 * active block starts directly at its target.
 */
#include "dsp/fx/PingPongDelay.h"

#include <cmath>

namespace caldrith
{
void PingPongDelay::prepare (double rate, bool on)
{
    sampleRate = rate;
    // One-pole smoothing with an 80 ms time constant: after 80 ms about 63 % of a length change is
    // done.
    glideCoefficient = 1.0 - std::exp (-1.0 / (rate * 0.08));
    const int length = (int) (rate * 4.1);
    lineLeft.allocateForLength (length);
    lineRight.allocateForLength (length);
    ramp.prepare (rate, on);
    smoothedLength = -1.0;
    reset();
}

void PingPongDelay::reset() noexcept
{
    lineLeft.clear();
    lineRight.clear();
    toneLeft = 0.0f;
    toneRight = 0.0f;
}

double PingPongDelay::targetSeconds (const FxSettings& s, double bpm) noexcept
{
    if (s.dlySync)
    {
        // A host that reports no usable tempo counts as 120 BPM, like one that gives none.
        const double tempo = std::isfinite (bpm) ? std::max (bpm, 20.0) : 120.0;
        // One beat at 120 BPM is 60 / 120 = 0.5 s before the clamp; tempos under 20 count as 20.
        return std::clamp (divisionBeats (s.dlyDiv) * 60.0 / tempo, 0.01, kMaxSeconds);
    }
    return std::clamp ((double) s.dlyTime * 0.001, 0.01, kMaxSeconds);
}

void PingPongDelay::process (float* left, float* right, int numSamples, const FxSettings& s, double bpm) noexcept
{
    if (! isActive (s))
    {
        // Faded out: forget the echoes and the length, so the next switch-on starts clean and without glide.
        if (smoothedLength >= 0.0)
        {
            reset();
            smoothedLength = -1.0;
        }
        return;
    }

    const float target = (float) sampleRate * (float) targetSeconds (s, bpm);
    if (smoothedLength < 0.0)
        smoothedLength = target;

    const double glide = glideCoefficient;
    const float tone = std::clamp (s.dlyTone, 0.0f, 1.0f);
    // One-pole low-pass coefficient; the cutoff rises from 800 Hz to 11.8 kHz with the square of
    // the tone, so 0.5 gives 3550 Hz.
    const float h = 1.0f - std::exp (-6.2831855f * (tone * tone * 11000.0f + 800.0f) / (float) sampleRate);
    // Staying below 1 makes the circulating echoes decay instead of building up.
    const float fb = std::clamp (s.dlyFb, 0.0f, 0.95f);
    const float mix = std::clamp (s.dlyMix, 0.0f, 1.0f);
    const float step = ramp.stepFor (s.dlyOn);
    float v = ramp.value;
    double smoothed = smoothedLength;
    float fL = toneLeft;
    float fR = toneRight;

    // Both lines have the same capacity and advance together.
    float* const bufL = lineLeft.buffer.data();
    float* const bufR = lineRight.buffer.data();
    const int mask = lineLeft.mask;
    int w = lineLeft.writeIndex;

    for (int n = 0; n < numSamples; ++n)
    {
        smoothed += ((double) target - smoothed) * glide;
        // The taps are read before this sample is written, so the newest entry, at w - 1, is
        // already one sample old; hence the length less one.
        const double t = std::max (smoothed - 1.0, 0.0);
        const int i = (int) t;
        const float f = (float) (t - (double) i);
        const int ia = (w - 1 - i) & mask;
        const int ib = (w - 2 - i) & mask;
        const float tapL = bufL[ia] + (bufL[ib] - bufL[ia]) * f;
        const float tapR = bufR[ia] + (bufR[ib] - bufR[ia]) * f;

        fL += (tapL - fL) * h;
        fR += (tapR - fR) * h;
        bufL[w] = fb * fR + left[n];
        bufR[w] = fb * fL + right[n];
        w = (w + 1) & mask;

        v = OnOffRamp::advance (v, step);
        const float g = v * mix;
        left[n] += g * tapL;
        right[n] += g * tapR;
    }

    lineLeft.writeIndex = w;
    lineRight.writeIndex = w;
    // Snapping a decayed filter state to zero keeps it from lingering in denormal floats, which
    // can be very slow to compute.
    toneLeft = std::abs (fL) <= 1e-20f ? 0.0f : fL;
    toneRight = std::abs (fR) <= 1e-20f ? 0.0f : fR;
    smoothedLength = smoothed;
    ramp.value = v;
}
} // namespace caldrith
