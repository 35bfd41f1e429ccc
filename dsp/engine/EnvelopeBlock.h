#pragma once

#include "dsp/common/ApproxMath.h"
#include "dsp/common/LaneMath.h"
#include "dsp/engine/Envelope.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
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
// The three envelopes of both layers of a voice, and where its amp levels go (null where
// nothing reads them).
struct VoiceEnvelopes
{
    std::array<EnvelopeState, kNumEnvelopes>* a = nullptr;
    std::array<EnvelopeState, kNumEnvelopes>* b = nullptr;
    float* ampA = nullptr;
    float* ampB = nullptr;
};

namespace detail
{
// Every stage's step written as level + ((target - level) x coef + step), which is exact:
// Attack has coef 0, Decay, Sustain and Release have step 0, Idle has both 0. A voice's six
// envelopes: layer a in lanes 0 ... 2, layer b in 4 ... 6; lanes 3 and 7 never move or end.
struct VoiceLanes
{
    alignas (32) float level[8], target[8], coef[8], step[8], atLeast[8], below[8], within[8];
};

// One envelope's lane, wherever the lanes are kept.
struct LaneOf
{
    float &level, &target, &coef, &step, &atLeast, &below, &within;
};

// Envelope e of a voice: 0 ... 2 of layer a, 3 ... 5 of layer b.
inline EnvelopeState& envelopeOf (const VoiceEnvelopes& v, int e) noexcept
{
    return (e < kNumEnvelopes ? *v.a : *v.b)[(size_t) (e % kNumEnvelopes)];
}

// A lane that never moves or ends.
inline void setQuietLane (const LaneOf& l) noexcept
{
    const float never = std::numeric_limits<float>::infinity();
    l.level = l.target = l.coef = l.step = 0.0f;
    l.atLeast = never; // Attack ends at 1
    l.below = -never;  // Release ends below 0.0001
    l.within = 0.0f;   // Decay ends within 0.0001 of the sustain level
}

// Returns whether the envelope moves monotonically towards its end, so that if it has not ended
// after its last step it cannot have ended at any step before: Attack rises, Release falls, and
// Decay never moves away from a sustain level within 0 ... 1. The coefficients made from settings
// always do; others go the checked way.
inline bool setLane (const LaneOf& l, const EnvelopeState& s) noexcept
{
    setQuietLane (l);
    l.level = s.level;
    switch (s.stage)
    {
    case EnvelopeState::Attack:
        l.step = s.attackStep;
        l.atLeast = 1.0f;
        return s.attackStep >= 0.0f;
    case EnvelopeState::Decay:
        l.target = s.sustainLevel;
        l.coef = s.decayCoef;
        l.within = 0.0001f;
        return s.decayCoef >= 0.0f && s.decayCoef < 1.0f && s.sustainLevel >= 0.0f && s.sustainLevel <= 1.0f;
    case EnvelopeState::Sustain:
        l.target = s.sustainLevel;
        l.coef = 0.002f;
        return true;
    case EnvelopeState::Release:
        l.coef = s.releaseCoef;
        l.below = 0.0001f;
        return s.releaseCoef >= 0.0f && s.releaseCoef <= 1.0f;
    default:
        l.target = s.level;
        return true;
    }
}

// A layer's three envelopes in lanes at ... at + 2, and a quiet one in at + 3; whether all three are
// monotone (see setLane).
inline bool fillLanes (VoiceLanes& v, int at, const std::array<EnvelopeState, kNumEnvelopes>& e) noexcept
{
    bool monotone = true;
    for (int k = at; k < at + 4; ++k)
    {
        const LaneOf lane {v.level[k], v.target[k], v.coef[k], v.step[k], v.atLeast[k], v.below[k], v.within[k]};
        if (k < at + kNumEnvelopes)
            monotone = setLane (lane, e[(size_t) (k - at)]) && monotone;
        else
            setQuietLane (lane);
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

// Where a group's missing voices read from: Idle lanes never move or end.
inline constexpr EnvelopeState kQuietEnvelope {};
inline constexpr std::array<EnvelopeState, kNumEnvelopes> kQuietEnvelopes {};

// One envelope of each of eight voices, a voice to a lane, with the values setLane gives it.
struct EnvelopeLanes
{
    lane::F8 level, target, coef, step, atLeast, below, within;
};

// Loads the states as rows and turns them round, then picks each lane's values by its stage, as
// setLane does; unsteady gets the lanes that are not monotone.
CALDRITH_LANES_AVX2_FN inline EnvelopeLanes envelopeLanes (const EnvelopeState* const* e, lane::F8& unsteady) noexcept
{
    using lane::F8;
    static_assert (sizeof (EnvelopeState) == 6 * sizeof (float) && offsetof (EnvelopeState, level) == 4 &&
                   offsetof (EnvelopeState, attackStep) == 8 && offsetof (EnvelopeState, decayCoef) == 12 &&
                   offsetof (EnvelopeState, releaseCoef) == 16 && offsetof (EnvelopeState, sustainLevel) == 20);
    const __m256i six = _mm256_setr_epi32 (-1, -1, -1, -1, -1, -1, 0, 0);
    F8 r[8];
    for (int j = 0; j < 8; ++j)
        r[j] = _mm256_maskload_ps (reinterpret_cast<const float*> (e[j]), six);
    lane::transpose (r); // stage, level, attack step, decay and release coefficients, sustain level
    const __m256i stage = _mm256_castps_si256 (r[0].v);
    auto isStage = [stage] (int k) CALDRITH_LANES_AVX2_FN -> F8
    { return _mm256_castsi256_ps (_mm256_cmpeq_epi32 (stage, _mm256_set1_epi32 (k))); };
    const F8 attack = isStage (EnvelopeState::Attack), decay = isStage (EnvelopeState::Decay),
             sustain = isStage (EnvelopeState::Sustain), release = isStage (EnvelopeState::Release);
    const F8 other =
        F8 (_mm256_andnot_ps ((attack | decay | sustain | release).v, _mm256_castsi256_ps (_mm256_set1_epi32 (-1))));
    const F8 level = r[1], attackStep = r[2], decayCoef = r[3], releaseCoef = r[4], sustainLevel = r[5];
    const F8 never (std::numeric_limits<float>::infinity()), zero (0.0f), one (1.0f), near (0.0001f);

    EnvelopeLanes l;
    l.level = level;
    l.target = select (decay | sustain, sustainLevel) | select (other, level);
    l.coef = select (decay, decayCoef) | select (sustain, F8 (0.002f)) | select (release, releaseCoef);
    l.step = select (attack, attackStep);
    l.atLeast = ifElse (attack, one, never);
    l.below = ifElse (release, near, zero - never);
    l.within = select (decay, near);
    // Not monotone: a falling attack, a decay coefficient outside 0 ... 1 or a sustain level outside
    // 0 ... 1, a release coefficient outside 0 ... 1; NaN included.
    const auto outside = [] (F8 x, F8 lo, F8 hi, bool hiOpen) CALDRITH_LANES_AVX2_FN -> F8
    {
        const F8 inside = F8 (_mm256_and_ps (_mm256_cmp_ps (x.v, lo.v, _CMP_GE_OQ),
                                             _mm256_cmp_ps (x.v, hi.v, hiOpen ? _CMP_LT_OQ : _CMP_LE_OQ)));
        return _mm256_andnot_ps (inside.v, _mm256_castsi256_ps (_mm256_set1_epi32 (-1)));
    };
    unsteady = select (attack, outside (attackStep, zero, never, false)) |
               select (decay, outside (decayCoef, zero, one, true) | outside (sustainLevel, zero, one, false)) |
               select (release, outside (releaseCoef, zero, one, false));
    return l;
}

enum class InLanes
{
    done,
    stageEnded,
    notMonotone
};

// n steps of the first M of l, with the levels of the first (StoreA) and the next (StoreB) kept
// after every step; with the count fixed, the chains stay in registers side by side.
template <int M, bool StoreA, bool StoreB>
CALDRITH_LANES_AVX2_FN inline void stepMoving (EnvelopeLanes* l, int n, float (*rows)[16][8]) noexcept
{
    using lane::F8;
    if constexpr (M >= (StoreA ? 1 : 0) + (StoreB ? 1 : 0) && M > 0)
    {
        F8 level[M], target[M], coef[M], step[M];
        for (int k = 0; k < M; ++k)
        {
            level[k] = l[k].level;
            target[k] = l[k].target;
            coef[k] = l[k].coef;
            step[k] = l[k].step;
        }
        for (int i = 0; i < n; ++i)
        {
            for (int k = 0; k < M; ++k)
                level[k] = stepOf (level[k], target[k], coef[k], step[k]);
            if constexpr (StoreA)
                level[0].store (rows[0][i]);
            if constexpr (StoreB)
                level[StoreA ? 1 : 0].store (rows[1][i]);
        }
        for (int k = 0; k < M; ++k)
            l[k].level = level[k];
    }
}

template <bool StoreA, bool StoreB>
CALDRITH_LANES_AVX2_FN inline void stepMovingOf (EnvelopeLanes* l, int count, int n, float (*rows)[16][8]) noexcept
{
    switch (count)
    {
    case 1:
        stepMoving<1, StoreA, StoreB> (l, n, rows);
        break;
    case 2:
        stepMoving<2, StoreA, StoreB> (l, n, rows);
        break;
    case 3:
        stepMoving<3, StoreA, StoreB> (l, n, rows);
        break;
    case 4:
        stepMoving<4, StoreA, StoreB> (l, n, rows);
        break;
    case 5:
        stepMoving<5, StoreA, StoreB> (l, n, rows);
        break;
    case 6:
        stepMoving<6, StoreA, StoreB> (l, n, rows);
        break;
    default:
        break;
    }
}

// n copies of a level; a whole sub-block in two stores.
CALDRITH_LANES_AVX2_FN inline void fillLevels (float* amp, int n, float level) noexcept
{
    if (n == 16)
    {
        const lane::F8 v (level);
        v.store (amp);
        v.store (amp + 8);
    }
    else
    {
        std::fill (amp, amp + n, level);
    }
}

// The amp levels of a layer into the voices' buffers: from the rows of its steps where they were
// stored, else the level it rests at.
template <bool WithA, bool WithB>
CALDRITH_LANES_AVX2_FN inline void writeAmpLevels (const VoiceEnvelopes* const* voices, int count, int n,
                                                   const float (*rows)[16][8], bool storedA, bool storedB) noexcept
{
    using lane::F8;
    for (int layer = 0; layer < 2; ++layer)
    {
        if ((layer == 0 && ! WithA) || (layer == 1 && ! WithB))
            continue;
        if (! (layer == 0 ? storedA : storedB))
        {
            for (int j = 0; j < count; ++j)
                if (float* amp = layer == 0 ? voices[j]->ampA : voices[j]->ampB)
                    fillLevels (amp, n, envelopeOf (*voices[j], layer * kNumEnvelopes + ampEnvelope).level);
            continue;
        }
        for (int half = 0; half < n; half += 8)
        {
            F8 r[8];
            for (int t = 0; t < 8; ++t)
                r[t] = F8::load (rows[layer][half + t]);
            lane::transpose (r);
            const int length = std::min (8, n - half);
            for (int j = 0; j < count; ++j)
            {
                float* amp = layer == 0 ? voices[j]->ampA : voices[j]->ampB;
                if (amp == nullptr)
                    continue;
                if (length == 8)
                {
                    r[j].store (amp + half);
                }
                else
                {
                    alignas (32) float part[8];
                    r[j].store (part);
                    std::copy (part, part + length, amp + half);
                }
            }
        }
    }
}

// stepLanesUnchecked with up to eight voices in lanes, an envelope of each layer to a vector: eight
// voices' chains at once hide each step's latency, and the amp levels leave in rows that transpose
// into the voices' buffers, not a lane at a time. Nothing of the states changes unless done.
template <bool WithA, bool WithB>
CALDRITH_LANES_AVX2_FN __attribute__ ((flatten)) InLanes stepInLanesUnchecked (const VoiceEnvelopes* const* voices,
                                                                               int count, int n) noexcept
{
    using lane::F8;
    constexpr int E = 2 * kNumEnvelopes; // layer a's three, then layer b's
    lane::Unmade<EnvelopeLanes[E]> lanes;
    auto& l = lanes.value;
    F8 unsteady (0.0f);
    for (int e = 0; e < E; ++e)
    {
        const EnvelopeState* states[8];
        for (int j = 0; j < 8; ++j)
            states[j] = j < count ? &(e < kNumEnvelopes ? *voices[j]->a : *voices[j]->b)[(size_t) (e % kNumEnvelopes)]
                                  : &kQuietEnvelope;
        F8 u;
        l[e] = envelopeLanes (states, u);
        unsteady = unsteady | u;
    }
    if (anyLane (unsteady))
        return InLanes::notMonotone;

    alignas (32) float rows[2][16][8];
    F8 level[E];
    for (int e = 0; e < E; ++e)
        level[e] = l[e].level;
    for (int i = 0; i < n; ++i)
    {
        for (int e = 0; e < E; ++e)
            level[e] = stepOf (level[e], l[e].target, l[e].coef, l[e].step);
        if constexpr (WithA)
            level[ampEnvelope].store (rows[0][i]);
        if constexpr (WithB)
            level[kNumEnvelopes + ampEnvelope].store (rows[1][i]);
    }
    F8 ends (0.0f);
    for (int e = 0; e < E; ++e)
        ends = ends | endsOf (level[e], l[e].target, l[e].atLeast, l[e].below, l[e].within);
    if (n > 0 && anyLane (ends))
        return InLanes::stageEnded;

    alignas (32) float levels[E][8];
    for (int e = 0; e < E; ++e)
        level[e].store (levels[e]);
    for (int j = 0; j < count; ++j)
        for (int k = 0; k < kNumEnvelopes; ++k)
        {
            (*voices[j]->a)[(size_t) k].level = levels[k][j];
            (*voices[j]->b)[(size_t) k].level = levels[kNumEnvelopes + k][j];
        }

    writeAmpLevels<WithA, WithB> (voices, count, n, rows, WithA, WithB);
    return InLanes::done;
}

// stepInLanesUnchecked where some envelopes rest in every voice (still: bit e for envelope e of
// layer a, 3 + e of layer b): those are neither loaded nor stepped, and an amp level that rests is
// its level. Nothing of the states changes unless done.
template <bool WithA, bool WithB>
CALDRITH_LANES_AVX2_FN __attribute__ ((flatten)) InLanes stepInLanesPartly (const VoiceEnvelopes* const* voices,
                                                                            int count, int n, unsigned still) noexcept
{
    using lane::F8;
    constexpr int E = 2 * kNumEnvelopes; // layer a's three, then layer b's

    // The moving envelopes, the stored amp ones first.
    const bool storeA = WithA && (still & (1u << ampEnvelope)) == 0;
    const bool storeB = WithB && (still & (1u << (kNumEnvelopes + ampEnvelope))) == 0;
    int which[E];
    int numMoving = 0;
    if (storeA)
        which[numMoving++] = ampEnvelope;
    if (storeB)
        which[numMoving++] = kNumEnvelopes + ampEnvelope;
    for (int e = 0; e < E; ++e)
        if ((still & (1u << e)) == 0 && ! (storeA && e == ampEnvelope) &&
            ! (storeB && e == kNumEnvelopes + ampEnvelope))
            which[numMoving++] = e;

    // Each voice's envelopes of a layer, looked up once for all the moving ones; missing voices read
    // quiet ones.
    const EnvelopeState* from[2][8];
    for (int j = 0; j < 8; ++j)
    {
        from[0][j] = j < count ? voices[j]->a->data() : kQuietEnvelopes.data();
        from[1][j] = j < count ? voices[j]->b->data() : kQuietEnvelopes.data();
    }
    lane::Unmade<EnvelopeLanes[E]> lanes;
    auto& l = lanes.value;
    F8 unsteady (0.0f);
    for (int k = 0; k < numMoving; ++k)
    {
        const int layer = which[k] < kNumEnvelopes ? 0 : 1;
        const int at = which[k] - layer * kNumEnvelopes;
        const EnvelopeState* states[8];
        for (int j = 0; j < 8; ++j)
            states[j] = from[layer][j] + at;
        F8 u;
        l[k] = envelopeLanes (states, u);
        unsteady = unsteady | u;
    }
    if (anyLane (unsteady))
        return InLanes::notMonotone;

    alignas (32) float rows[2][16][8];
    if (storeA && storeB)
        stepMovingOf<true, true> (l, numMoving, n, rows);
    else if (storeA)
        stepMovingOf<true, false> (l, numMoving, n, rows);
    else if (storeB)
        stepMovingOf<false, true> (l, numMoving, n, rows);
    else
        stepMovingOf<false, false> (l, numMoving, n, rows);

    F8 ends (0.0f);
    for (int k = 0; k < numMoving; ++k)
        ends = ends | endsOf (l[k].level, l[k].target, l[k].atLeast, l[k].below, l[k].within);
    if (n > 0 && anyLane (ends))
        return InLanes::stageEnded;

    for (int k = 0; k < numMoving; ++k)
    {
        alignas (32) float levels[8];
        l[k].level.store (levels);
        const int layer = which[k] < kNumEnvelopes ? 0 : 1;
        const int at = which[k] - layer * kNumEnvelopes;
        for (int j = 0; j < count; ++j)
            const_cast<EnvelopeState*> (from[layer][j])[at].level = levels[j]; // a voice's own
    }

    writeAmpLevels<WithA, WithB> (voices, count, n, rows, storeA, storeB);
    return InLanes::done;
}

// Sorts up to eight voices as stepVoicesEnvelopes does, looking at each envelope of all of them at
// once: the voices whose six all rest get their amp levels and are done; the others go to moving,
// and still keeps the envelopes resting, and not at -0, in every one of those. Returns how many move.
CALDRITH_LANES_AVX2_FN __attribute__ ((flatten)) inline int sortByRestInLanes (const VoiceEnvelopes* voices, int count,
                                                                               int n, const VoiceEnvelopes** moving,
                                                                               unsigned& still) noexcept
{
    using lane::F8;
    constexpr int E = 2 * kNumEnvelopes;
    const __m256i six = _mm256_setr_epi32 (-1, -1, -1, -1, -1, -1, 0, 0);
    const unsigned present = (1u << count) - 1;
    unsigned rests[E], stillIn[E];
    unsigned resting = present;
    const EnvelopeState* from[2][8];
    for (int j = 0; j < 8; ++j)
    {
        from[0][j] = j < count ? voices[j].a->data() : kQuietEnvelopes.data();
        from[1][j] = j < count ? voices[j].b->data() : kQuietEnvelopes.data();
    }
#pragma GCC unroll 6
    for (int e = 0; e < E; ++e)
    {
        F8 r[8];
        for (int j = 0; j < 8; ++j)
            r[j] = _mm256_maskload_ps (reinterpret_cast<const float*> (from[e / kNumEnvelopes][j] + e % kNumEnvelopes),
                                       six);
        lane::transpose (r); // stage, level, ..., sustain level
        const __m256i stage = _mm256_castps_si256 (r[0].v);
        const F8 idle = _mm256_castsi256_ps (_mm256_cmpeq_epi32 (stage, _mm256_set1_epi32 (EnvelopeState::Idle)));
        const F8 sustain = _mm256_castsi256_ps (_mm256_cmpeq_epi32 (stage, _mm256_set1_epi32 (EnvelopeState::Sustain)));
        const F8 atLevel = _mm256_cmp_ps (r[1].v, r[5].v, _CMP_EQ_OQ);
        const F8 negativeZero = _mm256_castsi256_ps (
            _mm256_cmpeq_epi32 (_mm256_castps_si256 (r[1].v), _mm256_set1_epi32 (lane::floatToBits (-0.0f))));
        const F8 rest = idle | F8 (_mm256_and_ps (sustain.v, atLevel.v));
        rests[e] = (unsigned) _mm256_movemask_ps (rest.v);
        stillIn[e] = (unsigned) _mm256_movemask_ps (_mm256_andnot_ps (negativeZero.v, rest.v));
        resting &= rests[e];
    }
    int numMoving = 0;
    for (int j = 0; j < count; ++j)
    {
        const auto& v = voices[j];
        if ((resting & (1u << j)) == 0)
        {
            moving[numMoving++] = &v;
            continue;
        }
        if (v.ampA != nullptr)
            fillLevels (v.ampA, n, (*v.a)[ampEnvelope].level);
        if (v.ampB != nullptr)
            fillLevels (v.ampB, n, (*v.b)[ampEnvelope].level);
    }
    still = 0;
    for (int e = 0; e < E; ++e)
        if (((stillIn[e] | resting | ~present) & 0xffu) == 0xffu)
            still |= 1u << e;
    return numMoving;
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
inline void stepVoicesUnchecked (const VoiceEnvelopes* const* voices, int count, int n, unsigned still) noexcept
{
#if CALDRITH_LANES_AVX2
    if (approx::wideVectors() && n <= 16)
    {
        bool withA = false, withB = false;
        for (int j = 0; j < count; ++j)
        {
            withA = withA || voices[j]->ampA != nullptr;
            withB = withB || voices[j]->ampB != nullptr;
        }
        InLanes result;
        if (withA && withB)
            result = still == 0 ? stepInLanesUnchecked<true, true> (voices, count, n)
                                : stepInLanesPartly<true, true> (voices, count, n, still);
        else if (withA)
            result = still == 0 ? stepInLanesUnchecked<true, false> (voices, count, n)
                                : stepInLanesPartly<true, false> (voices, count, n, still);
        else if (withB)
            result = still == 0 ? stepInLanesUnchecked<false, true> (voices, count, n)
                                : stepInLanesPartly<false, true> (voices, count, n, still);
        else
            result = still == 0 ? stepInLanesUnchecked<false, false> (voices, count, n)
                                : stepInLanesPartly<false, false> (voices, count, n, still);
        if (result == InLanes::done)
            return;
        // Rare (a stage ends about once a second per voice, or settings nothing makes): the group goes
        // the checked way.
        stepVoicesChecked (voices, count, n);
        return;
    }
#else
    (void) still;
#endif
    const VoiceEnvelopes* checked[kMaxEnvelopeVoices];
    int numChecked = 0;
    for (int j = 0; j < count; ++j)
    {
        VoiceLanes lanes[1];
        const bool a = fillLanes (lanes[0], 0, *voices[j]->a);
        const bool b = fillLanes (lanes[0], 4, *voices[j]->b);
        if (a && b && stepLanesUnchecked (lanes[0], n, voices[j]->ampA, voices[j]->ampB))
            storeLevels (*voices[j]->a, *voices[j]->b, lanes[0]);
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
    // Envelopes at rest in every moving voice, where stepping gives the same bits as not (a level
    // of -0 would become +0): bit e for envelope e of layer a, 3 + e of layer b.
    unsigned still = (1u << (2 * kNumEnvelopes)) - 1;
#if CALDRITH_LANES_AVX2
    if (approx::wideVectors() && count > 1 && n > 0)
    {
        numMoving = detail::sortByRestInLanes (voices, std::min (count, kMaxEnvelopeVoices), n, moving, still);
        count = 0; // sorted
    }
#endif
    for (int j = 0; j < count && j < kMaxEnvelopeVoices; ++j)
    {
        const auto& v = voices[j];
        // Idle, and Sustain at its level, are fixed points; a voice whose six all rest costs nothing.
        auto rests = [] (const EnvelopeState& e)
        { return e.stage == EnvelopeState::Idle || (e.stage == EnvelopeState::Sustain && e.level == e.sustainLevel); };
        bool resting = true;
        for (int k = 0; k < kNumEnvelopes; ++k)
            resting = resting && rests ((*v.a)[(size_t) k]) && rests ((*v.b)[(size_t) k]);
        if (resting)
        {
            if (v.ampA != nullptr)
                std::fill (v.ampA, v.ampA + n, (*v.a)[ampEnvelope].level);
            if (v.ampB != nullptr)
                std::fill (v.ampB, v.ampB + n, (*v.b)[ampEnvelope].level);
            continue;
        }
        auto keep = [&still, &rests] (const EnvelopeState& e, int bit)
        {
            if ((still & (1u << bit)) != 0 && (! rests (e) || lane::floatToBits (e.level) == lane::floatToBits (-0.0f)))
                still &= ~(1u << bit);
        };
        if (still != 0)
            for (int k = 0; k < kNumEnvelopes; ++k)
            {
                keep ((*v.a)[(size_t) k], k);
                keep ((*v.b)[(size_t) k], kNumEnvelopes + k);
            }
        moving[numMoving++] = &v;
    }
    if (numMoving == 0 || n <= 0)
        return;
    detail::stepVoicesUnchecked (moving, numMoving, n, still);
}

// stepVoicesEnvelopes for a single voice.
inline void stepVoiceEnvelopes (std::array<EnvelopeState, kNumEnvelopes>& a,
                                std::array<EnvelopeState, kNumEnvelopes>& b, int n, float* ampA, float* ampB) noexcept
{
    const VoiceEnvelopes v {&a, &b, ampA, ampB};
    stepVoicesEnvelopes (&v, 1, n);
}
} // namespace caldrith
