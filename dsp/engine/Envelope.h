#pragma once

#include "dsp/engine/EngineSettings.h"

#include <algorithm>
#include <cmath>

namespace caldrith
{
struct EnvelopeState
{
    enum Stage : int
    {
        Idle = 0,
        Attack = 1,
        Decay = 2,
        Sustain = 3,
        Release = 4
    };

    int stage = Idle;
    float level = 0.0f;
    float attackStep = 1.0f;
    float decayCoef = 1.0f;
    float releaseCoef = 1.0f;
    float sustainLevel = 1.0f;

    bool isActive() const noexcept { return stage != Idle; }
};

// The per-sample constants of one envelope setting; they only change when settings or the rate do.
struct EnvelopeCoefficients
{
    float attackStep = 1.0f;
    float decayCoef = 1.0f;
    float releaseCoef = 1.0f;
    float sustainLevel = 1.0f;
};

EnvelopeCoefficients computeEnvelopeCoefficients (const EnvelopeSettings& settings, double sampleRate) noexcept;

inline void applyCoefficients (EnvelopeState& s, const EnvelopeCoefficients& c) noexcept
{
    s.attackStep = c.attackStep;
    s.decayCoef = c.decayCoef;
    s.releaseCoef = c.releaseCoef;
    s.sustainLevel = c.sustainLevel;
}

inline void setEnvelopeCoefficients (EnvelopeState& state, const EnvelopeSettings& settings, double sampleRate) noexcept
{
    applyCoefficients (state, computeEnvelopeCoefficients (settings, sampleRate));
}

inline void startEnvelope (EnvelopeState& s) noexcept
{
    s.stage = EnvelopeState::Attack;
    s.level = 0.0f;
}

inline void retriggerEnvelope (EnvelopeState& s) noexcept { s.stage = EnvelopeState::Attack; }

inline void releaseEnvelope (EnvelopeState& s) noexcept
{
    if (s.stage != EnvelopeState::Idle)
        s.stage = EnvelopeState::Release;
}

inline void stepEnvelope (EnvelopeState& s) noexcept
{
    switch (s.stage)
    {
        case EnvelopeState::Attack:
            s.level += s.attackStep;
            if (s.level >= 1.0f)
            {
                s.level = 1.0f;
                s.stage = EnvelopeState::Decay;
            }
            break;
        case EnvelopeState::Decay:
            s.level += (s.sustainLevel - s.level) * s.decayCoef;
            if (std::abs (s.level - s.sustainLevel) < 0.0001f)
            {
                s.level = s.sustainLevel;
                s.stage = EnvelopeState::Sustain;
            }
            break;
        case EnvelopeState::Sustain:
            s.level += (s.sustainLevel - s.level) * 0.002f;
            break;
        case EnvelopeState::Release:
            s.level -= s.level * s.releaseCoef;
            if (s.level < 0.0001f)
            {
                s.stage = EnvelopeState::Idle;
                s.level = 0.0f;
            }
            break;
        default:
            break;
    }
}

// Steps n samples in runs of one stage, with exactly the results of n single steps.
// Writes each sample's level into levels when WriteLevels is set.
template <bool WriteLevels>
inline void stepEnvelopeRun (EnvelopeState& s, int n, float* levels) noexcept
{
    // Idle, and Sustain at its level, are fixed points: stepping changes nothing.
    if (s.stage == EnvelopeState::Idle || (s.stage == EnvelopeState::Sustain && s.level == s.sustainLevel))
    {
        if constexpr (WriteLevels)
            std::fill (levels, levels + n, s.level);
        return;
    }

    int i = 0;
    auto write = [&] {
        if constexpr (WriteLevels)
            levels[i] = s.level;
        ++i;
    };

    while (i < n)
    {
        switch (s.stage)
        {
            case EnvelopeState::Attack:
                while (i < n)
                {
                    s.level += s.attackStep;
                    const bool done = s.level >= 1.0f;
                    if (done)
                    {
                        s.level = 1.0f;
                        s.stage = EnvelopeState::Decay;
                    }
                    write();
                    if (done)
                        break;
                }
                break;
            case EnvelopeState::Decay:
                while (i < n)
                {
                    s.level += (s.sustainLevel - s.level) * s.decayCoef;
                    const bool done = std::abs (s.level - s.sustainLevel) < 0.0001f;
                    if (done)
                    {
                        s.level = s.sustainLevel;
                        s.stage = EnvelopeState::Sustain;
                    }
                    write();
                    if (done)
                        break;
                }
                break;
            case EnvelopeState::Sustain:
                while (i < n)
                {
                    s.level += (s.sustainLevel - s.level) * 0.002f;
                    write();
                }
                break;
            case EnvelopeState::Release:
                while (i < n)
                {
                    s.level -= s.level * s.releaseCoef;
                    const bool done = s.level < 0.0001f;
                    if (done)
                    {
                        s.stage = EnvelopeState::Idle;
                        s.level = 0.0f;
                    }
                    write();
                    if (done)
                        break;
                }
                break;
            default:
                while (i < n)
                    write();
                break;
        }
    }
}
} // namespace caldrith
