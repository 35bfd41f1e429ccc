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

// Returns whether every envelope moves monotonically towards its end, so that one that has not
// ended after its last step cannot have ended at any step before: Attack rises, Release falls,
// and Decay never moves away from a sustain level within 0 ... 1. The coefficients made from
// settings always do; others go the checked way.
inline bool fillLanes (VoiceLanes& v, int at, const std::array<EnvelopeState, kNumEnvelopes>& e) noexcept
{
    bool monotone = true;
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
            monotone = monotone && s.attackStep >= 0.0f;
            break;
        case EnvelopeState::Decay:
            v.target[i] = s.sustainLevel;
            v.coef[i] = s.decayCoef;
            v.within[i] = 0.0001f;
            monotone = monotone && s.decayCoef >= 0.0f && s.decayCoef < 1.0f && s.sustainLevel >= 0.0f &&
                       s.sustainLevel <= 1.0f;
            break;
        case EnvelopeState::Sustain:
            v.target[i] = s.sustainLevel;
            v.coef[i] = 0.002f;
            break;
        case EnvelopeState::Release:
            v.coef[i] = s.releaseCoef;
            v.below[i] = 0.0001f;
            monotone = monotone && s.releaseCoef >= 0.0f && s.releaseCoef <= 1.0f;
            break;
        default:
            v.target[i] = s.level;
            break;
        }
    }
    return monotone;
}

template <typename T> inline T stepOf (T level, T target, T coef, T step) noexcept
{
    return level + ((target - level) * coef + step);
}

