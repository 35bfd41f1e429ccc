#pragma once

#include "dsp/common/ApproxMath.h"
#include "dsp/common/LaneMath.h"
#include "dsp/engine/Envelope.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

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

namespace caldrith
{
namespace detail
{
// Every stage's step written as level + ((target - level) x coef + step), which is exact:
// Attack has coef 0, Decay, Sustain and Release have step 0, Idle has both 0.
struct EnvelopeLanes
{
    lane::F4 level, target, coef, step, atLeast, below, within;
};

inline EnvelopeLanes envelopeLanes (const std::array<EnvelopeState, kNumEnvelopes>& e) noexcept
{
    float level[4] {}, target[4] {}, coef[4] {}, step[4] {}, atLeast[4], below[4], within[4];
    const float never = std::numeric_limits<float>::infinity();
    for (int k = 0; k < 4; ++k)
    {
        atLeast[k] = never; // Attack ends at 1
        below[k] = -never;  // Release ends below 0.0001
        within[k] = 0.0f;   // Decay ends within 0.0001 of the sustain level
    }
    for (int k = 0; k < kNumEnvelopes; ++k)
    {
        const auto& s = e[(size_t) k];
        level[k] = s.level;
        switch (s.stage)
        {
        case EnvelopeState::Attack:
            step[k] = s.attackStep;
            atLeast[k] = 1.0f;
            break;
        case EnvelopeState::Decay:
            target[k] = s.sustainLevel;
            coef[k] = s.decayCoef;
            within[k] = 0.0001f;
            break;
        case EnvelopeState::Sustain:
            target[k] = s.sustainLevel;
            coef[k] = 0.002f;
            break;
        case EnvelopeState::Release:
            coef[k] = s.releaseCoef;
            below[k] = 0.0001f;
            break;
        default:
            target[k] = s.level;
            break;
        }
    }
    using lane::F4;
    return {F4::load (level),   F4::load (target), F4::load (coef),  F4::load (step),
            F4::load (atLeast), F4::load (below),  F4::load (within)};
}

// The six levels side by side until one of them would change stage; returns the steps taken.
inline int stepLanes (EnvelopeLanes& la, EnvelopeLanes& lb, int n, float* ampA, float* ampB) noexcept
{
    using lane::F4;
    int i = 0;
    for (; i < n; ++i)
    {
        const F4 na = la.level + ((la.target - la.level) * la.coef + la.step);
        const F4 nb = lb.level + ((lb.target - lb.level) * lb.coef + lb.step);
        const F4 endA = lessEqual (la.atLeast, na) | less (na, la.below) | less (abs (na - la.target), la.within);
        const F4 endB = lessEqual (lb.atLeast, nb) | less (nb, lb.below) | less (abs (nb - lb.target), lb.within);
        if (anyLane (endA | endB))
            break;
        la.level = na;
        lb.level = nb;
        ampA[i] = na.get<0>();
        ampB[i] = nb.get<0>();
    }
    return i;
}

#if CALDRITH_LANES_AVX2 && CALDRITH_AVX2
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
// Both layers in one vector, a in the low four lanes and b in the high four: the same steps per
// lane as stepLanes, in half the instructions and with every constant in a register.
CALDRITH_LANES_AVX2_FN __attribute__ ((flatten)) inline int stepLanesWide (EnvelopeLanes& la, EnvelopeLanes& lb, int n,
                                                                           float* ampA, float* ampB) noexcept
{
    using lane::F4;
    using lane::F8;
    auto both = [] (F4 low, F4 high)
    {
        alignas (32) float v[8];
        low.store (v);
        high.store (v + 4);
        return F8::load (v);
    };
    auto either = [] (F8 a, F8 b) { return blend (b, a, a); }; // masks are all ones or all zeros
    const F8 target = both (la.target, lb.target), coef = both (la.coef, lb.coef), step = both (la.step, lb.step);
    const F8 atLeast = both (la.atLeast, lb.atLeast), below = both (la.below, lb.below);
    const F8 within = both (la.within, lb.within);
    F8 level = both (la.level, lb.level);
    int i = 0;
    for (; i < n; ++i)
    {
        const F8 next = level + ((target - level) * coef + step);
        const F8 end =
            either (either (lessEqual (atLeast, next), less (next, below)), less (abs (next - target), within));
        if (anyLane (end.low() | end.high()))
            break;
        level = next;
        ampA[i] = next.low().get<0>();
        ampB[i] = next.high().get<0>();
    }
    la.level = level.low();
    lb.level = level.high();
    return i;
}
#pragma GCC diagnostic pop
#endif
} // namespace detail

// Steps the three envelopes of both layers of a voice over n samples, exactly as
// stepEnvelope would, writing each layer's amp level after every step. The six run side by
// side until one of them changes stage; the rest of the sub-block then goes one by one.
inline void stepVoiceEnvelopes (std::array<EnvelopeState, kNumEnvelopes>& a,
                                std::array<EnvelopeState, kNumEnvelopes>& b, int n, float* ampA, float* ampB) noexcept
{
    // Idle, and Sustain at its level, are fixed points; a voice whose six all rest costs nothing.
    bool resting = true;
    for (int k = 0; k < kNumEnvelopes; ++k)
        for (const auto* e : {&a[(size_t) k], &b[(size_t) k]})
            resting = resting && (e->stage == EnvelopeState::Idle ||
                                  (e->stage == EnvelopeState::Sustain && e->level == e->sustainLevel));
    if (resting)
    {
        std::fill (ampA, ampA + n, a[ampEnvelope].level);
        std::fill (ampB, ampB + n, b[ampEnvelope].level);
        return;
    }

    auto la = detail::envelopeLanes (a);
    auto lb = detail::envelopeLanes (b);
#if CALDRITH_LANES_AVX2 && CALDRITH_AVX2
    const int i = approx::wideVectors() ? detail::stepLanesWide (la, lb, n, ampA, ampB)
                                        : detail::stepLanes (la, lb, n, ampA, ampB);
#else
    const int i = detail::stepLanes (la, lb, n, ampA, ampB);
#endif

    float levelsA[4], levelsB[4];
    la.level.store (levelsA);
    lb.level.store (levelsB);
    for (int k = 0; k < kNumEnvelopes; ++k)
    {
        a[(size_t) k].level = levelsA[k];
        b[(size_t) k].level = levelsB[k];
    }
    if (i < n)
    {
        stepEnvelopeBlock (a[ampEnvelope], n - i, ampA + i);
        stepEnvelopeBlock (b[ampEnvelope], n - i, ampB + i);
        for (int k = 1; k < kNumEnvelopes; ++k)
        {
            stepEnvelopeBlock (a[(size_t) k], n - i, nullptr);
            stepEnvelopeBlock (b[(size_t) k], n - i, nullptr);
        }
    }
}
} // namespace caldrith
