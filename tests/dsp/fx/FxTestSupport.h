/*
 * Builds stereo test signals, sends them through an EffectsChain and measures what comes back. A
 * test takes settings with all four effects on or off, fills a click or noise buffer, runs it in
 * blocks, then searches the result for peaks, threshold crossings or non-finite samples. The chain
 * is passed by reference and carries on from one run to the next, so the order of runs matters.
 */
#pragma once

#include "dsp/common/Random.h"
#include "dsp/fx/EffectsChain.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace caldrith::test
{
struct StereoBuffer
{
    std::vector<float> left, right;

    explicit StereoBuffer (int n = 0) : left ((size_t) n, 0.0f), right ((size_t) n, 0.0f) {}
    int size() const { return (int) left.size(); }
};

inline FxSettings allEffectsOff()
{
    FxSettings s;
    s.satOn = s.choOn = s.dlyOn = s.revOn = false;
    return s;
}

inline FxSettings allEffectsOn()
{
    FxSettings s;
    s.satOn = s.choOn = s.dlyOn = s.revOn = true;
    return s;
}

inline StereoBuffer noise (int n, float amplitude = 0.5f, uint32_t seed = 99u)
{
    StereoBuffer b (n);
    for (int i = 0; i < n; ++i)
    {
        // Both channels draw in turn from one sequence, so they differ; a draw of 0 to 1 becomes
        // -amplitude to +amplitude.
        b.left[(size_t) i] = (nextUniform (seed) * 2.0f - 1.0f) * amplitude;
        b.right[(size_t) i] = (nextUniform (seed) * 2.0f - 1.0f) * amplitude;
    }
    return b;
}

// Needs n of at least 1, since sample 0 is written.
inline StereoBuffer click (int n, float left = 1.0f, float right = 0.0f)
{
    StereoBuffer b (n);
    b.left[0] = left;
    b.right[0] = right;
    return b;
}

// Runs the buffer through the chain in place, in host-sized blocks.
inline void run (EffectsChain& chain, StereoBuffer& b, const FxSettings& s, double bpm = 120.0, int block = 512)
{
    for (int start = 0; start < b.size(); start += block)
    {
        // The last block takes the remainder: 1200 samples run as 512, 512 and 176.
        const int n = std::min (block, b.size() - start);
        chain.process (b.left.data() + start, b.right.data() + start, n, s, bpm);
    }
}

inline StereoBuffer processed (EffectsChain& chain, StereoBuffer b, const FxSettings& s, double bpm = 120.0)
{
    run (chain, b, s, bpm);
    return b;
}

// `to` is exclusive and a negative one means the end; an empty range gives 0. A NaN never wins
// std::max here, so it takes allFinite to catch one.
inline float peak (const std::vector<float>& v, int from = 0, int to = -1)
{
    float m = 0.0f;
    for (int i = from; i < (to < 0 ? (int) v.size() : to); ++i)
        m = std::max (m, std::abs (v[(size_t) i]));
    return m;
}

inline int peakIndex (const std::vector<float>& v, int from = 0)
{
    int best = from;
    for (int i = from; i < (int) v.size(); ++i)
        if (std::abs (v[(size_t) i]) > std::abs (v[(size_t) best]))
            best = i;
    return best;
}

// Index of the first sample at or after `from` whose magnitude exceeds the threshold, or -1.
inline int firstAbove (const std::vector<float>& v, float threshold, int from = 0)
{
    for (int i = from; i < (int) v.size(); ++i)
        if (std::abs (v[(size_t) i]) > threshold)
            return i;
    return -1;
}

inline bool allFinite (const StereoBuffer& b)
{
    for (int i = 0; i < b.size(); ++i)
        if (! std::isfinite (b.left[(size_t) i]) || ! std::isfinite (b.right[(size_t) i]))
            return false;
    return true;
}
} // namespace caldrith::test
