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
// Attack has coef 0, Decay, Sustain and Release have step 0, Idle has both 0. A voice's six
// envelopes: layer a in lanes 0 ... 2, layer b in 4 ... 6; lanes 3 and 7 never move or end.
struct VoiceLanes
{
    alignas (32) float level[8], target[8], coef[8], step[8], atLeast[8], below[8], within[8];
};

inline void fillLanes (VoiceLanes& v, int at, const std::array<EnvelopeState, kNumEnvelopes>& e) noexcept
{
    const float never = std::numeric_limits<float>::infinity();
    for (int k = at; k < at + 4; ++k)
    {
        v.level[k] = v.target[k] = v.coef[k] = v.step[k] = 0.0f;
        v.atLeast[k] = never; // Attack ends at 1
        v.below[k] = -never;  // Release ends below 0.0001
        v.within[k] = 0.0f;   // Decay ends within 0.0001 of the sustain level
    }
    for (int k = 0; k < kNumEnvelopes; ++k)
    {
        const auto& s = e[(size_t) k];
        const int i = at + k;
        v.level[i] = s.level;
        switch (s.stage)
        {
        case EnvelopeState::Attack:
            v.step[i] = s.attackStep;
            v.atLeast[i] = 1.0f;
            break;
        case EnvelopeState::Decay:
            v.target[i] = s.sustainLevel;
            v.coef[i] = s.decayCoef;
            v.within[i] = 0.0001f;
            break;
        case EnvelopeState::Sustain:
            v.target[i] = s.sustainLevel;
            v.coef[i] = 0.002f;
            break;
        case EnvelopeState::Release:
            v.coef[i] = s.releaseCoef;
            v.below[i] = 0.0001f;
            break;
        default:
            v.target[i] = s.level;
            break;
        }
    }
}

// The six levels side by side until one of them would change stage; returns the steps taken.
inline int stepLanes (VoiceLanes& v, int n, float* ampA, float* ampB) noexcept
{
    using lane::F4;
    struct Half
    {
        F4 level, target, coef, step, atLeast, below, within;
    };
    auto half = [&v] (int at) -> Half
    {
        return {F4::load (v.level + at),   F4::load (v.target + at), F4::load (v.coef + at),  F4::load (v.step + at),
                F4::load (v.atLeast + at), F4::load (v.below + at),  F4::load (v.within + at)};
    };
    Half la = half (0), lb = half (4);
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
    la.level.store (v.level);
    lb.level.store (v.level + 4);
    return i;
}

#if CALDRITH_LANES_AVX2
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
// N voices, a voice's six in one vector, until a level of any of them would change stage: the
// same steps per lane as stepLanes, with N independent chains, so the latency of each step is
// hidden behind the others.
template <int N>
CALDRITH_LANES_AVX2_FN __attribute__ ((flatten)) int stepLanesWide (VoiceLanes* v, int n, float* const* ampA,
                                                                    float* const* ampB) noexcept
{
    using lane::F8;
    auto either = [] (F8 a, F8 b) { return blend (b, a, a); }; // masks are all ones or all zeros
    F8 target[N], coef[N], step[N], atLeast[N], below[N], within[N], level[N];
    for (int j = 0; j < N; ++j)
    {
        target[j] = F8::load (v[j].target);
        coef[j] = F8::load (v[j].coef);
        step[j] = F8::load (v[j].step);
        atLeast[j] = F8::load (v[j].atLeast);
        below[j] = F8::load (v[j].below);
        within[j] = F8::load (v[j].within);
        level[j] = F8::load (v[j].level);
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
        level[j].store (v[j].level);
    return i;
}
#pragma GCC diagnostic pop
#endif

// The levels back from the lanes.
inline void storeLevels (std::array<EnvelopeState, kNumEnvelopes>& a, std::array<EnvelopeState, kNumEnvelopes>& b,
                         const VoiceLanes& v) noexcept
{
    for (int k = 0; k < kNumEnvelopes; ++k)
    {
        a[(size_t) k].level = v.level[k];
        b[(size_t) k].level = v.level[4 + k];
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

#if CALDRITH_LANES_AVX2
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
            detail::VoiceLanes lanes[4];
            float* ampA[4];
            float* ampB[4];
            for (int j = 0; j < size; ++j)
            {
                detail::fillLanes (lanes[j], 0, *group[j]->a);
                detail::fillLanes (lanes[j], 4, *group[j]->b);
                ampA[j] = group[j]->ampA + i;
                ampB[j] = group[j]->ampB + i;
            }
            int steps = 0;
#if CALDRITH_LANES_AVX2
            if (size == 4)
                steps = detail::stepLanesWide<4> (lanes, n - i, ampA, ampB);
            else if (size == 3)
                steps = detail::stepLanesWide<3> (lanes, n - i, ampA, ampB);
            else if (size == 2)
                steps = detail::stepLanesWide<2> (lanes, n - i, ampA, ampB);
            else if (chunk == 4)
                steps = detail::stepLanesWide<1> (lanes, n - i, ampA, ampB);
            else
#endif
                steps = detail::stepLanes (lanes[0], n - i, ampA[0], ampB[0]);
            for (int j = 0; j < size; ++j)
                detail::storeLevels (*group[j]->a, *group[j]->b, lanes[j]);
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
