#include "dsp/engines/EtherEngine.h"

#include "dsp/common/ApproxMath.h"
#include "dsp/common/DriftStep.h"
#include "dsp/common/Random.h"

#include <algorithm>
#include <cmath>

namespace caldrith
{
namespace
{
struct PartialTables
{
    std::array<float, kMaxPartials> log2n {}, golden {}, silver {}, defaultRate {}, pan {}, number {};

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
        }
    }
};

const PartialTables& tables() noexcept
{
    static const PartialTables t;
    return t;
}

#if CALDRITH_LANES_SSE2
// Turns G groups of four phasors through `count` samples, adding each group's output into the per-lane sums.
template <int G>
inline void rotateGroups (int first, int count, float* x, float* y, float* amp, const float* rotCos,
                          const float* rotSin, const float* inc, const float* gainL, const float* gainR, float* sumL,
                          float* sumR) noexcept
{
    __m128 vx[G], vy[G], va[G], vc[G], vs[G], vi[G], vgl[G], vgr[G];
    for (int q = 0; q < G; ++q)
    {
        const int j = first + 4 * q;
        vx[q] = _mm_loadu_ps (x + j);
        vy[q] = _mm_loadu_ps (y + j);
        va[q] = _mm_load_ps (amp + j);
        vc[q] = _mm_load_ps (rotCos + j);
        vs[q] = _mm_load_ps (rotSin + j);
        vi[q] = _mm_load_ps (inc + j);
        vgl[q] = _mm_load_ps (gainL + j);
        vgr[q] = _mm_load_ps (gainR + j);
    }
    for (int i = 0; i < count; ++i)
    {
        __m128 l = _mm_load_ps (sumL + i * 4), r = _mm_load_ps (sumR + i * 4);
        for (int q = 0; q < G; ++q)
        {
            va[q] = _mm_add_ps (va[q], vi[q]);
            const __m128 ny = _mm_add_ps (_mm_mul_ps (vx[q], vs[q]), _mm_mul_ps (vy[q], vc[q]));
            vx[q] = _mm_sub_ps (_mm_mul_ps (vx[q], vc[q]), _mm_mul_ps (vy[q], vs[q]));
            vy[q] = ny;
            const __m128 out = _mm_mul_ps (va[q], ny);
            l = _mm_add_ps (l, _mm_mul_ps (out, vgl[q]));
            r = _mm_add_ps (r, _mm_mul_ps (out, vgr[q]));
        }
        _mm_store_ps (sumL + i * 4, l);
        _mm_store_ps (sumR + i * 4, r);
    }
    for (int q = 0; q < G; ++q)
    {
        const int j = first + 4 * q;
        _mm_storeu_ps (x + j, vx[q]);
        _mm_storeu_ps (y + j, vy[q]);
        _mm_store_ps (amp + j, va[q]);
    }
}
#endif

// Everything a sub-block turns, per partial.
struct Rotation
{
    alignas (32) float rotCos[kMaxPartials], rotSin[kMaxPartials], amp[kMaxPartials], inc[kMaxPartials];
    alignas (32) float gainL[kMaxPartials], gainR[kMaxPartials], target[kMaxPartials], turning[kMaxPartials];
};

