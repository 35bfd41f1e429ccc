#include "dsp/fx/Reverb.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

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
// True when every sample of both channels is +0 (a -0 takes the full path, which turns it into +0).
bool allPositiveZero (const float* left, const float* right, int numSamples) noexcept
{
    uint32_t bits = 0;
    for (int n = 0; n < numSamples; ++n)
    {
        uint32_t l, r;
        std::memcpy (&l, left + n, sizeof l);
        std::memcpy (&r, right + n, sizeof r);
        bits |= l | r;
    }
    return bits == 0;
}

bool allZero (const DelayLine& line) noexcept
{
    return std::all_of (line.buffer.begin(), line.buffer.end(), [] (float x) { return x == 0.0f; });
}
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
    silent = true;
    blocksSinceCheck = 0;
}

bool Reverb::memoryIsSilent() const noexcept
{
    for (float st : combStates)
        if (st != 0.0f)
            return false;
    return std::all_of (combs.begin(), combs.end(), allZero) &&
           std::all_of (diffusersLeft.begin(), diffusersLeft.end(), allZero) &&
           std::all_of (diffusersRight.begin(), diffusersRight.end(), allZero);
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

    const float step = ramp.stepFor (s.revOn);
    const bool silentInput = allPositiveZero (left, right, numSamples);
    if (silent && silentInput)
    {
        // Zero memory and +0 input: the full loop would write only zeros, keep the comb states at +0
        // and add +0 to +0, so only the ramp moves. Where the zeros lie in the lines, and their signs,
        // reach no later output: a comb state of +0 plus a zero of either sign is +0.
        float v = ramp.value;
        if (! ((v >= 1.0f && step > 0.0f) || (v <= 0.0f && step < 0.0f)))
            for (int n = 0; n < numSamples; ++n)
                v = OnOffRamp::advance (v, step);
        ramp.value = v;
        return;
    }
    silent = false;

    const float size = std::clamp (s.revSize, 0.0f, 1.0f);
    const float scale = size * 1.1f + 0.45f;
    const float sr = (float) sampleRate;
    const float r = sr / 44100.0f;
    const float decaySamples = (size * size * 9.0f + 0.8f) * sr;
    const float u = (1.0f - std::clamp (s.revDamp, 0.0f, 1.0f)) * 0.9f + 0.05f;
    const float mix = std::clamp (s.revMix, 0.0f, 1.0f);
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

    // A tail fades to exact zeros once the flushed denormals reach every line. The lines hold about
    // 34 000 samples at 48 kHz, so they are scanned on every 16th silent block only.
    if (silentInput && ++blocksSinceCheck >= 16)
    {
        blocksSinceCheck = 0;
        silent = memoryIsSilent();
    }
}
} // namespace caldrith
