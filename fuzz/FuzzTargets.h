#pragma once

#include "core/CaldrithProcessor.h"
#include "core/PluginState.h"
#include "core/SampleSlot.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

// The properties the fuzzers check, shared with the tests that replay saved crash inputs.
// Each returns an empty text when the input was handled as it must be.
namespace caldrith::fuzz
{
// A block that is refused leaves the saved state exactly as it was; any block leaves the
// instrument rendering finite audio.
inline juce::String checkStateInput (CaldrithProcessor& proc, const uint8_t* data, size_t size)
{
    juce::MemoryBlock before, after;
    proc.getStateInformation (before);
    const int length = (int) std::min<size_t> (size, (size_t) INT32_MAX);
    const bool accepted = state::readStateBlock (data, length).has_value();
    proc.setStateInformation (data, length);

    for (int i = 0; i < 2000 && proc.hasLoadsInFlight(); ++i)
    {
        juce::Thread::sleep (1);
        proc.deliverSampleLoads();
    }
    proc.deliverSampleLoads();

    proc.getStateInformation (after);
    if (! accepted && after != before)
        return "a refused block changed the state";

    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    midi.addEvent (juce::MidiMessage::noteOff (1, 60), 60);
    buffer.clear();
    proc.processBlock (buffer, midi);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 64; ++i)
            if (! std::isfinite (buffer.getSample (c, i)))
                return "the restored state renders non-finite audio";
    return {};
}

inline juce::String checkDecodeInput (const uint8_t* data, size_t size)
{
    auto result = decodeUserSample (std::make_unique<juce::MemoryInputStream> (data, size, false), "fuzz");
    if (result.data == nullptr)
        return result.message.isNotEmpty() ? juce::String() : juce::String ("no data and no message");

    const auto& d = *result.data;
    if (d.length < 64 || d.sampleRate < 8000.0 || d.sampleRate > 384000.0 ||
        d.length > (int) std::trunc (d.sampleRate * kMaxUserSampleSeconds))
        return "length or rate outside the limits";
    if (d.channels != 1 && d.channels != 2)
        return "channel count not 1 or 2";
    float peak = 0.0f;
    for (int c = 0; c < 2; ++c)
    {
        const auto& ch = d.channelData[(size_t) c];
        if (ch.size() != (c < d.channels ? (size_t) d.length : 0u))
            return "channel array of the wrong size";
        for (float x : ch)
        {
            if (! std::isfinite (x))
                return "a non-finite sample survived";
            peak = std::max (peak, std::abs (x));
        }
    }
    for (float v : d.overview)
        if (! (v >= 0.0f && v <= peak))
            return "overview outside the sample's range";
    return {};
}
} // namespace caldrith::fuzz
