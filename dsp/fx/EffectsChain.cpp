/*
 * Runs a stereo block through four effects in place, each feeding the next. prepare must come
 * first, since it hands every stage the rate and its switch state. process calls the stages even
 * when they are switched off, because the chorus and the delay finish their fade and clear their
 * lines inside that call.
 */
#include "dsp/fx/EffectsChain.h"

#include <algorithm>
#include <cmath>

namespace caldrith
{
void EffectsChain::prepare (double rate, const FxSettings& settings)
{
    // A zero, negative, infinite or NaN rate falls back to 48 kHz, because stages divide by it.
    sampleRate = rate > 0.0 && std::isfinite (rate) ? rate : 48000.0;
    saturation.prepare (sampleRate, settings.satOn);
    chorus.prepare (sampleRate, settings.choOn);
    delay.prepare (sampleRate, settings.dlyOn);
    reverb.prepare (sampleRate, settings.revOn);
    reset();
}

void EffectsChain::reset() noexcept
{
    chorus.reset();
    delay.reset();
    reverb.reset();
}

void EffectsChain::process (float* left, float* right, int numSamples, const FxSettings& s, double bpm) noexcept
{
    if (numSamples <= 0)
        return;

    // Nothing running leaves the samples untouched, bit for bit.
    if (saturation.isActive (s) || chorus.isActive (s) || delay.isActive (s) || reverb.isActive (s))
    {
        for (int i = 0; i < numSamples; ++i)
        {
            left[i] = std::clamp (left[i], -kInputLimit, kInputLimit);
            right[i] = std::clamp (right[i], -kInputLimit, kInputLimit);
        }
    }

    // Each stage also clears its memory once it has faded out.
    saturation.process (left, right, numSamples, s);
    chorus.process (left, right, numSamples, s);
    delay.process (left, right, numSamples, s, bpm);
    reverb.process (left, right, numSamples, s);
}
} // namespace caldrith
