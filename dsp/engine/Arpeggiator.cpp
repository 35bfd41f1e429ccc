/*
 * Turns held keys into a timed stream of single notes. applyInput keeps the list of held keys up
 * to date, and process walks the block sample by sample with u, the position in beats, and s, the
 * next step to play. At each sample it applies due input, then ends a note whose gate has passed,
 * then starts a step that has come due, with the pitch from chooseNote. The held list, the
 * sounding note, the last step and the beat position carry over from block to block.
 */
#include "dsp/engine/Arpeggiator.h"

#include "dsp/common/Random.h"

#include <algorithm>
#include <cmath>

namespace caldrith
{
namespace
{
// In beats. Absorbs the rounding that builds up as u is summed per sample, which could otherwise
// delay a step by a sample.
constexpr double kStepTolerance = 1.0e-9;
// Also in beats: at 120 bpm, 0.001 is half a millisecond, and a larger gap from the expected
// position counts as a jump.
constexpr double kJumpTolerance = 0.001;
constexpr float kDefaultVelocity = 0.8f;
} // namespace

void Arpeggiator::reset() noexcept
{
    heldCount = 0;
    orderCounter = 0;
    keyDown.fill (false);
    pedalDown = false;
    current = -1;
    lastStep = -1;
    freePhase = 0.0;
    lastPpq = -1.0;
    wasSynced = false;
}

double Arpeggiator::stepLength (ArpRate arpRate) noexcept
{
    static constexpr double beats[kChoiceCount<ArpRate>] = {1.0, 0.5, 1.0 / 3.0, 0.25, 1.0 / 6.0, 0.125};
    return beats[std::clamp (toIndex (arpRate), 0, kChoiceCount<ArpRate> - 1)];
}

double Arpeggiator::stepStart (int64_t k, double stepBeats, double swing) noexcept
{
    const double start = (double) k * stepBeats;
    // With 0.25-beat steps and swing 0.5, step 1 starts at 0.3125 instead of 0.25, while step 2
    // stays at 0.5.
    return (k & 1) != 0 ? start + swing * stepBeats * 0.5 : start;
}

int Arpeggiator::chooseNote (int64_t step, const ArpSettings& settings, uint32_t seed) const noexcept
{
    if (heldCount <= 0)
        return -1;

    // Sorts a copy, since velocityFor relies on heldNotes staying in the order the keys were
    // pressed.
    std::array<HeldNote, kMaxHeldNotes> sorted;
    std::copy (heldNotes.begin(), heldNotes.begin() + heldCount, sorted.begin());
    if (settings.arpMode == ArpMode::AsPlayed)
        std::sort (sorted.begin(), sorted.begin() + heldCount,
                   [] (const HeldNote& a, const HeldNote& b) { return a.order < b.order; });
    else
        std::sort (sorted.begin(), sorted.begin() + heldCount,
                   [] (const HeldNote& a, const HeldNote& b) { return a.note < b.note; });

    const int64_t octaves = std::clamp (settings.arpOct, 1, 4);
    const int64_t n = heldCount * octaves;
    // Positions before beat 0 give negative steps, which play as step 0.
    const int64_t k = std::max<int64_t> (step, 0);

    int64_t i = k % n;
    switch (settings.arpMode)
    {
    case ArpMode::Down:
        i = n - 1 - k % n;
        break;
    case ArpMode::UpDown:
        // A single note would make the period 0 and the modulo below a division by zero.
        if (n == 1)
        {
            i = 0;
        }
        else
        {
            // The turning notes are not repeated: n = 3 gives period 4 and the indices 0, 1, 2, 1.
            const int64_t period = 2 * n - 2;
            const int64_t r = k % period;
            i = r < n ? r : period - r;
        }
        break;
    case ArpMode::Random:
        // Hashed instead of drawn from a running generator, so a step gives the same index again
        // for the same seed and n.
        i = (int64_t) (hashWords (seed, (uint32_t) k, 0xA5A5u) % (uint32_t) n);
        break;
    case ArpMode::Up:
    case ArpMode::AsPlayed:
    default:
        break;
    }

    // With 60 and 64 held over two octaves, i = 3 is the second key one octave up, 76.
    const int note = sorted[(size_t) (i % heldCount)].note + 12 * (int) (i / heldCount);
    return std::min (note, 127);
}

void Arpeggiator::Output::add (int position, EngineEventType type, int note, float value) noexcept
{
    if (count >= 0 && count < kMaxEvents)
        events[count++] = {position, type, note, value};
}

void Arpeggiator::endCurrentNote (int position, Output& out) noexcept
{
    if (current >= 0)
        out.add (position, EngineEventType::NoteOff, current, 0.0f);
    current = -1;
}

void Arpeggiator::removeHeld (int note) noexcept
{
    for (int i = 0; i < heldCount; ++i)
    {
        if (heldNotes[(size_t) i].note != note)
            continue;
        std::copy (heldNotes.begin() + i + 1, heldNotes.begin() + heldCount, heldNotes.begin() + i);
        --heldCount;
        return;
    }
}

// The step's note takes the velocity of the latest key of its pitch class, so octave copies follow it too.
float Arpeggiator::velocityFor (int note) const noexcept
{
    float v = kDefaultVelocity;
    for (int i = 0; i < heldCount; ++i)
        if (heldNotes[(size_t) i].note % 12 == note % 12)
            v = heldNotes[(size_t) i].velocity;
    return v;
}

void Arpeggiator::applyInput (const EngineEvent& e, int position, bool synced, bool latch, Output& out, double& u,
                              int64_t& nextStep) noexcept
{
    const int note = e.data1 & 127;
    switch (e.type)
    {
    case EngineEventType::NoteOn:
    {
        // With latch, released keys stay in the list; the first key pressed after all are up
        // starts a new chord.
        if (latch && std::none_of (keyDown.begin(), keyDown.end(), [] (bool down) { return down; }))
            heldCount = 0;
        // A first key restarts the free grid so its step fires on this very sample.
        if (! synced && heldCount == 0 && current < 0)
        {
            freePhase = 0.0;
            lastStep = -1;
            nextStep = 0;
            u = 0.0;
        }
        keyDown[(size_t) note] = true;
        // A repeated key moves to the end with its new velocity; when the list is full, a new key
        // is not added.
        removeHeld (note);
        if (heldCount < kMaxHeldNotes)
            heldNotes[(size_t) heldCount++] = {note, e.value, orderCounter++};
        break;
    }
    case EngineEventType::NoteOff:
        // Tracked even under latch or pedal, so that lifting the pedal can tell which keys are
        // still down.
        keyDown[(size_t) note] = false;
        if (! latch && ! pedalDown)
            removeHeld (note);
        break;
    case EngineEventType::Controller:
        if (e.data1 != 64)
            break;
        pedalDown = e.value >= 0.5f;
        // Runs backwards because removeHeld shifts the later entries down.
        if (! pedalDown && ! latch)
            for (int i = heldCount - 1; i >= 0; --i)
                if (! keyDown[(size_t) (heldNotes[(size_t) i].note & 127)])
                    removeHeld (heldNotes[(size_t) i].note);
        break;
    case EngineEventType::AllNotesOff:
    case EngineEventType::AllSoundOff:
        heldCount = 0;
        keyDown.fill (false);
        endCurrentNote (position, out);
        break;
    case EngineEventType::PitchBend:
    case EngineEventType::ChannelPressure:
    case EngineEventType::PolyPressure:
        break;
    }
}

void Arpeggiator::process (const EngineEvent* input, int numInput, EngineEvent* outEvents, int& numOut, int numSamples,
                           const ArpSettings& settings, const TransportInfo& transport, double sampleRate,
                           uint32_t seed) noexcept
{
    Output out {outEvents, numOut};

    const double bpm = std::clamp (transport.bpm, 20.0, 400.0);
    const double beatsPerSample = bpm / 60.0 / sampleRate;
    const double h = stepLength (settings.arpRate);
    const double swing = std::clamp ((double) settings.arpSwing, 0.0, 0.75);
    const double gate = std::clamp ((double) settings.arpGate, 0.05, 1.0);
    const bool latch = settings.arpLatch;

    const bool synced = transport.isPlaying && transport.ppqValid;
    if (synced != wasSynced ||
        (synced && lastPpq >= 0.0 && std::abs (transport.ppqPosition - lastPpq) > kJumpTolerance))
    {
        endCurrentNote (0, out);
        lastStep = -1;
        freePhase = 0.0;
    }
    wasSynced = synced;

    double u = synced ? transport.ppqPosition : freePhase;

    int64_t s = 0;
    if (lastStep >= 0)
    {
        // Counting on from the last step keeps a small shift in the host position from playing a
        // step twice or dropping it.
        s = lastStep + 1;
    }
    else if (synced)
    {
        // The first grid step at or after the position; one that began earlier is skipped.
        s = (int64_t) std::floor (u / h) - 1;
        while (stepStart (s, h, swing) < u - kStepTolerance)
            ++s;
    }

    int nextInput = 0;
    for (int j = 0; j < numSamples; ++j)
    {
        // Input goes first, so a key landing on a step's own sample is heard in that step; this
        // needs input sorted by sampleOffset.
        while (nextInput < numInput && input[nextInput].sampleOffset <= j)
            applyInput (input[nextInput++], j, synced, latch, out, u, s);

        if (current >= 0 && u >= noteOffTime)
            endCurrentNote (j, out);

        const double start = stepStart (s, h, swing);
        if (u >= start - kStepTolerance)
        {
            // A swung step can outlast the gap to the next: with h 0.25, swing 0.5 and gate 1,
            // step 1 would end at 0.5625, but step 2 starts at 0.5.
            endCurrentNote (j, out);
            const int m = chooseNote (s, settings, seed);
            if (m >= 0)
            {
                out.add (j, EngineEventType::NoteOn, m, velocityFor (m));
                current = m;
                noteOffTime = start + gate * h;
            }
            lastStep = s;
            ++s;
        }

        u += beatsPerSample;
    }

    // Events the sample loop never reached (all of them in a block of zero samples) still change the held
    // list: the engine has already withheld them from the voices, and a lost NoteOff would hang the pattern.
    const int lastSample = std::max (numSamples - 1, 0);
    while (nextInput < numInput)
        applyInput (input[nextInput++], lastSample, synced, latch, out, u, s);

    // A gate that ends in the last fraction of a sample still ends in this block once nothing is held.
    if (heldCount == 0 && current >= 0 && u >= noteOffTime)
        endCurrentNote (lastSample, out);

    if (synced)
    {
        // Where the next block should begin if the host does not jump; the check at the top of
        // process compares against it.
        lastPpq = u;
    }
    else
    {
        freePhase = u;
        lastPpq = -1.0;
    }
}
} // namespace caldrith