#if CALDRITH_LANES_AVX2
#pragma GCC push_options
#pragma GCC target("avx2")
// Eight partials at a time, lane for lane the operations of the four-lane loop; the squares are
// summed into four lanes in that loop's order, so the total is the same too.
float partialLevelsWide (EtherPartialSet& set, const PartialTables& tab, const EtherPartialShape& shape,
                         const float* rates, const float* phases, float centre1, float centre2, float spread,
                         float reso, float motion, float noteAge, float lastFraction) noexcept
{
    using namespace approx::wide;
    const __m256 vC1 = _mm256_set1_ps (centre1), vC2 = _mm256_set1_ps (centre2);
    const __m256 vSpread = _mm256_set1_ps (spread), vReso5 = _mm256_set1_ps (5.0f * reso);
    const __m256 vMotion = _mm256_set1_ps (0.8f * motion), vAge = _mm256_set1_ps (noteAge), one = _mm256_set1_ps (1.0f);
    const __m256 log2e = _mm256_set1_ps (1.44269504f);
    __m128 vEnergy = _mm_setzero_ps();
    for (int i = 0; i < set.count; i += 8)
    {
        const __m256 n = _mm256_loadu_ps (tab.number.data() + i);
        const __m256 ratio = _mm256_loadu_ps (shape.ratio.data() + i);
        const __m256 octaves = _mm256_loadu_ps (shape.octaves.data() + i);
        const __m256 d1 = _mm256_sub_ps (octaves, vC1), d2 = _mm256_sub_ps (octaves, vC2);
        const __m256 bump = _mm256_add_ps (
            approx::wide::exp2 (_mm256_mul_ps (_mm256_mul_ps (_mm256_mul_ps (d1, d1), vSpread), log2e)),
            _mm256_mul_ps (_mm256_set1_ps (0.7f), approx::wide::exp2 (_mm256_mul_ps (
                                                      _mm256_mul_ps (_mm256_mul_ps (d2, d2), vSpread), log2e))));
        __m256 level = _mm256_mul_ps (_mm256_add_ps (one, _mm256_mul_ps (vReso5, bump)),
                                      _mm256_loadu_ps (shape.rolloff.data() + i));
        const __m256 wobble =
            fastSine (_mm256_add_ps (_mm256_mul_ps (_mm256_loadu_ps (rates + i), vAge), _mm256_loadu_ps (phases + i)));
        level = _mm256_mul_ps (level, _mm256_add_ps (one, _mm256_mul_ps (vMotion, wobble)));

        const __m256 index = _mm256_sub_ps (n, one);
        const __m256 top = _mm256_cmp_ps (index, _mm256_set1_ps ((float) (set.count - 1)), _CMP_EQ_OQ);
        level = _mm256_mul_ps (level, select (top, _mm256_set1_ps (lastFraction), one));
        const __m256 weight = _mm256_and_ps (_mm256_cmp_ps (index, _mm256_set1_ps ((float) set.count), _CMP_LT_OQ),
                                             _mm256_max_ps (level, _mm256_setzero_ps()));

        _mm256_storeu_ps (set.ratio.data() + i, ratio);
        _mm256_storeu_ps (set.weight.data() + i, weight);
        _mm256_storeu_ps (set.pan.data() + i, _mm256_loadu_ps (tab.pan.data() + i));
        const __m256 square = _mm256_mul_ps (weight, weight);
        vEnergy = _mm_add_ps (vEnergy, _mm256_castps256_ps128 (square));
        vEnergy = _mm_add_ps (vEnergy, _mm256_extractf128_ps (square, 1)); // zero past the count
    }
    return approx::simd::horizontalSum (vEnergy);
}

