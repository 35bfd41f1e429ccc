#pragma once

#include <algorithm>

namespace caldrith
{
// The 20 ms fade that follows an effect's switch, so switching never clicks.
struct OnOffRamp
{
    float value = 0.0f;
    float step = 0.0f;

    void prepare (double sampleRate, bool on) noexcept
    {
        step = (float) (1.0 / (sampleRate * 0.02));
        value = on ? 1.0f : 0.0f;
    }

    bool isActive (bool on) const noexcept { return on || value > 0.0f; }

    // The per-sample increment for the block; the clamp in `advance` then covers both directions.
    float stepFor (bool on) const noexcept { return on ? step : -step; }

    static float advance (float v, float signedStep) noexcept { return std::clamp (v + signedStep, 0.0f, 1.0f); }
};
} // namespace caldrith
