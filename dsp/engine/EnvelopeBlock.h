#pragma once

#include "dsp/engine/Envelope.h"

#include <cmath>

namespace caldrith
{
// n steps of stepEnvelope with the same arithmetic in the same order, writing the level after
// each step to levels (when given). The stage is looked at once per run instead of every sample.
inline void stepEnvelopeBlock (EnvelopeState& s, int n, float* levels) noexcept
{
    float level = s.level;
    int i = 0;
    while (i < n)
    {
        switch (s.stage)
        {
            case EnvelopeState::Attack:
                for (; i < n; ++i)
                {
                    level += s.attackStep;
                    if (level >= 1.0f)
                    {
                        level = 1.0f;
                        s.stage = EnvelopeState::Decay;
                        if (levels != nullptr)
                            levels[i] = level;
                        ++i;
                        break;
                    }
                    if (levels != nullptr)
                        levels[i] = level;
                }
                break;
            case EnvelopeState::Decay:
                for (; i < n; ++i)
                {
                    level += (s.sustainLevel - level) * s.decayCoef;
                    if (std::abs (level - s.sustainLevel) < 0.0001f)
                    {
                        level = s.sustainLevel;
                        s.stage = EnvelopeState::Sustain;
                        if (levels != nullptr)
                            levels[i] = level;
                        ++i;
                        break;
                    }
                    if (levels != nullptr)
                        levels[i] = level;
                }
                break;
            case EnvelopeState::Sustain:
                for (; i < n; ++i)
                {
                    level += (s.sustainLevel - level) * 0.002f;
                    if (levels != nullptr)
                        levels[i] = level;
                }
                break;
            case EnvelopeState::Release:
                for (; i < n; ++i)
                {
                    level -= level * s.releaseCoef;
                    if (level < 0.0001f)
                    {
                        s.stage = EnvelopeState::Idle;
                        level = 0.0f;
                        if (levels != nullptr)
                            levels[i] = level;
                        ++i;
                        break;
                    }
                    if (levels != nullptr)
                        levels[i] = level;
                }
                break;
            default:
                for (; i < n; ++i)
                    if (levels != nullptr)
                        levels[i] = level;
                break;
        }
    }
    s.level = level;
}
} // namespace caldrith
