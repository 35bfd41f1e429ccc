#include "dsp/engines/EtherEngine.h"

#include "dsp/engine/Random.h"
#include "dsp/engines/ApproxMath.h"
#include "dsp/engines/DriftStep.h"

#include <algorithm>
#include <cmath>

namespace caldrith
{
namespace
{
struct PartialTables
{
    std::array<float, kMaxPartials> log2n {}, golden {}, silver {};

    PartialTables() noexcept
    {
        for (int i = 0; i < kMaxPartials; ++i)
        {
            const float n = (float) (i + 1);
            log2n[(size_t) i] = std::log2 (n);
            golden[(size_t) i] = n * 0.618034f - std::floor (n * 0.618034f);
            silver[(size_t) i] = n * 0.414214f - std::floor (n * 0.414214f);
        }
    }
};

const PartialTables& tables() noexcept
{
    static const PartialTables t;
    return t;
}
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

EtherPartialSet etherPartials (const LayerSettings& settings, float mEngineA, float mEngineB, float mPosition,
                               float noteAge, const float* motionRates, const float* motionPhases) noexcept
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

    // The two resonance centres, as exponents of 2 in harmonic numbers.
    const double rate = 0.3 + 1.7 * (double) motion;
    const double age = noteAge;
    const float centre1 = (float) (1.0 + 2.5 * (0.5 + 0.5 * std::sin (0.31415927 * rate * age)));
    const float centre2 = (float) (2.5 + 2.0 * (0.5 + 0.5 * std::sin (0.19477874 * rate * age + 1.3)));
    const float width = 0.7f - 0.5f * reso;
    const float spread = -1.0f / (2.0f * width * width);
    const float lastFraction = total - std::floor (total - 0.000001f);

    float energy = 0.0f;
    for (int i = 0; i < set.count; ++i)
    {
        const auto k = (size_t) i;
        const float n = (float) (i + 1);
        const float ratio = n * std::sqrt (1.0f + stiffness * (n * n - 1.0f));
        const float octaves = approx::log2 (ratio);
        const float d1 = octaves - centre1;
        const float d2 = octaves - centre2;
        const float bump = approx::exp (d1 * d1 * spread) + 0.7f * approx::exp (d2 * d2 * spread);
        float level = (1.0f + 5.0f * reso * bump) * approx::exp2 (-roll * tab.log2n[k]);

        const float g = tab.golden[k];
        const float motionRate = motionRates != nullptr ? motionRates[k] : 0.04f + 0.45f * g;
        const float phase0 = motionPhases != nullptr ? motionPhases[k] : tab.silver[k];
        level *= 1.0f + 0.8f * motion * fastSine (motionRate * noteAge + phase0);
        if (i == set.count - 1)
            level *= lastFraction;

        set.ratio[k] = ratio;
        set.weight[k] = std::max (level, 0.0f);
        set.pan[k] = (0.3f + 0.7f * g) * (i % 2 == 0 ? -1.0f : 1.0f);
        energy += set.weight[k] * set.weight[k];
    }

    const float scale = 0.5f / std::sqrt (std::max (energy, 1.0e-9f));
    for (int i = 0; i < set.count; ++i)
        set.weight[(size_t) i] *= scale;
    return set;
}

void renderEther (EtherState& state, float* left, float* right, int numSamples, const LayerSettings& settings,
                  const LayerRenderContext& context) noexcept
{
    if (numSamples <= 0)
        return;

    const EtherPartialSet set = etherPartials (settings, context.mEngineA, context.mEngineB, context.mPosition,
                                               context.age, state.motionRate.data(), state.motionPhase.data());
    const float sampleRate = (float) context.sampleRate;
    const float instab = std::clamp (settings.eInstab, 0.0f, 1.0f);
    const float driftStep = (float) numSamples * 3.0f / sampleRate;
    const float cutoff = 0.45f * sampleRate;
    const float invN = 1.0f / (float) numSamples;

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
            const float f = set.ratio[k] * context.frequency * approx::exp2 ((1.5f * (float) j + 4.0f) * instab * d / 1200.0f);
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
}
} // namespace caldrith
