#include "dsp/fx/Reverb.h"

#include "dsp/common/ApproxMath.h"
#include "dsp/common/LaneMath.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace caldrith
{
namespace
{
using lane::F4;
using lane::widthOf;

// The longest run of samples taken as one piece. Every line is at least this long (or the piece is
// cut to the shortest line), so a piece reads only what earlier pieces wrote and its lines can be
// read first, worked through in lanes over time, and written back after.
constexpr int kPiece = 64;

// The m samples of a ring from index `from` on: in place where they do not wrap, else copied to `scratch`.
const float* readRing (const DelayLine& line, int from, float* scratch, int m) noexcept
{
    const int start = from & line.mask;
    const int first = std::min (m, line.mask + 1 - start);
    if (first == m)
        return line.buffer.data() + start;
    std::memcpy (scratch, line.buffer.data() + start, sizeof (float) * (size_t) first);
    std::memcpy (scratch + first, line.buffer.data(), sizeof (float) * (size_t) (m - first));
    return scratch;
}

void writeRing (DelayLine& line, const float* in, int m) noexcept
{
    const int start = line.writeIndex;
    const int first = std::min (m, line.mask + 1 - start);
    std::memcpy (line.buffer.data() + start, in, sizeof (float) * (size_t) first);
    std::memcpy (line.buffer.data(), in + first, sizeof (float) * (size_t) (m - first));
    line.writeIndex = (start + m) & line.mask;
}

// Four lanes or eight: the same IEEE operations lane by lane, so both widths give the same bits.
inline void transposeRows (F4 (&x)[4]) noexcept { transpose (x[0], x[1], x[2], x[3]); }
#if CALDRITH_LANES_AVX2
CALDRITH_LANES_AVX2_FN inline void transposeRows (lane::F8 (&x)[8]) noexcept { lane::transpose (x); }
#endif

// One side's all-pass chain over a piece, in place; each stage runs over the whole piece before the next.
template <typename V>
void diffuse (std::array<DelayLine, Reverb::kNumDiffusers>& lines,
              const std::array<int, Reverb::kNumDiffusers>& lengths, float* x, int m) noexcept
{
    alignas (32) float z[kPiece], v[kPiece];
    for (int j = 0; j < Reverb::kNumDiffusers; ++j)
    {
        auto& line = lines[(size_t) j];
        const float* zs = readRing (line, line.writeIndex - lengths[(size_t) j], z, m);
        int n = 0;
        for (; n + widthOf<V> <= m; n += widthOf<V>)
        {
            const V zn = V::load (zs + n);
            const V vn = V::load (x + n) + V (0.6f) * zn;
            vn.store (v + n);
            (zn - V (0.6f) * vn).store (x + n);
        }
        for (; n < m; ++n)
        {
            v[n] = x[n] + 0.6f * zs[n];
            x[n] = zs[n] - 0.6f * v[n];
        }
        writeRing (line, v, m);
    }
}

// What a block's pieces share: the lines, and the settings worked out for the block.
struct Pieces
{
    std::array<DelayLine, Reverb::kNumCombs>& combs;
    std::array<DelayLine, Reverb::kNumDiffusers>& diffusersLeft;
    std::array<DelayLine, Reverb::kNumDiffusers>& diffusersRight;
    const std::array<int, Reverb::kNumDiffusers>& diffuserLengths;
    const int* len;
    const float* gain;
    int piece;
    float u, mix, step;
};

// The block a piece at a time. Combs side by side in lanes, W at a time; lanes over time for everything
// but the comb states' recurrence. `st` holds the comb states and `v` the ramp, in and out.
template <typename V> void runPieces (const Pieces& p, float* left, float* right, int numSamples, float* st, float& v)
{
    constexpr int W = widthOf<V>;
    constexpr int kCombs = Reverb::kNumCombs;
    constexpr int kGroups = kCombs / W;
    V state[kGroups], gains[kGroups];
    for (int h = 0; h < kGroups; ++h)
    {
        state[h] = V::load (st + W * h);
        gains[h] = V::load (p.gain + W * h);
    }
    const V damping (p.u);

    for (int at = 0; at < numSamples; at += p.piece)
    {
        const int m = std::min (p.piece, numSamples - at);
        alignas (32) float inL[kPiece + 8], inR[kPiece + 8], line[kCombs][kPiece + 8], g[kPiece + 8];
        std::memcpy (inL, left + at, sizeof (float) * (size_t) m);
        std::memcpy (inR, right + at, sizeof (float) * (size_t) m);
        diffuse<V> (p.diffusersLeft, p.diffuserLengths, inL, m);
        diffuse<V> (p.diffusersRight, p.diffuserLengths, inR, m);
        // What each comb reads, and then its state after each sample.
        const float* read[kCombs];
        for (int k = 0; k < kCombs; ++k)
            read[k] = readRing (p.combs[(size_t) k], p.combs[(size_t) k].writeIndex - p.len[k], line[k], m);

        int n = 0;
        for (; n + W <= m; n += W)
            for (int h = 0; h < kGroups; ++h)
            {
                V x[W];
                for (int k = 0; k < W; ++k)
                    x[k] = V::load (read[W * h + k] + n);
                transposeRows (x);
                for (auto& xi : x)
                {
                    state[h] = state[h] + (gains[h] * xi - state[h]) * damping;
                    xi = state[h];
                }
                transposeRows (x);
                for (int k = 0; k < W; ++k)
                    x[k].store (line[W * h + k] + n);
            }
        if (n < m)
        {
            for (int h = 0; h < kGroups; ++h)
                state[h].store (st + W * h);
            for (; n < m; ++n)
                for (int k = 0; k < kCombs; ++k)
                {
                    st[k] += (p.gain[k] * read[k][n] - st[k]) * p.u;
                    line[k][n] = st[k];
                }
            for (int h = 0; h < kGroups; ++h)
                state[h] = V::load (st + W * h);
        }

        for (int i = 0; i < m; ++i)
        {
            v = OnOffRamp::advance (v, p.step);
            g[i] = v * p.mix * 0.5f;
        }

        // s - mean is the 8 x 8 Householder reflection of the state vector.
        const auto mixLanes = [&] (int i, float* outL, float* outR)
        {
            V s[kCombs];
            for (int k = 0; k < kCombs; ++k)
                s[k] = V::load (line[k] + i);
            V sum = V (0.0f) + s[0];
            for (int k = 1; k < kCombs; ++k)
                sum = sum + s[k];
            const V mean = sum * V (0.25f);
            const V wetL = s[0] + s[2] + s[4] + s[6];
            const V wetR = s[1] + s[3] + s[5] + s[7];
            const V l = V::load (inL + i) * V (0.35f), rr = V::load (inR + i) * V (0.35f);
            for (int k = 0; k < kCombs; k += 2)
            {
                (s[k] - mean + l).store (line[k] + i);
                (s[k + 1] - mean + rr).store (line[k + 1] + i);
            }
            const V gi = V::load (g + i);
            (V::load (outL) + gi * wetL).store (outL);
            (V::load (outR) + gi * wetR).store (outR);
        };
        int i = 0;
        for (; i + W <= m; i += W)
            mixLanes (i, left + at + i, right + at + i);
        if (i < m)
        {
            // The last few samples in zero-padded lanes whose results are dropped.
            for (int k = 0; k < kCombs; ++k)
                std::fill (line[k] + m, line[k] + i + W, 0.0f);
            std::fill (inL + m, inL + i + W, 0.0f);
            std::fill (inR + m, inR + i + W, 0.0f);
            std::fill (g + m, g + i + W, 0.0f);
            alignas (32) float padL[W] {}, padR[W] {};
            std::copy (left + at + i, left + at + m, padL);
            std::copy (right + at + i, right + at + m, padR);
            mixLanes (i, padL, padR);
            std::copy (padL, padL + (m - i), left + at + i);
            std::copy (padR, padR + (m - i), right + at + i);
        }
        for (int k = 0; k < kCombs; ++k)
            writeRing (p.combs[(size_t) k], line[k], m);
    }

    for (int h = 0; h < kGroups; ++h)
        state[h].store (st + W * h);
}

#if CALDRITH_LANES_AVX2
CALDRITH_LANES_AVX2_FN __attribute__ ((flatten)) void runPiecesWide (const Pieces& p, float* left, float* right,
                                                                     int numSamples, float* st, float& v)
{
    runPieces<lane::F8> (p, left, right, numSamples, st, v);
}
#endif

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

    int len[kNumCombs];
    alignas (32) float gain[kNumCombs], st[kNumCombs];
    int piece = kPiece;
    for (int j = 0; j < kNumDiffusers; ++j)
        piece = std::min (piece, diffuserLengths[(size_t) j]);
    for (int k = 0; k < kNumCombs; ++k)
    {
        len[k] = std::max ((int) ((float) kCombBaseLengths[(size_t) k] * scale * r), 8);
        gain[k] = std::pow (10.0f, -3.0f * (float) len[k] / decaySamples);
        st[k] = combStates[(size_t) k];
        piece = std::min (piece, len[k]);
    }
    piece = std::max (piece, 1);

    const Pieces pieces {combs, diffusersLeft, diffusersRight, diffuserLengths, len, gain, piece, u, mix, step};
#if CALDRITH_LANES_AVX2
    if (approx::wideVectors())
        runPiecesWide (pieces, left, right, numSamples, st, v);
    else
#endif
        runPieces<F4> (pieces, left, right, numSamples, st, v);

    for (int k = 0; k < kNumCombs; ++k)
        combStates[(size_t) k] = std::abs (st[k]) <= 1e-20f ? 0.0f : st[k];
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
