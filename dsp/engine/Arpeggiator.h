#pragma once

#include "dsp/common/EngineSettings.h"
#include "dsp/common/EngineTypes.h"

#include <array>
#include <cstdint>

namespace caldrith
{
inline constexpr int kMaxHeldNotes = 32;

// Turns held keys into a stepped note stream, on the host's beat grid while it plays, else free-running.
// At most one note of its own sounds at a time.
class Arpeggiator
{
public:
    struct HeldNote
    {
        int32_t note = 0;
        float velocity = 0.0f;
        int32_t order = 0;
    };

    void reset() noexcept;

    // Consumes the block's note and pedal events and appends its own note events to out
    // (capacity kMaxEvents), in non-decreasing sample order.
    void process (const EngineEvent* input, int numInput, EngineEvent* out, int& numOut, int numSamples,
                  const ArpSettings& settings, const TransportInfo& transport, double sampleRate,
                  uint32_t seed) noexcept;

    int currentNote() const noexcept { return current; }
    int heldNoteCount() const noexcept { return heldCount; }
    const HeldNote& heldNote (int index) const noexcept { return heldNotes[(size_t) index]; }

    // Step length in beats for an arpRate index (clamped to the six rates).
    static double stepLength (ArpRate arpRate) noexcept;
    // Beat position at which step k starts, with odd steps delayed by swing.
    static double stepStart (int64_t k, double stepBeats, double swing) noexcept;
    // The note that step k plays from the held list, or -1 when nothing is held.
    int chooseNote (int64_t step, const ArpSettings& settings, uint32_t seed) const noexcept;

private:
    struct Output
    {
        EngineEvent* events;
        int& count;

        void add (int position, EngineEventType type, int note, float value) noexcept;
    };

    void applyInput (const EngineEvent& e, int position, bool synced, bool latch, Output& out, double& u,
                     int64_t& nextStep) noexcept;
    void endCurrentNote (int position, Output& out) noexcept;
    void removeHeld (int note) noexcept;
    float velocityFor (int note) const noexcept;

    std::array<HeldNote, kMaxHeldNotes> heldNotes {};
    int32_t heldCount = 0;
    int32_t orderCounter = 0;
    std::array<bool, 128> keyDown {};
    bool pedalDown = false;
    int32_t current = -1;
    double noteOffTime = 0.0;
    int64_t lastStep = -1;
    double freePhase = 0.0;
    double lastPpq = -1.0;
    bool wasSynced = false;
};
} // namespace caldrith
