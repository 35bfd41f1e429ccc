#pragma once

#include "dsp/common/Drift.h"
#include "dsp/common/EngineSettings.h"

#include <array>
#include <cstdint>
#include <limits>

namespace caldrith
{
inline constexpr int kMaxPartials = 24;

// A voice's partials without their motion (frequency ratios, their octaves, the brightness roll-off),
// kept for the stiffness and roll-off they were built for.
struct EtherPartialShape
{
    float stiffness = -1.0f, roll = -1.0f; // none yet
    std::array<float, kMaxPartials> ratio {}, octaves {}, rolloff {};
};

// What the partials' weights take from the settings and the macro sums alone, kept for the inputs
// they were made from (their bits).
struct EtherLevelSettings
{
    bool valid = false;
    std::array<float, 8> key {};
    int count = 0;
    float spread = 0.0f, reso = 0.0f, motion = 0.0f, lastFraction = 0.0f;
    double rate = 0.0;
};

struct EtherState
{
    std::array<float, kMaxPartials> phasorX {}, phasorY {}, amplitude {}, gainLeft {}, gainRight {};
    std::array<DriftState, kMaxPartials> drift {};
    std::array<float, kMaxPartials> motionRate {}, motionPhase {};
    EtherPartialShape shape;
    EtherLevelSettings levelSettings;
    // Pan gains of every partial for the spread they were made for (none yet).
    float gainSpread = std::numeric_limits<float>::quiet_NaN();
    std::array<float, kMaxPartials> spreadLeft {}, spreadRight {};
};

// Frequencies relative to the note, linear amplitudes (normalised to 0.5 in total) and pans.
struct EtherPartialSet
{
    int count = 0;
    std::array<float, kMaxPartials> ratio {}, weight {}, pan {};
};

// Resonant additive partials, adding into left and right. initEther starts a voice's layer from its
// hash; renderEther takes at most kSubBlockSize samples per call (audio thread, no allocation).
void initEther (EtherState& state, uint32_t layerHash) noexcept;
void renderEther (EtherState& state, float* left, float* right, int numSamples, const LayerSettings& settings,
                  const LayerRenderContext& context) noexcept;

// The partials of a layer at a note age. Without a voice's motion rates and phases (the editor has none)
// each partial moves at its golden-ratio default.
EtherPartialSet etherPartials (const LayerSettings& settings, float mEngineA, float mEngineB, float mPosition,
                               float noteAge, const float* motionRates = nullptr,
                               const float* motionPhases = nullptr) noexcept;
} // namespace caldrith
