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

    float phase[kChunk], frac[kChunk];
    float l[4][kChunk], r[4][kChunk];

    // Frames are read without wrapping when the whole segment stays inside the source.
    const bool inside = g.position >= 1.0 && g.position + g.step * (count + 1) + 3.0 < lengthD;
    for (int k = 0; k < count; ++k)
    {
        phase[k] = g.windowPhase;
        g.windowPhase += g.windowStep;
        const auto i = (int64_t) g.position;
        frac[k] = (float) (g.position - (double) i);
        if (inside)
        {
            for (int q = 0; q < 4; ++q)
            {
                l[q][k] = srcL[i - 1 + q];
                r[q][k] = srcR[i - 1 + q];
            }
        }
        else
        {
            for (int q = 0; q < 4; ++q)
            {
                const auto j = wrapIndex (i - 1 + q, length);
                l[q][k] = srcL[j];
                r[q][k] = srcR[j];
            }
        }
        g.position += g.step;
        if (g.position >= lengthD)
            g.position -= lengthD;
    }

    for (int k = 0; k < count; ++k)
    {
        const float w = 0.5f - 0.5f * approx::fastSine (phase[k] + 0.25f);
        const float yl = catmullRom (l[0][k], l[1][k], l[2][k], l[3][k], frac[k]);
        const float yr = stereo ? catmullRom (r[0][k], r[1][k], r[2][k], r[3][k], frac[k]) : yl;
        sumL[begin + k] += yl * w * g.gainLeft;
        sumR[begin + k] += yr * w * g.gainRight;
    }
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
        bool busy[kMaxGrains];
        float simPhase[kMaxGrains];
        float simStep[kMaxGrains];
        int firstEnd[kMaxGrains]; // end of the segment of the grain already running
        int currentStart[kMaxGrains];
        for (int s = 0; s < kMaxGrains; ++s)
        {
            const auto& g = state.grains[(size_t) s];
            busy[s] = g.active;
            simPhase[s] = g.windowPhase;
            simStep[s] = g.windowStep;
            firstEnd[s] = g.active ? n : 0;
            currentStart[s] = -1;
        }

        StartRecord starts[kMaxStarts];
        int numStarts = 0;

        for (int k = 0; k < n; ++k)
        {
            if (state.countdown <= 0.0)
            {
                int slot = -1;
                for (int s = 0; s < kMaxGrains; ++s)
                    if (! busy[s])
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

                    auto& rec = starts[numStarts];
                    rec.slot = slot;
                    rec.offset = k;
                    rec.end = n;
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

                    busy[slot] = true;
                    simPhase[slot] = 0.0f;
                    simStep[slot] = windowStep;
                    currentStart[slot] = numStarts;
                    ++numStarts;
                }

                const float u = nextUniform (state.rng);
                state.countdown += (double) u * sprayFrames + interval;
            }
            state.countdown -= 1.0;

            for (int s = 0; s < kMaxGrains; ++s)
            {
                if (! busy[s])
                    continue;
                simPhase[s] += simStep[s];
                if (simPhase[s] >= 1.0f)
                {
                    busy[s] = false;
                    if (currentStart[s] >= 0)
                        starts[currentStart[s]].end = k + 1;
                    else
                        firstEnd[s] = k + 1;
                }
            }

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
