/*
 * Filters both channels in place. Cutoff, resonance and drive are worked out once and hold for the
 * whole block; each sample then passes an optional saturator and one state-variable stage, or two
 * for Lp24. The integrators in the state carry over, so consecutive blocks must use the same
 * state.
 */
#include "support/FilterReference.h"

#include <algorithm>
#include <cmath>

namespace caldrith::test
{
namespace
{
struct Stage
{
    double k, a1, a2, a3;
};

Stage stageFor (double frequency, double q, double sampleRate)
{
    // The upper limit keeps the tangent finite, as it grows without bound towards half the rate.
    // At 32 kHz it caps the cutoff at 15040 Hz.
    const double fc = frequency < 8.0 ? 8.0 : std::min (frequency, 0.47 * sampleRate);
    const double g = std::tan (M_PI * fc / sampleRate);
    Stage s;
    s.k = 1.0 / std::max (q, 0.5);
    s.a1 = 1.0 / (1.0 + g * (g + s.k));
    s.a2 = g * s.a1;
    s.a3 = g * s.a2;
    return s;
}

struct Outputs
{
    double band, low;
};

// The trapezoidal state-variable step.
Outputs tick (const Stage& c, double& ic1, double& ic2, double x)
{
    // Both outputs are computed from the old integrator values, so the two updates have to come
    // last.
    const double e = x - ic2;
    const double b = c.a1 * ic1 + c.a2 * e;
    const double l = ic2 + c.a2 * ic1 + c.a3 * e;
    ic1 = 2.0 * b - ic1;
    ic2 = 2.0 * l - ic2;
    return {b, l};
}

// A NaN fails the comparison too, and so becomes 0.
double flushed (double v) { return std::abs (v) > 1.0e-20 ? v : 0.0; }
} // namespace

void referenceFilter (FilterReferenceState& s, float* left, float* right, int numSamples, const LayerSettings& ls,
                      const FilterInputs& in)
{
    const double keyOctaves = (in.currentPitch - 60.0) * ls.fKey / 12.0;
    // Key tracking, envelope and modulation add up in octaves. A cutoff of 1000 Hz, pitch 72 with
    // full fKey and an fEnv of 0.2 at full envelope make 1 + 1 octaves, hence 4000 Hz.
    const double octaves = keyOctaves + ls.fEnv * 5.0 * in.envelopeLevel + in.mCutoff * 5.0;
    const double cutoff = std::clamp (ls.fCut * std::exp2 (octaves), 20.0, 20000.0);
    const double res = std::clamp (ls.fRes + 0.5 * in.mResonance, 0.0, 1.0);
    const double q = 0.5 + 19.5 * res * res;
    const double drive = std::clamp ((double) ls.fDrive, 0.0, 1.0);
    const double driveGain = 1.0 + 8.0 * drive * drive;
    // At full drive the gain is 9 and the norm 1/3, so with the factor 1.4 quiet samples rise 4.2
    // times while loud ones level off near 0.47.
    const double driveNorm = 1.0 / std::sqrt (driveGain);

    const bool cascade = ls.fType == FilterType::Lp24;
    // 0.5412 and 1.3066 are the Q values of a fourth-order Butterworth low-pass. The cascade keeps
    // the first fixed and lets resonance raise only the second, once q passes 1.3066 at a res of
    // about 0.2.
    const Stage stage1 = stageFor (cutoff, cascade ? 0.5412 : std::max (q, 0.6), in.sampleRate);
    const Stage stage2 = stageFor (cutoff, std::max (q, 1.3066), in.sampleRate);

    float* channels[2] {left, right};
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < numSamples; ++i)
        {
            double x = channels[ch][i];
            if (driveGain > 1.001)
                x = std::tanh (driveGain * x) * driveNorm * 1.4;
            const Outputs o = tick (stage1, s.ic1[0][ch], s.ic2[0][ch], x);
            double y;
            switch (ls.fType)
            {
            case FilterType::Lp12:
                y = o.low;
                break;
            case FilterType::Lp24:
                y = tick (stage2, s.ic1[1][ch], s.ic2[1][ch], o.low).low;
                break;
            case FilterType::Hp12:
                // The input equals high plus k times band plus low, so subtracting the last two
                // leaves the high-pass. The default case subtracts only the band and gives a
                // notch.
                y = x - stage1.k * o.band - o.low;
                break;
            case FilterType::Bp:
                // The band output peaks at 1 / k, so this factor holds the centre at unity gain
                // for any resonance.
                y = stage1.k * o.band;
                break;
            default:
                y = x - stage1.k * o.band;
                break;
            }
            channels[ch][i] = (float) y;
        }

    for (int stage = 0; stage < 2; ++stage)
        for (int ch = 0; ch < 2; ++ch)
        {
            s.ic1[stage][ch] = flushed (s.ic1[stage][ch]);
            s.ic2[stage][ch] = flushed (s.ic2[stage][ch]);
        }
}
} // namespace caldrith::test
