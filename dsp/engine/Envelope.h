/*
 * An attack, decay, sustain, release envelope stepped one sample at a time. Coefficients are
 * computed from the settings, copied into a state, and then read by stepEnvelope, which also moves
 * the stage on when the level reaches its end. startEnvelope or retriggerEnvelope begins Attack,
 * which runs on to Sustain and stays there until releaseEnvelope; Release then falls to Idle by
 * itself.
 */
#pragma once

#include "dsp/common/EngineSettings.h"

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

    // The wide-vector code loads these six four-byte fields as one row, so their order and size
    // must stay.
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

// Times in seconds, sustain as a fraction; the coefficients depend on the sample rate in Hz. The
// stepping functions run once per sample on the audio thread.
EnvelopeCoefficients computeEnvelopeCoefficients (const EnvelopeSettings& settings, double sampleRate) noexcept;

// Leaves stage and level alone, so a running envelope carries on from where it is.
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

// Rises from the current level, unlike startEnvelope, so a sounding envelope does not jump to 0.
inline void retriggerEnvelope (EnvelopeState& s) noexcept { s.stage = EnvelopeState::Attack; }

inline void releaseEnvelope (EnvelopeState& s) noexcept
{
    if (s.stage != EnvelopeState::Idle)
        s.stage = EnvelopeState::Release;
}

// stepEnvelopeBlock repeats this arithmetic and must change with it to give the same levels.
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
        // Glides to a sustain level changed while held, by 0.2 % of the gap per sample.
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

} // namespace caldrith
