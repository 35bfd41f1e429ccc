/*
 * Mixes each channel with a copy of itself read from a short delay line whose length swings with a
 * slow sine. prepare sizes the lines and must come before process, which writes straight into
 * their buffers. process loads phase, ramp value and write index into locals, runs the sample loop
 * and stores them back, so the sweep and the fade continue across blocks.
 */
#include "dsp/fx/Chorus.h"

#include "dsp/common/LaneMath.h"

#include <cmath>

namespace caldrith
{
// fastSine for phases in [0, 2): the same value without the floor, which is a library call on this target.
float Chorus::sweep (float phase) noexcept
{
    // Two conditional subtractions fold the phase into -0.5 ... 0.5: 1.25 becomes 0.25, and 0.75
    // becomes -0.25.
    float f = phase >= 1.0f ? phase - 1.0f : phase;
    f = f >= 0.5f ? f - 1.0f : f;
    return lane::parabolicSineOf (f);
}

void Chorus::prepare (double rate, bool on)
{
    sampleRate = rate;
    const int length = (int) (rate * 0.05);
    lineLeft.allocateForLength (length);
    lineRight.allocateForLength (length);
    ramp.prepare (rate, on);
    reset();
}

// The write index may stay where it is because the whole ring is zero; the ramp keeps its value
// too.
void Chorus::reset() noexcept
{
    lineLeft.clear();
    lineRight.clear();
    phase = 0.0f;
    holdsSignal = false;
}

void Chorus::process (float* left, float* right, int numSamples, const FxSettings& s) noexcept
{
    if (! isActive (s))
    {
        // Cleared once after fading out, so the next switch-on starts from silence.
        if (holdsSignal)
            reset();
        return;
    }
    holdsSignal = true;

    const float sr = (float) sampleRate;
    const float inc = std::clamp (s.choRate, 0.0f, 5.0f) / sr;
    // The swing is 0.5 to 5 ms either side of the 8 ms base, so the delay stays within about 3 to
    // 13 ms, well inside the 50 ms lines.
    const float depth = (std::clamp (s.choDepth, 0.0f, 1.0f) * 0.0045f + 0.0005f) * sr;
    const float base = 0.008f * sr;
    const float mix = std::clamp (s.choMix, 0.0f, 1.0f);
    const float step = ramp.stepFor (s.choOn);
    float v = ramp.value;
    float p = phase;

    // Both lines have the same capacity and advance together.
    float* const bufL = lineLeft.buffer.data();
    float* const bufR = lineRight.buffer.data();
    const int mask = lineLeft.mask;
    int w = lineLeft.writeIndex;

    for (int n = 0; n < numSamples; ++n)
    {
        const float l = left[n];
        const float r = right[n];
        bufL[w] = l;
        bufR[w] = r;
        w = (w + 1) & mask;

        p += inc;
        if (p >= 1.0f)
            p -= 1.0f;

        const float dL = std::max (sweep (p) * depth + base, 0.0f);
        const float dR = std::max (sweep (p + 0.25f) * depth + base, 0.0f);
        const int iL = (int) dL;
        const int iR = (int) dR;
        const float fL = dL - (float) iL;
        const float fR = dR - (float) iR;
        // w has already moved on, so w - 1 is the sample just written, a delay of zero; the
        // fraction blends toward the older neighbour at w - 2.
        const float aL = bufL[(w - 1 - iL) & mask];
        const float bL = bufL[(w - 2 - iL) & mask];
        const float aR = bufR[(w - 1 - iR) & mask];
        const float bR = bufR[(w - 2 - iR) & mask];
        const float tapL = aL + (bL - aL) * fL;
        const float tapR = aR + (bR - aR) * fR;

        v = OnOffRamp::advance (v, step);
        const float g = v * mix;
        // At full mix: 10 % dry, 90 % chorus.
        left[n] = l + (tapL - l) * g * 0.9f;
        right[n] = r + (tapR - r) * g * 0.9f;
    }

    lineLeft.writeIndex = w;
    lineRight.writeIndex = w;
    phase = p;
    ramp.value = v;
}
} // namespace caldrith
