#pragma once

#include <algorithm>
#include <vector>

namespace caldrith
{
// A power-of-two ring buffer, so indices wrap with a mask instead of a modulo.
struct DelayLine
{
    std::vector<float> buffer;
    int mask = 0;
    int writeIndex = 0;

    // Allocates at least the given capacity (a power of two, never below 16); may allocate.
    void allocate (int minimumCapacity)
    {
        int capacity = 16;
        while (capacity < minimumCapacity)
            capacity <<= 1;
        buffer.assign ((size_t) capacity, 0.0f);
        mask = capacity - 1;
        writeIndex = 0;
    }

    // Room for a delay of `length` samples plus the interpolation taps.
    void allocateForLength (int length) { allocate (length + 4); }

    void clear() noexcept { std::fill (buffer.begin(), buffer.end(), 0.0f); }
};
} // namespace caldrith
