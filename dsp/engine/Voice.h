#pragma once

#include "dsp/engine/Envelope.h"
#include "dsp/engine/LayerFilter.h"
#include "dsp/engines/AnalogEngine.h"
#include "dsp/engines/EtherEngine.h"
#include "dsp/engines/GrainEngine.h"
#include "dsp/engines/SpectralEngine.h"

#include <array>
#include <cstdint>
#include <limits>

namespace caldrith
{
// One slot of the voice pool and its two layers' states; plain data owned by the engine and touched
// only on the audio thread, apart from construction.
enum class VoiceState : int
{
    Free = 0,
    Held = 1,
    Released = 2,
    Killed = 3
};

struct LayerVoice
{
    // What every sub-block touches first, the engines' larger states after it.
    std::array<EnvelopeState, kNumEnvelopes> envelopes {}; // amp, filter, mod
    std::array<float, kNumLfos> lfoPhase {};
    std::array<int64_t, kNumLfos> lfoCycle {};
    float gain = 0.0f;
    float gainLeft = 0.7071f;
    float gainRight = 0.7071f;
    int latchedEngine = -1;
    // Pure functions of inputs that rarely change, keyed by those inputs, so a hit gives the very
    // value a fresh call would.
    float cachedPitch = std::numeric_limits<float>::quiet_NaN();
    float frequency = 0.0f;
    float cachedPan = std::numeric_limits<float>::quiet_NaN();
    float panLeft = 0.0f, panRight = 0.0f;
    FilterState filter {};
    AnalogState analog {};
    SpectralState spectral {};
    GrainState grain {};
    EtherState ether {};
};

struct Voice
{
    VoiceState state = VoiceState::Free;
    int note = 60;
    float velocity = 0.8f;
    float polyPressure = 0.0f;
    float randomPerNote = 0.0f;
    float currentPitch = 60.0f;
    float targetPitch = 60.0f;
    bool sustained = false;
    float killGain = 1.0f;
    uint64_t serial = 0;
    float age = 0.0f;
    uint32_t noteHash = 0;
    uint32_t envelopeGeneration = 0; // of the envelope coefficients the voice's envelopes carry
    float cachedVelocity = std::numeric_limits<float>::quiet_NaN();
    float velocityCurve = 0.0f; // of cachedVelocity
    std::array<LayerVoice, kNumLayers> layers {};

    bool isSounding() const noexcept { return state == VoiceState::Held || state == VoiceState::Released; }
};
} // namespace caldrith
