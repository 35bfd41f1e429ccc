#pragma once

#include "dsp/common/EngineSettings.h"

#include <cstdint>
#include <limits>

namespace caldrith
{
struct FilterStage
{
    float ic1[2] {}, ic2[2] {}; // left, right
};

struct FilterCoefficients
{
    float g = 0.0f, k = 2.0f, a1 = 1.0f, a2 = 0.0f, a3 = 0.0f;
    float q = std::numeric_limits<float>::quiet_NaN(); // with g, what the others were made from
};

struct FilterState
{
    FilterStage stage1;
    FilterCoefficients coef1;
    FilterStage stage2;
    FilterCoefficients coef2;
    FilterType type = FilterType::Lp24;
    float driveGain = 1.0f;
    float driveNorm = 1.0f;

    // The last inputs and results of the two library calls, which are pure: an unchanged
    // cutoff then costs neither.
    float octavesKey = std::numeric_limits<float>::quiet_NaN();
    float octavesFactor = 1.0f;
    float warpKey = std::numeric_limits<float>::quiet_NaN();
    double warpRate = 0.0;
    float warp = 0.0f;

    // What the coefficients and the drive were last set from: the inputs as they lie in memory, then the
    // settings' filter fields from the type to the envelope amount. While both hold bit for bit, they
    // stand. Not valid before the first set-up.
    std::uint64_t setUpFrom[6] {};
    bool setUpValid = false;
};

struct FilterInputs
{
    float currentPitch = 60.0f; // the voice's glide pitch
    float envelopeLevel = 0.0f; // the filter envelope at the end of the previous sub-block
    float mCutoff = 0.0f;
    float mResonance = 0.0f;
    double sampleRate = 48000.0;
};

inline void clearFilter (FilterState& s) noexcept
{
    s.stage1 = {};
    s.stage2 = {};
}

// The layer's state-variable filter, in place on both channels; cutoff in Hz, drive and resonance as
// fractions. At most kSubBlockSize samples per call (audio thread, no allocation). States below 1e-20
// are flushed to zero.
void runFilter (FilterState& state, float* left, float* right, int numSamples, const LayerSettings& settings,
                const FilterInputs& inputs) noexcept;

// One filter's work for runFilters: its state, the samples it filters in place, its settings and inputs.
struct FilterJob
{
    FilterState* state = nullptr;
    float* left = nullptr;
    float* right = nullptr;
    const LayerSettings* settings = nullptr;
    FilterInputs inputs;
};

inline constexpr int kMaxFilterJobs = 16;

// runFilter on up to kMaxFilterJobs independent filters over the same number of samples, with
// the same results; LP 24 filters run up to four to a loop (with eight lanes, four to a vector and
// all of them in one loop), so their latencies overlap.
void runFilters (const FilterJob* jobs, int count, int numSamples) noexcept;
} // namespace caldrith