// The per-partial rotation and gains of the four-lane loop, eight partials at a time. Returns the
// number of groups of four that turn.
int prepareRotationWide (Rotation& rot, EtherState& state, const EtherPartialSet& set, const float* phase,
                         const float* previous, const float* next, float instab, float frequency, float cutoff,
                         float sampleRate, float spreadAmount, float invN) noexcept
{
    using namespace approx::wide;
    int groups = 0;
    const __m256 one = _mm256_set1_ps (1.0f), half = _mm256_set1_ps (0.5f);
    const __m256 vInstab = _mm256_set1_ps (instab), vInstab35 = _mm256_set1_ps (0.35f * instab);
    const __m256 vFreq = _mm256_set1_ps (frequency), vCutoff = _mm256_set1_ps (cutoff),
                 vRate = _mm256_set1_ps (sampleRate);
    const __m256 vSpread = _mm256_set1_ps (spreadAmount), tiny = _mm256_set1_ps (0.000001f);
    for (int j = 0; j < kMaxPartials; j += 8)
    {
        const __m256 index =
            _mm256_add_ps (_mm256_set1_ps ((float) j), _mm256_set_ps (7.0f, 6.0f, 5.0f, 4.0f, 3.0f, 2.0f, 1.0f, 0.0f));
        const __m256 live = _mm256_cmp_ps (index, _mm256_set1_ps ((float) set.count), _CMP_LT_OQ);
        const __m256 prev = _mm256_loadu_ps (previous + j);
        const __m256 d = _mm256_add_ps (
            prev, _mm256_mul_ps (_mm256_sub_ps (half, _mm256_mul_ps (half, cosTurns (_mm256_mul_ps (
                                                                               half, _mm256_loadu_ps (phase + j))))),
                                 _mm256_sub_ps (_mm256_loadu_ps (next + j), prev)));
        const __m256 cents =
            _mm256_div_ps (_mm256_mul_ps (_mm256_mul_ps (_mm256_add_ps (_mm256_mul_ps (_mm256_set1_ps (1.5f), index),
                                                                        _mm256_set1_ps (4.0f)),
                                                         vInstab),
                                          d),
                           _mm256_set1_ps (1200.0f));
        const __m256 f =
            _mm256_mul_ps (_mm256_mul_ps (_mm256_loadu_ps (set.ratio.data() + j), vFreq), approx::wide::exp2 (cents));
        const __m256 audible = _mm256_and_ps (live, _mm256_cmp_ps (f, vCutoff, _CMP_LT_OQ));
        const __m256 turns = _mm256_div_ps (f, vRate);
        const __m256 t = _mm256_and_ps (audible, _mm256_mul_ps (_mm256_add_ps (one, _mm256_mul_ps (vInstab35, d)),
                                                                _mm256_loadu_ps (set.weight.data() + j)));
        const __m256 c = select (audible, cosTurns (turns), one);
        const __m256 v = _mm256_and_ps (audible, sinTurns (turns));

        const __m256 p = _mm256_min_ps (
            _mm256_max_ps (_mm256_mul_ps (vSpread, _mm256_loadu_ps (set.pan.data() + j)), _mm256_set1_ps (-1.0f)), one);
        const __m256 gl = select (live, _mm256_sqrt_ps (_mm256_mul_ps (_mm256_sub_ps (one, p), half)),
                                  _mm256_loadu_ps (state.gainLeft.data() + j));
        const __m256 gr = select (live, _mm256_sqrt_ps (_mm256_mul_ps (_mm256_add_ps (one, p), half)),
                                  _mm256_loadu_ps (state.gainRight.data() + j));
        _mm256_storeu_ps (state.gainLeft.data() + j, gl);
        _mm256_storeu_ps (state.gainRight.data() + j, gr);

        const __m256 previousAmp = _mm256_loadu_ps (state.amplitude.data() + j);
        const __m256 turn =
            _mm256_or_ps (_mm256_cmp_ps (previousAmp, tiny, _CMP_GE_OQ), _mm256_cmp_ps (t, tiny, _CMP_GE_OQ));
        _mm256_store_ps (rot.rotCos + j, select (turn, c, one));
        _mm256_store_ps (rot.rotSin + j, _mm256_and_ps (turn, v));
        _mm256_store_ps (rot.amp + j, _mm256_and_ps (turn, previousAmp));
        _mm256_store_ps (rot.inc + j,
                         _mm256_and_ps (turn, _mm256_mul_ps (_mm256_sub_ps (t, previousAmp), _mm256_set1_ps (invN))));
        _mm256_store_ps (rot.gainL + j, gl);
        _mm256_store_ps (rot.gainR + j, gr);
        _mm256_store_ps (rot.target + j, t);
        _mm256_store_ps (rot.turning + j, turn);
        const int mask = _mm256_movemask_ps (turn);
        if ((mask & 0xF0) != 0)
            groups = j / 4 + 2;
        else if (mask != 0)
            groups = j / 4 + 1;
    }
    return groups;
}

