#pragma once

#include <array>
#include <string>
#include <vector>

namespace caldrith
{
inline constexpr int kOverviewBins = 512;

// One decoded or generated audio source; immutable once published.
struct SampleData
{
    std::string name; // UTF-8
    double sampleRate = 48000.0;
    int length = 0;
    int channels = 0;
    std::array<std::vector<float>, 2> channelData;
    std::array<float, kOverviewBins> overview {};

    const float* channel (int c) const noexcept { return channelData[(size_t) (channels > 1 ? c : 0)].data(); }
};

// Peak of both channels per bin; frame i goes to bin i * 512 / length.
void computeOverview (SampleData& data) noexcept;
} // namespace caldrith
