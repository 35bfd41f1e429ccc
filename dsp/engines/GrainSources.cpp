#include "dsp/engines/GrainSources.h"

#include "dsp/common/ApproxMath.h"
#include "dsp/common/Parallel.h"
#include "dsp/common/Random.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace caldrith
{
namespace
{
constexpr float kRate = 48000.0f;
constexpr int kBlock = 256;
constexpr double kInvTwoPi = 0.15915494309189535;

inline float timeOf (int frame) noexcept { return (float) frame / kRate; }

#if CALDRITH_LANES_SSE2
// The times of four frames from `frame` on, as timeOf gives them.
inline __m128 timesOf (int frame) noexcept
{
    return _mm_div_ps (_mm_cvtepi32_ps (_mm_add_epi32 (_mm_set1_epi32 (frame), _mm_set_epi32 (3, 2, 1, 0))),
                       _mm_set1_ps (kRate));
}

// fractionOf (x) for two doubles, with the same floor.
inline __m128d fractionsOf (__m128d x) noexcept
{
    const __m128d t = _mm_cvtepi32_pd (_mm_cvttpd_epi32 (x));
    return _mm_sub_pd (x, _mm_sub_pd (t, _mm_and_pd (_mm_cmpgt_pd (t, x), _mm_set1_pd (1.0))));
}

// fractionOf ((a t + b) scale) of four times, each widened to double as the plain loops do.
inline __m128 turnsOf (__m128 t, double a, double b, double scale = 1.0) noexcept
{
    auto half = [&] (__m128 ts) noexcept
    {
        __m128d x = _mm_add_pd (_mm_mul_pd (_mm_cvtps_pd (ts), _mm_set1_pd (a)), _mm_set1_pd (b));
        if (scale != 1.0)
            x = _mm_mul_pd (x, _mm_set1_pd (scale));
        return _mm_cvtpd_ps (fractionsOf (x));
    };
    return _mm_movelh_ps (half (t), half (_mm_movehl_ps (t, t)));
}

// approx::sinRadians (a t + b) of four times.
inline __m128 sinRadians (__m128 t, double a, double b) noexcept
{
    return approx::simd::sinTurns (turnsOf (t, a, b, kInvTwoPi));
}
#endif

// One channel of the layer filter's state-variable stage, with its coefficient rule.
struct NoiseFilter
{
    float ic1 = 0.0f, ic2 = 0.0f;
    float a1 = 1.0f, a2 = 0.0f, a3 = 0.0f;

    void setup (double hz, double q) noexcept
    {
        const double fc = hz < 8.0 ? 8.0 : std::min (hz, 0.47 * kRate);
        const float g = (float) std::tan (3.14159265358979 * fc / kRate);
        const float k = 1.0f / (float) std::max (q, 0.5);
        a1 = 1.0f / (1.0f + g * (g + k));
        a2 = g * a1;
        a3 = g * a2;
    }

    // Returns the band output; the low output goes to `low`.
    float process (float x, float& low) noexcept
    {
        const float e = x - ic2;
        const float b = a1 * ic1 + a2 * e;
        const float l = ic2 + a2 * ic1 + a3 * e;
        ic1 = 2.0f * b - ic1;
        ic2 = 2.0f * l - ic2;
        low = l;
        return b;
    }
};

// Filtered white noise for both channels, from the source's own generator.
struct StereoNoise
{
    uint32_t rng;
    NoiseFilter left, right;

    StereoNoise (uint32_t seed, double hz, double q) noexcept : rng (seed) { setup (hz, q); }

    void setup (double hz, double q) noexcept
    {
        left.setup (hz, q);
        right.setup (hz, q);
    }

    void next (float& bandL, float& lowL, float& bandR, float& lowR) noexcept
    {
        bandL = left.process (2.0f * nextUniform (rng) - 1.0f, lowL);
        bandR = right.process (2.0f * nextUniform (rng) - 1.0f, lowR);
    }
};

SampleData blankSource (const char* name)
{
    SampleData d;
    d.name = name;
    d.sampleRate = kBuiltInSampleRate;
    d.length = kBuiltInLength;
    d.channels = 2;
    for (auto& ch : d.channelData)
        ch.assign ((size_t) kBuiltInLength, 0.0f);
    return d;
}

// Peak to 0.8, linear fades at both ends, then the overview.
void finishSource (SampleData& d)
{
    float peak = 0.0f;
    for (const auto& ch : d.channelData)
        for (float x : ch)
            peak = std::max (peak, std::abs (x));
    const float scale = peak > 0.0f ? 0.8f / peak : 1.0f;

    const int n = d.length;
    for (auto& ch : d.channelData)
    {
        for (auto& x : ch)
            x *= scale;
        for (int i = 0; i < kBuiltInFade; ++i)
            ch[(size_t) i] *= (float) i / (float) kBuiltInFade;
        for (int i = n - kBuiltInFade + 1; i < n; ++i)
            ch[(size_t) i] *= (float) (n - i) / (float) kBuiltInFade;
    }
    computeOverview (d);
}

// Per-frame values of one choir voice over a block of frames.
struct VoiceBlock
{
    int count = 0;
    float freq[kBlock], logFreq[kBlock], logA[kBlock], logB[kBlock], phase[kBlock], sum[kBlock];
    float minFreq = 0.0f;
    // ranges over the block of log f - log A, log f - log B and log f
    float lowA = 0.0f, highA = 0.0f, lowB = 0.0f, highB = 0.0f, lowF = 0.0f, highF = 0.0f;
};

constexpr float kLog2e = 1.44269504f;
constexpr float kVowelA = -8.0f * kLog2e, kVowelB = -(kLog2e / 0.0968f), kPresence = -(kLog2e / 0.08f);

// A resonance term that stays below 2^-30 over the whole block cannot change a weight of at least
// 0.15 in single precision, so leaving it out gives the same samples.
bool resonanceAudible (float logH, float low, float high, float coefficient) noexcept
{
    const float a = logH + low, b = logH + high;
    const float nearest = (a <= 0.0f && b >= 0.0f) ? 0.0f : std::min (std::abs (a), std::abs (b));
    return -coefficient * nearest * nearest < 30.0f;
}

// One harmonic of a choir voice over a block of frames: its vowel weight times its sine, divided by h,
// where h times the voice's frequency is at most 9000 Hz.
template <bool useA, bool useB, bool usePresence> void addHarmonic (int h, VoiceBlock& v, int first) noexcept
{
    const float hf = (float) h;
    const float logH = std::log2 (hf);
    const float log2Of2800 = std::log2 (2800.0f);
    int k = first;
#if CALDRITH_LANES_SSE2
    const __m128 vh = _mm_set1_ps (hf), vlogH = _mm_set1_ps (logH), vl2800 = _mm_set1_ps (log2Of2800);
    for (; k + 4 <= v.count; k += 4)
    {
        const __m128 x = _mm_mul_ps (vh, _mm_loadu_ps (v.freq + k));
        const __m128 lx = _mm_add_ps (vlogH, _mm_loadu_ps (v.logFreq + k));
        __m128 weight = _mm_set1_ps (0.15f);
        if constexpr (useA)
        {
            const __m128 d1 = _mm_sub_ps (lx, _mm_loadu_ps (v.logA + k));
            weight = _mm_add_ps (approx::simd::exp2 (_mm_mul_ps (_mm_mul_ps (_mm_set1_ps (kVowelA), d1), d1)), weight);
        }
        if constexpr (useB)
        {
            const __m128 d2 = _mm_sub_ps (lx, _mm_loadu_ps (v.logB + k));
            const __m128 e = approx::simd::exp2 (_mm_mul_ps (_mm_mul_ps (d2, d2), _mm_set1_ps (kVowelB)));
            weight = _mm_add_ps (weight, _mm_mul_ps (_mm_set1_ps (0.6f), e));
        }
        if constexpr (usePresence)
        {
            const __m128 d3 = _mm_sub_ps (lx, vl2800);
            const __m128 e = approx::simd::exp2 (_mm_mul_ps (_mm_mul_ps (d3, d3), _mm_set1_ps (kPresence)));
            weight = _mm_add_ps (weight, _mm_mul_ps (_mm_set1_ps (0.25f), e));
        }
        const __m128 sine = approx::simd::fastSine (_mm_mul_ps (vh, _mm_loadu_ps (v.phase + k)));
        const __m128 term = _mm_div_ps (_mm_mul_ps (sine, weight), vh);
        const __m128 audible = _mm_cmple_ps (x, _mm_set1_ps (9000.0f));
        _mm_storeu_ps (v.sum + k, _mm_add_ps (_mm_loadu_ps (v.sum + k), _mm_and_ps (audible, term)));
    }
#endif
    for (; k < v.count; ++k)
    {
        const float x = hf * v.freq[k];
        const float lx = logH + v.logFreq[k];
        float weight = 0.15f;
        if constexpr (useA)
        {
            const float d1 = lx - v.logA[k];
            weight = approx::exp2 (kVowelA * d1 * d1) + weight;
        }
        if constexpr (useB)
        {
            const float d2 = lx - v.logB[k];
            weight += 0.6f * approx::exp2 (d2 * d2 * kVowelB);
        }
        if constexpr (usePresence)
        {
            const float d3 = lx - log2Of2800;
            weight += 0.25f * approx::exp2 (d3 * d3 * kPresence);
        }
        const float term = approx::fastSine (hf * v.phase[k]) * weight / hf;
        v.sum[k] += x <= 9000.0f ? term : 0.0f;
    }
}

#if CALDRITH_LANES_AVX2
#pragma GCC push_options
#pragma GCC target("avx2")
// The same harmonic eight frames at a time, lane for lane the operations of the four-frame loop.
template <bool useA, bool useB, bool usePresence> void addHarmonicWide (int h, VoiceBlock& v) noexcept
{
    using namespace approx::wide;
    const float hf = (float) h;
    const __m256 vh = _mm256_set1_ps (hf), vlogH = _mm256_set1_ps (std::log2 (hf));
    const __m256 vl2800 = _mm256_set1_ps (std::log2 (2800.0f));
    const int wideCount = v.count & ~7;
    for (int k = 0; k < wideCount; k += 8)
    {
        const __m256 x = _mm256_mul_ps (vh, _mm256_loadu_ps (v.freq + k));
        const __m256 lx = _mm256_add_ps (vlogH, _mm256_loadu_ps (v.logFreq + k));
        __m256 weight = _mm256_set1_ps (0.15f);
        if constexpr (useA)
        {
            const __m256 d1 = _mm256_sub_ps (lx, _mm256_loadu_ps (v.logA + k));
            weight = _mm256_add_ps (
                approx::wide::exp2 (_mm256_mul_ps (_mm256_mul_ps (_mm256_set1_ps (kVowelA), d1), d1)), weight);
        }
        if constexpr (useB)
        {
            const __m256 d2 = _mm256_sub_ps (lx, _mm256_loadu_ps (v.logB + k));
            const __m256 e = approx::wide::exp2 (_mm256_mul_ps (_mm256_mul_ps (d2, d2), _mm256_set1_ps (kVowelB)));
            weight = _mm256_add_ps (weight, _mm256_mul_ps (_mm256_set1_ps (0.6f), e));
        }
        if constexpr (usePresence)
        {
            const __m256 d3 = _mm256_sub_ps (lx, vl2800);
            const __m256 e = approx::wide::exp2 (_mm256_mul_ps (_mm256_mul_ps (d3, d3), _mm256_set1_ps (kPresence)));
            weight = _mm256_add_ps (weight, _mm256_mul_ps (_mm256_set1_ps (0.25f), e));
        }
        const __m256 sine = fastSine (_mm256_mul_ps (vh, _mm256_loadu_ps (v.phase + k)));
        const __m256 term = _mm256_div_ps (_mm256_mul_ps (sine, weight), vh);
        const __m256 audible = _mm256_cmp_ps (x, _mm256_set1_ps (9000.0f), _CMP_LE_OQ);
        _mm256_storeu_ps (v.sum + k, _mm256_add_ps (_mm256_loadu_ps (v.sum + k), _mm256_and_ps (audible, term)));
    }
    addHarmonic<useA, useB, usePresence> (h, v, wideCount);
}
#pragma GCC pop_options
#endif

void addHarmonic (int h, VoiceBlock& v) noexcept
{
    if ((float) h * v.minFreq > 9000.0f)
        return;
    const float logH = std::log2 ((float) h);
    const float log2Of2800 = std::log2 (2800.0f);
    const bool a = resonanceAudible (logH, v.lowA, v.highA, kVowelA);
    const bool b = resonanceAudible (logH, v.lowB, v.highB, kVowelB);
    const bool p = resonanceAudible (logH, v.lowF - log2Of2800, v.highF - log2Of2800, kPresence);
    const int which = (a ? 4 : 0) | (b ? 2 : 0) | (p ? 1 : 0);
#if CALDRITH_LANES_AVX2
    if (approx::wideVectors())
    {
        switch (which)
        {
        case 0:
            addHarmonicWide<false, false, false> (h, v);
            break;
        case 1:
            addHarmonicWide<false, false, true> (h, v);
            break;
        case 2:
            addHarmonicWide<false, true, false> (h, v);
            break;
        case 3:
            addHarmonicWide<false, true, true> (h, v);
            break;
        case 4:
            addHarmonicWide<true, false, false> (h, v);
            break;
        case 5:
            addHarmonicWide<true, false, true> (h, v);
            break;
        case 6:
            addHarmonicWide<true, true, false> (h, v);
            break;
        default:
            addHarmonicWide<true, true, true> (h, v);
            break;
        }
        return;
    }
#endif
    switch (which)
    {
    case 0:
        addHarmonic<false, false, false> (h, v, 0);
        break;
    case 1:
        addHarmonic<false, false, true> (h, v, 0);
        break;
    case 2:
        addHarmonic<false, true, false> (h, v, 0);
        break;
    case 3:
        addHarmonic<false, true, true> (h, v, 0);
        break;
    case 4:
        addHarmonic<true, false, false> (h, v, 0);
        break;
    case 5:
        addHarmonic<true, false, true> (h, v, 0);
        break;
    case 6:
        addHarmonic<true, true, false> (h, v, 0);
        break;
    default:
        addHarmonic<true, true, true> (h, v, 0);
        break;
    }
}

constexpr int kChoirVoices = 5;

// One choir voice before its pan, `length` frames into `out`.
void synthesiseChoirVoice (int v, float* out, int length)
{
    constexpr int kHarmonics = 28;
    constexpr float fundamentals[kChoirVoices] {130.81f, 164.81f, 196.0f, 261.63f, 329.63f};

    VoiceBlock block;
    const double vibratoRate = 0.4 * v + 4.6;
    const double vibratoOffset = v * kInvTwoPi;
    double voicePhase = 0.0; // kept in [0, 1); only its fraction matters to the harmonics

    for (int start = 0; start < length; start += kBlock)
    {
        const int count = std::min (kBlock, length - start);
        block.count = count;
        block.minFreq = 1.0e9f;
        block.lowA = block.lowB = block.lowF = 1.0e9f;
        block.highA = block.highB = block.highF = -1.0e9f;

        int first = 0;
#if CALDRITH_LANES_SSE2
        // The per-frame curves four frames at a time; the phase below still runs frame by frame.
        for (; first + 4 <= count; first += 4)
        {
            using namespace approx::simd;
            const __m128 t = timesOf (start + first);
            const __m128 f = _mm_mul_ps (
                _mm_set1_ps (fundamentals[v]),
                _mm_add_ps (_mm_set1_ps (1.0f),
                            _mm_mul_ps (_mm_set1_ps (0.006f), sinTurns (turnsOf (t, vibratoRate, vibratoOffset)))));
            const __m128 m =
                _mm_add_ps (_mm_set1_ps (0.5f), _mm_mul_ps (_mm_set1_ps (0.5f), sinRadians (t, 0.6911504, 0.7 * v)));
            _mm_storeu_ps (block.freq + first, f);
            _mm_storeu_ps (block.logFreq + first, approx::simd::log2 (f));
            _mm_storeu_ps (block.logA + first, approx::simd::log2 (_mm_sub_ps (_mm_set1_ps (700.0f),
                                                                               _mm_mul_ps (_mm_set1_ps (250.0f), m))));
            _mm_storeu_ps (block.logB + first, approx::simd::log2 (_mm_sub_ps (_mm_set1_ps (1150.0f),
                                                                               _mm_mul_ps (_mm_set1_ps (300.0f), m))));
        }
#endif
        for (int k = first; k < count; ++k)
        {
            const double t = timeOf (start + k);
            const float f = fundamentals[v] *
                            (1.0f + 0.006f * approx::sinTurns (approx::fractionOf (t * vibratoRate + vibratoOffset)));
            const float m = 0.5f + 0.5f * approx::sinRadians (0.6911504 * t + 0.7 * v);
            block.freq[k] = f;
            block.logFreq[k] = approx::log2 (f);
            block.logA[k] = approx::log2 (700.0f - 250.0f * m);
            block.logB[k] = approx::log2 (1150.0f - 300.0f * m);
        }
        for (int k = 0; k < count; ++k)
        {
            const float f = block.freq[k], lf = block.logFreq[k], la = block.logA[k], lb = block.logB[k];
            block.phase[k] = (float) voicePhase;
            block.sum[k] = 0.0f;
            block.minFreq = std::min (block.minFreq, f);
            block.lowA = std::min (block.lowA, lf - la);
            block.highA = std::max (block.highA, lf - la);
            block.lowB = std::min (block.lowB, lf - lb);
            block.highB = std::max (block.highB, lf - lb);
            block.lowF = std::min (block.lowF, lf);
            block.highF = std::max (block.highF, lf);
            voicePhase += f / 48000.0;
            if (voicePhase >= 1.0)
                voicePhase -= 1.0;
        }

        for (int h = 1; h <= kHarmonics; ++h)
            addHarmonic (h, block);

        int k = 0;
#if CALDRITH_LANES_SSE2
        for (; k + 4 <= count; k += 4)
        {
            const __m128 swell =
                _mm_add_ps (_mm_set1_ps (0.6f),
                            _mm_mul_ps (_mm_set1_ps (0.4f), sinRadians (timesOf (start + k), 1.0681416, (double) v)));
            _mm_storeu_ps (out + start + k, _mm_mul_ps (_mm_loadu_ps (block.sum + k), swell));
        }
#endif
        for (; k < count; ++k)
        {
            const double t = timeOf (start + k);
            out[start + k] = block.sum[k] * (0.6f + 0.4f * approx::sinRadians (1.0681416 * t + v));
        }
    }
}

// The voices panned and added in voice order, then the breath.
void mixChoirAir (SampleData& d, const std::vector<std::vector<float>>& voices)
{
    constexpr float pans[kChoirVoices] {-0.6f, 0.4f, -0.2f, 0.7f, 0.0f};
    float* left = d.channelData[0].data();
    float* right = d.channelData[1].data();
    for (int v = 0; v < kChoirVoices; ++v)
    {
        const float gainL = std::sqrt ((1.0f - pans[v]) * 0.5f);
        const float gainR = std::sqrt ((1.0f + pans[v]) * 0.5f);
        const float* value = voices[(size_t) v].data();
        for (int i = 0; i < d.length; ++i)
        {
            left[i] += value[i] * gainL;
            right[i] += value[i] * gainR;
        }
    }

    StereoNoise breath (0x2219CCD8u, 2800.0, 1.2);
    for (int i = 0; i < d.length; ++i)
    {
        float bl, ll, br, lr;
        breath.next (bl, ll, br, lr);
        left[i] += bl * 0.35f;
        right[i] += br * 0.35f;
    }
}

// One partial of a struck bell from its strike frame on: decaying sine with a 2.5 ms attack, `count`
// frames long, of which frames `from` (a multiple of four) to `to` are added.
void addBellPartial (float* left, float* right, int from, int to, int count, float inverseDecay, double hz, float level,
                     float gainL, float gainR) noexcept
{
    // The four-frame groups start at frame 0 whatever the range, so a frame has the same bits in any split.
    count = std::min (count, to);
    int j = from;
#if CALDRITH_LANES_SSE2
    using namespace approx::simd;
    const __m128 invDecay = _mm_set1_ps (inverseDecay), vlevel = _mm_set1_ps (level);
    const __m128d vhz = _mm_set1_pd (hz);
    auto fraction = [] (__m128d x) noexcept { return _mm_sub_pd (x, _mm_cvtepi32_pd (_mm_cvttpd_epi32 (x))); };
    for (; j + 4 <= count; j += 4)
    {
        const __m128 frame = _mm_add_ps (_mm_set1_ps ((float) j), _mm_set_ps (3.0f, 2.0f, 1.0f, 0.0f));
        const __m128 t = _mm_div_ps (frame, _mm_set1_ps (kRate));
        const __m128 env =
            _mm_mul_ps (approx::simd::exp2 (_mm_mul_ps (_mm_mul_ps (t, invDecay), _mm_set1_ps (1.44269504f))),
                        _mm_min_ps (_mm_mul_ps (_mm_set1_ps (400.0f), t), _mm_set1_ps (1.0f)));
        const __m128d lo = fraction (_mm_mul_pd (_mm_cvtps_pd (t), vhz));
        const __m128d hi = fraction (_mm_mul_pd (_mm_cvtps_pd (_mm_movehl_ps (t, t)), vhz));
        const __m128 turns = _mm_movelh_ps (_mm_cvtpd_ps (lo), _mm_cvtpd_ps (hi));
        const __m128 value = _mm_mul_ps (_mm_mul_ps (approx::simd::fastSine (turns), env), vlevel);
        _mm_storeu_ps (left + j, _mm_add_ps (_mm_loadu_ps (left + j), _mm_mul_ps (_mm_set1_ps (gainL), value)));
        _mm_storeu_ps (right + j, _mm_add_ps (_mm_loadu_ps (right + j), _mm_mul_ps (_mm_set1_ps (gainR), value)));
    }
#endif
    for (; j < count; ++j)
    {
        const float t = timeOf (j);
        const float env = approx::exp (t * inverseDecay) * std::min (400.0f * t, 1.0f);
        const float value = approx::fastSine (approx::fractionOf ((double) t * hz)) * env * level;
        left[j] += gainL * value;
        right[j] += gainR * value;
    }
}

// The frames `first` (a multiple of four) to `last` of the bells.
void synthesiseGlassBells (SampleData& d, int first, int last)
{
    constexpr float fundamentals[8] {523.25f, 659.26f, 783.99f, 880.0f, 1046.5f, 587.33f, 392.0f, 1174.66f};
    constexpr float ratios[5] {1.0f, 2.76f, 5.4f, 8.93f, 13.34f};

    float* left = d.channelData[0].data();
    float* right = d.channelData[1].data();

    for (int b = 0; b < 10; ++b)
    {
        // (0.58 b + 0.05) s in whole frames, without the rounding of a binary 0.58
        const int strike = 27840 * b + 2400;
        const float pan = (0.4f + 0.06f * (float) (b % 5)) * (b % 2 == 1 ? 0.5f : -0.5f);
        const float gainL = 0.5f - 0.5f * pan;
        const float gainR = 0.5f + 0.5f * pan;

        for (int p = 0; p < 5; ++p)
        {
            const float partialHz = fundamentals[b % 8] * ratios[p];
            if (partialHz > 18000.0f)
                continue;
            const float decay = 2.2f / (0.9f * (float) p + 1.0f);
            const float inverseDecay = -1.0f / decay;
            const float level = 1.0f / (0.8f * (float) p + 1.0f);

            auto envelope = [&] (int j) noexcept
            {
                const float t = timeOf (j);
                return approx::exp (t * inverseDecay) * std::min (400.0f * t, 1.0f);
            };

            // The partial ends at the first frame past 0.1 s whose envelope is below 0.0001;
            // the envelope only falls there, so the frame is found by bisection.
            const int available = d.length - strike;
            int lo = std::min ((int) (0.1 * kRate), available), hi = available;
            while (lo < hi && timeOf (lo) <= 0.1f)
                ++lo;
            while (lo < hi)
            {
                const int mid = lo + (hi - lo) / 2;
                if (envelope (mid) < 0.0001f)
                    hi = mid;
                else
                    lo = mid + 1;
            }
            const int end = lo;

            const int from = std::max (first - strike, 0), to = std::min (end, last - strike);
            if (from < to)
                addBellPartial (left + strike, right + strike, from, to, end, inverseDecay, partialHz, level, gainL,
                                gainR);
        }
    }
}

void synthesiseBowedMetal (SampleData& d)
{
    constexpr int kPartials = 8;
    constexpr double ratios[kPartials] {1.0, 1.506, 2.0, 2.39, 3.02, 3.98, 5.1, 6.33};

    float* left = d.channelData[0].data();
    float* right = d.channelData[1].data();

    for (int p = 0; p < kPartials; ++p)
    {
        const double hz = ratios[p] * 130.81 * (1.0 + 0.0015 * p);
        const double swellRate = 0.05 * p + 0.07;
        const double swellOffset = p * kInvTwoPi;
        const float level = 1.0f / (0.5f * (float) p + 1.0f);
        const float gainL = p % 2 == 0 ? 0.8f : 0.4f;
        const float gainR = p % 2 == 0 ? 0.4f : 0.8f;

        int i = 0;
#if CALDRITH_LANES_SSE2
        for (; i + 4 <= d.length; i += 4)
        {
            using namespace approx::simd;
            const __m128 t = timesOf (i);
            const __m128 swell = _mm_add_ps (
                _mm_set1_ps (0.55f), _mm_mul_ps (_mm_set1_ps (0.45f), sinTurns (turnsOf (t, swellRate, swellOffset))));
            const __m128 value = _mm_mul_ps (_mm_mul_ps (fastSine (turnsOf (t, hz, 0.0)), swell), _mm_set1_ps (level));
            _mm_storeu_ps (left + i, _mm_add_ps (_mm_loadu_ps (left + i), _mm_mul_ps (value, _mm_set1_ps (gainL))));
            _mm_storeu_ps (right + i, _mm_add_ps (_mm_loadu_ps (right + i), _mm_mul_ps (value, _mm_set1_ps (gainR))));
        }
#endif
        for (; i < d.length; ++i)
        {
            const double t = timeOf (i);
            const float swell = 0.55f + 0.45f * approx::sinTurns (approx::fractionOf (swellRate * t + swellOffset));
            const float value = approx::fastSine (approx::fractionOf (hz * t)) * swell * level;
            left[i] += value * gainL;
            right[i] += value * gainR;
        }
    }

    StereoNoise bow (0x62EE696Bu, 1800.0, 0.8);
    for (int i = 0; i < d.length; ++i)
    {
        float bl, ll, br, lr;
        bow.next (bl, ll, br, lr);
        left[i] += ll * 0.25f;
        right[i] += lr * 0.25f;
    }
}

void synthesiseNightField (SampleData& d)
{
    float* left = d.channelData[0].data();
    float* right = d.channelData[1].data();

    StereoNoise wind (0xD35099CCu, 300.0, 1.5);
    for (int i = 0; i < d.length; ++i)
    {
        const float t = timeOf (i);
        const double td = t;
        if (i % 64 == 0)
            wind.setup (300.0 + 500.0 * (0.5 + 0.5 * approx::sinRadians (1.4451327 * td)), 1.5);

        float bl, ll, br, lr;
        wind.next (bl, ll, br, lr);
        float l = ll * 0.6f;
        float r = lr * 0.6f;

        const float gate = std::fmod (t, 1.7f) < 0.9f ? 1.0f : 0.0f;
        const float pulse = std::max (approx::sinRadians (56.548668 * td), 0.0f);
        const float pulse2 = pulse * pulse;
        const float pulse4 = pulse2 * pulse2;
        const float c = pulse4 * pulse4 * (0.5f + 0.5f * approx::sinRadians (2.5132742 * td)) * gate;
        const float chirp = approx::fastSine (approx::fractionOf (4200.0 * td)) * c * 0.08f;
        l += chirp;
        r += chirp * 0.6f;

        const float swell = 0.5f + 0.5f * approx::sinRadians (1.8849558 * td);
        const float drone = (0.5f + 0.5f * approx::sinRadians (1.3194689 * td)) * 0.05f *
                                approx::fastSine (approx::fractionOf (130.81 * td)) +
                            0.12f * swell * swell * swell * approx::fastSine (approx::fractionOf (65.41 * td));
        left[i] += l + drone;
        right[i] += r + drone;
    }
}
} // namespace

std::array<SampleData, kNumBuiltInSources> synthesiseBuiltInSources()
{
    std::array<SampleData, kNumBuiltInSources> sources {blankSource ("Choir Air"), blankSource ("Glass Bells"),
                                                        blankSource ("Bowed Metal"), blankSource ("Night Field")};
    // The choir by voice, the bells by quarters of their length and the other two whole, side by side.
    constexpr int kBellParts = 4;
    constexpr int kBellPart = kBuiltInLength / kBellParts; // a multiple of four
    std::vector<std::vector<float>> choir ((size_t) kChoirVoices, std::vector<float> ((size_t) kBuiltInLength));
    runTogether (kChoirVoices + kBellParts + 2,
                 [&] (int task)
                 {
                     if (task < kChoirVoices)
                         synthesiseChoirVoice (task, choir[(size_t) task].data(), kBuiltInLength);
                     else if (task < kChoirVoices + kBellParts)
                     {
                         const int part = task - kChoirVoices;
                         synthesiseGlassBells (sources[1], part * kBellPart,
                                               part == kBellParts - 1 ? kBuiltInLength : (part + 1) * kBellPart);
                     }
                     else if (task == kChoirVoices + kBellParts)
                     {
                         synthesiseBowedMetal (sources[2]);
                         finishSource (sources[2]);
                     }
                     else
                     {
                         synthesiseNightField (sources[3]);
                         finishSource (sources[3]);
                     }
                 });
    mixChoirAir (sources[0], choir);
    finishSource (sources[0]);
    finishSource (sources[1]);
    return sources;
}

const std::array<SampleData, kNumBuiltInSources>& builtInSources()
{
    static const std::array<SampleData, kNumBuiltInSources> sources = synthesiseBuiltInSources();
    return sources;
}
} // namespace caldrith