// The lanes whose level, just stepped, ends its stage.
template <typename T> inline T endsOf (T next, T target, T atLeast, T below, T within) noexcept
{
    return lessEqual (atLeast, next) | less (next, below) | less (abs (next - target), within);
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
        const F4 na = stepOf (la.level, la.target, la.coef, la.step);
        const F4 nb = stepOf (lb.level, lb.target, lb.coef, lb.step);
        const F4 endA = endsOf (na, la.target, la.atLeast, la.below, la.within);
        const F4 endB = endsOf (nb, lb.target, lb.atLeast, lb.below, lb.within);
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

// All n steps of monotone lanes (see fillLanes) without looking at their ends, which only the
// last step can show. False if a stage ended: the levels are then left as they were, for the
// checked way. The amp levels are written where given.
inline bool stepLanesUnchecked (VoiceLanes& v, int n, float* ampA, float* ampB) noexcept
{
    using lane::F4;
    F4 la = F4::load (v.level), lb = F4::load (v.level + 4);
    const F4 ta = F4::load (v.target), ca = F4::load (v.coef), sa = F4::load (v.step);
    const F4 tb = F4::load (v.target + 4), cb = F4::load (v.coef + 4), sb = F4::load (v.step + 4);
    for (int i = 0; i < n; ++i)
    {
        la = stepOf (la, ta, ca, sa);
        lb = stepOf (lb, tb, cb, sb);
        if (ampA != nullptr)
            ampA[i] = la.get<0>();
        if (ampB != nullptr)
            ampB[i] = lb.get<0>();
    }
    const F4 ends = endsOf (la, ta, F4::load (v.atLeast), F4::load (v.below), F4::load (v.within)) |
                    endsOf (lb, tb, F4::load (v.atLeast + 4), F4::load (v.below + 4), F4::load (v.within + 4));
    if (n > 0 && anyLane (ends))
        return false;
    la.store (v.level);
    lb.store (v.level + 4);
    return true;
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
            next[j] = stepOf (level[j], target[j], coef[j], step[j]);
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

// stepLanesUnchecked for N voices, a voice's six in one vector; true only if no stage of any of
// them ended.
template <int N, bool WithA, bool WithB>
CALDRITH_LANES_AVX2_FN __attribute__ ((flatten)) bool stepLanesWideUnchecked (VoiceLanes* v, int n, float* const* ampA,
                                                                              float* const* ampB) noexcept
{
    using lane::F8;
    // Local copies, which the amp stores cannot overwrite, so the loop need not reload them.
    F8 level[N], target[N], coef[N], step[N];
    for (int j = 0; j < N; ++j)
    {
        level[j] = F8::load (v[j].level);
        target[j] = F8::load (v[j].target);
        coef[j] = F8::load (v[j].coef);
        step[j] = F8::load (v[j].step);
    }
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < N; ++j)
        {
            level[j] = stepOf (level[j], target[j], coef[j], step[j]);
            if constexpr (WithA)
                ampA[j][i] = _mm256_cvtss_f32 (level[j].v);
            if constexpr (WithB)
                ampB[j][i] = _mm_cvtss_f32 (_mm256_extractf128_ps (level[j].v, 1));
        }
    F8 ends = F8 (0.0f);
    for (int j = 0; j < N; ++j)
        ends =
            ends | endsOf (level[j], target[j], F8::load (v[j].atLeast), F8::load (v[j].below), F8::load (v[j].within));
    if (n > 0 && anyLane (ends))
        return false;
    for (int j = 0; j < N; ++j)
        level[j].store (v[j].level);
    return true;
}

template <int N>
CALDRITH_LANES_AVX2_FN bool stepLanesWideUnchecked (VoiceLanes* v, int n, float* const* ampA, float* const* ampB,
                                                    bool withA, bool withB) noexcept
{
    if (withA && withB)
        return stepLanesWideUnchecked<N, true, true> (v, n, ampA, ampB);
    if (withA)
        return stepLanesWideUnchecked<N, true, false> (v, n, ampA, ampB);
    if (withB)
        return stepLanesWideUnchecked<N, false, true> (v, n, ampA, ampB);
    return stepLanesWideUnchecked<N, false, false> (v, n, ampA, ampB);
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

// The three envelopes of both layers of a voice, and where its amp levels go (null where
// nothing reads them).
struct VoiceEnvelopes
{
    std::array<EnvelopeState, kNumEnvelopes>* a = nullptr;
    std::array<EnvelopeState, kNumEnvelopes>* b = nullptr;
    float* ampA = nullptr;
    float* ampB = nullptr;
};

inline constexpr int kMaxEnvelopeVoices = 8;

namespace detail
{
// The moving voices four at a time (or one), side by side until a stage changes; that one step goes
// one envelope at a time, then the lanes are set up again from the new stages.
inline void stepVoicesChecked (const VoiceEnvelopes* const* moving, int numMoving, int n) noexcept
{
#if CALDRITH_LANES_AVX2
    const int chunk = approx::wideVectors() ? 4 : 1;
#else
    const int chunk = 1;
#endif
    float sink[4][2][16];
    for (int at = 0; at < numMoving; at += chunk)
    {
        const int size = std::min (chunk, numMoving - at);
        const VoiceEnvelopes* const* group = moving + at;
        for (int i = 0; i < n;)
        {
            VoiceLanes lanes[4];
            float* ampA[4];
            float* ampB[4];
            const int room = std::min (n - i, 16);
            for (int j = 0; j < size; ++j)
            {
                fillLanes (lanes[j], 0, *group[j]->a);
                fillLanes (lanes[j], 4, *group[j]->b);
                ampA[j] = group[j]->ampA != nullptr ? group[j]->ampA + i : sink[j][0];
                ampB[j] = group[j]->ampB != nullptr ? group[j]->ampB + i : sink[j][1];
            }
            int steps = 0;
#if CALDRITH_LANES_AVX2
            if (size == 4)
                steps = stepLanesWide<4> (lanes, room, ampA, ampB);
            else if (size == 3)
                steps = stepLanesWide<3> (lanes, room, ampA, ampB);
            else if (size == 2)
                steps = stepLanesWide<2> (lanes, room, ampA, ampB);
            else if (chunk == 4)
                steps = stepLanesWide<1> (lanes, room, ampA, ampB);
            else
#endif
                steps = stepLanes (lanes[0], room, ampA[0], ampB[0]);
            for (int j = 0; j < size; ++j)
                storeLevels (*group[j]->a, *group[j]->b, lanes[j]);
            i += steps;
            if (i < n && steps < room)
            {
                for (int j = 0; j < size; ++j)
                {
                    auto& a = *group[j]->a;
                    auto& b = *group[j]->b;
                    stepEnvelopeBlock (a[ampEnvelope], 1, group[j]->ampA != nullptr ? group[j]->ampA + i : nullptr);
                    stepEnvelopeBlock (b[ampEnvelope], 1, group[j]->ampB != nullptr ? group[j]->ampB + i : nullptr);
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

// All n steps of up to kMaxEnvelopeVoices voices without looking at stage ends on the way, which
// only the last step can show; a voice whose stage ends, or with a lane that is not monotone,
// goes the checked way, with nothing of it changed but its amp levels.
inline void stepVoicesUnchecked (const VoiceEnvelopes* const* voices, int count, int n) noexcept
{
    VoiceLanes lanes[kMaxEnvelopeVoices];
    bool monotone[kMaxEnvelopeVoices];
    bool all = true;
    for (int j = 0; j < count; ++j)
    {
        const bool a = fillLanes (lanes[j], 0, *voices[j]->a);
        const bool b = fillLanes (lanes[j], 4, *voices[j]->b);
        monotone[j] = a && b;
        all = all && monotone[j];
    }
#if CALDRITH_LANES_AVX2
    if (approx::wideVectors() && all && n <= 16)
    {
        // Eight voices' chains at once hide each step's latency. A layer's amp levels are written
        // if any voice wants them, those of the others into a sink.
        float sink[16];
        float* ampA[kMaxEnvelopeVoices];
        float* ampB[kMaxEnvelopeVoices];
        bool withA = false, withB = false;
        for (int j = 0; j < count; ++j)
        {
            withA = withA || voices[j]->ampA != nullptr;
            withB = withB || voices[j]->ampB != nullptr;
        }
        for (int j = 0; j < count; ++j)
        {
            ampA[j] = voices[j]->ampA != nullptr ? voices[j]->ampA : sink;
            ampB[j] = voices[j]->ampB != nullptr ? voices[j]->ampB : sink;
        }
        bool done = false;
        switch (count)
        {
        case 1:
            done = stepLanesWideUnchecked<1> (lanes, n, ampA, ampB, withA, withB);
            break;
        case 2:
            done = stepLanesWideUnchecked<2> (lanes, n, ampA, ampB, withA, withB);
            break;
        case 3:
            done = stepLanesWideUnchecked<3> (lanes, n, ampA, ampB, withA, withB);
            break;
        case 4:
            done = stepLanesWideUnchecked<4> (lanes, n, ampA, ampB, withA, withB);
            break;
        case 5:
            done = stepLanesWideUnchecked<5> (lanes, n, ampA, ampB, withA, withB);
            break;
        case 6:
            done = stepLanesWideUnchecked<6> (lanes, n, ampA, ampB, withA, withB);
            break;
        case 7:
            done = stepLanesWideUnchecked<7> (lanes, n, ampA, ampB, withA, withB);
            break;
        default:
            done = stepLanesWideUnchecked<8> (lanes, n, ampA, ampB, withA, withB);
            break;
        }
        if (done)
        {
            for (int j = 0; j < count; ++j)
                storeLevels (*voices[j]->a, *voices[j]->b, lanes[j]);
            return;
        }
        // Rare (a stage ends about once a second per voice): the group goes the checked way.
        stepVoicesChecked (voices, count, n);
        return;
    }
#endif
    const VoiceEnvelopes* checked[kMaxEnvelopeVoices];
    int numChecked = 0;
    for (int j = 0; j < count; ++j)
    {
        if (monotone[j] && stepLanesUnchecked (lanes[j], n, voices[j]->ampA, voices[j]->ampB))
            storeLevels (*voices[j]->a, *voices[j]->b, lanes[j]);
        else
            checked[numChecked++] = voices[j];
    }
    stepVoicesChecked (checked, numChecked, n);
}
} // namespace detail

// Steps the envelopes of up to kMaxEnvelopeVoices voices over n samples, exactly as stepEnvelope
// would, writing each layer's amp level after every step. A voice's six run side by side (with
// eight lanes, those of eight voices at once) without looking at their ends until the last step,
// which shows whether any stage ended; only then do they go again, looking at every step, and
// the step in which one of them changes stage goes one envelope at a time.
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
            if (v.ampA != nullptr)
                std::fill (v.ampA, v.ampA + n, (*v.a)[ampEnvelope].level);
            if (v.ampB != nullptr)
                std::fill (v.ampB, v.ampB + n, (*v.b)[ampEnvelope].level);
            continue;
        }
        moving[numMoving++] = &v;
    }
    if (numMoving == 0 || n <= 0)
        return;
    detail::stepVoicesUnchecked (moving, numMoving, n);
}

// stepVoicesEnvelopes for a single voice.
inline void stepVoiceEnvelopes (std::array<EnvelopeState, kNumEnvelopes>& a,
                                std::array<EnvelopeState, kNumEnvelopes>& b, int n, float* ampA, float* ampB) noexcept
{
    const VoiceEnvelopes v {&a, &b, ampA, ampB};
    stepVoicesEnvelopes (&v, 1, n);
}
} // namespace caldrith
