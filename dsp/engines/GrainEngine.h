#pragma once

#include "dsp/common/EngineSettings.h"
#include "dsp/common/EngineTypes.h"
#include "dsp/engines/SampleData.h"

#include <array>
#include <cstdint>

namespace caldrith
{
struct Grain
{
    bool active = false;
    double position = 0.0;
    double step = 1.0;
    float windowPhase = 0.0f;
    float windowStep = 0.0f;
    float gainLeft = 0.0f;
    float gainRight = 0.0f;
};

struct GrainState
{
    std::array<Grain, kMaxGrains> grains {};
    double playhead = 0.0;
    double countdown = 0.0;
    uint32_t rng = 1;
    // The last call's exponentials and their arguments: modulation and pitch mostly hold still.
    // They start at the values for arguments of 0.
    float sizeMod = 0.0f, sizeScale = 1.0f;       // exp2 (2 sizeMod)
    float densityMod = 0.0f, densityScale = 1.0f; // exp2 (2 densityMod)
    float semitones = 0.0f;                       // pitch - 60 + gPitch
    double pitchRatio = 1.0;                      // exp2 (semitones / 12)
};

// A granular player over a sample, adding into left and right. The source may be null (silence) and
// must stay valid for the call; sizes and spray in milliseconds, pitches in semitones, positions as
// fractions of the source. At most kSubBlockSize samples per call (audio thread, no allocation).
// Times the eight- and sixteen-lane grain reads for about a millisecond and keeps the faster
// (approx::widestVectors); only the first call in a process measures. Call before audio starts, from
// any thread; the audio is the same bits on either width.
void chooseGrainLanes();

void initGrain (GrainState& state, uint32_t layerHash, const SampleData* source, float gPos) noexcept;
void renderGrain (GrainState& state, float* left, float* right, int numSamples, const LayerSettings& settings,
                  const LayerRenderContext& context, const SampleData* source) noexcept;
} // namespace caldrith
