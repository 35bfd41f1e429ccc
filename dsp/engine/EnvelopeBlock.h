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
// N voices, both layers of each in one vector (a in the low four lanes, b in the high four), until
// a level of any of them would change stage: the same steps per lane as stepLanes, with N
// independent chains, so the latency of each step is hidden behind the others.
template <int N>
CALDRITH_LANES_AVX2_FN __attribute__ ((flatten)) int stepLanesWide (EnvelopeLanes* la, EnvelopeLanes* lb, int n,
                                                                    float* const* ampA, float* const* ampB) noexcept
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
    F8 target[N], coef[N], step[N], atLeast[N], below[N], within[N], level[N];
    for (int j = 0; j < N; ++j)
    {
        target[j] = both (la[j].target, lb[j].target);
        coef[j] = both (la[j].coef, lb[j].coef);
        step[j] = both (la[j].step, lb[j].step);
        atLeast[j] = both (la[j].atLeast, lb[j].atLeast);
        below[j] = both (la[j].below, lb[j].below);
        within[j] = both (la[j].within, lb[j].within);
        level[j] = both (la[j].level, lb[j].level);
    }
    int i = 0;
    for (; i < n; ++i)
    {
        F8 next[N], end;
        for (int j = 0; j < N; ++j)
        {
            next[j] = level[j] + ((target[j] - level[j]) * coef[j] + step[j]);
            const F8 ends = either (either (lessEqual (atLeast[j], next[j]), less (next[j], below[j])),
                                    less (abs (next[j] - target[j]), within[j]));
            end = j == 0 ? ends : either (end, ends);
        }
        if (anyLane (end.low() | end.high()))
            break;
        for (int j = 0; j < N; ++j)
        {
            level[j] = next[j];
            ampA[j][i] = next[j].low().template get<0>();
            ampB[j][i] = next[j].high().template get<0>();
        }
    }
    for (int j = 0; j < N; ++j)
    {
        la[j].level = level[j].low();
        lb[j].level = level[j].high();
    }
    return i;
}
#pragma GCC diagnostic pop
#endif

// The levels back from the lanes.
inline void storeLevels (std::array<EnvelopeState, kNumEnvelopes>& a, std::array<EnvelopeState, kNumEnvelopes>& b,
                         const EnvelopeLanes& la, const EnvelopeLanes& lb) noexcept
{
    float levelsA[4], levelsB[4];
    la.level.store (levelsA);
    lb.level.store (levelsB);
    for (int k = 0; k < kNumEnvelopes; ++k)
    {
        a[(size_t) k].level = levelsA[k];
        b[(size_t) k].level = levelsB[k];
    }
}
} // namespace detail

// The three envelopes of both layers of a voice, and where its amp levels go.
struct VoiceEnvelopes
{
    std::array<EnvelopeState, kNumEnvelopes>* a = nullptr;
    std::array<EnvelopeState, kNumEnvelopes>* b = nullptr;
    float* ampA = nullptr;
    float* ampB = nullptr;
};

inline constexpr int kMaxEnvelopeVoices = 8;

// Steps the envelopes of up to kMaxEnvelopeVoices voices over n samples, exactly as stepEnvelope
// would, writing each layer's amp level after every step. A voice's six run side by side (with
// eight lanes, those of four voices at once); the step in which one of them changes stage goes
// one envelope at a time, and the lanes go on from the new stages.
inline void stepVoicesEnvelopes (const VoiceEnvelopes* voices, int count, int n) noexcept
{
    const VoiceEnvelopes* moving[kMaxEnvelopeVoices];
    int numMoving = 0;
    for (int j = 0; j < count && j < kMaxEnvelopeVoices; ++j)
    {
        const auto& v = voices[j];
        // Idle, and Sustain at its level, are fixed points; a voice whose six all rest costs nothing.
        bool resting = true;
        for (int k = 0; k < kNumEnvelopes; ++k)
            for (const auto* e : {&(*v.a)[(size_t) k], &(*v.b)[(size_t) k]})
                resting = resting && (e->stage == EnvelopeState::Idle ||
                                      (e->stage == EnvelopeState::Sustain && e->level == e->sustainLevel));
        if (resting)
        {
            std::fill (v.ampA, v.ampA + n, (*v.a)[ampEnvelope].level);
            std::fill (v.ampB, v.ampB + n, (*v.b)[ampEnvelope].level);
            continue;
        }
        moving[numMoving++] = &v;
    }

#if CALDRITH_LANES_AVX2 && CALDRITH_AVX2
    const int chunk = approx::wideVectors() ? 4 : 1;
#else
    const int chunk = 1;
#endif
    for (int at = 0; at < numMoving; at += chunk)
    {
        const int size = std::min (chunk, numMoving - at);
        const VoiceEnvelopes* const* group = moving + at;
        // Side by side until a stage changes; that one step goes one envelope at a time, then
        // the lanes are set up again from the new stages.
        for (int i = 0; i < n;)
        {
            detail::EnvelopeLanes la[4], lb[4];
            float* ampA[4];
            float* ampB[4];
            for (int j = 0; j < size; ++j)
            {
                la[j] = detail::envelopeLanes (*group[j]->a);
                lb[j] = detail::envelopeLanes (*group[j]->b);
                ampA[j] = group[j]->ampA + i;
                ampB[j] = group[j]->ampB + i;
            }
            int steps = 0;
#if CALDRITH_LANES_AVX2 && CALDRITH_AVX2
            if (size == 4)
                steps = detail::stepLanesWide<4> (la, lb, n - i, ampA, ampB);
            else if (size == 3)
                steps = detail::stepLanesWide<3> (la, lb, n - i, ampA, ampB);
            else if (size == 2)
                steps = detail::stepLanesWide<2> (la, lb, n - i, ampA, ampB);
            else if (chunk == 4)
                steps = detail::stepLanesWide<1> (la, lb, n - i, ampA, ampB);
            else
#endif
                steps = detail::stepLanes (la[0], lb[0], n - i, ampA[0], ampB[0]);
            for (int j = 0; j < size; ++j)
                detail::storeLevels (*group[j]->a, *group[j]->b, la[j], lb[j]);
            i += steps;
            if (i < n)
            {
                for (int j = 0; j < size; ++j)
                {
                    auto& a = *group[j]->a;
                    auto& b = *group[j]->b;
                    stepEnvelopeBlock (a[ampEnvelope], 1, group[j]->ampA + i);
                    stepEnvelopeBlock (b[ampEnvelope], 1, group[j]->ampB + i);
                    for (int k = 1; k < kNumEnvelopes; ++k)
                    {
                        stepEnvelopeBlock (a[(size_t) k], 1, nullptr);
                        stepEnvelopeBlock (b[(size_t) k], 1, nullptr);
                    }
                }
                ++i;
            }
        }
    }
}

// stepVoicesEnvelopes for a single voice.
inline void stepVoiceEnvelopes (std::array<EnvelopeState, kNumEnvelopes>& a,
                                std::array<EnvelopeState, kNumEnvelopes>& b, int n, float* ampA, float* ampB) noexcept
{
    const VoiceEnvelopes v {&a, &b, ampA, ampB};
    stepVoicesEnvelopes (&v, 1, n);
}
} // namespace caldrith