// G groups of eight phasors through `count` samples. Each group's output goes into the four-lane
// sums as its two halves in turn, the order in which the four-lane loop adds them.
template <int G>
void rotateGroupsWide (int first, int count, float* x, float* y, Rotation& rot, float* sumL, float* sumR) noexcept
{
    __m256 vx[G], vy[G], va[G], vc[G], vs[G], vi[G], vgl[G], vgr[G];
    for (int q = 0; q < G; ++q)
    {
        const int j = first + 8 * q;
        vx[q] = _mm256_loadu_ps (x + j);
        vy[q] = _mm256_loadu_ps (y + j);
        va[q] = _mm256_load_ps (rot.amp + j);
        vc[q] = _mm256_load_ps (rot.rotCos + j);
        vs[q] = _mm256_load_ps (rot.rotSin + j);
        vi[q] = _mm256_load_ps (rot.inc + j);
        vgl[q] = _mm256_load_ps (rot.gainL + j);
        vgr[q] = _mm256_load_ps (rot.gainR + j);
    }
    for (int i = 0; i < count; ++i)
    {
        __m128 l = _mm_load_ps (sumL + i * 4), r = _mm_load_ps (sumR + i * 4);
        for (int q = 0; q < G; ++q)
        {
            va[q] = _mm256_add_ps (va[q], vi[q]);
            const __m256 ny = _mm256_add_ps (_mm256_mul_ps (vx[q], vs[q]), _mm256_mul_ps (vy[q], vc[q]));
            vx[q] = _mm256_sub_ps (_mm256_mul_ps (vx[q], vc[q]), _mm256_mul_ps (vy[q], vs[q]));
            vy[q] = ny;
            const __m256 out = _mm256_mul_ps (va[q], ny);
            const __m256 ol = _mm256_mul_ps (out, vgl[q]), orr = _mm256_mul_ps (out, vgr[q]);
            l = _mm_add_ps (_mm_add_ps (l, _mm256_castps256_ps128 (ol)), _mm256_extractf128_ps (ol, 1));
            r = _mm_add_ps (_mm_add_ps (r, _mm256_castps256_ps128 (orr)), _mm256_extractf128_ps (orr, 1));
        }
        _mm_store_ps (sumL + i * 4, l);
        _mm_store_ps (sumR + i * 4, r);
    }
    for (int q = 0; q < G; ++q)
    {
        const int j = first + 8 * q;
        _mm256_storeu_ps (x + j, vx[q]);
        _mm256_storeu_ps (y + j, vy[q]);
        _mm256_store_ps (rot.amp + j, va[q]);
    }
}
#pragma GCC pop_options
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
void shapePartials (EtherPartialShape& shape, float stiffness, float roll) noexcept
{
    const auto& tab = tables();
    shape.stiffness = stiffness;
    shape.roll = roll;
#if CALDRITH_LANES_SSE2
    // Four lanes for every width: the eight-lane loops did these operations lane for lane the same.
    const __m128 vStiff = _mm_set1_ps (stiffness), vRoll = _mm_set1_ps (-roll), one = _mm_set1_ps (1.0f);
    for (int i = 0; i < kMaxPartials; i += 4)
    {
        const __m128 n = _mm_loadu_ps (tab.number.data() + i);
        const __m128 ratio =
            _mm_mul_ps (n, _mm_sqrt_ps (_mm_add_ps (one, _mm_mul_ps (vStiff, _mm_sub_ps (_mm_mul_ps (n, n), one)))));
        _mm_storeu_ps (shape.ratio.data() + i, ratio);
        _mm_storeu_ps (shape.octaves.data() + i, approx::simd::log2 (ratio));
        _mm_storeu_ps (shape.rolloff.data() + i,
                       approx::simd::exp2 (_mm_mul_ps (vRoll, _mm_loadu_ps (tab.log2n.data() + i))));
    }
#else
    for (size_t k = 0; k < (size_t) kMaxPartials; ++k)
    {
        const float n = tab.number[k];
        shape.ratio[k] = n * std::sqrt (1.0f + stiffness * (n * n - 1.0f));
        shape.octaves[k] = approx::log2 (shape.ratio[k]);
        shape.rolloff[k] = approx::exp2 (-roll * tab.log2n[k]);
    }
#endif
}

