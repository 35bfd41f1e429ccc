/*
 * Adds one block of a bank of sine partials to the left and right buffers. Settings and modulation
 * first give each partial a pitch ratio and weight, which are scaled to a fixed total energy;
 * drift and pan are then applied per partial, and a last loop turns the phasors and writes the
 * sound. Phasors, amplitudes, drift and pan gains live in the state, so blocks must be rendered in
 * order on the same state to join without a step. The output is added, not stored, so whatever the
 * buffers already hold remains.
 */
#include "support/EtherReference.h"

#include "dsp/common/DriftStep.h"

#include <algorithm>
#include <cmath>

namespace caldrith::test
{
namespace
{
constexpr double kTwoPi = 6.283185307179586;

double fraction (double x) { return x - std::floor (x); }
} // namespace

void referenceEther (EtherState& state, float* left, float* right, int numSamples, const LayerSettings& settings,
                     const LayerRenderContext& context)
{
    const double harm = std::clamp (settings.eHarm + 0.5 * context.mEngineA, 0.0, 1.0);
    const double bright = std::clamp (settings.eBright + 0.5 * context.mEngineB, 0.0, 1.0);
    const double motion = std::clamp (settings.eMotion + 0.5 * context.mPosition, 0.0, 1.0);
    const double inharm = std::clamp ((double) settings.eInharm, 0.0, 1.0);
    const double reso = std::clamp ((double) settings.eReso, 0.0, 1.0);
    const double instab = std::clamp ((double) settings.eInstab, 0.0, 1.0);
    const double sampleRate = context.sampleRate;

    // The partial set: stretched harmonics under a roll-off, two moving resonance bumps and a
    // per-partial wobble, the top partial fading in with the fraction of the count.
    const double total = 2.0 + 22.0 * harm;
    // The total runs from 2 to 24 and is rounded up, so a harm of 0.3 gives 8.6 and nine partials,
    // the ninth at part weight.
    const int count = std::min ((int) std::ceil (total), kMaxPartials);
    const double stiffness = inharm * inharm * 0.008;
    const double roll = 2.2 - 1.7 * bright;
    const double rate = 0.3 + 1.7 * motion;
    const double age = context.age;
    const double centre1 = 1.0 + 2.5 * (0.5 + 0.5 * std::sin (0.31415927 * rate * age));
    const double centre2 = 2.5 + 2.0 * (0.5 + 0.5 * std::sin (0.19477874 * rate * age + 1.3));
    const double width = 0.7 - 0.5 * reso;
    // The small offset makes a whole total yield 1 instead of 0: 8.6 gives 0.6, while 13.0 gives
    // 13 - 12 = 1, so the top partial keeps its full weight there.
    const double lastFraction = total - std::floor (total - 0.000001);

    double ratio[kMaxPartials] {}, weight[kMaxPartials] {};
    double energy = 0.0;
    for (int i = 0; i < count; ++i)
    {
        const double n = i + 1;
        // The first partial has a ratio of exactly 1 at any stiffness, so the fundamental stays in
        // tune. With inharm at 1 the tenth lands at 10 * sqrt (1.792), about 13.39.
        ratio[i] = n * std::sqrt (1.0 + stiffness * (n * n - 1.0));
        const double octaves = std::log2 (ratio[i]);
        const double d1 = octaves - centre1, d2 = octaves - centre2;
        const double bump =
            std::exp (-d1 * d1 / (2.0 * width * width)) + 0.7 * std::exp (-d2 * d2 / (2.0 * width * width));
        double level = (1.0 + 5.0 * reso * bump) * std::pow (n, -roll);
        level *= 1.0 + 0.8 * motion *
                           std::sin (kTwoPi * (state.motionRate[(size_t) i] * age + state.motionPhase[(size_t) i]));
        if (i == count - 1)
            level *= lastFraction;
        weight[i] = std::max (level, 0.0);
        energy += weight[i] * weight[i];
    }
    // Brings the summed squares of the weights to 0.25, however many partials there are. The sum
    // includes partials that the frequency limit below drops, so the others do not get louder to
    // make up for them.
    const double scale = 0.5 / std::sqrt (std::max (energy, 1.0e-9));

    // Per partial: the drifting pitch, the target amplitude and the pan.
    const double driftStep = numSamples * 3.0 / sampleRate;
    double omega[kMaxPartials] {}, target[kMaxPartials] {};
    for (int j = 0; j < count; ++j)
    {
        auto& drift = state.drift[(size_t) j];
        advanceDrift (drift, (float) driftStep);
        // A raised cosine from the previous drift value to the next: phase 0 gives the first, 0.5
        // the midpoint and 1 the second, with no slope at either end.
        const double d = drift.previous + (0.5 - 0.5 * std::cos (M_PI * drift.phase)) * (drift.next - drift.previous);
        const double f = ratio[j] * context.frequency * std::exp2 ((1.5 * j + 4.0) * instab * d / 1200.0);
        // A partial at or above the limit keeps the zero target and zero omega from the arrays'
        // initialisation, so it fades out over this block with its phasor at rest.
        if (f < 0.45 * sampleRate)
        {
            omega[j] = kTwoPi * f / sampleRate;
            target[j] = (1.0 + 0.35 * instab * d) * weight[j] * scale;
        }
        const double golden = fraction ((j + 1) * 0.618034);
        // Even indices go left and odd ones right. At full spread the first partial has golden
        // 0.618 and so a pan of about -0.73; the square roots below keep the two gains' squares
        // summing to 1.
        const double pan = std::clamp (settings.eSpread * (0.3 + 0.7 * golden) * (j % 2 == 0 ? -1.0 : 1.0), -1.0, 1.0);
        state.gainLeft[(size_t) j] = (float) std::sqrt ((1.0 - pan) * 0.5);
        state.gainRight[(size_t) j] = (float) std::sqrt ((1.0 + pan) * 0.5);
    }

    // Each partial's phasor turns by its frequency while its amplitude ramps to the target.
    for (int j = 0; j < kMaxPartials; ++j)
    {
        const double start = state.amplitude[(size_t) j];
        if (start < 0.000001 && target[j] < 0.000001)
        {
            state.amplitude[(size_t) j] = 0.0f; // silent and held still
            continue;
        }
        double x = state.phasorX[(size_t) j], y = state.phasorY[(size_t) j];
        const double c = std::cos (omega[j]), s = std::sin (omega[j]);
        for (int i = 0; i < numSamples; ++i)
        {
            // Counting from i + 1 puts the last sample exactly on the target, which is then stored
            // as the next block's start. Four samples from 0 to 1 give 0.25, 0.5, 0.75 and 1.
            const double amp = start + (target[j] - start) * (i + 1) / numSamples;
            const double nx = x * c - y * s;
            y = x * s + y * c;
            x = nx;
            left[i] += (float) (amp * y * state.gainLeft[(size_t) j]);
            right[i] += (float) (amp * y * state.gainRight[(size_t) j]);
        }
        // Scaling back to unit length stops rounding in the rotation from building up into a
        // change of level. A phasor of zero length has no direction and restarts at phase zero.
        const double length = std::sqrt (x * x + y * y);
        state.phasorX[(size_t) j] = length > 0.0 ? (float) (x / length) : 1.0f;
        state.phasorY[(size_t) j] = length > 0.0 ? (float) (y / length) : 0.0f;
        state.amplitude[(size_t) j] = (float) target[j];
    }
}
} // namespace caldrith::test
