#include "dsp/engines/GrainEngine.h"

#include "dsp/engine/Random.h"
#include "dsp/engines/ApproxMath.h"

#include <algorithm>
#include <cmath>

namespace caldrith
{
namespace
{
constexpr int kChunk = 16;
constexpr int kMaxStarts = kChunk; // at most one grain starts per sample

inline float catmullRom (float xm1, float x0, float x1, float x2, float f) noexcept
{
    return x0 + 0.5f * f * (x1 - xm1) + f * f * (xm1 - 2.5f * x0 + 2.0f * x1 - 0.5f * x2)
           + f * f * f * (1.5f * (x0 - x1) + 0.5f * (x2 - xm1));
}

inline int64_t wrapIndex (int64_t i, int64_t length) noexcept
{
    i %= length;
    return i < 0 ? i + length : i;
}

struct StartRecord
{
    int slot = 0;
    int offset = 0;
    int end = 0;
    Grain grain;
};

// Renders samples [begin, end) of one grain into the sums, advancing it exactly as the per-sample
// schedule would.
void renderSegment (Grain& g, const SampleData& source, int begin, int end, float* sumL, float* sumR) noexcept
{
    const int64_t length = source.length;
    const double lengthD = (double) length;
    const float* srcL = source.channel (0);
    const float* srcR = source.channel (1);
    const bool stereo = source.channels > 1;
    const int count = end - begin;
    if (count <= 0)
        return;

    alignas (16) float phase[kChunk], frac[kChunk];
    alignas (16) int32_t index[kChunk];

    // Frames are read without wrapping when the whole segment stays inside the source.
    const bool inside = g.position >= 1.0 && g.position + g.step * (count + 1) + 3.0 < lengthD;
    int k = 0;
#if CALDRITH_SSE2
    if (inside)
    {
        using namespace approx::simd;
        alignas (16) double position[kChunk];
        for (int j = 0; j < count; ++j)
        {
            position[j] = g.position;
            g.position += g.step;
            phase[j] = g.windowPhase;
            g.windowPhase += g.windowStep;
        }
        for (int j = 0; j + 2 <= count; j += 2)
        {
            const __m128d p = _mm_load_pd (position + j);
            const __m128i i = _mm_cvttpd_epi32 (p);
            const __m128 f = _mm_cvtpd_ps (_mm_sub_pd (p, _mm_cvtepi32_pd (i)));
            _mm_storel_epi64 ((__m128i*) (index + j), i);
            _mm_storel_pi ((__m64*) (frac + j), f);
        }
        if ((count & 1) != 0)
        {
            const auto i = (int32_t) position[count - 1];
            index[count - 1] = i;
            frac[count - 1] = (float) (position[count - 1] - (double) i);
        }

        // Hundreds of grains read their own places in the sources: fetch the frames of the next
        // sub-block now, so they are in the cache by then.
        const int64_t ahead = index[count - 1] + 3 + 16;
        if (ahead + 32 < length)
        {
            _mm_prefetch ((const char*) (srcL + ahead), _MM_HINT_T0);
            _mm_prefetch ((const char*) (srcL + ahead + 16), _MM_HINT_T0);
            if (stereo)
            {
                _mm_prefetch ((const char*) (srcR + ahead), _MM_HINT_T0);
                _mm_prefetch ((const char*) (srcR + ahead + 16), _MM_HINT_T0);
            }
        }

        const __m128 gl = _mm_set1_ps (g.gainLeft), gr = _mm_set1_ps (g.gainRight);
        // The cubic as weights of the four frames; each sample's weights serve both channels.
        auto dot4 = [] (const float* src, const int32_t* idx, const __m128* w) noexcept {
            const __m128 p0 = _mm_mul_ps (_mm_loadu_ps (src + idx[0] - 1), w[0]);
            const __m128 p1 = _mm_mul_ps (_mm_loadu_ps (src + idx[1] - 1), w[1]);
            const __m128 p2 = _mm_mul_ps (_mm_loadu_ps (src + idx[2] - 1), w[2]);
            const __m128 p3 = _mm_mul_ps (_mm_loadu_ps (src + idx[3] - 1), w[3]);
            const __m128 s01 = _mm_add_ps (_mm_unpacklo_ps (p0, p1), _mm_unpackhi_ps (p0, p1));
            const __m128 s23 = _mm_add_ps (_mm_unpacklo_ps (p2, p3), _mm_unpackhi_ps (p2, p3));
            return _mm_add_ps (_mm_movelh_ps (s01, s23), _mm_movehl_ps (s23, s01));
        };
        const __m128 half = _mm_set1_ps (0.5f), onePointFive = _mm_set1_ps (1.5f);
        for (; k + 4 <= count; k += 4)
        {
            const __m128 f = _mm_load_ps (frac + k);
            const __m128 f2 = _mm_mul_ps (f, f);
            const __m128 f3 = _mm_mul_ps (f2, f);
            const __m128 halfF = _mm_mul_ps (half, f), halfF3 = _mm_mul_ps (half, f3);
            // x-1: -f/2 + f^2 - f^3/2; x0: 1 - 2.5 f^2 + 1.5 f^3; x1: f/2 + 2 f^2 - 1.5 f^3; x2: -f^2/2 + f^3/2
            __m128 w0 = _mm_sub_ps (_mm_sub_ps (f2, halfF), halfF3);
            __m128 w1 = _mm_add_ps (_mm_sub_ps (_mm_set1_ps (1.0f), _mm_mul_ps (_mm_set1_ps (2.5f), f2)), _mm_mul_ps (onePointFive, f3));
            __m128 w2 = _mm_sub_ps (_mm_add_ps (halfF, _mm_add_ps (f2, f2)), _mm_mul_ps (onePointFive, f3));
            __m128 w3 = _mm_sub_ps (halfF3, _mm_mul_ps (half, f2));
            _MM_TRANSPOSE4_PS (w0, w1, w2, w3); // now one vector of four frame weights per sample
            const __m128 weights[4] { w0, w1, w2, w3 };

            const __m128 w = _mm_sub_ps (half, _mm_mul_ps (half, fastSine (_mm_add_ps (_mm_load_ps (phase + k), _mm_set1_ps (0.25f)))));
            const __m128 yl = dot4 (srcL, index + k, weights);
            const __m128 yr = stereo ? dot4 (srcR, index + k, weights) : yl;
            float* outL = sumL + begin + k;
            float* outR = sumR + begin + k;
            _mm_storeu_ps (outL, _mm_add_ps (_mm_loadu_ps (outL), _mm_mul_ps (_mm_mul_ps (yl, w), gl)));
            _mm_storeu_ps (outR, _mm_add_ps (_mm_loadu_ps (outR), _mm_mul_ps (_mm_mul_ps (yr, w), gr)));
        }
    }
    else
#endif
    {
        for (int j = 0; j < count; ++j)
        {
            phase[j] = g.windowPhase;
            g.windowPhase += g.windowStep;
            const auto i = (int64_t) g.position;
            frac[j] = (float) (g.position - (double) i);
            index[j] = (int32_t) i; // wrapped when read
            g.position += g.step;
            if (g.position >= lengthD)
                g.position -= lengthD;
        }
    }

    for (; k < count; ++k)
    {
        const int64_t i = index[k];
        auto tap = [&] (const float* src, int q) noexcept { return src[wrapIndex (i - 1 + q, length)]; };
        const float w = 0.5f - 0.5f * approx::fastSine (phase[k] + 0.25f);
        const float yl = catmullRom (tap (srcL, 0), tap (srcL, 1), tap (srcL, 2), tap (srcL, 3), frac[k]);
        const float yr = stereo ? catmullRom (tap (srcR, 0), tap (srcR, 1), tap (srcR, 2), tap (srcR, 3), frac[k]) : yl;
        sumL[begin + k] += yl * w * g.gainLeft;
        sumR[begin + k] += yr * w * g.gainRight;
    }
}

// The sample (counted from 0) after which a window running from `phase` by `step` reaches 1, or -1
// when it stays below 1 for `limit` samples.
int windowEnd (float phase, float step, int limit) noexcept
{
    // Far from the end no sample can reach it; close to it, step exactly as rendering will.
    if (phase + step * (float) (limit + 1) < 0.999f)
        return -1;
    for (int k = 0; k < limit; ++k)
    {
        phase += step;
        if (phase >= 1.0f)
            return k;
    }
    return -1;
}
} // namespace

void initGrain (GrainState& state, uint32_t layerHash, const SampleData* source, float gPos) noexcept
{
    for (auto& g : state.grains)
        g = Grain {};
    state.playhead = source != nullptr ? (double) source->length * (double) std::clamp (gPos, 0.0f, 1.0f) : 0.0;
    state.countdown = 0.0;
    state.rng = seedFromHash (layerHash);
    xorshiftStep (state.rng);
    xorshiftStep (state.rng);
}

void renderGrain (GrainState& state, float* left, float* right, int numSamples, const LayerSettings& settings,
                  const LayerRenderContext& context, const SampleData* source) noexcept
{
    if (source == nullptr || source->length < 64 || source->channels < 1 || numSamples <= 0)
        return;

    const double sampleRate = context.sampleRate;
    const double lengthD = (double) source->length;
    const double rateRatio = source->sampleRate / sampleRate;
    const float size = std::clamp (settings.gSize * std::exp2 (2.0f * context.mEngineA), 5.0f, 1000.0f);
    const float density = std::clamp (settings.gDensity * std::exp2 (2.0f * context.mEngineB), 0.5f, 200.0f);
    const float pos = std::clamp (settings.gPos + 0.5f * context.mPosition, 0.0f, 1.0f);
    const float basePos = std::clamp (settings.gPos, 0.0f, 1.0f);
    const double pitchRatio = std::exp2 ((double) (context.pitch - 60.0f + settings.gPitch) / 12.0);
    const float norm = 1.0f / std::sqrt (std::max (density * size * 0.001f, 1.0f));
    const float windowStep = (float) (1000.0 / ((double) size * sampleRate));
    const double interval = sampleRate / (double) density;
    const double sprayFrames = (double) settings.gSpray * 0.001 * sampleRate;
    const double frozenBase = (double) pos * lengthD;
    const double modOffset = (double) (pos - basePos) * lengthD;
    const bool freeze = settings.gFreeze;

    for (int chunkStart = 0; chunkStart < numSamples; chunkStart += kChunk)
    {
        const int n = std::min (kChunk, numSamples - chunkStart);

        // Schedule first: which slots sound where in this chunk, and which grains start.
        // A slot is free from sample `freeFrom` on; a running grain that does not end keeps it.
        int freeFrom[kMaxGrains];
        int firstEnd[kMaxGrains]; // end of the segment of the grain already running
        for (int s = 0; s < kMaxGrains; ++s)
        {
            const auto& g = state.grains[(size_t) s];
            if (g.active)
            {
                const int last = windowEnd (g.windowPhase, g.windowStep, n);
                firstEnd[s] = last < 0 ? n : last + 1;
                freeFrom[s] = last < 0 ? n : last + 1;
            }
            else
            {
                firstEnd[s] = 0;
                freeFrom[s] = 0;
            }
        }

        StartRecord starts[kMaxStarts];
        int numStarts = 0;

        for (int k = 0; k < n; ++k)
        {
            if (state.countdown <= 0.0)
            {
                int slot = -1;
                for (int s = 0; s < kMaxGrains; ++s)
                    if (freeFrom[s] <= k)
                    {
                        slot = s;
                        break;
                    }

                if (slot >= 0)
                {
                    const double base = freeze ? frozenBase : modOffset + state.playhead;
                    float r = 2.0f * nextUniform (state.rng) - 1.0f;
                    double start = base + (double) (r * settings.gPosRand * 0.5f) * lengthD;
                    start = std::fmod (start, lengthD);
                    if (start < 0.0)
                        start += lengthD;

                    auto& rec = starts[numStarts++];
                    rec.slot = slot;
                    rec.offset = k;
                    rec.grain.position = start;
                    r = 2.0f * nextUniform (state.rng) - 1.0f;
                    rec.grain.step = pitchRatio * rateRatio * std::exp2 ((double) (r * settings.gPitchRand) / 12.0);
                    rec.grain.windowPhase = 0.0f;
                    rec.grain.windowStep = windowStep;
                    r = 2.0f * nextUniform (state.rng) - 1.0f;
                    const float pan = std::clamp (r * settings.gSpread, -1.0f, 1.0f);
                    rec.grain.gainLeft = std::sqrt ((1.0f - pan) * 0.5f) * norm;
                    rec.grain.gainRight = std::sqrt ((1.0f + pan) * 0.5f) * norm;
                    rec.grain.active = true;

                    // The new grain sounds from this sample on; very short windows may end in the chunk.
                    const int last = windowEnd (0.0f, windowStep, n - k);
                    rec.end = last < 0 ? n : k + last + 1;
                    freeFrom[slot] = rec.end;
                }

                const float u = nextUniform (state.rng);
                state.countdown += (double) u * sprayFrames + interval;
            }
            state.countdown -= 1.0;

            if (! freeze)
            {
                state.playhead += rateRatio;
                if (state.playhead >= lengthD)
                    state.playhead -= lengthD;
            }
        }

        // Then render slot by slot; per sample the grains still add up in slot order.
        float sumL[kChunk] {};
        float sumR[kChunk] {};
        for (int s = 0; s < kMaxGrains; ++s)
        {
            auto& g = state.grains[(size_t) s];
            if (g.active)
            {
                renderSegment (g, *source, 0, firstEnd[s], sumL, sumR);
                if (g.windowPhase >= 1.0f)
                    g.active = false;
            }
            for (int i = 0; i < numStarts; ++i)
            {
                if (starts[i].slot != s)
                    continue;
                g = starts[i].grain;
                renderSegment (g, *source, starts[i].offset, starts[i].end, sumL, sumR);
                if (g.windowPhase >= 1.0f)
                    g.active = false;
            }
        }

        for (int k = 0; k < n; ++k)
        {
            left[chunkStart + k] += sumL[k];
            right[chunkStart + k] += sumR[k];
        }
    }
}
} // namespace caldrith
