#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <ctime>

namespace caldrith::bench
{
// CPU seconds of the calling thread.
inline double threadCpuSeconds() noexcept
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + 1.0e-9 * (double) t.tv_nsec;
}

// A fixed piece of plain scalar work that shares no code with the engine: 16 seconds of noise at
// 48 kHz through a two-pole resonator. Benchmarks divide their times by its time
// in the same process, so a figure stays comparable when the machine's speed drifts.
inline float referenceWorkload() noexcept
{
    uint32_t seed = 0x9E3779B9u;
    float y1 = 0.0f, y2 = 0.0f, sum = 0.0f;
    for (int i = 0; i < 16 * 48000; ++i)
    {
        seed = seed * 1664525u + 1013904223u;
        const float x = (float) (seed >> 8) * (1.0f / 16777216.0f) - 0.5f;
        const float y = x + 1.9f * y1 - 0.95f * y2;
        y2 = y1;
        y1 = y;
        sum += y * y;
    }
    return sum;
}

// The reference workload's CPU time: the median of seven runs, measured once per process.
inline double referenceSeconds() noexcept
{
    static const double seconds = []
    {
        std::array<double, 7> runs {};
        volatile float sink = 0.0f;
        for (auto& r : runs)
        {
            const double start = threadCpuSeconds();
            sink = sink + referenceWorkload();
            r = threadCpuSeconds() - start;
        }
        std::sort (runs.begin(), runs.end());
        return runs[runs.size() / 2];
    }();
    return seconds;
}
} // namespace caldrith::bench
