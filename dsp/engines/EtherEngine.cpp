#include "dsp/engines/EtherEngine.h"

#include "dsp/common/ApproxMath.h"
#include "dsp/common/DriftStep.h"
#include "dsp/common/EngineTypes.h"
#include "dsp/common/LaneMath.h"
#include "dsp/common/Random.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#if CALDRITH_LANES_AVX2
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

namespace caldrith
{
namespace
{
using lane::F4;
#if CALDRITH_LANES_AVX2
using lane::F8;
#endif

using lane::exp2Near;
using lane::exp2Of;
using lane::fastSineOf;
using lane::sinTurnsNear;

// Four lanes summed as (0 + 2) + (1 + 3), the order the sums have always had.
inline float sumOfLanes (F4 v) noexcept { return (v.get<0>() + v.get<2>()) + (v.get<1>() + v.get<3>()); }

// Adds a vector of partials into four per-lane sums: eight lanes as their low half, then their
// high half, which is the order in which the four-lane path adds the same partials.
inline void addIntoFour (F4& sum, F4 v) noexcept { sum = sum + v; }

#if CALDRITH_LANES_AVX2
CALDRITH_LANES_AVX2_FN inline void addIntoFour (F4& sum, F8 v) noexcept
{
    sum = sum + v.low();
    sum = sum + v.high();
}
#endif

// mask ? x : y for all-ones or all-zero masks; eight lanes do it in one instruction instead of three.
inline F4 pick (F4 mask, F4 x, F4 y) noexcept { return ifElse (mask, x, y); }

#if CALDRITH_LANES_AVX2
CALDRITH_LANES_AVX2_FN inline F8 pick (F8 mask, F8 x, F8 y) noexcept { return blend (y, x, mask); }
#endif

// K vectors of one lane type handled as one value, so every step of a polynomial runs for all
// partials before the next: the long dependency chains of the set-up then overlap.
template <typename T, int K> struct Pack
{
    T p[K];

    Pack() noexcept = default;
    explicit Pack (float x) noexcept
    {
        for (auto& q : p)
            q = T (x);
    }
    static Pack load (const float* s) noexcept
    {
        Pack r;
        for (int q = 0; q < K; ++q)
            r.p[q] = T::load (s + q * lane::widthOf<T>);
        return r;
    }
    void store (float* d) const noexcept
    {
        for (int q = 0; q < K; ++q)
            p[q].store (d + q * lane::widthOf<T>);
    }
    template <typename Op> static Pack map (const Pack& a, const Pack& b, Op op) noexcept
    {
        Pack r;
        for (int q = 0; q < K; ++q)
            r.p[q] = op (a.p[q], b.p[q]);
        return r;
    }
    template <typename Op> static Pack map (const Pack& a, Op op) noexcept
    {
        Pack r;
        for (int q = 0; q < K; ++q)
            r.p[q] = op (a.p[q]);
        return r;
    }

    friend Pack operator+ (const Pack& a, const Pack& b) noexcept
    {
        return map (a, b, [] (T x, T y) { return x + y; });
    }
    friend Pack operator- (const Pack& a, const Pack& b) noexcept
    {
        return map (a, b, [] (T x, T y) { return x - y; });
    }
    friend Pack operator* (const Pack& a, const Pack& b) noexcept
    {
        return map (a, b, [] (T x, T y) { return x * y; });
    }
    friend Pack operator/ (const Pack& a, const Pack& b) noexcept
    {
        return map (a, b, [] (T x, T y) { return x / y; });
    }
    friend Pack min (const Pack& a, const Pack& b) noexcept
    {
        return map (a, b, [] (T x, T y) { return min (x, y); });
    }
    friend Pack max (const Pack& a, const Pack& b) noexcept
    {
        return map (a, b, [] (T x, T y) { return max (x, y); });
    }
    // As every lane type clamps: NaN goes to lo.
    friend Pack clampSafe (const Pack& x, const Pack& lo, const Pack& hi) noexcept { return min (max (x, lo), hi); }
    friend Pack less (const Pack& a, const Pack& b) noexcept
    {
        return map (a, b, [] (T x, T y) { return less (x, y); });
    }
    friend Pack lessEqual (const Pack& a, const Pack& b) noexcept
    {
        return map (a, b, [] (T x, T y) { return lessEqual (x, y); });
    }
    friend Pack select (const Pack& mask, const Pack& x) noexcept
    {
        return map (mask, x, [] (T m, T y) { return select (m, y); });
    }
    friend Pack ifElse (const Pack& mask, const Pack& x, const Pack& y) noexcept
    {
        Pack r;
        for (int q = 0; q < K; ++q)
            r.p[q] = pick (mask.p[q], x.p[q], y.p[q]);
        return r;
    }
    friend Pack sqrt (const Pack& a) noexcept
    {
        return map (a, [] (T x) { return sqrt (x); });
    }
    friend Pack abs (const Pack& a) noexcept
    {
        return map (a, [] (T x) { return abs (x); });
    }
    friend Pack truncated (const Pack& a) noexcept
    {
        return map (a, [] (T x) { return truncated (x); });
    }
    friend Pack pow2Of (const Pack& a) noexcept
    {
        return map (a, [] (T x) { return pow2Of (x); });
    }
};

// cos (2 pi x) for x in 0 ... 0.5: the reduction of cosTurnsOf can only take away 0 or 1 there,
// so a comparison gives its bits without the floor.
template <typename V> inline V cosTurnsHalf (V x) noexcept
{
    const V u = x + V (0.25f);
    return sinTurnsNear (u - select (lessEqual (V (1.0f), u + V (0.5f)), V (1.0f)));
}

// ---- Ether ----------------------------------------------------------------------------------------

struct PartialTables
{
    std::array<float, kMaxPartials> log2n {}, golden {}, silver {}, defaultRate {}, pan {}, number {}, index {},
        wander {};