EtherPartialSet partialSet (EtherPartialShape& shape, const LayerSettings& settings, float mEngineA, float mEngineB,
                            float mPosition, float noteAge, const float* motionRates,
                            const float* motionPhases) noexcept
{
    const auto& tab = tables();
    const float harm = std::clamp (settings.eHarm + 0.5f * mEngineA, 0.0f, 1.0f);
    const float bright = std::clamp (settings.eBright + 0.5f * mEngineB, 0.0f, 1.0f);
    const float motion = std::clamp (settings.eMotion + 0.5f * mPosition, 0.0f, 1.0f);
    const float inharm = std::clamp (settings.eInharm, 0.0f, 1.0f);
    const float reso = std::clamp (settings.eReso, 0.0f, 1.0f);

    EtherPartialSet set;
    const float total = 2.0f + 22.0f * harm;
    set.count = std::min ((int) std::ceil (total), kMaxPartials);

    const float stiffness = inharm * inharm * 0.008f;
    const float roll = 2.2f - 1.7f * bright;
    if (stiffness != shape.stiffness || roll != shape.roll)
        shapePartials (shape, stiffness, roll);

    // The two resonance centres, as exponents of 2 in harmonic numbers.
    const double rate = 0.3 + 1.7 * (double) motion;
    const double age = noteAge;
    const float centre1 = 1.0f + 2.5f * (0.5f + 0.5f * approx::sinRadians (0.31415927 * rate * age));
    const float centre2 = 2.5f + 2.0f * (0.5f + 0.5f * approx::sinRadians (0.19477874 * rate * age + 1.3));
    const float width = 0.7f - 0.5f * reso;
    const float spread = -1.0f / (2.0f * width * width);
    const float lastFraction = total - std::floor (total - 0.000001f);

    const float* rates = motionRates != nullptr ? motionRates : tab.defaultRate.data();
    const float* phases = motionPhases != nullptr ? motionPhases : tab.silver.data();
    float energy = 0.0f;
#if CALDRITH_LANES_SSE2
    using namespace approx::simd;
    const __m128 vC1 = _mm_set1_ps (centre1), vC2 = _mm_set1_ps (centre2);
    const __m128 vSpread = _mm_set1_ps (spread), vReso5 = _mm_set1_ps (5.0f * reso);
    const __m128 vMotion = _mm_set1_ps (0.8f * motion), vAge = _mm_set1_ps (noteAge), one = _mm_set1_ps (1.0f);
    const __m128 log2e = _mm_set1_ps (1.44269504f);
    __m128 vEnergy = _mm_setzero_ps();
#if CALDRITH_LANES_AVX2
    const bool wide = approx::wideVectors();
    if (wide)
        energy = partialLevelsWide (set, tab, shape, rates, phases, centre1, centre2, spread, reso, motion, noteAge,
                                    lastFraction);
#else
    constexpr bool wide = false;
#endif
    for (int i = 0; ! wide && i < set.count; i += 4)
    {
        const __m128 n = _mm_loadu_ps (tab.number.data() + i);
        const __m128 ratio = _mm_loadu_ps (shape.ratio.data() + i);
        const __m128 octaves = _mm_loadu_ps (shape.octaves.data() + i);
        const __m128 d1 = _mm_sub_ps (octaves, vC1), d2 = _mm_sub_ps (octaves, vC2);
        const __m128 bump = _mm_add_ps (
            approx::simd::exp2 (_mm_mul_ps (_mm_mul_ps (_mm_mul_ps (d1, d1), vSpread), log2e)),
            _mm_mul_ps (_mm_set1_ps (0.7f),
                        approx::simd::exp2 (_mm_mul_ps (_mm_mul_ps (_mm_mul_ps (d2, d2), vSpread), log2e))));
        __m128 level =
            _mm_mul_ps (_mm_add_ps (one, _mm_mul_ps (vReso5, bump)), _mm_loadu_ps (shape.rolloff.data() + i));
        const __m128 wobble =
            fastSine (_mm_add_ps (_mm_mul_ps (_mm_loadu_ps (rates + i), vAge), _mm_loadu_ps (phases + i)));
        level = _mm_mul_ps (level, _mm_add_ps (one, _mm_mul_ps (vMotion, wobble)));

        // The top partial fades in with the fraction of L; partials past the count stay at 0.
        const __m128 index = _mm_sub_ps (n, one);
        const __m128 top = _mm_cmpeq_ps (index, _mm_set1_ps ((float) (set.count - 1)));
        level = _mm_mul_ps (level, select (top, _mm_set1_ps (lastFraction), one));
        const __m128 weight =
            _mm_and_ps (_mm_cmplt_ps (index, _mm_set1_ps ((float) set.count)), _mm_max_ps (level, _mm_setzero_ps()));

        _mm_storeu_ps (set.ratio.data() + i, ratio);
        _mm_storeu_ps (set.weight.data() + i, weight);
        _mm_storeu_ps (set.pan.data() + i, _mm_loadu_ps (tab.pan.data() + i));
        vEnergy = _mm_add_ps (vEnergy, _mm_mul_ps (weight, weight));
    }
    if (! wide)
        energy = horizontalSum (vEnergy);
    for (int i = set.count; i < kMaxPartials; ++i)
    {
        set.ratio[(size_t) i] = 0.0f;
        set.weight[(size_t) i] = 0.0f;
        set.pan[(size_t) i] = 0.0f;
    }
#else
    for (int i = 0; i < set.count; ++i)
    {
        const auto k = (size_t) i;
        const float ratio = shape.ratio[k];
        const float octaves = shape.octaves[k];
        const float d1 = octaves - centre1;
        const float d2 = octaves - centre2;
        const float bump = approx::exp (d1 * d1 * spread) + 0.7f * approx::exp (d2 * d2 * spread);
        float level = (1.0f + 5.0f * reso * bump) * shape.rolloff[k];
        level *= 1.0f + 0.8f * motion * fastSine (rates[k] * noteAge + phases[k]);
        if (i == set.count - 1)
            level *= lastFraction;

        set.ratio[k] = ratio;
        set.weight[k] = std::max (level, 0.0f);
        set.pan[k] = tab.pan[k];
        energy += set.weight[k] * set.weight[k];
    }
#endif

    const float scale = 0.5f / std::sqrt (std::max (energy, 1.0e-9f));
    for (int i = 0; i < set.count; ++i)
        set.weight[(size_t) i] *= scale;
    return set;
}
} // namespace

