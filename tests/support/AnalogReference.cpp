/*
 * Adds one Analog layer to the output, built from two oscillators that are mixed and spread over
 * detuned copies. For each copy, stepDriftClock and the copy's position set the pitch, and waveAt
 * gives each sample with its jumps smoothed by blep. Phases, drift clocks and the noise generator
 * live in AnalogState and carry over between calls. Drift moves once per call, so the block length
 * affects the result.
 */
#include "support/AnalogReference.h"

#include "dsp/common/Random.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace caldrith::test
{
namespace
{
// The two-sample correction of a unit step at the wrap of t, for an increment dt.
double blep (double t, double dt)
{
    // The correction rises from 0 to 1 just before the wrap and goes from -1 back to 0 just after
    // it. A dt of 0 reaches neither division, because the phase stays in 0..1.
    if (t < dt)
    {
        const double x = t / dt;
        return 2.0 * x - x * x - 1.0;
    }
    if (t > 1.0 - dt)
    {
        const double x = (t - 1.0) / dt;
        return x * x + 2.0 * x + 1.0;
    }
    return 0.0;
}

double waveAt (Wave wave, float phase, double dt, double edge)
{
    const double p = phase;
    switch (wave)
    {
    case Wave::Sine:
        return fastSine (phase);
    case Wave::Triangle:
        return std::abs (p - 0.5) * 4.0 - 1.0;
    case Wave::Saw:
        return 2.0 * p - 1.0 - blep (p, dt);
    default: // Square and Pulse; any other number is a pulse too
    {
        // Phase measured from the falling edge; the added 1 keeps it positive, so p 0.2 with edge
        // 0.5 gives 0.7.
        const double q = std::fmod (p - edge + 1.0, 1.0);
        // The last term removes the pulse's average: an edge of 0.25 averages 0.25 - 0.75 = -0.5.
        return (p < edge ? 1.0 : -1.0) + blep (p, dt) - blep (q, dt) - (2.0 * edge - 1.0);
    }
    }
}

// A cosine-smoothed random walk between two targets, a new one each cycle of the clock.
double stepDriftClock (DriftState& d, float step)
{
    d.phase += step;
    if (d.phase >= 1.0f)
    {
        d.phase -= std::floor (d.phase);
        d.previous = d.next;
        d.next = 2.0f * nextUniform (d.rng) - 1.0f;
    }
    // The weight is 0 at phase 0 and 1 at phase 1, so the curve stays continuous when a new target
    // is drawn.
    return d.previous + (0.5 - 0.5 * std::cos (M_PI * d.phase)) * ((double) d.next - d.previous);
}
} // namespace

void referenceAnalog (AnalogState& state, float* left, float* right, int n, const LayerSettings& s,
                      const LayerRenderContext& ctx)
{
    const int copies = std::clamp (s.unison, 1, kMaxUnison);
    const double width = std::clamp (s.pw + 0.5 * ctx.mPosition, 0.05, 0.95);
    const double mix = std::clamp (s.oscMix + 0.5 * ctx.mEngineA, 0.0, 1.0);
    const double detune = std::max (0.0, s.uniDetune * (1.0 + 2.0 * ctx.mEngineB));
    // The clock turns 0.35 times a second; 480 samples at 48 kHz move it by 0.0035.
    const float driftStep = (float) (n * 0.35 / ctx.sampleRate);

    std::vector<double> sumL ((size_t) n), sumR ((size_t) n);
    for (int o = 0; o < 2; ++o)
    {
        const Wave wave = o == 0 ? s.wave1 : s.wave2;
        const double oscGain = o == 0 ? 1.0 - mix : mix;
        // A silent oscillator is skipped whole, so its phases and drift stand still.
        if (oscGain < 0.0001)
            continue;

        if (wave == Wave::Noise)
        {
            for (int i = 0; i < n; ++i)
            {
                const double v = (2.0 * nextUniform (state.noiseRng) - 1.0) * oscGain * 0.5;
                sumL[(size_t) i] += v;
                sumR[(size_t) i] += v;
            }
            continue;
        }

        const double ratio = o == 0 ? 1.0 : std::exp2 (s.osc2Pitch / 12.0);
        const double f = ratio * ctx.frequency;
        const double copyGain = oscGain / std::sqrt ((double) copies);
        const double edge = wave == Wave::Square ? 0.5 : width;
        for (int j = 0; j < copies; ++j)
        {
            // Three copies sit at -1, 0 and 1; a single one is set to the centre to avoid dividing
            // by zero.
            const double position = copies == 1 ? 0.0 : 2.0 * j / (copies - 1) - 1.0;
            const double drift = stepDriftClock (state.drift[(size_t) o][(size_t) j], driftStep);
            const double cents = drift * s.drift * 9.0 + position * detune;
            // The cap keeps the pitch below half the sample rate and lets one subtraction wrap the
            // phase.
            const float inc = (float) std::clamp (std::exp2 (cents / 1200.0) * f / ctx.sampleRate, 0.0, 0.49);
            const double pan = copies == 1 ? 0.0 : std::clamp (position * s.uniSpread, -1.0, 1.0);
            // The squares of both gains add up to copyGain squared, so panning keeps the power
            // constant.
            const double gainL = std::sqrt ((1.0 - pan) / 2.0) * copyGain;
            const double gainR = std::sqrt ((1.0 + pan) / 2.0) * copyGain;

            float& p = state.phase[(size_t) o][(size_t) j];
            for (int i = 0; i < n; ++i)
            {
                const double w = waveAt (wave, p, inc, edge);
                p += inc;
                if (p >= 1.0f)
                    p -= 1.0f;
                sumL[(size_t) i] += w * gainL;
                sumR[(size_t) i] += w * gainR;
            }
        }
    }

    for (int i = 0; i < n; ++i)
    {
        left[i] += (float) sumL[(size_t) i];
        right[i] += (float) sumR[(size_t) i];
    }
}
} // namespace caldrith::test
