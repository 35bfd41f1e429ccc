#pragma once

#include <string>
#include <vector>

namespace caldrith::cli
{
// caldrith-cli analyse FILE.wav...: the figures a sound designer checks a render against its
// description: loudness, peak, DC, sub-bass share, spectral centroid over time, onsets and their
// intervals, the strongest partials as ratios of the lowest, and the depth and rate of amplitude
// modulation while notes are held.
int commandAnalyse (const std::vector<std::string>& args);
} // namespace caldrith::cli
