#pragma once

// The editor's generated backdrop: gradient, rose mist, two plants with blossoms, vignette, film grain and
// rim. Every random draw comes from seeded Mersenne Twister generators, so a seed, size and scale always
// give the same picture. Message thread only, except that the grain tile may be first built from any thread.

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <random>

namespace qnk::vela
{
// An RGB image of max(round(width × scale), 1) × max(round(height × scale), 1) pixels, drawn in logical
// coordinates 0 … width, 0 … height.
juce::Image renderBackground (int width, int height, float scale, int seed);

namespace detail
{
// 24-bit uniform draws in [0, 1) from the standard 32-bit Mersenne Twister.
class UniformDraws
{
public:
    explicit UniformDraws (std::uint32_t seed) : generator (seed) {}

    float next() noexcept { return (float) (generator() >> 8) * (1.0f / 16777216.0f); }

private:
    std::mt19937 generator;
};

// The 256 × 256 film-grain tile: built once per process, shared by every background.
const juce::Image& filmGrainTile();

// The 64 × 42 mist image for a seed.
juce::Image buildMist (int seed);

// One plant growing from the origin; direction +1 leans right, −1 left.
void drawBotanical (juce::Graphics& g, juce::Point<float> origin, float size, float direction, int seed, float alpha);
} // namespace detail
} // namespace qnk::vela
