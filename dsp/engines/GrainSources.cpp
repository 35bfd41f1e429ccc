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

using lane::F4;
using lane::F8;
// Found for floats; the lane types' own come through their arguments.
using lane::lessEqual;
using lane::max;
using lane::min;
using lane::select;

using lane::widthOf;

// The times of the frames from `frame` on, lane by lane as timeOf gives them.
inline float timesOf (int frame, float) noexcept { return timeOf (frame); }

template <typename V> inline V timesOf (int frame, V) noexcept
{
    float t[widthOf<V>];
    for (int q = 0; q < widthOf<V>; ++q)
        t[q] = (float) q;
    return (V ((float) frame) + V::load (t)) / V (kRate); // whole numbers below 2^24 add exactly
}

// fractionOf ((a t + b) scale) of each lane, the time widened to double.
inline float turnsOf (float t, double a, double b, double scale = 1.0) noexcept
{
    double x = (double) t * a + b;
    if (scale != 1.0)
        x *= scale;
    return approx::fractionOf (x);
}

template <typename V> inline V turnsOf (V t, double a, double b, double scale = 1.0) noexcept
{
    float in[widthOf<V>], out[widthOf<V>];
    t.store (in);
    for (int q = 0; q < widthOf<V>; ++q)
        out[q] = turnsOf (in[q], a, b, scale);
    return V::load (out);
}

#if CALDRITH_LANES_SSE2
// Two doubles at a time, with the same floor.
inline __m128d fractionsOf (__m128d x) noexcept
{
    const __m128d t = _mm_cvtepi32_pd (_mm_cvttpd_epi32 (x));
    return _mm_sub_pd (x, _mm_sub_pd (t, _mm_and_pd (_mm_cmpgt_pd (t, x), _mm_set1_pd (1.0))));
}

inline F4 turnsOf (F4 t, double a, double b, double scale = 1.0) noexcept
{
    auto half = [&] (__m128 ts) noexcept
    {
        __m128d x = _mm_add_pd (_mm_mul_pd (_mm_cvtps_pd (ts), _mm_set1_pd (a)), _mm_set1_pd (b));
        if (scale != 1.0)
            x = _mm_mul_pd (x, _mm_set1_pd (scale));
        return _mm_cvtpd_ps (fractionsOf (x));
    };
    return _mm_movelh_ps (half (t.v), half (_mm_movehl_ps (t.v, t.v)));
}
#endif

#if CALDRITH_LANES_AVX2
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
// Four doubles at a time, with the same floor as fractionsOf.
CALDRITH_LANES_AVX2_FN inline __m128 turnsOfHalf (__m128 ts, double a, double b, double scale) noexcept
{
    __m256d x = _mm256_add_pd (_mm256_mul_pd (_mm256_cvtps_pd (ts), _mm256_set1_pd (a)), _mm256_set1_pd (b));
    if (scale != 1.0)
        x = _mm256_mul_pd (x, _mm256_set1_pd (scale));
    const __m256d t = _mm256_cvtepi32_pd (_mm256_cvttpd_epi32 (x));
    const __m256d one = _mm256_and_pd (_mm256_cmp_pd (t, x, _CMP_GT_OQ), _mm256_set1_pd (1.0));
    return _mm256_cvtpd_ps (_mm256_sub_pd (x, _mm256_sub_pd (t, one)));
}

CALDRITH_LANES_AVX2_FN inline F8 turnsOf (F8 t, double a, double b, double scale = 1.0) noexcept
{
    return F8 (turnsOfHalf (t.low().v, a, b, scale), turnsOfHalf (t.high().v, a, b, scale));
}
#pragma GCC diagnostic pop
#endif

// approx::sinRadians (a t + b) of each lane.
template <typename V> inline V sinRadians (V t, double a, double b) noexcept
{
    return lane::sinTurns (turnsOf (t, a, b, kInvTwoPi));
}

template <typename V> inline V loadLanes (const float* p) noexcept { return V::load (p); }
template <> inline float loadLanes<float> (const float* p) noexcept { return *p; }
inline void storeLanes (float x, float* p) noexcept { *p = x; }
template <typename V> inline void storeLanes (V x, float* p) noexcept { x.store (p); }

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

