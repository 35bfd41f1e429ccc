#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace caldrith
{
// The engine's fixed capacities, the host transport it gets per block, its events and the monitor the
// editor reads.
inline constexpr int kMaxVoices = 40;
inline constexpr int kMaxSoundingVoices = 32;
inline constexpr int kMaxEvents = 2048;
inline constexpr int kSubBlockSize = 16;
inline constexpr int kMaxGrains = 24;

struct TransportInfo
{
    double bpm = 120.0;
    double ppqPosition = 0.0;
    bool isPlaying = false;
    bool ppqValid = false;
};

enum class EngineEventType : int32_t
{
    NoteOn = 0,
    NoteOff = 1,
    Controller = 2,
    PitchBend = 3,
    ChannelPressure = 4,
    PolyPressure = 5,
    AllNotesOff = 6,
    AllSoundOff = 7
};

struct EngineEvent
{
    int32_t sampleOffset = 0;
    EngineEventType type = EngineEventType::NoteOn;
    int32_t data1 = 0;
    float value = 0.0f;
};

// Values for the editor's views; each is its own atomic, with no consistency across values.
struct EngineMonitor
{
    struct Layer
    {
        std::atomic<float> lfo1 {0.0f}, lfo2 {0.0f};
        std::atomic<float> ampEnv {0.0f};
        std::atomic<float> positionMod {0.0f}, engineAMod {0.0f}, engineBMod {0.0f};
        std::atomic<float> noteAge {0.0f};
        std::atomic<int> grainCount {0};
        std::array<std::atomic<float>, kMaxGrains> grainPositions {};
        std::atomic<float> grainPlayhead {0.0f};
    };

    std::atomic<int> activeVoices {0};
    std::atomic<float> pitchBend {0.0f}, modWheel {0.0f}, aftertouch {0.0f}, expression {1.0f};
    std::array<Layer, 2> layers;
    std::atomic<int> arpNote {-1};
    std::atomic<bool> sustain {false};
};

static_assert (std::atomic<float>::is_always_lock_free && std::atomic<int>::is_always_lock_free);
} // namespace caldrith
