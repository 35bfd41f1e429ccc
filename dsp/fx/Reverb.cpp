#include "dsp/fx/Reverb.h"

#include <cmath>

namespace caldrith
{
namespace
{
// One side's all-pass chain with its state held in locals for the block.
struct Diffusers
{
    float* buf[Reverb::kNumDiffusers];
    int mask[Reverb::kNumDiffusers], w[Reverb::kNumDiffusers], len[Reverb::kNumDiffusers];

    Diffusers (std::array<DelayLine, Reverb::kNumDiffusers>& lines,
               const std::array<int, Reverb::kNumDiffusers>& lengths) noexcept
    {
        for (int j = 0; j < Reverb::kNumDiffusers; ++j)
        {
            buf[j] = lines[(size_t) j].buffer.data();
            mask[j] = lines[(size_t) j].mask;
            w[j] = lines[(size_t) j].writeIndex;
            len[j] = lengths[(size_t) j];
        }
    }

    float process (float x) noexcept
    {
        for (int j = 0; j < Reverb::kNumDiffusers; ++j)
        {
            const float z = buf[j][(w[j] - len[j]) & mask[j]];
            const float v = x + 0.6f * z;
            buf[j][w[j]] = v;
            w[j] = (w[j] + 1) & mask[j];
            x = z - 0.6f * v;
        }
        return x;
    }

    void store (std::array<DelayLine, Reverb::kNumDiffusers>& lines) const noexcept
    {
        for (int j = 0; j < Reverb::kNumDiffusers; ++j)
            lines[(size_t) j].writeIndex = w[j];
    }
};
} // namespace

void Reverb::prepare (double rate, bool on)
{
    sampleRate = rate;
    for (int k = 0; k < kNumCombs; ++k)
        // 1.6 covers the largest size scaling, 1.55.
        combs[(size_t) k].allocate (12 + (int) (rate * 1.6 * kCombBaseLengths[(size_t) k] / 44100.0));
    for (int j = 0; j < kNumDiffusers; ++j)
    {
        const int length = (int) (rate * kDiffuserBaseLengths[(size_t) j] / 44100.0);
        diffuserLengths[(size_t) j] = length;
        diffusersLeft[(size_t) j].allocate (length + 6);
        diffusersRight[(size_t) j].allocate (length + 6);
    }
    ramp.prepare (rate, on);
    reset();
}

void Reverb::reset() noexcept
{
    for (auto& c : combs)
        c.clear();
    for (auto& d : diffusersLeft)
        d.clear();
    for (auto& d : diffusersRight)
        d.clear();
    combStates.fill (0.0f);
    holdsSignal = false;
}

void Reverb::process (float* left, float* right, int numSamples, const FxSettings& s) noexcept
{
    if (! isActive (s))
    {
        // Checked by a flag rather than the comb states: those are still 0 when the input arrived
        // less than one comb length before the fade ended, while the lines already hold it.
        if (holdsSignal)
            reset();
        return;
    }
    holdsSignal = true;

    const float size = std::clamp (s.revSize, 0.0f, 1.0f);
    const float scale = size * 1.1f + 0.45f;
    const float sr = (float) sampleRate;
    const float r = sr / 44100.0f;
    const float decaySamples = (size * size * 9.0f + 0.8f) * sr;
    const float u = (1.0f - std::clamp (s.revDamp, 0.0f, 1.0f)) * 0.9f + 0.05f;
    const float mix = std::clamp (s.revMix, 0.0f, 1.0f);
    const float step = ramp.stepFor (s.revOn);
    float v = ramp.value;

    // Local copies keep the comb loop in registers.
    float* buf[kNumCombs];
    int mask[kNumCombs], w[kNumCombs], len[kNumCombs];
    float gain[kNumCombs], st[kNumCombs];
    for (int k = 0; k < kNumCombs; ++k)
    {
        auto& c = combs[(size_t) k];
        buf[k] = c.buffer.data();
        mask[k] = c.mask;
        w[k] = c.writeIndex;
        len[k] = std::max ((int) ((float) kCombBaseLengths[(size_t) k] * scale * r), 8);
        gain[k] = std::pow (10.0f, -3.0f * (float) len[k] / decaySamples);
        st[k] = combStates[(size_t) k];
    }

    Diffusers diffL (diffusersLeft, diffuserLengths);
    Diffusers diffR (diffusersRight, diffuserLengths);

    for (int n = 0; n < numSamples; ++n)
    {
        const float inL = 0.35f * diffL.process (left[n]);
        const float inR = 0.35f * diffR.process (right[n]);

        float sum = 0.0f;
        for (int k = 0; k < kNumCombs; ++k)
        {
            st[k] += (gain[k] * buf[k][(w[k] - len[k]) & mask[k]] - st[k]) * u;
            sum += st[k];
        }
        const float mean = sum * 0.25f;

        // s - mean is the 8 x 8 Householder reflection of the state vector.
        for (int k = 0; k < kNumCombs; k += 2)
        {
            buf[k][w[k]] = st[k] - mean + inL;
            buf[k + 1][w[k + 1]] = st[k + 1] - mean + inR;
        }
        for (int k = 0; k < kNumCombs; ++k)
            w[k] = (w[k] + 1) & mask[k];

        const float wetL = st[0] + st[2] + st[4] + st[6];
        const float wetR = st[1] + st[3] + st[5] + st[7];

        v = OnOffRamp::advance (v, step);
        const float g = v * mix * 0.5f;
        left[n] += g * wetL;
        right[n] += g * wetR;
    }

    diffL.store (diffusersLeft);
    diffR.store (diffusersRight);
    for (int k = 0; k < kNumCombs; ++k)
    {
        combs[(size_t) k].writeIndex = w[k];
        combStates[(size_t) k] = std::abs (st[k]) <= 1e-20f ? 0.0f : st[k];
    }
    ramp.value = v;
}
} // namespace caldrith
