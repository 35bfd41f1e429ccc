#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace caldrith::cli
{
// Integrated loudness in LUFS as ITU-R BS.1770-4 defines it: K-weighting (derived for any sample
// rate from the analogue prototype of the standard's 48 kHz filters), mean square per channel over
// 400 ms blocks with 75 % overlap, every channel weighted 1 (no surround channels here), an absolute
// gate at -70 LUFS and a relative gate 10 LU below the loudness of the blocks above it.
// Returns -infinity when no block passes the gates (silence, or less than 400 ms of audio).
double integratedLoudness (const juce::AudioBuffer<float>& audio, double sampleRate);
} // namespace caldrith::cli
