/*
 * Renders a block of audio from timed events and the current settings. parseMessage makes events
 * of MIDI bytes; render merges them with the arpeggiator's, cuts the block at each event's sample
 * and hands the stretches between to renderRange, which works in sub-blocks of at most
 * kSubBlockSize samples. There renderVoices takes the live voices in small groups through
 * envelopes, set-up, engines, filters, mix and end, in that order. What voices share is computed
 * beforehand, per block and per sub-block. The effects and the master gain run last, over the
 * whole block.
 */
#include "dsp/engine/SynthEngine.h"

#include "dsp/common/ApproxMath.h"
#include "dsp/common/LaneMath.h"
#include "dsp/common/Random.h"
#include "dsp/engine/EnvelopeBlock.h"
#include "dsp/engine/SharedTables.h"
#include "dsp/engines/GrainSources.h"
#include "dsp/engines/TableBank.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace caldrith
{
namespace
{
// Works under any floating-point optimisation flags, unlike std::isfinite.
inline bool isFiniteBits (float x) noexcept
{
    // An exponent of all ones marks infinities and NaN alike, so one mask covers both: 1.0f is
    // 0x3F800000 and passes, infinity is 0x7F800000 and fails.
    uint32_t bits;
    std::memcpy (&bits, &x, sizeof bits);
    return (bits & 0x7F800000u) != 0x7F800000u;
}

// The share of the remaining distance a one-pole smoother covers in n samples. With n = 16, 48000
// Hz and 0.005 s it is 1 - exp(-16 / 240), about 0.0645. As n is in the exponent, a stretch cut
// into shorter pieces ends at the same value but for rounding.
inline float smoothingFactor (int n, double sampleRate, double seconds) noexcept
{
    return (float) (1.0 - std::exp (-(double) n / (sampleRate * seconds)));
}

inline float dbToGain (float db) noexcept { return std::pow (10.0f, db * 0.05f); }

// Stricter than ==: +0 and -0 differ. A NaN matches itself, which is why aimRamps also tests for
// finite values.
inline bool sameBits (float a, float b) noexcept { return lane::floatToBits (a) == lane::floatToBits (b); }

// Lands a ramp within 1e-6 of its target and zeroes its step, so that mixLayers leaves the stored
// value alone.
inline void settleRamp (float& value, float target, float& increment) noexcept
{
    if (std::abs (target - value) < 1.0e-6f)
    {
        value = target;
        increment = 0.0f;
    }
}

// The gain and pan ramps' steps towards this sub-block's targets (wl.rendered set already).
template <typename LayerWork>
inline void aimRamps (LayerVoice& lv, LayerWork& wl, float targetGain, float targetLeft, float targetRight,
                      float invN) noexcept
{
    // This way out is only for a layer not heard. A heard one always goes on with moving set,
    // which mixLayers relies on to have a ramp for it in a short sub-block.
    if (! wl.rendered && sameBits (targetGain, lv.gain) && sameBits (targetLeft, lv.gainLeft) &&
        sameBits (targetRight, lv.gainRight) && isFiniteBits (targetGain) && isFiniteBits (targetLeft) &&
        isFiniteBits (targetRight))
    {
        // Settled on targets that hold: the steps below would all come out +0.
        wl.incGain = wl.incLeft = wl.incRight = 0.0f;
        wl.moving = wl.steady = false;
        return;
    }
    // One n-th of the distance per sample: from 0.08 to 0.24 over 16 samples is 0.01 each.
    // Rounding may end the ramp slightly off its target; the next sub-block aims again from where
    // it really ended.
    wl.incGain = (targetGain - lv.gain) * invN;
    wl.incLeft = (targetLeft - lv.gainLeft) * invN;
    wl.incRight = (targetRight - lv.gainRight) * invN;
    wl.moving = true;
    if (! wl.rendered)
    {
        // Nothing of the layer is heard, so a ramp this close to its target lands on it and stops:
        // left to run, the pan ramps of a switched-off layer wander by an ulp for ever, 16 serial
        // additions each per sub-block and voice (2.5 % of the default patch at 16 voices).
        settleRamp (lv.gain, targetGain, wl.incGain);
        settleRamp (lv.gainLeft, targetLeft, wl.incLeft);
        settleRamp (lv.gainRight, targetRight, wl.incRight);
        // False once all three steps are zero, which beginLayers needs from every voice before the
        // layer can count as settled.
        wl.moving = wl.incGain != 0.0f || wl.incLeft != 0.0f || wl.incRight != 0.0f;
    }
    // A held note's gain, most of the time: every addition of the sub-block gives the same bits.
    wl.steady = sameBits (lv.gain + wl.incGain, lv.gain) && sameBits (lv.gainLeft + wl.incLeft, lv.gainLeft) &&
                sameBits (lv.gainRight + wl.incRight, lv.gainRight);
}
} // namespace

SynthEngine::SynthEngine()
{
    buildSharedTables(); // or waits for a build already under way
    chooseGrainLanes();  // after the builds, so that they do not disturb its timing
    effects.prepare (sampleRate, settings.fx);
    reset();
}

void SynthEngine::prepare (double rate)
{
    // Zero, a negative rate and NaN all fail the comparison and become 48000, which keeps the
    // divisions by sampleRate finite.
    sampleRate = rate > 0.0 ? rate : 48000.0;
    effects.prepare (sampleRate, settings.fx);
    reset();
}

// Silences the engine at once, without releases or fades. Layer gates and the master gain jump to
// what the settings ask, so nothing fades in afterwards. liveVoices and the voices' states record
// the same fact and have to be cleared together.
void SynthEngine::reset() noexcept
{
    liveVoices = 0;
    for (auto& v : voices)
    {
        v.state = VoiceState::Free;
        for (auto& lv : v.layers)
        {
            for (auto& env : lv.envelopes)
            {
                env.stage = EnvelopeState::Idle;
                env.level = 0.0f;
            }
            clearFilter (lv.filter);
        }
    }
    monoVoice = nullptr;
    // A new generation makes quietTargets differ from the settled ones, so no layer counts as at
    // rest on the strength of voices from before.
    ++voicesGeneration;
    plainJobKeys.fill (0); // the rate may have changed
    noteStackCount = 0;
    noteCounter = 0;
    sustainDown = false;
    pitchBend.setBoth (0.0f);
    modWheel.setBoth (0.0f);
    pressure.setBoth (0.0f);
    expression.setBoth (1.0f);
    for (int l = 0; l < kNumLayers; ++l)
        layerOn[(size_t) l] = settings.layers[(size_t) l].on ? 1.0f : 0.0f;
    for (auto& layerClocks : lfoClocks)
        layerClocks.fill (LfoClock {});
    arpeggiator.reset();
    arpWasOn = false;
    effects.reset();
    masterGain = dbToGain (settings.voice.masterVol);
}

//==============================================================================
bool SynthEngine::parseMessage (const uint8_t* data, int size, int samplePosition, int numSamples,
                                EngineEvent& out) noexcept
{
    // Returns false, with out untouched, for any message the engine does not use.
    if (data == nullptr || size < 1)
        return false;

    // The low nibble is the channel; masking it off makes all channels play alike. Missing data
    // bytes read as 0 here, and the length test below refuses such messages.
    const int status = data[0] & 0xF0;
    const int d1 = size > 1 ? (data[1] & 0x7F) : 0;
    const int d2 = size > 2 ? (data[2] & 0x7F) : 0;

    EngineEvent e;
    // A position outside the block moves to its nearest sample; an empty block gives 0.
    e.sampleOffset = std::clamp (samplePosition, 0, std::max (numSamples - 1, 0));

    // Channel messages need their data bytes; anything shorter is malformed and ignored.
    const int needed = (status == 0xD0 || status == 0xC0) ? 2 : 3;
    // Below 0x80 there is no status byte, and 0xF0 covers the system messages. A program change
    // (0xC0) passes with its two bytes but has no branch below and ends in the last return false.
    if (status < 0x80 || status == 0xF0 || size < needed)
        return false;

    // A note-on with velocity 0 fails this test and becomes a note-off, as MIDI defines it.
    if (status == 0x90 && d2 > 0)
    {
        e.type = EngineEventType::NoteOn;
        e.data1 = d1;
        e.value = (float) d2 * 0.007874016f;
    }
    else if (status == 0x80 || status == 0x90)
    {
        e.type = EngineEventType::NoteOff;
        e.data1 = d1;
    }
    else if (status == 0xB0)
    {
        if (d1 == 123)
            e.type = EngineEventType::AllNotesOff;
        else if (d1 == 120)
            e.type = EngineEventType::AllSoundOff;
        else
        {
            e.type = EngineEventType::Controller;
            e.data1 = d1;
            e.value = (float) d2 / 127.0f;
        }
    }
    else if (status == 0xE0)
    {
        e.type = EngineEventType::PitchBend;
        // Fourteen bits, low seven first: 8192 is the centre and gives 0, 16383 gives 8191 / 8191
        // = 1, and 0 gives -8192 / 8191, just below -1, which the clamp brings back.
        e.value = std::clamp ((float) (((d2 << 7) | d1) - 8192) / 8191.0f, -1.0f, 1.0f);
    }
    else if (status == 0xD0)
    {
        e.type = EngineEventType::ChannelPressure;
        e.value = (float) d1 / 127.0f;
    }
    else if (status == 0xA0)
    {
        e.type = EngineEventType::PolyPressure;
        e.data1 = d1;
        e.value = (float) d2 / 127.0f;
    }
    else
    {
        return false;
    }

    out = e;
    return true;
}

//==============================================================================
void SynthEngine::render (float* left, float* right, int numSamples, const EngineEvent* input, int numEvents,
                          const TransportInfo& t) noexcept
{
    numSamples = std::max (numSamples, 0);
    // Stored first, because the synced LFO rates in computeBlockConstants need the tempo.
    transport = t;
    computeBlockConstants();
    if (numSamples > 0)
    {
        // The voices add to the output, so it has to start at silence.
        std::fill (left, left + numSamples, 0.0f);
        std::fill (right, right + numSamples, 0.0f);
    }

    const int numInput = input != nullptr ? std::clamp (numEvents, 0, kMaxEvents) : 0;
    int numMerged = 0;

    if (settings.arp.arpOn)
    {
        if (! arpWasOn)
        {
            // From now on the merge below drops the note-offs of notes played by hand, so their
            // held voices are released here, once, as the arpeggiator comes on.
            for (auto& v : voices)
                if (v.state == VoiceState::Held)
                    releaseVoice (v);
            // Pedal events stop reaching the voices now; a pedal left down would hold every arpeggiated note.
            for (auto& v : voices)
                v.sustained = false;
            sustainDown = false;
            monitor.sustain.store (false);
            arpeggiator.reset();
        }

        int numArp = 0;
        // Gets the raw input, including the notes and pedal that the merge then keeps from the
        // voices.
        arpeggiator.process (input, numInput, arpEvents.data(), numArp, numSamples, settings.arp, transport, sampleRate,
                             (uint32_t) settings.voice.seed);
        numArp = std::clamp (numArp, 0, kMaxEvents);

        // Input events win ties; the arpeggiator has consumed notes and the pedal.
        int in = 0, arp = 0;
        // Walks both lists, earlier offset first, and relies on each being in offset order. With
        // input at 32 and arpeggiator events at 10 and 32 the result is arpeggiator 10, input 32,
        // arpeggiator 32. Once the merged list is full, the rest is dropped.
        while ((in < numInput || arp < numArp) && numMerged < kMaxEvents)
        {
            if (arp < numArp && (in >= numInput || arpEvents[(size_t) arp].sampleOffset < input[in].sampleOffset))
            {
                mergedEvents[(size_t) numMerged++] = arpEvents[(size_t) arp++];
                continue;
            }
            const auto& e = input[in++];
            const bool consumed = e.type == EngineEventType::NoteOn || e.type == EngineEventType::NoteOff ||
                                  (e.type == EngineEventType::Controller && e.data1 == 64);
            if (! consumed)
                mergedEvents[(size_t) numMerged++] = e;
        }
        monitor.arpNote.store (arpeggiator.currentNote());
    }
    else
    {
        if (arpWasOn)
        {
            // The arpeggiator will not end its sounding note itself any more, so a note-off goes
            // in at sample 0, ahead of the input. currentNote has to be read before the reset.
            if (arpeggiator.currentNote() >= 0)
                mergedEvents[(size_t) numMerged++] = {0, EngineEventType::NoteOff, arpeggiator.currentNote(), 0.0f};
            arpeggiator.reset();
            monitor.arpNote.store (-1);
        }
        for (int i = 0; i < numInput && numMerged < kMaxEvents; ++i)
            mergedEvents[(size_t) numMerged++] = input[i];
    }
    arpWasOn = settings.arp.arpOn;

    enforceVoiceLimit (settings.voice.mono ? 1 : voiceLimit());

    // The song position belongs to sample 0 of the block; sharedLfoPoint adds to it blockCounter,
    // the samples rendered since.
    ppqAtBlockStart = transport.ppqPosition;
    blockCounter = 0;

    int cursor = 0;
    for (int i = 0; i < numMerged; ++i)
    {
        const auto& e = mergedEvents[(size_t) i];
        // Audio up to the event's sample is rendered with the state from before it. An event
        // behind the cursor renders nothing and acts at the cursor: with the cursor at 100, one at
        // 90 acts at 100.
        if (e.sampleOffset >= cursor)
        {
            const int end = std::min ((int) e.sampleOffset, numSamples);
            if (end > cursor)
            {
                renderRange (left, right, cursor, end);
                cursor = end;
            }
        }
        applyEvent (e);
    }
    if (numSamples > cursor)
        renderRange (left, right, cursor, numSamples);

    if (numSamples > 0)
        effects.process (left, right, numSamples, settings.fx, transport.bpm);

    const float target = dbToGain (settings.voice.masterVol);
    // One step per sample with a time constant of 20 ms, about 0.00104 at 48000 Hz.
    const float step = 1.0f - (float) std::exp (-1.0 / (sampleRate * 0.02));
    bool finite = true;
    int i = 0;
    // The gain can stop a little short of its target, once the step is too small to change the
    // float. Testing the sum and not the distance catches that too, and masterGain may then stay
    // as it is.
    if (sameBits (masterGain + (target - masterGain) * step, masterGain))
    {
        // Settled: every step gives the same gain, so the samples do not wait on one another.
        // x - x is +0 for finite x and NaN otherwise, and a NaN stays in the sum.
        using lane::F4;
        const F4 gain (masterGain), lo (-4.0f), hi (4.0f);
        F4 check (0.0f);
        for (; i + 4 <= numSamples; i += 4)
        {
            const F4 l = F4::load (left + i) * gain;
            const F4 r = F4::load (right + i) * gain;
            check = check + (l - l) + (r - r);
            min (max (l, lo), hi).store (left + i);
            min (max (r, lo), hi).store (right + i);
        }
        float lanes[4];
        check.store (lanes);
        finite = lanes[0] == 0.0f && lanes[1] == 0.0f && lanes[2] == 0.0f && lanes[3] == 0.0f;
    }
    // Runs from sample 0 while the gain moves, otherwise just for the up to three samples the
    // vectors left over.
    for (; i < numSamples; ++i)
    {
        masterGain += (target - masterGain) * step;
        const float l = left[i] * masterGain;
        const float r = right[i] * masterGain;
        // Tested before the clamp, which would turn an infinity into 4 and hide it.
        finite = finite && isFiniteBits (l) && isFiniteBits (r);
        left[i] = std::clamp (l, -4.0f, 4.0f);
        right[i] = std::clamp (r, -4.0f, 4.0f);
    }

    // A single bad sample silences the whole block. Voices, filters and effects may carry the bad
    // value in their state and bring it back in the next block, so the voices are freed and the
    // filters and effects cleared.
    if (! finite)
    {
        std::fill (left, left + numSamples, 0.0f);
        std::fill (right, right + numSamples, 0.0f);
        liveVoices = 0;
        for (auto& v : voices)
        {
            v.state = VoiceState::Free;
            for (auto& lv : v.layers)
                clearFilter (lv.filter);
        }
        monoVoice = nullptr;
        effects.reset();
    }

    monitor.activeVoices.store (kMaxVoices - countVoices (VoiceState::Free));
    monitor.pitchBend.store (pitchBend.value);
    monitor.modWheel.store (modWheel.value);
    monitor.aftertouch.store (pressure.value);
    monitor.expression.store (expression.value);
}

// Starts all four engines of the layer, not just the chosen one. The hash takes the seed setting,
// the note and the layer, so a note starts alike each time it is played on a layer, while the two
// layers get different hashes to start from.
void SynthEngine::initLayerEngines (Voice& v, int layer) noexcept
{
    auto& lv = v.layers[(size_t) layer];
    const uint32_t layerHash = hashWords ((uint32_t) settings.voice.seed, (uint32_t) v.note, (uint32_t) (layer + 1));
    initAnalog (lv.analog, layerHash);
    initSpectral (lv.spectral, layerHash);
    initGrain (lv.grain, layerHash, grainSource (layer), settings.layers[(size_t) layer].gPos);
    initEther (lv.ether, layerHash);
}

const SampleData* SynthEngine::grainSource (int layer) const noexcept
{
    // The built-in sources have to come first in the enum, so that a source's index is also its
    // place in the table. Other indices take the layer's own user sample; publishLayer checks the
    // result for null.
    static_assert (kNumBuiltInSources == toIndex (GrainSource::UserSample));
    const int index = toIndex (settings.layers[(size_t) layer].gSource);
    if (index >= 0 && index < kNumBuiltInSources)
        return &builtInSources()[(size_t) index];
    return userSamples[(size_t) layer];
}

// Works out once what holds for all sub-blocks of the block. render calls it before any rendering,
// as the sub-block and voice code reads block without checking how old it is.
void SynthEngine::computeBlockConstants() noexcept
{
    for (int l = 0; l < kNumLayers; ++l)
    {
        const auto& ls = settings.layers[(size_t) l];
        for (int e = 0; e < kNumEnvelopes; ++e)
        {
            const auto c = computeEnvelopeCoefficients (ls.envelopes[(size_t) e], sampleRate);
            auto& kept = block.envelopes[(size_t) l][(size_t) e];
            // Only coefficients that differ bump the generation. renderVoices compares it with
            // each voice's own and copies them again on a mismatch, so unchanged settings cost a
            // voice one comparison.
            if (std::memcmp (&c, &kept, sizeof c) != 0)
            {
                kept = c;
                ++envelopeGeneration;
            }
        }
        for (int k = 0; k < kNumLfos; ++k)
        {
            block.lfoRates[(size_t) l][(size_t) k] = lfoRate (ls.lfos[(size_t) k], transport.bpm);
            // Turns per full sub-block: 2 Hz at 48000 Hz with 16 samples is about 0.00067.
            // computeSubBlockConstants works out the step of a shorter one.
            block.lfoFullSteps[(size_t) l][(size_t) k] =
                kSubBlockSize * block.lfoRates[(size_t) l][(size_t) k] / sampleRate;
            // 2 * l + k numbers the LFOs 0 to 3, so each gets a random stream of its own, and the
            // same seed brings the same streams back.
            block.lfoHashes[(size_t) l][(size_t) k] =
                hashWords ((uint32_t) settings.voice.seed, (uint32_t) (2 * l + k), 99u);
        }
        block.modSlots[(size_t) l] = layerModSlots (settings.modSlots, l);
        for (int k = 0; k < kNumLfos; ++k)
            block.lfoRead[(size_t) l][(size_t) k] =
                block.modSlots[(size_t) l].reads (k == 0 ? ModSource::Lfo1 : ModSource::Lfo2);
        block.modulatesLevelOrPan[(size_t) l] = block.modSlots[(size_t) l].writes (ModDestination::Level) ||
                                                block.modSlots[(size_t) l].writes (ModDestination::Pan);
    }
    block.anySlots = block.modSlots[0].count > 0 || block.modSlots[1].count > 0;
    // A killed voice fades in a straight line over 3 ms: at 48000 Hz the step is 1 / 144, so nine
    // full sub-blocks of 16 take it from 1 to 0.
    block.killStep = 1.0f / (float) (sampleRate * 0.003);
    block.fastSmoothFull = smoothingFactor (kSubBlockSize, sampleRate, 0.005);
    block.slowSmoothFull = smoothingFactor (kSubBlockSize, sampleRate, 0.02);
    // The glide time in milliseconds counts as three time constants: 300 ms gives 100 ms, or 4800
    // samples at 48000 Hz, so about 95 % of the interval is covered when the time is up. A glide
    // of zero gives the factor 1, a jump.
    const double glideSamples = settings.voice.glide * 0.001 / 3.0 * sampleRate;
    block.glideFull = glideSamples > 0.0 ? (float) (1.0 - std::exp (-(double) kSubBlockSize / glideSamples)) : 1.0f;
}

// Full sub-blocks use the factors kept by computeBlockConstants; a short one, before an event or
// at the block's end, pays for an exp.
float SynthEngine::smoothing (int n, bool fast) const noexcept
{
    if (n == kSubBlockSize)
        return fast ? block.fastSmoothFull : block.slowSmoothFull;
    return smoothingFactor (n, sampleRate, fast ? 0.005 : 0.02);
}

//==============================================================================
void SynthEngine::renderRange (float* left, float* right, int start, int end) noexcept
{
    // Sub-blocks count from the start of the range, not of the block: an event at 20 in a block of
    // 64 gives 16 + 4 samples before it and 16 + 16 + 12 after.
    for (int pos = start; pos < end;)
    {
        const int n = std::min (kSubBlockSize, end - pos);

        const float fastSmooth = smoothing (n, true);
        const float slowSmooth = smoothing (n, false);
        // The controls move once per sub-block, before anything reads them. Bend has the 5 ms
        // constant, the others 20 ms.
        pitchBend.value += (pitchBend.target - pitchBend.value) * fastSmooth;
        modWheel.value += (modWheel.target - modWheel.value) * slowSmooth;
        pressure.value += (pressure.target - pressure.value) * slowSmooth;
        expression.value += (expression.target - expression.value) * slowSmooth;
        for (int l = 0; l < kNumLayers; ++l)
        {
            const float target = settings.layers[(size_t) l].on ? 1.0f : 0.0f;
            // The on switch works as a gain. After switching off, a layer counts as heard until
            // this falls to 0.0001, which takes about 184 ms from 1.
            layerOn[(size_t) l] += (target - layerOn[(size_t) l]) * slowSmooth;
        }

        // The free clocks run whether or not a voice sounds. They step before the values are
        // taken, so a sub-block uses the phase of its end.
        for (int l = 0; l < kNumLayers; ++l)
            for (int k = 0; k < kNumLfos; ++k)
                advanceLfoClock (lfoClocks[(size_t) l][(size_t) k], block.lfoRates[(size_t) l][(size_t) k], n,
                                 sampleRate);

        computeSubBlockConstants (n);
        for (int l = 0; l < kNumLayers; ++l)
        {
            // Settled stays settled until a target or the voices change; a ramp seen moving in
            // this sub-block clears it again (beginLayers).
            const bool quiet = subBlock.quiet[(size_t) l];
            const QuietTargets targets = quiet ? quietTargets (l) : QuietTargets {};
            // At rest means that the layer was quiet in the last sub-block too, no voice's ramp
            // moved in it, and every target is still the same. beginLayers then skips the ramps.
            subBlock.quietAtRest[(size_t) l] =
                quiet && quietSettled[(size_t) l] && targets == settledTargets[(size_t) l];
            quietSettled[(size_t) l] = quiet;
            settledTargets[(size_t) l] = targets;
        }

        // One pass over the pool; a voice's rendering changes no other voice's state.
        Voice* active[kMaxVoices];
        // The voices are collected before the first is rendered, because endVoices clears bits of
        // liveVoices while the groups are worked through.
        int numActive = 0;
        uint64_t newest = 0;
        // Takes the set bits from the lowest up, clearing one each time: with bits 2 and 4 set it
        // visits voice 2, then voice 4. The pool therefore has to fit in 64 bits.
        for (uint64_t live = liveVoices; live != 0; live &= live - 1)
        {
            Voice& v = voices[(size_t) __builtin_ctzll (live)];
            active[numActive++] = &v;
            // The voice with the highest serial is the one the monitor shows; beginVoice compares
            // against it.
            newest = std::max (newest, v.serial);
        }
        newestSerial = newest;

        // Voices in small groups, in order, so their filters run side by side.
        for (int at = 0; at < numActive; at += kVoiceGroup)
            renderVoices (active + at, std::min (kVoiceGroup, numActive - at), left + pos, right + pos, n);

        // Advanced after the voices, so an LFO locked to the song is read at the sub-block's first
        // sample.
        blockCounter += n;
        pos += n;
    }
}

SynthEngine::LfoPoint SynthEngine::sharedLfoPoint (int layer, int k) const noexcept
{
    const auto& s = settings.layers[(size_t) layer].lfos[(size_t) k];
    LfoPoint p;
    // Follows the song only while the host plays and gives a position; otherwise a synced LFO runs
    // on its free clock at the tempo's rate. At 120 BPM, half a second after beat 8, beats is 9;
    // with a division of 4 beats and phase 0.5, g is 2.75: cycle 2, phase 0.75.
    if (s.sync && transport.isPlaying && transport.ppqValid)
    {
        const double beats = blockCounter * clampedBeatsPerSecond (transport.bpm) / sampleRate + ppqAtBlockStart;
        const double g = beats / divisionBeats (s.division) + (double) s.phase;
        // floor and not a cast, so that a negative song position still gives a phase from 0 up:
        // -0.25 becomes cycle -1, phase 0.75.
        const double whole = std::floor (g);
        p.cycle = (int64_t) whole;
        p.phase = (float) (g - whole);
    }
    else
    {
        const auto& clock = lfoClocks[(size_t) layer][(size_t) k];
        const double g = clock.phase + (double) s.phase;
        // The phase setting can carry the sum into the next cycle: 0.8 + 0.5 is phase 0.3, one
        // cycle on. The random shapes then draw that cycle's value.
        const double whole = std::floor (g);
        p.cycle = (int64_t) whole + clock.cycle;
        p.phase = (float) (g - whole);
    }
    return p;
}

// Works out what all voices share in this sub-block. It has to follow the smoothing of layerOn and
// the stepping of the clocks in renderRange, since it reads both.
void SynthEngine::computeSubBlockConstants (int n) noexcept
{
    for (int l = 0; l < kNumLayers; ++l)
        for (int k = 0; k < kNumLfos; ++k)
        {
            const bool retrigger = settings.layers[(size_t) l].lfos[(size_t) k].retrigger;
            const double rate = block.lfoRates[(size_t) l][(size_t) k];
            const double step = n == kSubBlockSize ? block.lfoFullSteps[(size_t) l][(size_t) k] : n * rate / sampleRate;
            subBlock.retrigger[(size_t) l][(size_t) k] = retrigger;
            // For k = 0 the old value is dropped, so a flag from the last sub-block cannot linger.
            subBlock.anyRetrigger[(size_t) l] = (k > 0 && subBlock.anyRetrigger[(size_t) l]) || retrigger;
            subBlock.lfoSteps[(size_t) l][(size_t) k] = (float) step;
            // A retriggered LFO has a phase in each voice, so it has no shared value; beginLayer
            // and showLfos work it out from the voice.
            subBlock.sharedLfoValues[(size_t) l][(size_t) k] =
                retrigger ? 0.0f : lfoValue (l, k, sharedLfoPoint (l, k));
        }
    const float x = std::clamp (settings.voice.xfade, -1.0f, 1.0f);
    // Only one side is turned down: at 0 both layers play in full, at 0.25 A has 0.75 and B 1, at
    // -1 A has 1 and B 0.
    subBlock.crossfade = {x > 0.0f ? 1.0f - x : 1.0f, x < 0.0f ? 1.0f + x : 1.0f};
    subBlock.invN = 1.0f / (float) n;
    subBlock.ageStep = (float) (n / sampleRate);

    for (int l = 0; l < kNumLayers; ++l)
    {
        const auto& slots = block.modSlots[(size_t) l];
        const bool rendered = layerOn[(size_t) l] > 0.0001f;
        subBlock.rendered[(size_t) l] = rendered;
        // The sums matter to a layer not heard only through its gain and pan, and to the monitor.
        subBlock.modulated[(size_t) l] = slots.count > 0 && (rendered || block.modulatesLevelOrPan[(size_t) l]);
        subBlock.quiet[(size_t) l] = ! rendered && ! subBlock.modulated[(size_t) l];
        // Where no slot moves the pan its sum is +0, as beginVoice would add it.
        const bool shared = ! slots.writes (ModDestination::Pan);
        subBlock.panShared[(size_t) l] = shared;
        const float p = std::clamp (settings.layers[(size_t) l].pan + 0.0f, -1.0f, 1.0f);
        if (shared && ! (subBlock.pan[(size_t) l] == p))
        {
            subBlock.pan[(size_t) l] = p;
            // A constant-power pan that is 1 in the centre, the squares of both gains adding up to
            // 2: pan 0 gives 1 and 1, pan 1 gives 0 and 1.414.
            subBlock.panLeft[(size_t) l] = 1.41421356f * std::sqrt ((1.0f - p) * 0.5f);
            subBlock.panRight[(size_t) l] = 1.41421356f * std::sqrt ((1.0f + p) * 0.5f);
        }
    }
}

float SynthEngine::lfoValue (int layer, int k, const LfoPoint& point) const noexcept
{
    const auto& s = settings.layers[(size_t) layer].lfos[(size_t) k];
    return lfoShapeValue (s.shape, point.phase, point.cycle, block.lfoHashes[(size_t) layer][(size_t) k]) * s.depth;
}

// Gathers what a quiet layer's ramp targets are made from, as bits, so that even +0 against -0
// counts as a change. The engine is included because a new choice has to reach latchAndStepLfos,
// which the at-rest path does not call; the generation, because other voices can bring ramps that
// have not settled.
SynthEngine::QuietTargets SynthEngine::quietTargets (int l) const noexcept
{
    QuietTargets t;
    t.bits = {lane::floatToBits (settings.layers[(size_t) l].level), lane::floatToBits (settings.voice.velSens),
              lane::floatToBits (subBlock.crossfade[(size_t) l]),    lane::floatToBits (layerOn[(size_t) l]),
              lane::floatToBits (subBlock.panLeft[(size_t) l]),      lane::floatToBits (subBlock.panRight[(size_t) l])};
    t.engine = toIndex (settings.layers[(size_t) l].engine);
    t.voices = voicesGeneration;
    return t;
}

inline void SynthEngine::beginVoice (Voice& v, VoiceWork& w, int n) noexcept
{
    const auto& vs = settings.voice;

    // Poly voices, and glides of up to 0.5 ms, jump to the new pitch at once.
    if (v.currentPitch != v.targetPitch)
    {
        if (vs.glide <= 0.5f || ! vs.mono)
        {
            v.currentPitch = v.targetPitch;
        }
        else
        {
            const float factor = n == kSubBlockSize
                                     ? block.glideFull
                                     : (float) (1.0 - std::exp (-(double) n / (vs.glide * 0.001 / 3.0 * sampleRate)));
            v.currentPitch += (v.targetPitch - v.currentPitch) * factor;
            // Ends the glide a thousandth of a semitone from its goal. The exponential approach
            // would otherwise creep on, and each new pitch costs a heard layer an exp2.
            if (std::abs (v.currentPitch - v.targetPitch) < 0.001f)
                v.currentPitch = v.targetPitch;
        }
    }

    // Keeps the result of the pow until the velocity changes. Velocity 0.25 gives a curve of
    // 0.125; the gain is then 0.125 with velSens 1, 0.5625 with 0.5 and 1 with 0.
    if (! (v.cachedVelocity == v.velocity))
    {
        v.cachedVelocity = v.velocity;
        v.velocityCurve = std::pow (v.velocity, 1.5f);
    }
    const float velocityGain = vs.velSens * v.velocityCurve + (1.0f - vs.velSens);
    const bool killed = v.state == VoiceState::Killed;
    const bool publishing = v.serial == newestSerial;
    w.killed = killed;
    w.publishing = publishing;
    w.velocityGain = velocityGain;
    // The kill gain at the sub-block's start: the mix fades from this copy, and endVoices lowers
    // the voice's own afterwards.
    w.killGain = v.killGain;
}

// The general set-up of one layer in one voice: engine change, LFOs, sums, ramps and, if the layer
// is heard, an engine job and a filter job in slot job for the later passes. An unheard layer
// comes with job -1, which is not used as an index, since only the rendered branch reads it.
// beginPlainLayer and beginQuietLayer are shorter ways to the same results, so a change here has
// to be made there too.
void SynthEngine::beginLayer (Voice& v, VoiceWork& w, int l, int job) noexcept
{
    auto& lv = v.layers[(size_t) l];
    auto& wl = w.layers[(size_t) l];
    const auto& ls = settings.layers[(size_t) l];
    const auto& vs = settings.voice;
    const bool publishing = w.publishing;
    const auto& start = w.startLevels[(size_t) l];
    const auto& slots = block.modSlots[(size_t) l];

    if (toIndex (ls.engine) != lv.latchedEngine)
    {
        lv.latchedEngine = toIndex (ls.engine);
        initLayerEngines (v, l);
    }

    const float on = layerOn[(size_t) l];
    wl.rendered = subBlock.rendered[(size_t) l];
    // The voice on show gets its sums even where nobody hears them, as the monitor displays them.
    const bool modulated = subBlock.modulated[(size_t) l] || (publishing && slots.count > 0);

    // An LFO value no slot reads and no monitor shows cannot matter; its phase still moves.
    // Unread, the values are left as they are.
    auto& lfo = wl.lfo;
    if (publishing || modulated)
    {
        for (int k = 0; k < kNumLfos; ++k)
        {
            const bool wanted = publishing || block.lfoRead[(size_t) l][(size_t) k];
            if (subBlock.retrigger[(size_t) l][(size_t) k])
            {
                auto& phase = lv.lfoPhase[(size_t) k];
                auto& cycle = lv.lfoCycle[(size_t) k];
                // Steps even when the value is not wanted, so a slot connected later finds the LFO
                // in time.
                advancePhase (phase, cycle, subBlock.lfoSteps[(size_t) l][(size_t) k]);
                lfo[(size_t) k] = wanted ? lfoValue (l, k, {phase, cycle}) : 0.0f;
            }
            else
            {
                lfo[(size_t) k] = wanted ? subBlock.sharedLfoValues[(size_t) l][(size_t) k] : 0.0f;
            }
        }
    }
    else if (subBlock.anyRetrigger[(size_t) l])
    {
        for (int k = 0; k < kNumLfos; ++k)
            if (subBlock.retrigger[(size_t) l][(size_t) k])
                advancePhase (lv.lfoPhase[(size_t) k], lv.lfoCycle[(size_t) k],
                              subBlock.lfoSteps[(size_t) l][(size_t) k]);
    }

    // Without slots every sum is zero; the shared zeros spare writing them per voice.
    static constexpr ModSums noSums {};
    if (modulated)
    {
        ModSources sources {};
        sources[toSize (ModSource::Lfo1)] = lfo[0];
        sources[toSize (ModSource::Lfo2)] = lfo[1];
        // Envelope levels from before this sub-block's step, which renderVoices saved in
        // startLevels.
        sources[toSize (ModSource::FilterEnv)] = start[filterEnvelope];
        sources[toSize (ModSource::ModEnv)] = start[modEnvelope];
        sources[toSize (ModSource::AmpEnv)] = start[ampEnvelope];
        sources[toSize (ModSource::Velocity)] = v.velocity;
        sources[toSize (ModSource::Aftertouch)] = std::max (v.polyPressure, pressure.value);
        sources[toSize (ModSource::ModWheel)] = modWheel.value;
        // Distance from note 60, with 48 semitones to 1: note 84 gives 0.5, note 36 gives -0.5.
        sources[toSize (ModSource::KeyTrack)] = (float) (v.note - 60) / 48.0f;
        sources[toSize (ModSource::RandomNote)] = v.randomPerNote;
        sources[toSize (ModSource::Expression)] = expression.value;
        sources[toSize (ModSource::PitchBend)] = pitchBend.value;
        wl.sums = modulationSums (slots, sources);
    }
    else if (publishing)
    {
        // endVoices publishes wl.sums for this voice, so the zeros have to be written there and
        // not just referred to.
        wl.sums = noSums;
    }
    const ModSums& sums = modulated ? wl.sums : noSums;

    const float levelMod = std::clamp (1.0f + sums[ModDestination::Level], 0.0f, 2.0f);
    // Level 0.8 with the other factors at 1 gives 0.24. The two shorter set-ups multiply in the
    // same order, as another order could round differently.
    const float targetGain = levelMod * ls.level * w.velocityGain * subBlock.crossfade[(size_t) l] * on * 0.3f;
    float targetLeft = subBlock.panLeft[(size_t) l];
    float targetRight = subBlock.panRight[(size_t) l];
    // With a slot on the pan its position differs by voice, so each voice keeps its last pan and
    // the gains made from it.
    if (! subBlock.panShared[(size_t) l])
    {
        const float p = std::clamp (ls.pan + sums[ModDestination::Pan], -1.0f, 1.0f);
        if (! (lv.cachedPan == p))
        {
            lv.cachedPan = p;
            lv.panLeft = 1.41421356f * std::sqrt ((1.0f - p) * 0.5f);
            lv.panRight = 1.41421356f * std::sqrt ((1.0f + p) * 0.5f);
        }
        targetLeft = lv.panLeft;
        targetRight = lv.panRight;
    }
    aimRamps (lv, wl, targetGain, targetLeft, targetRight, subBlock.invN);

    if (wl.rendered)
    {
        // In semitones: masterTune counts in cents, a pitch sum of 1 is 24 semitones and a fine
        // sum of 1 is one.
        const float pitch = ls.pitch + v.currentPitch + vs.masterTune * 0.01f + (float) vs.bendRange * pitchBend.value +
                            sums[ModDestination::Pitch] * 24.0f + sums[ModDestination::FinePitch];
        if (! (lv.cachedPitch == pitch))
        {
            lv.cachedPitch = pitch;
            lv.frequency = 440.0f * std::exp2 ((pitch - 69.0f) / 12.0f);
        }

        LayerRenderContext ctx;
        ctx.frequency = lv.frequency;
        ctx.pitch = pitch;
        ctx.mPosition = sums[ModDestination::Position];
        ctx.mEngineA = sums[ModDestination::EngineA];
        ctx.mEngineB = sums[ModDestination::EngineB];
        ctx.sampleRate = sampleRate;
        ctx.age = v.age;

        float* scratchL = wl.left;
        float* scratchR = wl.right;
        std::fill (scratchL, scratchL + kSubBlockSize, 0.0f);
        std::fill (scratchR, scratchR + kSubBlockSize, 0.0f);
        // Rendered later, together with other voices' layers.
        engineJobs[(size_t) job] = {&lv, scratchL, scratchR, &ls, ctx, l};
        // The slot now holds general data, perhaps with sums other than zero. Key 0 matches no
        // plain layout, so beginPlainLayer will fill the slot anew.
        plainJobKeys[(size_t) job] = 0;

        // Filtered later, together with other voices' layers.
        FilterJob& filterJob = filterJobs[(size_t) job];
        filterJob.state = &lv.filter;
        filterJob.left = scratchL;
        filterJob.right = scratchR;
        filterJob.settings = &ls;
        // The glide pitch alone: layer pitch, tuning, bend and modulation go into the engine's
        // pitch but not in here.
        filterJob.inputs.currentPitch = v.currentPitch;
        filterJob.inputs.envelopeLevel = start[filterEnvelope];
        filterJob.inputs.mCutoff = sums[ModDestination::Cutoff];
        filterJob.inputs.mResonance = sums[ModDestination::Resonance];
        filterJob.inputs.sampleRate = sampleRate;
    }
}

// What a layer without modulation still needs in each sub-block: a new engine choice taken up and
// the retriggered phases stepped. The shared LFOs need nothing here, as renderRange moves their
// clocks.
inline void SynthEngine::latchAndStepLfos (Voice& v, LayerVoice& lv, int l, int engine,
                                           std::array<bool, kNumLfos> retrigger,
                                           std::array<float, kNumLfos> steps) noexcept
{
    if (engine != lv.latchedEngine)
    {
        lv.latchedEngine = engine;
        initLayerEngines (v, l);
    }
    for (int j = 0; j < kNumLfos; ++j)
        if (retrigger[(size_t) j])
            advancePhase (lv.lfoPhase[(size_t) j], lv.lfoCycle[(size_t) j], steps[(size_t) j]);
}

// For a heard layer without slots. With every sum zero, one reading of the settings serves the
// whole group. The voice at index apart is left out for beginLayer; -1 leaves out none.
void SynthEngine::beginPlainLayer (Voice* const* group, VoiceWork* work, int count, int l, int stride, int offset,
                                   int apart) noexcept
{
    // What beginLayer does for such a layer, with what its voices share read once.
    static constexpr ModSums noSums {};
    const auto& vs = settings.voice;
    const auto& ls = settings.layers[(size_t) l];
    const int engine = toIndex (ls.engine);
    const float level = std::clamp (1.0f + noSums[ModDestination::Level], 0.0f, 2.0f) * ls.level;
    const float crossfade = subBlock.crossfade[(size_t) l];
    const float on = layerOn[(size_t) l];
    const float targetLeft = subBlock.panLeft[(size_t) l];
    const float targetRight = subBlock.panRight[(size_t) l];
    const float invN = subBlock.invN;
    const float layerPitch = ls.pitch;
    const float tune = vs.masterTune * 0.01f;
    const float bend = (float) vs.bendRange * pitchBend.value;
    const float pitchSum = noSums[ModDestination::Pitch] * 24.0f;
    const float fineSum = noSums[ModDestination::FinePitch];
    const double rate = sampleRate;
    // Copies, which the phase stores cannot overwrite, so they stay in registers.
    const auto retrigger = subBlock.retrigger[(size_t) l];
    const auto steps = subBlock.lfoSteps[(size_t) l];
    // The slot's layout: which layer and voice work its scratch comes from.
    const int key = 1 + l + 2 * stride + 8 * offset;
    for (int k = 0; k < count; ++k)
    {
        if (k == apart)
            continue;
        VoiceWork& w = work[k];
        Voice& v = *group[k];
        auto& lv = v.layers[(size_t) l];
        auto& wl = w.layers[(size_t) l];
        latchAndStepLfos (v, lv, l, engine, retrigger, steps);
        wl.rendered = true;

        const float targetGain = level * w.velocityGain * crossfade * on * 0.3f;
        aimRamps (lv, wl, targetGain, targetLeft, targetRight, invN);

        const float pitch = layerPitch + v.currentPitch + tune + bend + pitchSum + fineSum;
        if (! (lv.cachedPitch == pitch))
        {
            lv.cachedPitch = pitch;
            lv.frequency = 440.0f * std::exp2 ((pitch - 69.0f) / 12.0f);
        }

        float* scratchL = wl.left;
        float* scratchR = wl.right;
        std::fill (scratchL, scratchL + kSubBlockSize, 0.0f);
        std::fill (scratchR, scratchR + kSubBlockSize, 0.0f);
        // Jobs lie voice by voice: with both layers heard, layer B of voice 3 is at 3 * 2 + 1 = 7;
        // with one layer heard, voice 3 is at 3.
        const int at = k * stride + offset;
        EngineJob& engineJob = engineJobs[(size_t) at];
        FilterJob& filterJob = filterJobs[(size_t) at];
        // The key tells the layouts apart: layer B with both heard gives 1 + 1 + 4 + 8 = 14, layer
        // A alone 1 + 0 + 2 + 0 = 3. It is at least 1, so the 0 stored by reset and beginLayer
        // forces a refill.
        if (plainJobKeys[(size_t) at] != key)
        {
            // What only the slot, the layer and the rate decide, kept while the slot's key holds.
            plainJobKeys[(size_t) at] = key;
            engineJob.left = scratchL;
            engineJob.right = scratchR;
            // A pointer, so changed settings are seen while the key holds. The rate below is a
            // copy, which is why reset clears the keys.
            engineJob.settings = &ls;
            engineJob.context.mPosition = noSums[ModDestination::Position];
            engineJob.context.mEngineA = noSums[ModDestination::EngineA];
            engineJob.context.mEngineB = noSums[ModDestination::EngineB];
            engineJob.context.sampleRate = rate;
            engineJob.layer = l;
            filterJob.left = scratchL;
            filterJob.right = scratchR;
            filterJob.settings = &ls;
            filterJob.inputs.mCutoff = noSums[ModDestination::Cutoff];
            filterJob.inputs.mResonance = noSums[ModDestination::Resonance];
            filterJob.inputs.sampleRate = rate;
        }
        // Written every time, as these differ by voice or move on. A new job field belongs here
        // unless slot, layer and rate alone decide it.
        engineJob.voice = &lv;
        engineJob.context.frequency = lv.frequency;
        engineJob.context.pitch = pitch;
        engineJob.context.age = v.age;
        filterJob.state = &lv.filter;
        filterJob.inputs.currentPitch = v.currentPitch;
        filterJob.inputs.envelopeLevel = w.startLevels[(size_t) l][filterEnvelope];
    }
}

// Picks the cheapest set-up for each layer: phases only when at rest, then quiet, plain, or the
// general one voice by voice. Returns the number of jobs. Their slots are filled without gaps,
// since each heard layer writes one for every voice, and the engine and filter passes count on
// that.
int SynthEngine::beginLayers (Voice* const* group, VoiceWork* work, int count, int publisher) noexcept
{
    const int stride = (subBlock.rendered[0] ? 1 : 0) + (subBlock.rendered[1] ? 1 : 0);
    for (int l = 0; l < kNumLayers; ++l)
    {
        const bool rendered = subBlock.rendered[(size_t) l];
        const int offset = l > 0 && subBlock.rendered[0] ? 1 : 0;
        // Without slots the voice the monitor shows differs from the others only in what it shows.
        const bool shownAlike = block.modSlots[(size_t) l].count == 0;
        // On a layer with slots the voice on show always goes through beginLayer, as it needs sums
        // and LFO values that the short paths leave out.
        const int apart = shownAlike ? -1 : publisher;
        if (subBlock.quietAtRest[(size_t) l])
            stepQuietLfos (group, count, l, apart);
        else if (subBlock.quiet[(size_t) l])
            beginQuietLayer (group, work, count, l, apart);
        else if (rendered && ! subBlock.modulated[(size_t) l])
            beginPlainLayer (group, work, count, l, stride, offset, apart);
        else
            for (int k = 0; k < count; ++k)
                if (k != publisher)
                    beginLayer (*group[k], work[k], l, rendered ? k * stride + offset : -1);
        // Has to come after the paths above, which step the phases that showLfos reads.
        if (publisher >= 0 && apart < 0)
            showLfos (*group[publisher], work[publisher], l);
        else if (publisher >= 0)
            beginLayer (*group[publisher], work[publisher], l, rendered ? publisher * stride + offset : -1);
        // renderRange has set quietSettled for a quiet layer; a single voice still moving clears
        // it, and the next sub-block sets the layer up in full again.
        if (subBlock.quiet[(size_t) l] && ! subBlock.quietAtRest[(size_t) l])
            for (int k = 0; k < count; ++k)
                quietSettled[(size_t) l] = quietSettled[(size_t) l] && ! work[k].layers[(size_t) l].moving;
    }
    return count * stride;
}

void SynthEngine::showLfos (const Voice& v, VoiceWork& w, int l) noexcept
{
    // What beginLayer shows of a layer without slots, its phases stepped already.
    static constexpr ModSums noSums {};
    const auto& lv = v.layers[(size_t) l];
    auto& wl = w.layers[(size_t) l];
    for (int k = 0; k < kNumLfos; ++k)
        wl.lfo[(size_t) k] = subBlock.retrigger[(size_t) l][(size_t) k]
                                 ? lfoValue (l, k, {lv.lfoPhase[(size_t) k], lv.lfoCycle[(size_t) k]})
                                 : subBlock.sharedLfoValues[(size_t) l][(size_t) k];
    wl.sums = noSums;
}

// A layer nobody hears still has its gain and pan ramps aimed, so they are near their targets when
// it comes back. It makes no engine or filter jobs.
void SynthEngine::beginQuietLayer (Voice* const* group, VoiceWork* work, int count, int l, int apart) noexcept
{
    // What beginLayer does for such a layer, with its sums all zero and its pan gains shared.
    const auto& ls = settings.layers[(size_t) l];
    const int engine = toIndex (ls.engine);
    const float on = layerOn[(size_t) l];
    const float crossfade = subBlock.crossfade[(size_t) l];
    const float targetLeft = subBlock.panLeft[(size_t) l];
    const float targetRight = subBlock.panRight[(size_t) l];
    const float invN = subBlock.invN;
    // Copies, which the phase stores cannot overwrite, so they stay in registers.
    const auto retrigger = subBlock.retrigger[(size_t) l];
    const auto steps = subBlock.lfoSteps[(size_t) l];
    for (int k = 0; k < count; ++k)
    {
        if (k == apart)
            continue;
        VoiceWork& w = work[k];
        Voice& v = *group[k];
        auto& lv = v.layers[(size_t) l];
        auto& wl = w.layers[(size_t) l];
        latchAndStepLfos (v, lv, l, engine, retrigger, steps);
        wl.rendered = false;

        // The level sum is zero, so its factor is exactly 1.
        const float targetGain = ls.level * w.velocityGain * crossfade * on * 0.3f;
        aimRamps (lv, wl, targetGain, targetLeft, targetRight, invN);
    }
}

// For a layer at rest. It leaves the work entries alone, which still say not rendered and not
// moving from when the layer settled; the mix may read them. Only the voices' own LFO phases
// cannot stand still.
void SynthEngine::stepQuietLfos (Voice* const* group, int count, int l, int apart) noexcept
{
    if (! subBlock.anyRetrigger[(size_t) l])
        return;
    // Copies, which the phase stores cannot overwrite, so they stay in registers.
    const auto retrigger = subBlock.retrigger[(size_t) l];
    const auto steps = subBlock.lfoSteps[(size_t) l];
    static_assert (kNumLfos == 2);
    if (retrigger[0] && retrigger[1])
    {
        // As the defaults have it: no flag to test per voice.
        for (int k = 0; k < count; ++k)
        {
            if (k == apart)
                continue;
            auto& lv = group[k]->layers[(size_t) l];
            advancePhase (lv.lfoPhase[0], lv.lfoCycle[0], steps[0]);
            advancePhase (lv.lfoPhase[1], lv.lfoCycle[1], steps[1]);
        }
        return;
    }
    for (int k = 0; k < count; ++k)
    {
        if (k == apart)
            continue;
        auto& lv = group[k]->layers[(size_t) l];
        for (int j = 0; j < kNumLfos; ++j)
            if (retrigger[(size_t) j])
                advancePhase (lv.lfoPhase[(size_t) j], lv.lfoCycle[(size_t) j], steps[(size_t) j]);
    }
}

// Takes one group through a sub-block. The jobs point into the group's voices and work entries:
// the engines write the scratch there, the filters change it in place and the mix reads it, so
// these steps cannot trade places. The next group uses the same work entries again.
void SynthEngine::renderVoices (Voice* const* group, int count, float* left, float* right, int n) noexcept
{
    VoiceWork* work = voiceWork.data();

    // The group's envelopes step first, side by side; the layers then read the levels of the
    // start of the sub-block and the amp level of every sample, as if stepped in their loops.
    static_assert (kVoiceGroup <= kMaxEnvelopeVoices);
    VoiceEnvelopes* envelopes = groupEnvelopes.data(); // every entry read is written below
    int publisher = -1;                                // the voice the monitor shows, if in this group
    for (int k = 0; k < count; ++k)
    {
        Voice& v = *group[k];
        VoiceWork& w = work[k];
        beginVoice (v, w, n);
        if (w.publishing)
            publisher = k;
        if (v.envelopeGeneration != envelopeGeneration)
        {
            v.envelopeGeneration = envelopeGeneration;
            for (int l = 0; l < kNumLayers; ++l)
                for (int e = 0; e < kNumEnvelopes; ++e)
                    applyCoefficients (v.layers[(size_t) l].envelopes[(size_t) e],
                                       block.envelopes[(size_t) l][(size_t) e]);
        }
        // Only the general set-up, which only layers with slots take, reads more than the filter's.
        if (block.anySlots)
            for (int l = 0; l < kNumLayers; ++l)
                for (int e = 0; e < kNumEnvelopes; ++e)
                    w.startLevels[(size_t) l][(size_t) e] = v.layers[(size_t) l].envelopes[(size_t) e].level;
        else
            for (int l = 0; l < kNumLayers; ++l)
                w.startLevels[(size_t) l][filterEnvelope] = v.layers[(size_t) l].envelopes[filterEnvelope].level;
        // Only a rendered layer's amp levels are read (by the mix).
        envelopes[k] = {&v.layers[0].envelopes, &v.layers[1].envelopes, subBlock.rendered[0] ? w.ampLevels[0] : nullptr,
                        subBlock.rendered[1] ? w.ampLevels[1] : nullptr};
    }
    // After this the envelopes hold the levels of the sub-block's end, so startLevels had to be
    // saved before. A null pointer stands for a layer whose amp levels nobody reads.
    stepVoicesEnvelopes (envelopes, count, n);

    const int numJobs = beginLayers (group, work, count, publisher);
    numEngineJobs = numJobs;
    runEngineJobs (n);
    runFilters (filterJobs.data(), numJobs, n);
    mixVoices (group, work, count, left, right, n);
    endVoices (group, work, count, n);
}

void SynthEngine::runEngineJobs (int n) noexcept
{
    // Every Analog set-up first, all in one call: each is a long dependent chain, which the call
    // runs in lanes across the layers.
    std::array<AnalogJob, kVoiceGroup * kNumLayers> analogJobs;
    int numAnalog = 0;
    for (int j = 0; j < numEngineJobs; ++j)
    {
        // analogJobs is packed, but set-up j stays with job j: for Analog, Grain, Analog its
        // entries 0 and 1 point to set-ups 0 and 2. The second loop can then find each set-up by
        // the job's own number.
        EngineJob& job = engineJobs[(size_t) j];
        if (job.settings->engine == Engine::Analog) [[likely]]
            analogJobs[(size_t) numAnalog++] = {&job.voice->analog, &analogSetUps[(size_t) j], job.settings,
                                                &job.context};
    }
    prepareAnalogLayers (analogJobs.data(), numAnalog, n);
    for (int j = 0; j < numEngineJobs; ++j)
    {
        const EngineJob& job = engineJobs[(size_t) j];
        LayerVoice& lv = *job.voice;
        if (job.settings->engine == Engine::Analog) [[likely]]
        {
            renderAnalogPrepared (lv.analog, analogSetUps[(size_t) j], job.left, job.right);
            continue;
        }
        switch (job.settings->engine)
        {
        case Engine::Analog:
            break;
        case Engine::Spectral:
            renderSpectral (lv.spectral, job.left, job.right, n, *job.settings, job.context);
            break;
        case Engine::Grain:
            renderGrain (lv.grain, job.left, job.right, n, *job.settings, job.context, grainSource (job.layer));
            break;
        case Engine::Ether:
        // An engine value outside the known ones renders as Ether too.
        default:
            renderEther (lv.ether, job.left, job.right, n, *job.settings, job.context);
            break;
        }
    }
}

namespace
{
using lane::F4;
using lane::F8;

constexpr int kRamps = 3; // gain, left, right

// A heard layer of a voice, as the mix reads it.
struct MixPart
{
    const float* ramp;               // gain, left, right, kSubBlockSize apart; or null, and
    float gain, gainLeft, gainRight; // the values they hold
    const float* amp;
    const float* left;
    const float* right;
    // Where the ramps' end values go once the mix is done.
    LayerVoice* voice;
    float killGain;
    bool killed;
};

// 1, 2, 3 ...: the kill ramp's steps after each sample.
alignas (64) constexpr float kSampleSteps[kSubBlockSize] = {1.0f, 2.0f,  3.0f,  4.0f,  5.0f,  6.0f,  7.0f,  8.0f,
                                                            9.0f, 10.0f, 11.0f, 12.0f, 13.0f, 14.0f, 15.0f, 16.0f};

// A live voice's kill gain is 1, and a product with 1 is the product itself.
template <typename T> inline T withKill (const MixPart& part, T s, int i, float killStep) noexcept
{
    // Worked out from the sample's number and not summed up, so every lane width gives the same
    // values. From 0.05 with a step of 1 / 144, the seventh sample gets about 0.0014; the eighth
    // would fall below 0 and is held there.
    if (part.killed)
        return s * max (T (part.killGain) - T::load (kSampleSteps + i) * T (killStep), T (0.0f));
    // A voice not being killed, but with a kill gain other than 1, keeps it as a constant factor.
    if (part.killGain != 1.0f)
        return s * T (part.killGain);
    return s;
}

// A whole sub-block's mix, the sums kept in registers over the group and added in the parts'
// order; every lane takes the operations of its sample alone, so any width gives the same bits.
template <typename T>
inline void mixWhole (const MixPart* parts, int numParts, float* left, float* right, float killStep) noexcept
{
    constexpr int kWidth = lane::widthOf<T>;
    constexpr int kSteps = kSubBlockSize / kWidth;
    constexpr int kLeft = kSubBlockSize, kRight = 2 * kSubBlockSize;
    T sumLeft[kSteps], sumRight[kSteps];
    for (int s = 0; s < kSteps; ++s)
    {
        // Starts from what the buffers hold, since earlier groups have added their voices to them.
        sumLeft[s] = T::load (left + kWidth * s);
        sumRight[s] = T::load (right + kWidth * s);
    }
    for (int p = 0; p < numParts; ++p)
    {
        const MixPart& part = parts[p];
        // A steady ramp would give the same bits at each sample, so one value stands for all of
        // them.
        if (part.ramp == nullptr)
        {
            const T gain (part.gain), gainLeft (part.gainLeft), gainRight (part.gainRight);
            for (int s = 0; s < kSteps; ++s)
            {
                const int i = kWidth * s;
                const T g = withKill (part, gain * T::load (part.amp + i), i, killStep);
                // Gain, amp and kill first, then the sample, then the pan gain. Both branches keep
                // this order, so it does not matter to the bits whether a steady ramp was built.
                sumLeft[s] = sumLeft[s] + g * T::load (part.left + i) * gainLeft;
                sumRight[s] = sumRight[s] + g * T::load (part.right + i) * gainRight;
            }
            continue;
        }
        for (int s = 0; s < kSteps; ++s)
        {
            const int i = kWidth * s;
            const T g = withKill (part, T::load (part.ramp + i) * T::load (part.amp + i), i, killStep);
            sumLeft[s] = sumLeft[s] + g * T::load (part.left + i) * T::load (part.ramp + kLeft + i);
            sumRight[s] = sumRight[s] + g * T::load (part.right + i) * T::load (part.ramp + kRight + i);
        }
    }
    for (int s = 0; s < kSteps; ++s)
    {
        sumLeft[s].store (left + kWidth * s);
        sumRight[s].store (right + kWidth * s);
    }
}

#if CALDRITH_LANES_AVX2
// flatten pulls mixWhole and its lane operations into this function, so that they are compiled for
// AVX2. It may run only where approx::wideVectors() allows it.
CALDRITH_LANES_AVX2_FN __attribute__ ((flatten)) void mixWholeWide (const MixPart* parts, int numParts, float* left,
                                                                    float* right, float killStep) noexcept
{
    mixWhole<F8> (parts, numParts, left, right, killStep);
}
#endif
} // namespace

void SynthEngine::mixVoices (Voice* const* group, const VoiceWork* work, int count, float* left, float* right,
                             int n) noexcept
{
    // Layer B at rest is neither heard nor moving in any voice (the default patch's), so only A's
    // work is looked at.
    if (subBlock.quietAtRest[1])
        mixLayers<1> (group, work, count, left, right, n);
    else
        mixLayers<kNumLayers> (group, work, count, left, right, n);
}

// Builds the ramps that are needed, adds the heard layers to the output and leaves each ramp's end
// in its voice. With kLayers 1, nothing of layer B is read or written.
template <int kLayers>
void SynthEngine::mixLayers (Voice* const* group, const VoiceWork* work, int count, float* left, float* right,
                             int n) noexcept
{
    const float killStep = block.killStep;
    // Rounded up to whole vectors: 5 samples take 2 steps and fill 8 values, the last 3 of which
    // are not read.
    const int wholeSteps = (n + 3) / 4;
    constexpr int kLeft = kSubBlockSize, kRight = 2 * kSubBlockSize;

    // The ramps are sequential sums, four voices to a vector; a lane adds what its voice's own
    // ramp would, so the bits are the same. A ramp moves when its layer is heard or not yet settled.
    // ramps[j][l][r][t]: ramp r of layer l of voice j after sample t. A whole sub-block's mix
    // reads a steady ramp's value instead, so a quad of steady ramps builds nothing.
    alignas (16) float ramps[kVoiceGroup][kNumLayers][kRamps][kSubBlockSize];
    bool built[kVoiceGroup / 4][kNumLayers] {};
    const bool whole = n == kSubBlockSize;
    // Which quads need their ramps, without a branch per voice.
    bool needed[kVoiceGroup / 4][kNumLayers] {};
    for (int j = 0; j < count; ++j)
        for (int l = 0; l < kLayers; ++l)
        {
            // One voice in need has the ramps of its whole quad built; a steady neighbour then
            // reads values equal to its own. A short sub-block needs every moving ramp, because
            // its loop below reads ramps only.
            const auto& wl = work[j].layers[(size_t) l];
            needed[j / 4][l] |= wl.moving & ! (whole & wl.steady);
        }
    for (int q = 0; q * 4 < count; ++q)
        for (int l = 0; l < kLayers; ++l)
        {
            const int inQuad = std::min (4, count - q * 4);
            if (! needed[q][l])
                continue;
            built[q][l] = true;
            float v[kRamps][4] {}, inc[kRamps][4] {};
            for (int k = 0; k < inQuad; ++k)
            {
                const auto& lv = group[q * 4 + k]->layers[(size_t) l];
                const auto& wl = work[q * 4 + k].layers[(size_t) l];
                v[0][k] = lv.gain;
                v[1][k] = lv.gainLeft;
                v[2][k] = lv.gainRight;
                inc[0][k] = wl.incGain;
                inc[1][k] = wl.incLeft;
                inc[2][k] = wl.incRight;
            }
            // Lanes past the group's last voice fill rows nothing reads.
            static_assert (kVoiceGroup % 4 == 0);
            auto ramp = [&] (int r, int steps)
            {
                // From the scalars, not a load over four fresh stores, which would wait for them.
                F4 value (v[r][0], v[r][1], v[r][2], v[r][3]);
                const F4 increment (inc[r][0], inc[r][1], inc[r][2], inc[r][3]);
                for (int s = 0; s < steps; ++s)
                {
                    F4 c[4];
                    for (int t = 0; t < 4; ++t)
                        c[t] = value = value + increment;
                    // Before this, each vector holds one sample of four voices; after it, four
                    // samples of one voice, as the rows want them. The step is added before
                    // storing, so sample 0 already includes one.
                    transpose (c[0], c[1], c[2], c[3]);
                    for (int k = 0; k < 4; ++k)
                        c[k].store (ramps[q * 4 + k][l][r] + 4 * s);
                }
            };
            // Both arms give the same number; the constant in the first fixes the loop's length
            // for a full sub-block.
            for (int r = 0; r < kRamps; ++r)
                ramp (r, wholeSteps == kSubBlockSize / 4 ? kSubBlockSize / 4 : wholeSteps);
        }

    // The heard layers in the order their products are summed: voice, then layer.
    MixPart parts[kVoiceGroup * kNumLayers];
    parts[0] = {}; // only the first numParts are read; quiets -Wmaybe-uninitialized
    int numParts = 0;
    for (int j = 0; j < count; ++j)
        for (int l = 0; l < kLayers; ++l)
        {
            const auto& wl = work[j].layers[(size_t) l];
            auto& lv = group[j]->layers[(size_t) l];
            const float* ramp = built[j / 4][l] ? ramps[j][l][0] : nullptr;
            // A heard layer becomes a part, and the last loop stores where its ramps end. One that
            // moves unheard makes no part, so its ends are stored here; entry n - 1 is the value
            // after n steps.
            if (wl.rendered)
            {
                parts[numParts++] = {ramp,    lv.gain,  lv.gainLeft, lv.gainRight,     work[j].ampLevels[l],
                                     wl.left, wl.right, &lv,         work[j].killGain, work[j].killed};
            }
            else if (wl.moving && ramp != nullptr)
            {
                // A settled ramp of a layer not heard stays as it is, to the bit.
                lv.gain = wl.incGain != 0.0f ? ramp[n - 1] : lv.gain;
                lv.gainLeft = wl.incLeft != 0.0f ? ramp[kLeft + n - 1] : lv.gainLeft;
                lv.gainRight = wl.incRight != 0.0f ? ramp[kRight + n - 1] : lv.gainRight;
            }
        }

    if (n == kSubBlockSize)
    {
#if CALDRITH_LANES_AVX2
        if (approx::wideVectors())
            mixWholeWide (parts, numParts, left, right, killStep);
        else
#endif
            mixWhole<F4> (parts, numParts, left, right, killStep);
    }
    else
    {
        // Each sample still gets its products in the same order.
        for (int p = 0; p < numParts; ++p)
        {
            // part.ramp is not null here: aimRamps marks every heard layer as moving, and in a
            // short sub-block that alone gets its ramps built.
            const MixPart& part = parts[p];
            const float* srcLeft = part.left;
            const float* srcRight = part.right;
            int i = 0;
            for (; i + 4 <= n; i += 4)
            {
                const F4 g = withKill (part, F4::load (part.ramp + i) * F4::load (part.amp + i), i, killStep);
                (F4::load (left + i) + g * F4::load (srcLeft + i) * F4::load (part.ramp + kLeft + i)).store (left + i);
                (F4::load (right + i) + g * F4::load (srcRight + i) * F4::load (part.ramp + kRight + i))
                    .store (right + i);
            }
            for (; i < n; ++i)
            {
                // The scalar twin of withKill: i + 1 is what kSampleSteps holds at i.
                const float kill =
                    part.killed ? std::max (0.0f, part.killGain - (float) (i + 1) * killStep) : part.killGain;
                const float g = part.ramp[i] * part.amp[i] * kill;
                left[i] += g * srcLeft[i] * part.ramp[kLeft + i];
                right[i] += g * srcRight[i] * part.ramp[kRight + i];
            }
        }
    }

    // Each heard ramp goes on in the next sub-block from its value at the last sample played.
    for (int p = 0; p < numParts; ++p)
    {
        if (parts[p].ramp == nullptr)
            continue; // already where it ends
        auto& lv = *parts[p].voice;
        lv.gain = parts[p].ramp[n - 1];
        lv.gainLeft = parts[p].ramp[kLeft + n - 1];
        lv.gainRight = parts[p].ramp[kRight + n - 1];
    }
}

// Publishes, ages and frees the group's voices. The age steps only after the engines have rendered
// and the monitor has been served, so both see the age at the sub-block's start.
void SynthEngine::endVoices (Voice* const* group, const VoiceWork* work, int count, int n) noexcept
{
    const float ageStep = subBlock.ageStep;
    const float killStep = block.killStep;
    for (int k = 0; k < count; ++k)
    {
        Voice& v = *group[k];
        const VoiceWork& w = work[k];
        bool anyAmpActive = false;
        for (int l = 0; l < kNumLayers; ++l)
        {
            const auto& lv = v.layers[(size_t) l];
            // A voice lives while either layer's amp envelope is active, even that of a layer
            // switched off.
            anyAmpActive = anyAmpActive || lv.envelopes[ampEnvelope].isActive();
            if (w.publishing)
                publishLayer (l, lv, w.layers[(size_t) l].lfo, w.layers[(size_t) l].sums, v.age);
        }

        v.age += ageStep;

        bool nowFree = false;
        // A killed voice ends with its fade, whatever its envelopes do. The step is the one the
        // mix used, so the voice is freed once its factor has come down to 0.
        if (w.killed)
        {
            v.killGain -= (float) n * killStep;
            nowFree = v.killGain <= 0.0f;
        }
        else
        {
            nowFree = ! anyAmpActive;
        }

        if (nowFree)
        {
            // State and bit have to change together: renderRange goes by the bits, the monitor's
            // voice count by the states. monoVoice is dropped as well, so that it does not point
            // to a free voice.
            v.state = VoiceState::Free;
            liveVoices &= ~voiceBit (v);
            if (monoVoice == &v)
                monoVoice = nullptr;
        }
    }
}

void SynthEngine::publishLayer (int layer, const LayerVoice& lv, const std::array<float, 2>& lfo, const ModSums& sums,
                                float age) noexcept
{
    // Release stores: plain stores on x86, where sequentially consistent ones are locked
    // exchanges, sixteen every sub-block. Readers still see each value whole.
    auto& m = monitor.layers[(size_t) layer];
    constexpr auto order = std::memory_order_release;
    m.lfo1.store (lfo[0], order);
    m.lfo2.store (lfo[1], order);
    m.ampEnv.store (lv.envelopes[ampEnvelope].level, order);
    m.positionMod.store (sums[ModDestination::Position], order);
    m.engineAMod.store (sums[ModDestination::EngineA], order);
    m.engineBMod.store (sums[ModDestination::EngineB], order);
    m.noteAge.store (age, order);

    // Only a Grain layer moves its grains, and only then are they shown.
    const auto* source = settings.layers[(size_t) layer].engine == Engine::Grain ? grainSource (layer) : nullptr;
    // With no grains to show, the count goes to 0 and the old positions stay. The length test also
    // keeps the division below from meeting a zero.
    if (source == nullptr || source->length < 1)
    {
        m.grainCount.store (0, order);
        return;
    }

    // Positions are shown as fractions of the source: 24000 of 96000 samples gives 0.25.
    const double invLength = 1.0 / source->length;
    int count = 0;
    // Active grains are packed to the front, at most kMaxGrains of them, so a grain's entry can
    // change as others end.
    for (const auto& g : lv.grain.grains)
        if (g.active && count < kMaxGrains)
            m.grainPositions[(size_t) count++].store ((float) (g.position * invLength), order);
    // Stored after the positions, so a reader that loads the count with acquire order finds those
    // positions in place.
    m.grainCount.store (count, order);
    m.grainPlayhead.store ((float) (lv.grain.playhead * invLength), order);
}
} // namespace caldrith
