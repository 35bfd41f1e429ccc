#pragma once

#include <algorithm>
#include <cstddef>

namespace caldrith
{
// One enum class per choice list of the parameters, in list order, so a value is its choice index.
// The lists' names are the parameter layout's; it checks its lists against the counts below.

enum class Engine
{
    Analog,
    Spectral,
    Grain,
    Ether
};

enum class Wave
{
    Sine,
    Triangle,
    Saw,
    Square,
    Pulse,
    Noise
};

enum class Wavetable
{
    Harmonic,
    Glass,
    Metallic,
    Vocal,
    Digital,
    Dark,
    Airy,
    Inharmonic
};

// The built-in sources, then the layer's user sample.
enum class GrainSource
{
    ChoirAir,
    GlassBells,
    BowedMetal,
    NightField,
    UserSample
};

enum class FilterType
{
    Lp12,
    Lp24,
    Hp12,
    Bp,
    Notch
};

enum class LfoShape
{
    Sine,
    Tri,
    Saw,
    Sqr,
    SampleAndHold,
    Smooth
};

enum class Division
{
    Bars4,
    Bars2,
    Whole,
    Half,
    Quarter,
    Eighth,
    Sixteenth,
    ThirtySecond,
    QuarterTriplet,
    EighthTriplet,
    SixteenthTriplet,
    QuarterDotted,
    EighthDotted
};

enum class ModSource
{
    None,
    Lfo1,
    Lfo2,
    FilterEnv,
    ModEnv,
    AmpEnv,
    Velocity,
    Aftertouch,
    ModWheel,
    KeyTrack,
    RandomNote,
    Expression,
    PitchBend
};

enum class ModDestination
{
    None,
    Pitch,
    FinePitch,
    Cutoff,
    Resonance,
    Level,
    Pan,
    Position,
    EngineA,
    EngineB
};

enum class ModLayer
{
    A,
    B,
    Both
};

enum class ArpMode
{
    Up,
    Down,
    UpDown,
    Random,
    AsPlayed
};

enum class ArpRate
{
    Quarter,
    Eighth,
    EighthTriplet,
    Sixteenth,
    SixteenthTriplet,
    ThirtySecond
};

enum class VoiceCount
{
    Four,
    Eight,
    Sixteen,
    ThirtyTwo
};

// Number of choices in a list; the last value of each enum class must be the last choice.
template <typename Choice> inline constexpr int kChoiceCount = 0;
template <> inline constexpr int kChoiceCount<Engine> = 4;
template <> inline constexpr int kChoiceCount<Wave> = 6;
template <> inline constexpr int kChoiceCount<Wavetable> = 8;
template <> inline constexpr int kChoiceCount<GrainSource> = 5;
template <> inline constexpr int kChoiceCount<FilterType> = 5;
template <> inline constexpr int kChoiceCount<LfoShape> = 6;
template <> inline constexpr int kChoiceCount<Division> = 13;
template <> inline constexpr int kChoiceCount<ModSource> = 13;
template <> inline constexpr int kChoiceCount<ModDestination> = 10;
template <> inline constexpr int kChoiceCount<ModLayer> = 3;
template <> inline constexpr int kChoiceCount<ArpMode> = 5;
template <> inline constexpr int kChoiceCount<ArpRate> = 6;
template <> inline constexpr int kChoiceCount<VoiceCount> = 4;

template <typename Choice> constexpr int toIndex (Choice c) noexcept { return static_cast<int> (c); }
template <typename Choice> constexpr size_t toSize (Choice c) noexcept { return static_cast<size_t> (c); }

// The choice with a list index; indices outside the list are kept, for the readers that treat them
// on their own terms (an engine above Ether plays Ether).
template <typename Choice> constexpr Choice choiceAt (int index) noexcept { return static_cast<Choice> (index); }
// The same, clamped into the list.
template <typename Choice> constexpr Choice clampedChoice (int index) noexcept
{
    return static_cast<Choice> (std::clamp (index, 0, kChoiceCount<Choice> - 1));
}

static_assert (toIndex (Engine::Ether) + 1 == kChoiceCount<Engine>);
static_assert (toIndex (Wave::Noise) + 1 == kChoiceCount<Wave>);
static_assert (toIndex (Wavetable::Inharmonic) + 1 == kChoiceCount<Wavetable>);
static_assert (toIndex (GrainSource::UserSample) + 1 == kChoiceCount<GrainSource>);
static_assert (toIndex (FilterType::Notch) + 1 == kChoiceCount<FilterType>);
static_assert (toIndex (LfoShape::Smooth) + 1 == kChoiceCount<LfoShape>);
static_assert (toIndex (Division::EighthDotted) + 1 == kChoiceCount<Division>);
static_assert (toIndex (ModSource::PitchBend) + 1 == kChoiceCount<ModSource>);
static_assert (toIndex (ModDestination::EngineB) + 1 == kChoiceCount<ModDestination>);
static_assert (toIndex (ModLayer::Both) + 1 == kChoiceCount<ModLayer>);
static_assert (toIndex (ArpMode::AsPlayed) + 1 == kChoiceCount<ArpMode>);
static_assert (toIndex (ArpRate::ThirtySecond) + 1 == kChoiceCount<ArpRate>);
static_assert (toIndex (VoiceCount::ThirtyTwo) + 1 == kChoiceCount<VoiceCount>);
} // namespace caldrith
