/*
 * Turns tempo, elapsed samples and a stream hash into an LFO's rate, phase, cycle number and shape
 * value, with no state but the caller's clock, so equal inputs repeat the same values.
 */
#include "dsp/engine/Lfo.h"

#include "dsp/common/Random.h"

#include <algorithm>
#include <cmath>

namespace caldrith
{
double clampedBeatsPerSecond (double bpm) noexcept { return std::clamp (bpm, 20.0, 400.0) / 60.0; }

double lfoRate (const LfoSettings& s, double bpm) noexcept
{
    return s.sync ? clampedBeatsPerSecond (bpm) / divisionBeats (s.division) : (double) s.rate;
}

void advanceLfoClock (LfoClock& clock, double rate, int numSamples, double sampleRate) noexcept
{
    clock.phase += numSamples * rate / sampleRate;
    if (clock.phase >= 1.0)
    {
        // Several turns can pass at once: phase 2.3 adds 2 to the cycle and leaves 0.3.
        const double whole = std::floor (clock.phase);
        clock.cycle += (int64_t) whole;
        clock.phase -= whole;
    }
}

float lfoRandom (uint32_t h, int64_t cycle) noexcept
{
    const auto c = (uint64_t) cycle;
    // Keeps 24 bits, which a float holds exactly: 0 gives -1, 16777215 just under 1.
    const uint32_t bits = hashWords (h, (uint32_t) c, (uint32_t) (c >> 32)) >> 8;
    return (float) bits * 1.1920928955078125e-7f - 1.0f;
}

float lfoShapeValue (LfoShape shape, float phase, int64_t cycle, uint32_t streamHash) noexcept
{
    switch (shape)
    {
    case LfoShape::Sine:
        return fastSine (phase);
    case LfoShape::Tri:
        return phase < 0.5f ? 4.0f * phase - 1.0f : 3.0f - 4.0f * phase;
    case LfoShape::Saw:
        return 2.0f * phase - 1.0f;
    case LfoShape::Sqr:
        return phase < 0.5f ? 1.0f : -1.0f;
    case LfoShape::SampleAndHold:
        return lfoRandom (streamHash, cycle);
    case LfoShape::Smooth:
    default:
    {
        // Eases from the previous cycle's value to this one's; the next cycle starts at b, so the
        // curve does not jump.
        const float a = lfoRandom (streamHash, cycle - 1);
        const float b = lfoRandom (streamHash, cycle);
        return a + (0.5f - 0.5f * std::cos (3.14159265f * phase)) * (b - a);
    }
    }
}
} // namespace caldrith