// Channels are left empty: each build task fills in its own, so that the first touch of some
// 15 MB of fresh pages is spread over the threads instead of made up front on one.
SampleData blankSource (const char* name)
{
    SampleData d;
    d.name = name;
    d.sampleRate = kBuiltInSampleRate;
    d.length = kBuiltInLength;
    d.channels = 2;
    return d;
}

void allocateChannels (SampleData& d)
{
    for (auto& ch : d.channelData)
        ch.assign ((size_t) kBuiltInLength, 0.0f);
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

// Runs kernel (Lanes<V> {}, k), which returns where its groups of V stopped, from frame k on: eight
// lanes where the processor has them, then four, then one frame at a time. Every lane takes its
// frame's operations alone, so how the frames fall to the widths changes no bit.
template <typename V> struct Lanes
{
    using type = V;
};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
#if CALDRITH_LANES_AVX2
// Flattened, so the kernel is compiled inside the target.
template <typename Kernel>
CALDRITH_LANES_AVX2_FN __attribute__ ((flatten)) int inEightLanes (const Kernel& kernel, int k) noexcept
{
    return kernel (Lanes<F8> {}, k);
}
#endif

template <typename Kernel> int inLanes (const Kernel& kernel, int k) noexcept
{
#if CALDRITH_LANES_AVX2
    if (approx::wideVectors())
        k = inEightLanes (kernel, k);
#endif
    return kernel (Lanes<float> {}, kernel (Lanes<F4> {}, k));
}
#pragma GCC diagnostic pop

// One harmonic of a choir voice over frames `k` ... v.count, a group of V's width at a time: its vowel
// weight times its sine, divided by h, where h times the voice's frequency is at most 9000 Hz.
// Returns where the groups stopped.
template <bool useA, bool useB, bool usePresence, typename V>
int addHarmonicLanes (int h, VoiceBlock& v, int k) noexcept
{
    const float hf = (float) h;
    const V vh (hf), vlogH (std::log2 (hf)), vl2800 (std::log2 (2800.0f));
    for (; k + widthOf<V> <= v.count; k += widthOf<V>)
    {
        const V x = vh * loadLanes<V> (v.freq + k);
        const V lx = vlogH + loadLanes<V> (v.logFreq + k);
        V weight (0.15f);
        if constexpr (useA)
        {
            const V d1 = lx - loadLanes<V> (v.logA + k);
            weight = lane::exp2 (V (kVowelA) * d1 * d1) + weight;
        }
        if constexpr (useB)
        {
            const V d2 = lx - loadLanes<V> (v.logB + k);
            weight = weight + V (0.6f) * lane::exp2 (d2 * d2 * V (kVowelB));
        }
        if constexpr (usePresence)
        {
            const V d3 = lx - vl2800;
            weight = weight + V (0.25f) * lane::exp2 (d3 * d3 * V (kPresence));
        }
        const V term = lane::fastSine (vh * loadLanes<V> (v.phase + k)) * weight / vh;
        storeLanes (loadLanes<V> (v.sum + k) + select (lessEqual (x, V (9000.0f)), term), v.sum + k);
    }
    return k;
}

template <bool useA, bool useB, bool usePresence> void addHarmonicFrames (int h, VoiceBlock& v) noexcept
{
    inLanes ([&] (auto lanes, int k) noexcept
             { return addHarmonicLanes<useA, useB, usePresence, typename decltype (lanes)::type> (h, v, k); },
             0);
}

void addHarmonic (int h, VoiceBlock& v) noexcept
{
    if ((float) h * v.minFreq > 9000.0f)
        return;
    const float logH = std::log2 ((float) h);
    const float log2Of2800 = std::log2 (2800.0f);
    const bool a = resonanceAudible (logH, v.lowA, v.highA, kVowelA);
    const bool b = resonanceAudible (logH, v.lowB, v.highB, kVowelB);
    const bool p = resonanceAudible (logH, v.lowF - log2Of2800, v.highF - log2Of2800, kPresence);
    switch ((a ? 4 : 0) | (b ? 2 : 0) | (p ? 1 : 0))
    {
    case 0:
        addHarmonicFrames<false, false, false> (h, v);
        break;
    case 1:
        addHarmonicFrames<false, false, true> (h, v);
        break;
    case 2:
        addHarmonicFrames<false, true, false> (h, v);
        break;
    case 3:
        addHarmonicFrames<false, true, true> (h, v);
        break;
    case 4:
        addHarmonicFrames<true, false, false> (h, v);
        break;
    case 5:
        addHarmonicFrames<true, false, true> (h, v);
        break;
    case 6:
        addHarmonicFrames<true, true, false> (h, v);
        break;
    default:
        addHarmonicFrames<true, true, true> (h, v);
        break;
    }
}

// A choir voice's frequency at times t: its fundamental with vibrato.
template <typename V>
inline V choirFrequency (V t, float fundamental, double vibratoRate, double vibratoOffset) noexcept
{
    return V (fundamental) * (V (1.0f) + V (0.006f) * lane::sinTurns (turnsOf (t, vibratoRate, vibratoOffset)));
}

// The per-frame curves of a choir voice from frame `first` of the block on, a group at a time.
template <typename V>
int choirCurves (VoiceBlock& block, int first, int start, int v, float fundamental, double vibratoRate,
                 double vibratoOffset) noexcept
{
    for (; first + widthOf<V> <= block.count; first += widthOf<V>)
    {
        const V t = timesOf (start + first, V {});
        const V f = choirFrequency (t, fundamental, vibratoRate, vibratoOffset);
        const V m = V (0.5f) + V (0.5f) * sinRadians (t, 0.6911504, 0.7 * v);
        storeLanes (f, block.freq + first);
        storeLanes (lane::log2 (f), block.logFreq + first);
        storeLanes (lane::log2 (V (700.0f) - V (250.0f) * m), block.logA + first);
        storeLanes (lane::log2 (V (1150.0f) - V (300.0f) * m), block.logB + first);
    }
    return first;
}

// Only the frequencies, for running the phase through frames that are not rendered.
template <typename V>
int choirFrequencies (float* freq, int first, int count, int start, float fundamental, double vibratoRate,
                      double vibratoOffset) noexcept
{
    for (; first + widthOf<V> <= count; first += widthOf<V>)
        storeLanes (choirFrequency (timesOf (start + first, V {}), fundamental, vibratoRate, vibratoOffset),
                    freq + first);
    return first;
}

inline void advanceChoirPhase (double& phase, float f) noexcept
{
    phase += f / 48000.0;
    if (phase >= 1.0)
        phase -= 1.0;
}

// The block's sum times the voice's swell, into `out` from the block's first frame on.
template <typename V> int choirSwell (const VoiceBlock& block, int k, int start, int v, float* out) noexcept
{
    for (; k + widthOf<V> <= block.count; k += widthOf<V>)
    {
        const V swell = V (0.6f) + V (0.4f) * sinRadians (timesOf (start + k, V {}), 1.0681416, (double) v);
        storeLanes (loadLanes<V> (block.sum + k) * swell, out + k);
    }
    return k;
}

constexpr int kChoirVoices = 5;

// Frames `first` (a multiple of kBlock) to `last` of one choir voice before its pan, into `out` from
// its start. The
// phase is first run through the frames before `first`, so a voice has the same bits in any split.
void synthesiseChoirVoice (int v, float* out, int first, int last)
{
    constexpr int kHarmonics = 28;
    constexpr float fundamentals[kChoirVoices] {130.81f, 164.81f, 196.0f, 261.63f, 329.63f};

    VoiceBlock block;
    const float fundamental = fundamentals[v];
    const double vibratoRate = 0.4 * v + 4.6;
    const double vibratoOffset = v * kInvTwoPi;
    double voicePhase = 0.0; // kept in [0, 1); only its fraction matters to the harmonics

    for (int start = 0; start < first; start += kBlock)
    {
        const int count = std::min (kBlock, first - start);
        inLanes (
            [&] (auto lanes, int k) noexcept
            {
                return choirFrequencies<typename decltype (lanes)::type> (block.freq, k, count, start, fundamental,
                                                                          vibratoRate, vibratoOffset);
            },
            0);
        for (int j = 0; j < count; ++j)
            advanceChoirPhase (voicePhase, block.freq[j]);
    }

    for (int start = first; start < last; start += kBlock)
    {
        const int count = std::min (kBlock, last - start);
        block.count = count;
        block.minFreq = 1.0e9f;
        block.lowA = block.lowB = block.lowF = 1.0e9f;
        block.highA = block.highB = block.highF = -1.0e9f;

        // The per-frame curves a group at a time; the phase below still runs frame by frame.
        inLanes (
            [&] (auto lanes, int k) noexcept {
                return choirCurves<typename decltype (lanes)::type> (block, k, start, v, fundamental, vibratoRate,
                                                                     vibratoOffset);
            },
            0);
        for (int j = 0; j < count; ++j)
        {
            const float f = block.freq[j], lf = block.logFreq[j], la = block.logA[j], lb = block.logB[j];
            block.phase[j] = (float) voicePhase;
            block.sum[j] = 0.0f;
            block.minFreq = std::min (block.minFreq, f);
            block.lowA = std::min (block.lowA, lf - la);
            block.highA = std::max (block.highA, lf - la);
            block.lowB = std::min (block.lowB, lf - lb);
            block.highB = std::max (block.highB, lf - lb);
            block.lowF = std::min (block.lowF, lf);
            block.highF = std::max (block.highF, lf);
            advanceChoirPhase (voicePhase, f);
        }

        for (int h = 1; h <= kHarmonics; ++h)
            addHarmonic (h, block);

        float* blockOut = out + (start - first);
        inLanes ([&] (auto lanes, int k) noexcept
                 { return choirSwell<typename decltype (lanes)::type> (block, k, start, v, blockOut); },
                 0);
    }
}

// The voices, each in two pieces split at frame `split`, panned and added in voice order, then the breath.
void mixChoirAir (SampleData& d, const std::vector<std::vector<float>>& pieces, int split)
{
    constexpr float pans[kChoirVoices] {-0.6f, 0.4f, -0.2f, 0.7f, 0.0f};
    float* left = d.channelData[0].data();
    float* right = d.channelData[1].data();
    for (int v = 0; v < kChoirVoices; ++v)
    {
        const float gainL = std::sqrt ((1.0f - pans[v]) * 0.5f);
        const float gainR = std::sqrt ((1.0f + pans[v]) * 0.5f);
        for (int piece = 0; piece < 2; ++piece)
        {
            const float* value = pieces[(size_t) (2 * v + piece)].data();
            const int from = piece == 0 ? 0 : split, to = piece == 0 ? split : d.length;
            for (int i = from; i < to; ++i)
            {
                left[i] += value[i - from] * gainL;
                right[i] += value[i - from] * gainR;
            }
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

// A bell partial's frames `j` ... `count` a group at a time; returns where the groups stopped.
template <typename V>
int addBellLanes (float* left, float* right, int j, int count, float inverseDecay, double hz, float level, float gainL,
                  float gainR) noexcept
{
    for (; j + widthOf<V> <= count; j += widthOf<V>)
    {
        const V t = timesOf (j, V {});
        const V env = lane::exp2 (t * V (inverseDecay) * V (1.44269504f)) * min (V (400.0f) * t, V (1.0f));
        const V value = lane::fastSine (turnsOf (t, hz, 0.0)) * env * V (level);
        storeLanes (loadLanes<V> (left + j) + V (gainL) * value, left + j);
        storeLanes (loadLanes<V> (right + j) + V (gainR) * value, right + j);
    }
    return j;
}

// One partial of a struck bell from its strike frame on: decaying sine with a 2.5 ms attack, `count`
// frames long, of which frames `from` (a multiple of four) to `to` are added.
void addBellPartial (float* left, float* right, int from, int to, int count, float inverseDecay, double hz, float level,
                     float gainL, float gainR) noexcept
{
    // The four-frame groups start at frame 0 whatever the range, so a frame has the same bits in any split.
    count = std::min (count, to);
    inLanes (
        [&] (auto lanes, int j) noexcept
        {
            return addBellLanes<typename decltype (lanes)::type> (left, right, j, count, inverseDecay, hz, level, gainL,
                                                                  gainR);
        },
        from);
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

// One partial of the bowed metal over frames `i` ... `count`, a group at a time.
template <typename V>
int addBowedLanes (float* left, float* right, int i, int count, double hz, double swellRate, double swellOffset,
                   float level, float gainL, float gainR) noexcept
{
    for (; i + widthOf<V> <= count; i += widthOf<V>)
    {
        const V t = timesOf (i, V {});
        const V swell = V (0.55f) + V (0.45f) * lane::sinTurns (turnsOf (t, swellRate, swellOffset));
        const V value = lane::fastSine (turnsOf (t, hz, 0.0)) * swell * V (level);
        storeLanes (loadLanes<V> (left + i) + value * V (gainL), left + i);
        storeLanes (loadLanes<V> (right + i) + value * V (gainR), right + i);
    }
    return i;
}

// The bowed metal's partials over frames `first` (a multiple of four) to `last`.
void synthesiseBowedPartials (SampleData& d, int first, int last)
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

        inLanes (
            [&] (auto lanes, int i) noexcept
            {
                return addBowedLanes<typename decltype (lanes)::type> (left, right, i, last, hz, swellRate, swellOffset,
                                                                       level, gainL, gainR);
            },
            first);
    }
}

// The bow's noise, over the partials of every frame.
void addBowNoise (SampleData& d)
{
    float* left = d.channelData[0].data();
    float* right = d.channelData[1].data();
    StereoNoise bow (0x62EE696Bu, 1800.0, 0.8);
    for (int i = 0; i < d.length; ++i)
    {
        float bl, ll, br, lr;
        bow.next (bl, ll, br, lr);
        left[i] += ll * 0.25f;
        right[i] += lr * 0.25f;
    }
}

// The night field's frames `k` ... `count` of the block from frame `start`, a group of V's width at a
// time, over the wind already in windL and windR: everything else depends on the frame's time only.
// Returns where the groups stopped.
template <typename V>
int nightFieldLanes (float* left, float* right, const float* windL, const float* windR, int start, int k,
                     int count) noexcept
{
    for (; k + widthOf<V> <= count; k += widthOf<V>)
    {
        const V t = timesOf (start + k, V {});
        float times[widthOf<V>], gates[widthOf<V>];
        storeLanes (t, times);
        for (int q = 0; q < widthOf<V>; ++q)
            gates[q] = std::fmod (times[q], 1.7f) < 0.9f ? 1.0f : 0.0f;
        const V gate = loadLanes<V> (gates);

        const V pulse = max (sinRadians (t, 56.548668, 0.0), V (0.0f)); // the sign of a zero is squared away
        const V pulse2 = pulse * pulse;
        const V pulse4 = pulse2 * pulse2;
        const V c = pulse4 * pulse4 * (V (0.5f) + V (0.5f) * sinRadians (t, 2.5132742, 0.0)) * gate;
        const V chirp = lane::fastSine (turnsOf (t, 4200.0, 0.0)) * c * V (0.08f);
        const V l = loadLanes<V> (windL + k) * V (0.6f) + chirp;
        const V r = loadLanes<V> (windR + k) * V (0.6f) + chirp * V (0.6f);

        const V swell = V (0.5f) + V (0.5f) * sinRadians (t, 1.8849558, 0.0);
        const V drone = (V (0.5f) + V (0.5f) * sinRadians (t, 1.3194689, 0.0)) * V (0.05f) *
                            lane::fastSine (turnsOf (t, 130.81, 0.0)) +
                        V (0.12f) * swell * swell * swell * lane::fastSine (turnsOf (t, 65.41, 0.0));
        float* outL = left + start + k;
        float* outR = right + start + k;
        storeLanes (loadLanes<V> (outL) + (l + drone), outL);
        storeLanes (loadLanes<V> (outR) + (r + drone), outR);
    }
    return k;
}

void synthesiseNightField (SampleData& d)
{
    float* left = d.channelData[0].data();
    float* right = d.channelData[1].data();

    // The wind runs frame by frame, and its filter moves every 64 frames.
    constexpr int kWindBlock = 64;
    StereoNoise wind (0xD35099CCu, 300.0, 1.5);
    float windL[kWindBlock], windR[kWindBlock];
    for (int start = 0; start < d.length; start += kWindBlock)
    {
        const int count = std::min (kWindBlock, d.length - start);
        const double td = timeOf (start);
        wind.setup (300.0 + 500.0 * (0.5 + 0.5 * approx::sinRadians (1.4451327 * td)), 1.5);
        for (int k = 0; k < count; ++k)
        {
            float bl, br;
            wind.next (bl, windL[k], br, windR[k]);
        }
        inLanes (
            [&] (auto lanes, int k) noexcept
            { return nightFieldLanes<typename decltype (lanes)::type> (left, right, windL, windR, start, k, count); },
            0);
    }
}
} // namespace

std::array<SampleData, kNumBuiltInSources> synthesiseBuiltInSources()
{
    std::array<SampleData, kNumBuiltInSources> sources {blankSource ("Choir Air"), blankSource ("Glass Bells"),
                                                        blankSource ("Bowed Metal"), blankSource ("Night Field")};
    // The choir by voice and half, the bells by sixths of their length, the bowed metal's partials by
    // halves and the night field whole, side by side, the longest first (threads are made one after
    // another); then the noises that run through a whole source, the choir's mix and the peaks.
    constexpr int kChoirSplit = kBlock * (kBuiltInLength / kBlock * 11 / 20); // the second half runs its phase first
    constexpr int kBellParts = 6;
    constexpr int kBellPart = kBuiltInLength / kBellParts;
    constexpr int kBowedSplit = kBuiltInLength / 2;
    static_assert (kBellPart % 4 == 0 && kBowedSplit % 4 == 0);
    constexpr int kChoirTasks = 3 + 2 * kChoirVoices;
    allocateChannels (sources[1]);                                       // shared by the bells' parts
    allocateChannels (sources[2]);                                       // and the bowed metal's halves
    std::vector<std::vector<float>> choir ((size_t) (2 * kChoirVoices)); // each voice in two pieces
    runTogether (kChoirTasks + kBellParts,
                 [&] (int task)
                 {
                     if (task == 0)
                     {
                         allocateChannels (sources[3]);
                         synthesiseNightField (sources[3]);
                         finishSource (sources[3]);
                     }
                     else if (task < 3)
                     {
                         const bool second = task == 2;
                         synthesiseBowedPartials (sources[2], second ? kBowedSplit : 0,
                                                  second ? kBuiltInLength : kBowedSplit);
                     }
                     else if (task < kChoirTasks)
                     {
                         const int v = (task - 3) / 2;
                         const bool second = (task - 3) % 2 == 0;
                         const int first = second ? kChoirSplit : 0, last = second ? kBuiltInLength : kChoirSplit;
                         auto& piece = choir[(size_t) (2 * v + (second ? 1 : 0))];
                         piece.assign ((size_t) (last - first), 0.0f);
                         synthesiseChoirVoice (v, piece.data(), first, last);
                     }
                     else
                     {
                         const int part = task - kChoirTasks;
                         synthesiseGlassBells (sources[1], part * kBellPart,
                                               part == kBellParts - 1 ? kBuiltInLength : (part + 1) * kBellPart);
                     }
                 });
    runTogether (3,
                 [&] (int task)
                 {
                     if (task == 0)
                     {
                         allocateChannels (sources[0]);
                         mixChoirAir (sources[0], choir, kChoirSplit);
                         finishSource (sources[0]);
                     }
                     else if (task == 1)
                     {
                         finishSource (sources[1]);
                     }
                     else
                     {
                         addBowNoise (sources[2]);
                         finishSource (sources[2]);
                     }
                 });
    return sources;
}

const std::array<SampleData, kNumBuiltInSources>& builtInSources()
{
    static const std::array<SampleData, kNumBuiltInSources> sources = synthesiseBuiltInSources();
    return sources;
}
} // namespace caldrith
