#pragma once

#include "dsp/common/EngineSettings.h"

#include <cmath>
#include <cstdint>

namespace caldrith
{
// A layer's free-running LFO clock, shared by all its voices.
struct LfoClock
{
    double phase = 0.0;
    int64_t cycle = 0;
};

// Rate in Hz; synced rates follow the tempo, clamped to 20 ... 400 BPM.
double lfoRate (const LfoSettings& settings, double bpm) noexcept;
double clampedBeatsPerSecond (double bpm) noexcept;

void advanceLfoClock (LfoClock& clock, double rate, int numSamples, double sampleRate) noexcept;

// Adds a phase increment to a phase in turns, carrying whole turns into the cycle counter.
inline void advancePhase (float& phase, int64_t& cycle, float increment) noexcept
{
    phase += increment;
    if (phase >= 1.0f)
    {
        const float whole = std::floor (phase);
        cycle += (int64_t) whole;
        phase -= whole;
    }
}

// The random value of cycle c for an LFO whose stream hash is h, in -1 ... 1.
float lfoRandom (uint32_t h, int64_t cycle) noexcept;

// The shape's value at a phase (turns) and cycle number, before depth.
float lfoShapeValue (LfoShape shape, float phase, int64_t cycle, uint32_t streamHash) noexcept;
} // namespace caldrith
