#pragma once

#include "dsp/common/Drift.h"
#include "dsp/common/EngineSettings.h"

#include <array>
#include <cstdint>

namespace caldrith
{
inline constexpr int kMaxUnison = 7;

struct AnalogState;
struct AnalogSetUp;
// The wave loops a set-up picked for its render.
using AnalogRender = void (*) (AnalogState&, const AnalogSetUp&, float*, float*) noexcept;

// What a call's settings make for the wave loops: kept in the state while the settings hold.
struct AnalogShape
{
    std::array<float, 2> edges {}, dcs {}, gains {};
    std::array<Wave, 2> waves {};
    std::array<bool, 2> sounding {};
    std::array<uint8_t, 2> kernels {}; // the wave loops' kernel numbers
    uint8_t loops = 0;                 // which loops render it, for the set-up's pick
    int numCopies = 1;
    float spread = 0.0f;
};

struct AnalogState
{
    std::array<std::array<float, kMaxUnison>, 2> phase {};
    std::array<std::array<DriftState, kMaxUnison>, 2> drift {};
    uint32_t noiseRng = 1;
    float osc2Pitch = 0.0f, osc2Ratio = 1.0f; // the second oscillator's ratio for the last pitch
    // Each oscillator's copy gains and the copy count, spread and level they were made for (count 0:
    // none yet). The render reads them from here. Lanes past the count hold 0, but a single copy's
    // gain fills its row.
    alignas (32) std::array<std::array<float, 8>, 2> gainL {};
    alignas (32) std::array<std::array<float, 8>, 2> gainR {};
    std::array<std::array<uint32_t, 3>, 2> gainKey {};
    // 1 / rate and the drift clocks' step for the last rate and call length (length 0: none yet).
    double rate = 0.0;
    int rateLength = 0;
    float perSample = 0.0f, driftStep = 0.0f;
    // The shape and the bits it was made from (kept false: none yet): the settings from the first
    // wave through the spread, then the width and mix modulation.
    AnalogShape shape;
    std::array<uint32_t, 10> shapeKey {};
    bool shapeKept = false;
};

// What one call's wave loops read besides the state's gains and shape: the copies' increments, and
// single copies' phases.
struct AnalogSetUp
{
    struct Copies
    {
        alignas (32) float inc[8];
        alignas (32) float invInc[8];
    };
    std::array<Copies, 2> copies;
    // With one copy, each oscillator's phase before each sample, zero past the call's length.
    alignas (32) std::array<std::array<float, 16>, 2> phases;
    int numSamples = 0;
    // Picked with the vector width of the set-up; none: nothing to render.
    AnalogRender render = nullptr;
};

// Two band-limited oscillators with unison and drift, adding into left and right. initAnalog starts
// a voice's layer from its hash; renderAnalog takes at most kSubBlockSize samples per call (audio
// thread, no allocation). Pitches in semitones, detune in cents.
void initAnalog (AnalogState& state, uint32_t layerHash) noexcept;
void renderAnalog (AnalogState& state, float* left, float* right, int numSamples, const LayerSettings& settings,
                   const LayerRenderContext& context) noexcept;

// renderAnalog in two steps. The set-up advances the drift clocks (and a single copy's phases);
// the render runs the wave loops. Each state's set-up must be followed by its own render before
// the next set-up of that state.
void prepareAnalog (AnalogState& state, AnalogSetUp& setUp, int numSamples, const LayerSettings& settings,
                    const LayerRenderContext& context) noexcept;
void renderAnalogPrepared (AnalogState& state, const AnalogSetUp& setUp, float* left, float* right) noexcept;

// The set-ups of several layers at once. Each is a long dependent chain (cosine, exp2, divide)
// and a sequential phase recurrence; run side by side in lanes across the layers they overlap.
// The bits are those of one prepareAnalog after another.
struct AnalogJob
{
    AnalogState* state;
    AnalogSetUp* setUp;
    const LayerSettings* settings;
    const LayerRenderContext* context;
};
void prepareAnalogLayers (const AnalogJob* jobs, int count, int numSamples) noexcept;
} // namespace caldrith