    PartialTables() noexcept
    {
        for (int i = 0; i < kMaxPartials; ++i)
        {
            const float n = (float) (i + 1);
            log2n[(size_t) i] = std::log2 (n);
            golden[(size_t) i] = n * 0.618034f - std::floor (n * 0.618034f);
            silver[(size_t) i] = n * 0.414214f - std::floor (n * 0.414214f);
            defaultRate[(size_t) i] = 0.04f + 0.45f * golden[(size_t) i];
            pan[(size_t) i] = (0.3f + 0.7f * golden[(size_t) i]) * (i % 2 == 0 ? -1.0f : 1.0f);
            number[(size_t) i] = n;
            index[(size_t) i] = (float) i;
            wander[(size_t) i] = 1.5f * index[(size_t) i] + 4.0f;
        }
    }
};

const PartialTables& tables() noexcept
{
    static const PartialTables t;
    return t;
}

template <typename T> using Partials = Pack<T, kMaxPartials / lane::widthOf<T>>;

// The moving part of the set: resonance bumps, motion, the top partial's fade. Returns the sum of
// the squared weights, added in groups of four partials.
struct LevelInputs
{
    const float* rates;
    const float* phases;
    float centre1, centre2, spread, reso, motion, noteAge, lastFraction;
};

template <typename T>
inline float partialLevels (float* weights, int partialCount, const EtherPartialShape& shape,
                            const LevelInputs& in) noexcept
{
    using V = Partials<T>;
    const auto& tab = tables();
    const V octaves = V::load (shape.octaves.data());
    const V d1 = octaves - V (in.centre1), d2 = octaves - V (in.centre2);
    const V spread (in.spread), log2e (1.44269504f);
    const V bump = exp2Of (d1 * d1 * spread * log2e) + V (0.7f) * exp2Of (d2 * d2 * spread * log2e);
    V level = (V (1.0f) + V (5.0f * in.reso) * bump) * V::load (shape.rolloff.data());
    const V wobble = fastSineOf (V::load (in.rates) * V (in.noteAge) + V::load (in.phases));
    level = level * (V (1.0f) + V (0.8f * in.motion) * wobble);

    // The top partial fades in with the fraction of L; partials past the count stay at 0.
    const V index = V::load (tab.index.data());
    const float count = (float) partialCount;
    level = level * ifElse (less (index, V (count - 1.0f)), V (1.0f), V (in.lastFraction));
    const V weight = select (less (index, V (count)), max (level, V (0.0f)));
    weight.store (weights);

    const V square = weight * weight;
    F4 energy;
    for (const auto& q : square.p)
        addIntoFour (energy, q);
    return sumOfLanes (energy);
}

// The weights normalised to an RMS-like total of 0.5; 0 past the count.
template <typename T>
inline void normalisedWeights (float* weights, int count, const EtherPartialShape& shape,
                               const LevelInputs& in) noexcept
{
    const float energy = partialLevels<T> (weights, count, shape, in);
    const float scale = 0.5f / std::sqrt (std::max (energy, 1.0e-9f));
    for (int k = 0; k < kMaxPartials; ++k)
        weights[k] *= scale;
}

// Everything a sub-block turns, per partial; masks are all-ones or all-zero floats.
struct Rotation
{
    float rotCos[kMaxPartials], rotSin[kMaxPartials], amp[kMaxPartials], inc[kMaxPartials];
    float gainL[kMaxPartials], gainR[kMaxPartials], target[kMaxPartials], turning[kMaxPartials];
};

struct RotationInputs
{
    const float* ratio;
    const float* phase; // the drift clocks, 0 past the count
    const float* previous;
    const float* next;
    float count, instab, frequency, cutoff, sampleRate, invN;
};

// Frequency, target amplitude, rotation and pan gains of every partial for one sub-block.
// The weights are made between the rotation's own chains and its targets, so that the two run side by side.
template <typename T>
inline void prepareRotation (Rotation& rot, float* weights, EtherState& state, const LevelInputs& levels,
                             const RotationInputs& in) noexcept
{
    using V = Partials<T>;
    const V one (1.0f), half (0.5f), tiny (0.000001f);
    const V index = V::load (tables().index.data());
    const V live = less (index, V (in.count));
    const V prev = V::load (in.previous);
    // Drift clocks stay within 0 ... 1.
    const V d = prev + (half - half * cosTurnsHalf (half * V::load (in.phase))) * (V::load (in.next) - prev);
    // Higher partials wander more, up to about 38 cents: |d| <= 1 keeps the exponent below 0.033.
    const V cents = V::load (tables().wander.data()) * V (in.instab) * d / V (1200.0f);
    const V f = V::load (in.ratio) * V (in.frequency) * exp2Near (cents);
    const V audible = select (live, less (f, V (in.cutoff)));
    const V turns = f / V (in.sampleRate); // omega = 2 pi f / sr; below 0.45 where audible
    const V c = ifElse (audible, cosTurnsHalf (turns), one);
    const V v = select (audible, sinTurnsNear (turns));
    normalisedWeights<T> (weights, (int) in.count, state.shape, levels);
    const V t = select (audible, (one + V (0.35f * in.instab) * d) * V::load (weights));

    const V gl = ifElse (live, V::load (state.spreadLeft.data()), V::load (state.gainLeft.data()));
    const V gr = ifElse (live, V::load (state.spreadRight.data()), V::load (state.gainRight.data()));
    gl.store (state.gainLeft.data());
    gr.store (state.gainRight.data());

    // A silent partial that stays silent is skipped: the identity rotation holds its phasor exactly.
    const V previousAmp = V::load (state.amplitude.data());
    const V turn = lessEqual (tiny, max (previousAmp, t));
    ifElse (turn, c, one).store (rot.rotCos);
    select (turn, v).store (rot.rotSin);
    select (turn, previousAmp).store (rot.amp);
    select (turn, (t - previousAmp) * V (in.invN)).store (rot.inc);
    gl.store (rot.gainL);
    gr.store (rot.gainR);
    t.store (rot.target);
    turn.store (rot.turning);
}

// The per-lane sums of a sample are kept as eight floats: the left channel's four lanes, then the
// right's.
constexpr int kSumStride = 8;

// One vector of partials turning: phasor, amplitude ramp, rotation and pan gains.
template <typename T> struct Turning
{
    T x, y, a, c, s, inc, gl, gr;

    Turning() noexcept = default;
    Turning (const float* px, const float* py, const Rotation& rot, int j) noexcept
        : x (T::load (px + j)), y (T::load (py + j)), a (T::load (rot.amp + j)), c (T::load (rot.rotCos + j)),
          s (T::load (rot.rotSin + j)), inc (T::load (rot.inc + j)), gl (T::load (rot.gainL + j)),
          gr (T::load (rot.gainR + j))
    {
    }
    T turn() noexcept
    {
        a = a + inc;
        const T ny = x * s + y * c;
        x = x * c - y * s;
        y = ny;
        return a * ny;
    }
    void step (F4& l, F4& r) noexcept
    {
        const T out = turn();
        addIntoFour (l, out * gl);
        addIntoFour (r, out * gr);
    }
    void store (float* px, float* py, Rotation& rot, int j) const noexcept
    {
        x.store (px + j);
        y.store (py + j);
        a.store (rot.amp + j);
    }
};

// Groups of four partials from `first` on, G at a time, through `count` samples, adding each
// sample's output into the per-lane sums in partial order.
template <int G>
inline void rotateFours (bool fresh, int first, int count, float* x, float* y, Rotation& rot, float* sums) noexcept
{
    Turning<F4> v[G];
    for (int q = 0; q < G; ++q)
        v[q] = Turning<F4> (x, y, rot, first + 4 * q);
    for (int i = 0; i < count; ++i)
    {
        float* lr = sums + i * kSumStride;
        F4 l, r;
        if (! fresh)
        {
            l = F4::load (lr);
            r = F4::load (lr + 4);
        }
        for (int q = 0; q < G; ++q)
            v[q].step (l, r);
        l.store (lr);
        r.store (lr + 4);
    }
    for (int q = 0; q < G; ++q)
        v[q].store (x, y, rot, first + 4 * q);
}

#if CALDRITH_LANES_AVX2
// Both channels' four lane sums in one vector. An eight-lane vector of partials adds its low four
// to both, then its high four, which is the order of the four-lane path.
CALDRITH_LANES_AVX2_FN inline void addIntoPair (F8& lr, F8 toLeft, F8 toRight) noexcept
{
    lr = lr + F8 (_mm256_permute2f128_ps (toLeft.v, toRight.v, 0x20));
    lr = lr + F8 (_mm256_permute2f128_ps (toLeft.v, toRight.v, 0x31));
}

// A last group of four turned twice over in one eight-lane vector, with the left gains below and
// the right above: each half rounds as the four-lane group would.
struct TurningTwice : Turning<F8>
{
    CALDRITH_LANES_AVX2_FN static F8 twice (const float* p) noexcept
    {
        const F4 q = F4::load (p);
        return F8 (q, q);
    }
    CALDRITH_LANES_AVX2_FN TurningTwice (const float* px, const float* py, const Rotation& rot, int j) noexcept
    {
        x = twice (px + j);
        y = twice (py + j);
        a = twice (rot.amp + j);
        c = twice (rot.rotCos + j);
        s = twice (rot.rotSin + j);
        inc = twice (rot.inc + j);
        gl = F8 (F4::load (rot.gainL + j), F4::load (rot.gainR + j));
    }
    CALDRITH_LANES_AVX2_FN void step (F8& lr) noexcept { lr = lr + turn() * gl; }
    CALDRITH_LANES_AVX2_FN void store (float* px, float* py, Rotation& rot, int j) const noexcept
    {
        x.low().store (px + j);
        y.low().store (py + j);
        a.low().store (rot.amp + j);
    }
};

// G eight-lane vectors of partials, then Tail groups of four, all in one loop so that the sums stay
// in a register.
template <int G, int Tail>
CALDRITH_LANES_AVX2_FN inline void rotateEights (int count, float* x, float* y, Rotation& rot, float* sums) noexcept
{
    static_assert (Tail <= 1);
    Turning<F8> v[G > 0 ? G : 1];
    for (int q = 0; q < G; ++q)
        v[q] = Turning<F8> (x, y, rot, 8 * q);
    TurningTwice t (x, y, rot, Tail > 0 ? 8 * G : 0);
    for (int i = 0; i < count; ++i)
    {
        F8 lr;
        for (int q = 0; q < G; ++q)
        {
            const F8 out = v[q].turn();
            addIntoPair (lr, out * v[q].gl, out * v[q].gr);
        }
        if constexpr (Tail > 0)
            t.step (lr);
        lr.store (sums + i * kSumStride);
    }
    for (int q = 0; q < G; ++q)
        v[q].store (x, y, rot, 8 * q);
    if constexpr (Tail > 0)
        t.store (x, y, rot, 8 * G);
}
#endif

// Turns the first `groups` groups of four partials; the first vectors start the per-lane sums.
// Four lanes take up to three groups at a time so their rotations overlap; eight lanes take all of
// them, at most three vectors and an odd last group, in one pass.
template <typename T>
inline void rotatePartials (int groups, int count, float* x, float* y, Rotation& rot, float* sums) noexcept
{
#if CALDRITH_LANES_AVX2
    if constexpr (lane::widthOf<T> == 8)
    {
        switch (groups)
        {
        case 1:
            rotateEights<0, 1> (count, x, y, rot, sums);
            break;
        case 2:
            rotateEights<1, 0> (count, x, y, rot, sums);
            break;
        case 3:
            rotateEights<1, 1> (count, x, y, rot, sums);
            break;
        case 4:
            rotateEights<2, 0> (count, x, y, rot, sums);
            break;
        case 5:
            rotateEights<2, 1> (count, x, y, rot, sums);
            break;
        case 6:
            rotateEights<3, 0> (count, x, y, rot, sums);
            break;
        default:
            break;
        }
        return;
    }
#endif
    for (int g = 0; g < groups;)
    {
        const int together = std::min (3, groups - g);
        if (together == 3)
            rotateFours<3> (g == 0, g * 4, count, x, y, rot, sums);
        else if (together == 2)
            rotateFours<2> (g == 0, g * 4, count, x, y, rot, sums);
        else
            rotateFours<1> (g == 0, g * 4, count, x, y, rot, sums);
        g += together;
    }
}

// Back to unit length after the sub-block; a phasor shrunk to nothing restarts at phase 0.
template <typename T> inline void finishPartials (EtherState& state, const Rotation& rot) noexcept
{
    using V = Partials<T>;
    const V turn = V::load (rot.turning);
    const V x = V::load (state.phasorX.data()), y = V::load (state.phasorY.data());
    const V length = sqrt (x * x + y * y);
    const V valid = select (turn, less (V (0.0f), length));
    const V safe = ifElse (valid, length, V (1.0f));
    const V collapsed = ifElse (valid, V (0.0f), turn);
    ifElse (collapsed, V (1.0f), x / safe).store (state.phasorX.data());
    ifElse (collapsed, V (0.0f), y / safe).store (state.phasorY.data());
    select (turn, V::load (rot.target)).store (state.amplitude.data());
}

// The per-lane sums of four samples at once, of one channel (offset 0 left, 4 right): transposed,
// each sample's four lanes are added as (0 + 2) + (1 + 3), as sumOfLanes adds them.
inline void addSumsOfLanes (float* out, const float* sums, int count) noexcept
{
    int i = 0;
    for (; i + 4 <= count; i += 4)
    {
        const float* s = sums + kSumStride * i;
        const F4 a = F4::load (s), b = F4::load (s + kSumStride);
        const F4 c = F4::load (s + 2 * kSumStride), d = F4::load (s + 3 * kSumStride);
        const F4 ab = interleaveLow (a, b) + interleaveHigh (a, b); // a0+a2 b0+b2 a1+a3 b1+b3
        const F4 cd = interleaveLow (c, d) + interleaveHigh (c, d);
        const F4 odd = highLow (ab, highLow (cd, cd)); // a1+a3 b1+b3 c1+c3 d1+d3
        (F4::load (out + i) + (lowLow (ab, cd) + odd)).store (out + i);
    }
    for (; i < count; ++i)
        out[i] += sumOfLanes (F4::load (sums + kSumStride * i));
}

template <typename T>
inline void renderPartials (EtherState& state, float* left, float* right, int numSamples, const LevelInputs& levels,
                            const RotationInputs& in) noexcept
{
    float weights[kMaxPartials];
    Rotation rot;
    prepareRotation<T> (rot, weights, state, levels, in);
    int groups = 0;
    for (int g = 0; g < kMaxPartials / 4; ++g)
        if (anyLane (F4::load (rot.turning + 4 * g)))
            groups = g + 1;

    float sums[kSubBlockSize * kSumStride];
    float* x = state.phasorX.data();
    float* y = state.phasorY.data();
    for (int start = 0; start < numSamples; start += kSubBlockSize)
    {
        const int count = std::min (kSubBlockSize, numSamples - start);
        if (groups == 0)
            std::fill (sums, sums + count * kSumStride, 0.0f);
        rotatePartials<T> (groups, count, x, y, rot, sums);
        addSumsOfLanes (left + start, sums, count);
        addSumsOfLanes (right + start, sums + 4, count);
    }
    finishPartials<T> (state, rot);
}

#if CALDRITH_LANES_AVX2
CALDRITH_LANES_AVX2_FN __attribute__ ((flatten)) void renderPartialsWide (EtherState& state, float* left, float* right,
                                                                          int numSamples, const LevelInputs& levels,
                                                                          const RotationInputs& in) noexcept
{
    renderPartials<F8> (state, left, right, numSamples, levels, in);
}

// The same eight-lane code with the 32 registers of AVX-512: the rotation's phasors, gains and
// sums stay in registers instead of spilling, and every instruction rounds as before.
CALDRITH_LANES_AVX512_FN __attribute__ ((flatten)) void renderPartialsWidest (EtherState& state, float* left,
                                                                              float* right, int numSamples,
                                                                              const LevelInputs& levels,
                                                                              const RotationInputs& in) noexcept
{
    renderPartials<F8> (state, left, right, numSamples, levels, in);
}
#endif
} // namespace

void initEther (EtherState& state, uint32_t layerHash) noexcept
{
    uint32_t s = seedFromHash (layerHash);
    xorshiftStep (s);
    xorshiftStep (s);
    for (int j = 0; j < kMaxPartials; ++j)
    {
        const auto k = (size_t) j;
        const double angle = 6.283185307179586 * (double) nextUniform (s);
        state.phasorX[k] = (float) std::cos (angle);
        state.phasorY[k] = (float) std::sin (angle);
        state.amplitude[k] = 0.0f;
        seedDrift (state.drift[k], layerHash * 0x538453D7u - (uint32_t) j * 0x61C8864Fu + 0x6B43A9B5u);
        state.motionRate[k] = 0.04f + 0.45f * nextUniform (s);
        state.motionPhase[k] = nextUniform (s);
    }
}

namespace
{
// The partials' frequency ratios, their octaves and the brightness roll-off: all that the set needs
// but its motion, rebuilt only when the stiffness or the roll-off changes.
__attribute__ ((noinline)) void shapePartials (EtherPartialShape& shape, float stiffness, float roll) noexcept
{
    const auto& tab = tables();
    shape.stiffness = stiffness;
    shape.roll = roll;
    for (size_t k = 0; k < (size_t) kMaxPartials; ++k)
    {
        const float n = tab.number[k];
        shape.ratio[k] = n * std::sqrt (1.0f + stiffness * (n * n - 1.0f));
        shape.octaves[k] = approx::log2 (shape.ratio[k]);
        shape.rolloff[k] = approx::exp2 (-roll * tab.log2n[k]);
    }
}

// The settings' and macro sums' share of the weights, the shape brought up to date.
void settleLevels (EtherLevelSettings& out, EtherPartialShape& shape, const std::array<float, 8>& key) noexcept
{
    const auto [eHarm, eBright, eMotion, eInharm, eReso, mEngineA, mEngineB, mPosition] = key;
    const float harm = std::clamp (eHarm + 0.5f * mEngineA, 0.0f, 1.0f);
    const float bright = std::clamp (eBright + 0.5f * mEngineB, 0.0f, 1.0f);
    const float motion = std::clamp (eMotion + 0.5f * mPosition, 0.0f, 1.0f);
    const float inharm = std::clamp (eInharm, 0.0f, 1.0f);
    const float reso = std::clamp (eReso, 0.0f, 1.0f);

    const float total = 2.0f + 22.0f * harm;
    out.count = std::min ((int) std::ceil (total), kMaxPartials);
    out.lastFraction = total - std::floor (total - 0.000001f);

    const float stiffness = inharm * inharm * 0.008f;
    const float roll = 2.2f - 1.7f * bright;
    if (stiffness != shape.stiffness || roll != shape.roll)
        shapePartials (shape, stiffness, roll);

    const float width = 0.7f - 0.5f * reso;
    out.spread = -1.0f / (2.0f * width * width);
    out.reso = reso;
    out.motion = motion;
    out.rate = 0.3 + 1.7 * (double) motion;
    out.key = key;
    out.valid = true;
}

// What the partials' weights depend on at a note age; returns the count. Only the note age moves
// from one sub-block to the next while the settings and macros hold.
inline int levelInputs (LevelInputs& in, EtherLevelSettings& held, EtherPartialShape& shape,
                        const LayerSettings& settings, float mEngineA, float mEngineB, float mPosition, float noteAge,
                        const float* motionRates, const float* motionPhases) noexcept
{
    const std::array<float, 8> key {settings.eHarm, settings.eBright, settings.eMotion, settings.eInharm,
                                    settings.eReso, mEngineA,         mEngineB,         mPosition};
    if (! held.valid || std::memcmp (key.data(), held.key.data(), sizeof (key)) != 0)
        settleLevels (held, shape, key);

    // The two resonance centres, as exponents of 2 in harmonic numbers.
    const auto& tab = tables();
    const double rate = held.rate;
    const double age = noteAge;
    in.rates = motionRates != nullptr ? motionRates : tab.defaultRate.data();
    in.phases = motionPhases != nullptr ? motionPhases : tab.silver.data();
    // Both sines in one vector; each lane rounds as approx::sinRadians does.
    constexpr double turnsPerRadian = 0.15915494309189535;
    const F4 sines =
        lane::sinTurnsOf (F4 (approx::fractionOf (0.31415927 * rate * age * turnsPerRadian),
                              approx::fractionOf ((0.19477874 * rate * age + 1.3) * turnsPerRadian), 0.0f, 0.0f));
    in.centre1 = 1.0f + 2.5f * (0.5f + 0.5f * sines.get<0>());
    in.centre2 = 2.5f + 2.0f * (0.5f + 0.5f * sines.get<1>());
    in.spread = held.spread;
    in.reso = held.reso;
    in.motion = held.motion;
    in.noteAge = noteAge;
    in.lastFraction = held.lastFraction;
    return held.count;
}

static_assert (sizeof (DriftState) == 16 && offsetof (DriftState, previous) == 4 && offsetof (DriftState, next) == 8 &&
               offsetof (DriftState, phase) == 12);

// Advances the live partials' drift clocks and lists their phases and targets, 0 past the count.
// Four clocks at a time, read as rows and transposed; a group in which a clock completes its cycle
// (and draws a new target) or the count ends goes one by one.
void advanceDrifts (EtherState& state, int count, float step, float* phase, float* previous, float* next) noexcept
{
    for (int g = 0; g < kMaxPartials; g += 4)
    {
        if (g >= count)
        {
            for (float* p : {phase, previous, next})
                F4().store (p + g);
            continue;
        }
        auto* rows = reinterpret_cast<float*> (state.drift.data() + g);
        if (g + 4 <= count)
        {
            const F4 r0 = F4::load (rows), r1 = F4::load (rows + 4), r2 = F4::load (rows + 8),
                     r3 = F4::load (rows + 12);
            const F4 t0 = interleaveLow (r0, r1), t1 = interleaveHigh (r0, r1); // rng prev, next phase
            const F4 t2 = interleaveLow (r2, r3), t3 = interleaveHigh (r2, r3);
            const F4 advanced = highLow (t1, highLow (t3, t3)) + F4 (step);
            if (! anyLane (lessEqual (F4 (1.0f), advanced)))
            {
                advanced.store (phase + g);
                highLow (t0, highLow (t2, t2)).store (previous + g);
                lowLow (t1, t3).store (next + g);
                for (int k = 0; k < 4; ++k)
                    state.drift[(size_t) (g + k)].phase = phase[g + k];
                continue;
            }
        }
        for (int j = g; j < g + 4; ++j)
        {
            auto& drift = state.drift[(size_t) j];
            const bool live = j < count;
            if (live)
                advanceDrift (drift, step);
            phase[j] = live ? drift.phase : 0.0f;
            previous[j] = live ? drift.previous : 0.0f;
            next[j] = live ? drift.next : 0.0f;
        }
    }
}

// The pan gains follow only the spread, so they are kept until it changes.
void updateSpreadGains (EtherState& state, float spread) noexcept
{
    if (spread == state.gainSpread)
        return;
    state.gainSpread = spread;
    const auto& tab = tables();
    for (size_t k = 0; k < (size_t) kMaxPartials; ++k)
    {
        const float p = std::min (std::max (spread * tab.pan[k], -1.0f), 1.0f);
        state.spreadLeft[k] = std::sqrt ((1.0f - p) * 0.5f);
        state.spreadRight[k] = std::sqrt ((1.0f + p) * 0.5f);
    }
}
} // namespace

EtherPartialSet etherPartials (const LayerSettings& settings, float mEngineA, float mEngineB, float mPosition,
                               float noteAge, const float* motionRates, const float* motionPhases) noexcept
{
    EtherPartialShape shape;
    EtherLevelSettings held;
    EtherPartialSet set;
    LevelInputs levels;
    set.count =
        levelInputs (levels, held, shape, settings, mEngineA, mEngineB, mPosition, noteAge, motionRates, motionPhases);
    normalisedWeights<F4> (set.weight.data(), set.count, shape, levels);
    const auto& tab = tables();
    for (size_t k = 0; k < (size_t) set.count; ++k)
    {
        set.ratio[k] = shape.ratio[k];
        set.pan[k] = tab.pan[k];
    }
    return set;
}

void renderEther (EtherState& state, float* left, float* right, int numSamples, const LayerSettings& settings,
                  const LayerRenderContext& context) noexcept
{
    if (numSamples <= 0)
        return;

    LevelInputs levels;
    const int count =
        levelInputs (levels, state.levelSettings, state.shape, settings, context.mEngineA, context.mEngineB,
                     context.mPosition, context.age, state.motionRate.data(), state.motionPhase.data());
    const float sampleRate = (float) context.sampleRate;
    const float driftStep = (float) numSamples * 3.0f / sampleRate;
    updateSpreadGains (state, settings.eSpread);

    float phase[kMaxPartials], previous[kMaxPartials], next[kMaxPartials];
    advanceDrifts (state, count, driftStep, phase, previous, next);

    RotationInputs in;
    in.ratio = state.shape.ratio.data();
    in.phase = phase;
    in.previous = previous;
    in.next = next;
    in.count = (float) count;
    in.instab = std::clamp (settings.eInstab, 0.0f, 1.0f);
    in.frequency = context.frequency;
    in.cutoff = 0.45f * sampleRate;
    in.sampleRate = sampleRate;
    in.invN = 1.0f / (float) numSamples;
#if CALDRITH_LANES_AVX2
    if (approx::widestVectors())
    {
        renderPartialsWidest (state, left, right, numSamples, levels, in);
        return;
    }
    if (approx::wideVectors())
    {
        renderPartialsWide (state, left, right, numSamples, levels, in);
        return;
    }
#endif
    renderPartials<F4> (state, left, right, numSamples, levels, in);
}
} // namespace caldrith

#if CALDRITH_LANES_AVX2
#pragma GCC diagnostic pop
#endif