EtherPartialSet etherPartials (const LayerSettings& settings, float mEngineA, float mEngineB, float mPosition,
                               float noteAge, const float* motionRates, const float* motionPhases) noexcept
{
    EtherPartialShape shape;
    return partialSet (shape, settings, mEngineA, mEngineB, mPosition, noteAge, motionRates, motionPhases);
}

void renderEther (EtherState& state, float* left, float* right, int numSamples, const LayerSettings& settings,
                  const LayerRenderContext& context) noexcept
{
    if (numSamples <= 0)
        return;

    const EtherPartialSet set =
        partialSet (state.shape, settings, context.mEngineA, context.mEngineB, context.mPosition, context.age,
                    state.motionRate.data(), state.motionPhase.data());
    const float sampleRate = (float) context.sampleRate;
    const float instab = std::clamp (settings.eInstab, 0.0f, 1.0f);
    const float driftStep = (float) numSamples * 3.0f / sampleRate;
    const float cutoff = 0.45f * sampleRate;
    const float invN = 1.0f / (float) numSamples;

#if CALDRITH_LANES_SSE2
    using namespace approx::simd;
    // Drift clocks advance one by one (a cycle may draw a new target); the rest runs four partials at a time.
    for (int j = 0; j < set.count; ++j)
        advanceDrift (state.drift[(size_t) j], driftStep);

    alignas (16) float phase[kMaxPartials], previous[kMaxPartials], next[kMaxPartials];
    for (int j = 0; j < kMaxPartials; ++j)
    {
        const bool live = j < set.count;
        phase[j] = live ? state.drift[(size_t) j].phase : 0.0f;
        previous[j] = live ? state.drift[(size_t) j].previous : 0.0f;
        next[j] = live ? state.drift[(size_t) j].next : 0.0f;
    }

    Rotation rot;
    float* rotCos = rot.rotCos;
    float* rotSin = rot.rotSin;
    float* amp = rot.amp;
    float* inc = rot.inc;
    float* gainL = rot.gainL;
    float* gainR = rot.gainR;
    float* target = rot.target;
    float* turning = rot.turning;
    int groups = 0;
#if CALDRITH_LANES_AVX2
    const bool wide = approx::wideVectors();
    if (wide)
        groups = prepareRotationWide (rot, state, set, phase, previous, next, instab, context.frequency, cutoff,
                                      sampleRate, settings.eSpread, invN);
#else
    constexpr bool wide = false;
#endif
    const __m128 one = _mm_set1_ps (1.0f), half = _mm_set1_ps (0.5f), zero = _mm_setzero_ps();
    const __m128 vInstab = _mm_set1_ps (instab), vInstab35 = _mm_set1_ps (0.35f * instab);
    const __m128 vFreq = _mm_set1_ps (context.frequency), vCutoff = _mm_set1_ps (cutoff),
                 vRate = _mm_set1_ps (sampleRate);
    const __m128 vSpread = _mm_set1_ps (settings.eSpread), tiny = _mm_set1_ps (0.000001f);
    for (int j = 0; ! wide && j < kMaxPartials; j += 4)
    {
        const __m128 index = _mm_set_ps ((float) (j + 3), (float) (j + 2), (float) (j + 1), (float) j);
        const __m128 live = _mm_cmplt_ps (index, _mm_set1_ps ((float) set.count));
        const __m128 prev = _mm_load_ps (previous + j);
        const __m128 d = _mm_add_ps (
            prev,
            _mm_mul_ps (_mm_sub_ps (half, _mm_mul_ps (half, cosTurns (_mm_mul_ps (half, _mm_load_ps (phase + j))))),
                        _mm_sub_ps (_mm_load_ps (next + j), prev)));
        const __m128 cents = _mm_div_ps (
            _mm_mul_ps (_mm_mul_ps (_mm_add_ps (_mm_mul_ps (_mm_set1_ps (1.5f), index), _mm_set1_ps (4.0f)), vInstab),
                        d),
            _mm_set1_ps (1200.0f));
        const __m128 f =
            _mm_mul_ps (_mm_mul_ps (_mm_loadu_ps (set.ratio.data() + j), vFreq), approx::simd::exp2 (cents));
        const __m128 audible = _mm_and_ps (live, _mm_cmplt_ps (f, vCutoff));
        const __m128 turns = _mm_div_ps (f, vRate);
        const __m128 t = _mm_and_ps (
            audible, _mm_mul_ps (_mm_add_ps (one, _mm_mul_ps (vInstab35, d)), _mm_loadu_ps (set.weight.data() + j)));
        __m128 c = select (audible, cosTurns (turns), one);
        __m128 v = _mm_and_ps (audible, sinTurns (turns));

        const __m128 p =
            _mm_min_ps (_mm_max_ps (_mm_mul_ps (vSpread, _mm_loadu_ps (set.pan.data() + j)), _mm_set1_ps (-1.0f)), one);
        const __m128 gl = select (live, _mm_sqrt_ps (_mm_mul_ps (_mm_sub_ps (one, p), half)),
                                  _mm_loadu_ps (state.gainLeft.data() + j));
        const __m128 gr = select (live, _mm_sqrt_ps (_mm_mul_ps (_mm_add_ps (one, p), half)),
                                  _mm_loadu_ps (state.gainRight.data() + j));
        _mm_storeu_ps (state.gainLeft.data() + j, gl);
        _mm_storeu_ps (state.gainRight.data() + j, gr);

        // A silent partial that stays silent is skipped: the identity rotation holds its phasor exactly.
        const __m128 previousAmp = _mm_loadu_ps (state.amplitude.data() + j);
        const __m128 turn = _mm_or_ps (_mm_cmpge_ps (previousAmp, tiny), _mm_cmpge_ps (t, tiny));
        _mm_store_ps (rotCos + j, select (turn, c, one));
        _mm_store_ps (rotSin + j, _mm_and_ps (turn, v));
        _mm_store_ps (amp + j, _mm_and_ps (turn, previousAmp));
        _mm_store_ps (inc + j, _mm_and_ps (turn, _mm_mul_ps (_mm_sub_ps (t, previousAmp), _mm_set1_ps (invN))));
        _mm_store_ps (gainL + j, gl);
        _mm_store_ps (gainR + j, gr);
        _mm_store_ps (target + j, t);
        _mm_store_ps (turning + j, turn);
        if (_mm_movemask_ps (turn) != 0)
            groups = j / 4 + 1;
    }

    // Up to three groups of four partials turn together, so their rotations overlap in time.
    alignas (16) float sumL[16 * 4], sumR[16 * 4];
    float* x = state.phasorX.data();
    float* y = state.phasorY.data();
    for (int start = 0; start < numSamples; start += 16)
    {
        const int count = std::min (16, numSamples - start);
        for (int i = 0; i < count * 4; ++i)
            sumL[i] = sumR[i] = 0.0f;
        for (int g = 0; g < groups;)
        {
#if CALDRITH_LANES_AVX2
            if (wide && groups - g >= 2)
            {
                const int pairs = std::min (3, (groups - g) / 2);
                switch (pairs)
                {
                case 3:
                    rotateGroupsWide<3> (g * 4, count, x, y, rot, sumL, sumR);
                    break;
                case 2:
                    rotateGroupsWide<2> (g * 4, count, x, y, rot, sumL, sumR);
                    break;
                default:
                    rotateGroupsWide<1> (g * 4, count, x, y, rot, sumL, sumR);
                    break;
                }
                g += 2 * pairs;
                continue;
            }
#endif
            const int together = std::min (3, groups - g);
            switch (together)
            {
            case 3:
                rotateGroups<3> (g * 4, count, x, y, amp, rotCos, rotSin, inc, gainL, gainR, sumL, sumR);
                break;
            case 2:
                rotateGroups<2> (g * 4, count, x, y, amp, rotCos, rotSin, inc, gainL, gainR, sumL, sumR);
                break;
            default:
                rotateGroups<1> (g * 4, count, x, y, amp, rotCos, rotSin, inc, gainL, gainR, sumL, sumR);
                break;
            }
            g += together;
        }
        for (int i = 0; i < count; ++i)
        {
            left[start + i] += horizontalSum (_mm_load_ps (sumL + i * 4));
            right[start + i] += horizontalSum (_mm_load_ps (sumR + i * 4));
        }
    }

    for (int j = 0; j < kMaxPartials; j += 4)
    {
        const __m128 turn = _mm_load_ps (turning + j);
        const __m128 vx = _mm_loadu_ps (x + j), vy = _mm_loadu_ps (y + j);
        const __m128 length = _mm_sqrt_ps (_mm_add_ps (_mm_mul_ps (vx, vx), _mm_mul_ps (vy, vy)));
        const __m128 valid = _mm_and_ps (turn, _mm_cmpgt_ps (length, zero));
        const __m128 safe = select (valid, length, one);
        __m128 nx = _mm_div_ps (vx, safe), ny = _mm_div_ps (vy, safe);
        // A phasor shrunk to nothing restarts at phase 0.
        const __m128 collapsed = _mm_andnot_ps (valid, turn);
        nx = select (collapsed, one, nx);
        ny = select (collapsed, zero, ny);
        _mm_storeu_ps (x + j, nx);
        _mm_storeu_ps (y + j, ny);
        _mm_storeu_ps (state.amplitude.data() + j, _mm_and_ps (turn, _mm_load_ps (target + j)));
    }
#else
    alignas (16) float rotCos[kMaxPartials], rotSin[kMaxPartials], amp[kMaxPartials], inc[kMaxPartials];
    alignas (16) float gainL[kMaxPartials], gainR[kMaxPartials], target[kMaxPartials];
    bool turning[kMaxPartials];
    int live = 0;

    for (int j = 0; j < kMaxPartials; ++j)
    {
        const auto k = (size_t) j;
        float t = 0.0f, c = 1.0f, v = 0.0f;
        if (j < set.count)
        {
            const float d = stepDrift (state.drift[k], driftStep);
            const float f =
                set.ratio[k] * context.frequency * approx::exp2 ((1.5f * (float) j + 4.0f) * instab * d / 1200.0f);
            if (f < cutoff)
            {
                const float turns = f / sampleRate; // omega = 2 pi f / sr
                t = (1.0f + 0.35f * instab * d) * set.weight[k];
                c = approx::cosTurns (turns);
                v = approx::sinTurns (turns);
            }
            const float p = std::clamp (settings.eSpread * set.pan[k], -1.0f, 1.0f);
            state.gainLeft[k] = std::sqrt ((1.0f - p) * 0.5f);
            state.gainRight[k] = std::sqrt ((1.0f + p) * 0.5f);
        }

        target[j] = t;
        turning[j] = ! (state.amplitude[k] < 0.000001f && t < 0.000001f);
        if (turning[j])
        {
            rotCos[j] = c;
            rotSin[j] = v;
            amp[j] = state.amplitude[k];
            inc[j] = (t - state.amplitude[k]) * invN;
            live = j + 1;
        }
        else
        {
            // Held still and silent: the identity rotation leaves the phasor exactly as it is.
            rotCos[j] = 1.0f;
            rotSin[j] = 0.0f;
            amp[j] = 0.0f;
            inc[j] = 0.0f;
        }
        gainL[j] = state.gainLeft[k];
        gainR[j] = state.gainRight[k];
    }

    float* x = state.phasorX.data();
    float* y = state.phasorY.data();
    alignas (16) float outL[kMaxPartials], outR[kMaxPartials];
    for (int i = 0; i < numSamples; ++i)
    {
        for (int j = 0; j < live; ++j)
        {
            amp[j] += inc[j];
            const float yNew = x[j] * rotSin[j] + y[j] * rotCos[j];
            const float xNew = x[j] * rotCos[j] - y[j] * rotSin[j];
            x[j] = xNew;
            y[j] = yNew;
            outL[j] = amp[j] * yNew * gainL[j];
            outR[j] = amp[j] * yNew * gainR[j];
        }
        // Partial by partial, as if each were added on its own.
        float l = left[i], r = right[i];
        for (int j = 0; j < live; ++j)
        {
            l += outL[j];
            r += outR[j];
        }
        left[i] = l;
        right[i] = r;
    }

    for (int j = 0; j < kMaxPartials; ++j)
    {
        const auto k = (size_t) j;
        if (turning[j])
        {
            const float length = std::sqrt (x[j] * x[j] + y[j] * y[j]);
            if (length > 0.0f)
            {
                x[j] /= length;
                y[j] /= length;
            }
            else
            {
                x[j] = 1.0f;
                y[j] = 0.0f;
            }
        }
        state.amplitude[k] = turning[j] ? target[j] : 0.0f;
    }
#endif
}
} // namespace caldrith
