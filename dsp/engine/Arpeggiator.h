#pragma once

#include "dsp/engine/EngineSettings.h"
#include "dsp/engine/EngineTypes.h"

#include <cstdint>

namespace caldrith
{
class Arpeggiator
{
public:
    void reset() noexcept;

    // Consumes the block's note and pedal events and appends its own note events to out.
    void process (const EngineEvent* input, int numInput, EngineEvent* out, int& numOut, int numSamples,
                  const ArpSettings& settings, const TransportInfo& transport, double sampleRate,
                  uint32_t seed) noexcept;

    int currentNote() const noexcept { return current; }

private:
    int current = -1;
};
} // namespace caldrith
