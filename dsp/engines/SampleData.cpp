/*
 * Folds a source of any length into a fixed row of absolute peaks, rebuilt from zero on each call.
 */
#include "dsp/engines/SampleData.h"

#include <algorithm>
#include <cmath>

namespace caldrith
{
void computeOverview (SampleData& data) noexcept
{
    data.overview.fill (0.0f);
    if (data.length <= 0)
        return;

    for (int c = 0; c < std::min (data.channels, 2); ++c)
    {
        const auto& ch = data.channelData[(size_t) c];
        for (int i = 0; i < data.length && i < (int) ch.size(); ++i)
        {
            // In 64 bits, since i * 512 overflows an int from frame 4194304 on; a length of 4
            // fills only bins 0, 128, 256 and 384.
            const auto bin = (size_t) std::min<int64_t> ((int64_t) i * kOverviewBins / data.length, kOverviewBins - 1);
            data.overview[bin] = std::max (data.overview[bin], std::abs (ch[(size_t) i]));
        }
    }
}
} // namespace caldrith
