/*
 * Tests the Spectral engine at three depths. Most tests call renderSpectral directly through
 * renderEngine and measure tones, spectra or DC against values worked out here. The macro and seed
 * tests play notes through the whole EngineHarness, and the parameterised suite compares the
 * engine with a plain reference and its vector paths with each other. A SpectralState carries
 * phases, tilt filter memory and cached set-up from call to call, so it must go through
 * initSpectral before its first render, and two renders match only if they start from equal
 * states.
 */
#include "dsp/common/ApproxMath.h"
#include "dsp/common/LaneMath.h"
#include "dsp/engines/SpectralEngine.h"
#include "dsp/engines/TableBank.h"
#include "support/EngineHarness.h"
#include "support/SpectralReference.h"
#include "support/VectorPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <limits>

using namespace caldrith;
using namespace caldrith::test;

namespace
{
// The neutral starting point: with no detune there is one copy, and with warp and tilt at 0
// neither stage alters it. Tests then change just what they examine; settings not named here keep
// their LayerSettings defaults.
LayerSettings oneCopy()
{
    LayerSettings ls;
    ls.engine = Engine::Spectral;
    ls.table = Wavetable::Harmonic;
    ls.position = 0.0f;
    ls.warp = 0.0f;
    ls.tilt = 0.0f;
    ls.specDetune = 0.0f;
    return ls;
}

// Sets only pitch and rate; the macro offsets keep their defaults until a test writes them.
LayerRenderContext contextAt (float hz, double rate = 48000.0)
{
    LayerRenderContext ctx;
    ctx.frequency = hz;
    ctx.sampleRate = rate;
    return ctx;
}

// Runs the engine alone, in sub-blocks as the frame calls it.
Stereo renderEngine (const LayerSettings& ls, const LayerRenderContext& ctx, int numSamples, uint32_t hash = 1234,
                     SpectralState* keep = nullptr)
{
    SpectralState local;
    // A state passed in keep continues from where it stands and hash is then ignored; otherwise a
    // local state is initialised from hash and dropped at the end.
    SpectralState& state = keep != nullptr ? *keep : local;
    if (keep == nullptr)
        initSpectral (state, hash);
    Stereo out;
    out.left.assign ((size_t) numSamples, 0.0f);
    out.right.assign ((size_t) numSamples, 0.0f);
    for (int pos = 0; pos < numSamples; pos += kSubBlockSize)
    {
        // The last block is cut short when numSamples is not a multiple of kSubBlockSize.
        const int n = std::min (kSubBlockSize, numSamples - pos);
        renderSpectral (state, out.left.data() + pos, out.right.data() + pos, n, ls, ctx);
    }
    return out;
}

// Amplitude ratio to decibels: 0.001 gives -60. A ratio of 0 gives minus infinity, which still
// passes an upper limit.
float db (float ratio) { return 20.0f * std::log10 (ratio); }

// A Spectral layer A alone, with the filter open and the effects off.
EngineHarness spectralHarness()
{
    EngineHarness h;
    auto& a = h.settings.layers[0];
    // Replaces the whole layer, so the detune and filter settings have to follow it.
    a = oneCopy();
    // Enough detune for three copies, two of which start at phases taken from the layer hash; the
    // seed test depends on that.
    a.specDetune = 12.0f;
    a.fType = FilterType::Lp12;
    a.fCut = 20000.0f;
    a.fRes = 0.0f;
    a.fKey = 0.0f;
    a.fEnv = 0.0f;
    h.settings.layers[1].on = false;
    h.settings.fx = FxSettings {};
    h.settings.fx.revOn = false;
    h.prepare();
    return h;
}
} // namespace

TEST (SpectralEngine, HighNotesUseAThinnerLevelWithNothingAboveTheLimit)
{
    struct Row
    {
        double rate;
        float hz;
        int topHarmonic; // of the level that should be chosen
    };
    // The room figures are 0.45 x rate / hz: 0.45 x 44100 / 1000 = 19.8. The expected top harmonic
    // is the largest power of two that fits, here 16, while a room of 1.44 leaves only the
    // fundamental.
    const Row rows[] {
        {48000.0, 2637.0f, 8},  // room 8.2 harmonics
        {44100.0, 1000.0f, 16}, // room 19.8
        {96000.0, 5000.0f, 8},  // room 8.6
        {48000.0, 15000.0f, 1}, // room 1.44: a sine
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (testing::Message() << row.rate << " Hz rate, " << row.hz << " Hz note");
        auto ls = oneCopy();
        ls.position = 0.5f; // saw-like: every harmonic present
        const auto out = renderEngine (ls, contextAt (row.hz, row.rate), 1 << 16);
        const int order = 15;
        const auto mag = spectrum (out.left, order, 4096);
        // At 48000 Hz one bin is 48000 / 32768, about 1.46 Hz.
        const double binHz = row.rate / (double) (1 << order);
        // Finds the largest magnitude from lo up to hi. Starting at bin 1 or later keeps DC out,
        // and the size check stops bands that reach past the spectrum.
        auto bandPeak = [&] (double lo, double hi)
        {
            float p = 0.0f;
            for (size_t b = (size_t) std::max (1.0, lo / binHz); b < mag.size() && (double) b * binHz < hi; ++b)
                p = std::max (p, mag[b]);
            return p;
        };

        const float fundamental = bandPeak (row.hz * 0.9, row.hz * 1.1);
        // The levels below are ratios to the fundamental, so a missing one must stop the test
        // first.
        ASSERT_GT (fundamental, 0.05f);
        const double top = row.topHarmonic * row.hz;
        if (row.topHarmonic > 1)
        {
            // Without this check a level that is too thin would pass, since it leaves no stray
            // partials either.
            EXPECT_GT (db (bandPeak (top - 20.0, top + 20.0) / fundamental), -40.0f) << "top harmonic missing";
        }

        // Anything besides the kept harmonics is a partial above the limit or its alias.
        float stray = 0.0f;
        for (size_t b = (size_t) (20.0 / binHz); b < mag.size(); ++b)
        {
            const double hz = (double) b * binHz;
            const double k = std::round (hz / row.hz);
            // Skips 20 Hz either side of each kept harmonic. For the 2637 Hz row, harmonic 8 at
            // 21096 Hz is skipped, but harmonic 9 at 23733 Hz has k = 9 and counts as stray.
            if (k >= 1.0 && k <= row.topHarmonic && std::abs (hz - k * row.hz) < 20.0)
                continue;
            stray = std::max (stray, mag[b]);
        }
        EXPECT_LT (db (stray / fundamental), -60.0f);
    }
}

TEST (SpectralEngine, WarpBendsTheLookupPhaseNotTheOscillator)
{
    // At 10 Hz the full level is used; one centred copy starts at phase 0 with gain sqrt 0.5 per side,
    // less the warped frame's mean.
    for (float warp : {0.0f, 0.25f, 0.7f, 1.0f})
    {
        SCOPED_TRACE (warp);
        auto ls = oneCopy();
        ls.warp = warp;
        // Position 0.4 falls on frame 6, the frame given to tableSample and warpedMean below, so
        // the expected value needs no blend of two frames.
        ls.position = 0.4f;
        const float hz = 10.0f;
        const auto out = renderEngine (ls, contextAt (hz), 9600);
        // Phase is counted in cycles from 0 to 1. At 10 Hz, 9600 samples make two cycles, so the
        // wrap is covered too.
        float phase = 0.0f;
        float worst = 0.0f;
        const float mean = warp > 0.0f ? tableBank().tables[0].levels[0].warpedMean (6.0f, warp) : 0.0f;
        for (size_t s = 0; s < out.size(); ++s)
        {
            // The warp curve is applied to a phase that itself advances evenly. Warping the
            // increment instead would bring other samples out of the table.
            const float expected = (tableSample (0, 0, 6.0f, warpCurve (phase, warp)) - mean) * std::sqrt (0.5f);
            worst = std::max (worst, std::abs (out.left[s] - expected));
            phase += hz / 48000.0f;
            if (phase >= 1.0f)
                phase -= 1.0f;
        }
        EXPECT_LT (worst, 2.0e-5f);
    }
}

TEST (SpectralEngine, NoTableLeavesDcAtAnyWarp)
{
    // Warping a table whose harmonics are not in sine phase shifts its mean: before the warped means were
    // taken out, "Metallic" at warp 100 % carried DC only 1.4 dB below its RMS. Notes with a whole
    // number of samples per cycle make the mean over whole cycles exact; 80 Hz reads the thicker
    // levels, 500 Hz a thinner one. Positions on a frame and between two.
    for (int table = 0; table < kNumTables; ++table)
        for (float warp : {0.0f, 0.37f, 0.5f, 1.0f})
            for (float position : {0.0f, 0.37f, 1.0f})
                for (int period : {600, 96})
                {
                    auto ls = oneCopy();
                    ls.table = choiceAt<Wavetable> (table);
                    ls.warp = warp;
                    ls.position = position;
                    // One hundred whole cycles: period 600 is 80 Hz and 60000 samples, period 96
                    // is 500 Hz and 9600 samples. A partial cycle would leave a mean that is not
                    // DC.
                    const auto out = renderEngine (ls, contextAt (48000.0f / (float) period), period * 100);
                    double sum = 0.0, squares = 0.0;
                    for (float v : out.left)
                    {
                        sum += v;
                        squares += (double) v * v;
                    }
                    const double n = (double) out.left.size();
                    // DC relative to RMS, in decibels. The small constant keeps the logarithm
                    // finite when the mean is exactly 0, giving -240 dB. A silent render gives 0 /
                    // 0, and the resulting NaN fails the comparison instead of passing it.
                    const double dcDb = 20.0 * std::log10 (std::abs (sum / n) / std::sqrt (squares / n) + 1.0e-12);
                    EXPECT_LT (dcDb, -60.0)
                        << "table " << table << ", warp " << warp << ", position " << position << ", period " << period;
                }
}

TEST (SpectralEngine, DetuneAboveThresholdSpreadsThreeCopies)
{
    const float hz = 440.0f;
    // Detune is in cents, 1200 to the octave: 30 cents around 440 Hz gives about 432.4 and 447.7
    // Hz.
    const float lowHz = hz * std::exp2 (-30.0f / 1200.0f);
    const float highHz = hz * std::exp2 (30.0f / 1200.0f);

    auto ls = oneCopy();
    ls.specSpread = 1.0f;
    // Too little detune to count, so one centred copy is expected. Spread is already at its
    // maximum, which shows that it does not move a single copy.
    ls.specDetune = 0.05f;
    const auto single = renderEngine (ls, contextAt (hz), 48000);
    EXPECT_EQ (single.left, single.right);
    // The table's tone has amplitude 0.9, so the centred copy gives 0.9 x 0.707 = 0.636 per side.
    EXPECT_NEAR (toneAmplitude (single.left, 48000.0, hz), 0.9f * std::sqrt (0.5f), 0.01f);

    ls.specDetune = 30.0f;
    const auto spread = renderEngine (ls, contextAt (hz), 48000);
    // Three copies at 1 / sqrt 3 each keep the summed power of one.
    const float copyGain = 1.0f / std::sqrt (3.0f);
    struct Row
    {
        const std::vector<float>* channel;
        float hz, expected;
    };
    // At full spread the low copy is wholly left and the high copy wholly right, each at 0.9 x
    // 0.577 = 0.52. The middle copy reaches both sides at 0.37.
    const Row rows[] {
        {&spread.left, lowHz, 0.9f * copyGain},
        {&spread.left, hz, 0.9f * copyGain * std::sqrt (0.5f)},
        {&spread.left, highHz, 0.0f},
        {&spread.right, lowHz, 0.0f},
        {&spread.right, hz, 0.9f * copyGain * std::sqrt (0.5f)},
        {&spread.right, highHz, 0.9f * copyGain},
    };
    // One second of signal is long enough to tell apart copies only about 7.6 Hz from each other.
    for (const auto& row : rows)
        EXPECT_NEAR (toneAmplitude (*row.channel, 48000.0, row.hz), row.expected, 0.01f) << row.hz;
}

TEST (SpectralEngine, TiltTurnsHighsAndLowsAroundEightHundredHertz)
{
    // The sampled one-pole low-pass at 800 Hz splits the signal: out = K (1 - H) + H / K.
    auto expectedDb = [] (float tilt, double hz, double rate)
    {
        // The one-pole coefficient depends on the rate: at 48000 Hz it is 1 - exp(-0.1047), about
        // 0.099.
        const double c = 1.0 - std::exp (-2.0 * 3.14159265358979 * 800.0 / rate);
        const std::complex<double> zInv = std::polar (1.0, -2.0 * 3.14159265358979 * hz / rate);
        // Response of the recursion low += c (in - low), evaluated at the frequency hz on the unit
        // circle.
        const std::complex<double> low = c / (1.0 - (1.0 - c) * zInv);
        // Full tilt is 9 dB: tilt 1 gives K = 2.82 for the highs and 1 / K for the lows, and tilt
        // -1 swaps them.
        const double k = std::pow (10.0, tilt * 9.0 * 0.05);
        return 20.0 * std::log10 (std::abs (k * (1.0 - low) + low / k));
    };
    struct Row
    {
        float tilt, hz;
        double rate;
        float roughDb; // what the ear gets
    };
    const Row rows[] {
        {1.0f, 10000.0f, 48000.0, 8.6f}, {1.0f, 20.0f, 48000.0, -8.8f},   {-1.0f, 10000.0f, 48000.0, -5.7f},
        {-1.0f, 20.0f, 48000.0, 8.8f},   {0.5f, 10000.0f, 48000.0, 4.3f}, {1.0f, 10000.0f, 96000.0, 8.8f},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (testing::Message() << "tilt " << row.tilt << " at " << row.hz << " Hz, rate " << row.rate);
        auto ls = oneCopy();
        // Dividing by a render without tilt cancels the table's amplitude and the pan gain,
        // leaving the filter's gain alone.
        const auto flat = renderEngine (ls, contextAt (row.hz, row.rate), 96000);
        ls.tilt = row.tilt;
        const auto tilted = renderEngine (ls, contextAt (row.hz, row.rate), 96000);
        // Measuring from sample 4800 leaves out the filter's settling after the start.
        const float gain =
            toneAmplitude (tilted.left, row.rate, row.hz, 4800) / toneAmplitude (flat.left, row.rate, row.hz, 4800);
        EXPECT_NEAR (db (gain), expectedDb (row.tilt, row.hz, row.rate), 0.05);
        // The fixed figures check the formula as well: an error shared by the engine and
        // expectedDb would pass the line above but not this one.
        EXPECT_NEAR (db (gain), row.roughDb, 0.2);
    }

    // Tilt 0 passes the engine's output unchanged and clears the filter.
    SpectralState state;
    initSpectral (state, 99);
    auto ls = oneCopy();
    ls.tilt = 1.0f;
    // The hash argument of 0 has no effect, because the state is passed in.
    renderEngine (ls, contextAt (300.0f), 480, 0, &state);
    EXPECT_NE (state.tiltLow[0], 0.0f);
    ls.tilt = 0.0f;
    // Copied before the next render so that both renders continue from the same phases.
    SpectralState copy = state;
    const auto passed = renderEngine (ls, contextAt (300.0f), 16, 0, &state);
    EXPECT_EQ (state.tiltLow[0], 0.0f);
    EXPECT_EQ (state.tiltLow[1], 0.0f);
    copy.tiltLow = {0.0f, 0.0f};
    // Small enough to count as no tilt. With the copy's filter memory cleared by hand, both
    // renders should give the same samples.
    ls.tilt = 0.0005f;
    const auto untouched = renderEngine (ls, contextAt (300.0f), 16, 0, &copy);
    EXPECT_EQ (passed.left, untouched.left);
}

TEST (SpectralEngine, OutOfRangeTablesAndBadInputsStayBounded)
{
    auto render = [] (int table, const LayerRenderContext& ctx)
    {
        auto ls = oneCopy();
        ls.table = choiceAt<Wavetable> (table);
        ls.position = 0.6f;
        ls.warp = 0.4f;
        ls.tilt = 0.3f;
        ls.specDetune = 10.0f;
        return renderEngine (ls, ctx, 512);
    };
    // Table numbers outside 0 to 7 are held at the nearest end: 12 plays table 7 and -3 plays
    // table 0.
    EXPECT_EQ (render (12, contextAt (220.0f)).left, render (7, contextAt (220.0f)).left);
    EXPECT_EQ (render (-3, contextAt (220.0f)).left, render (0, contextAt (220.0f)).left);

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    LayerRenderContext bad[4] {contextAt (nan), contextAt (inf), contextAt (-500.0f), contextAt (220.0f)};
    // The fourth context has a good frequency, so what it tests is the bad macro values alone.
    bad[3].mPosition = nan;
    bad[3].mEngineA = inf;
    bad[3].mEngineB = -inf;
    for (const auto& ctx : bad)
    {
        const auto out = render (2, ctx);
        for (size_t i = 0; i < out.size(); ++i)
        {
            ASSERT_TRUE (std::isfinite (out.left[i]) && std::isfinite (out.right[i]));
            // A loose limit, there to catch runaway values that are still finite.
            ASSERT_LE (std::abs (out.left[i]), 4.0f);
        }
    }
}

TEST (SpectralEngine, OneLongCallEqualsSubBlockCalls)
{
    auto ls = oneCopy();
    ls.table = Wavetable::Airy;
    ls.warp = 0.6f;
    ls.tilt = -0.4f;
    ls.specDetune = 20.0f;
    // Warp, tilt and three copies are all on, so phases and filter memory must carry correctly
    // across block borders. Both renders use hash 77 and so start at equal phases.
    const auto pieces = renderEngine (ls, contextAt (330.0f), 512, 77);
    SpectralState state;
    initSpectral (state, 77);
    std::vector<float> left (512), right (512);
    renderSpectral (state, left.data(), right.data(), 512, ls, contextAt (330.0f));
    EXPECT_EQ (left, pieces.left);
    EXPECT_EQ (right, pieces.right);
}

// Each call reuses the set-up of the last while its inputs hold; after any of them changes, the sound
// must have the bits of a state that never saw the old value.
TEST (SpectralEngine, ChangedSettingsTakeEffectAtTheNextCall)
{
    // Each change edits the settings, the context or both; the lambdas capture nothing, so they
    // convert to plain function pointers. An input of the cached set-up is covered only if it has
    // a row here.
    struct Case
    {
        const char* name;
        void (*change) (LayerSettings&, LayerRenderContext&);
    };
    const Case cases[] = {{"frequency", [] (LayerSettings&, LayerRenderContext& c) { c.frequency = 415.0f; }},
                          {"detune to one copy", [] (LayerSettings& s, LayerRenderContext&) { s.specDetune = 0.0f; }},
                          {"detune", [] (LayerSettings& s, LayerRenderContext&) { s.specDetune = 9.0f; }},
                          {"spread", [] (LayerSettings& s, LayerRenderContext&) { s.specSpread = -0.3f; }},
                          {"warp by Engine A", [] (LayerSettings&, LayerRenderContext& c) { c.mEngineA = 0.4f; }},
                          {"warp off", [] (LayerSettings& s, LayerRenderContext&) { s.warp = 0.0f; }},
                          {"position", [] (LayerSettings&, LayerRenderContext& c) { c.mPosition = 0.3f; }},
                          {"table", [] (LayerSettings& s, LayerRenderContext&) { s.table = Wavetable::Dark; }},
                          {"tilt by Engine B", [] (LayerSettings&, LayerRenderContext& c) { c.mEngineB = 0.5f; }},
                          {"sample rate", [] (LayerSettings&, LayerRenderContext& c) { c.sampleRate = 44100.0; }}};

    auto ls = oneCopy();
    ls.table = Wavetable::Glass;
    ls.warp = 0.5f;
    ls.tilt = 0.3f;
    ls.specDetune = 15.0f;
    ls.specSpread = 0.6f;
    // State, context and changed settings are made anew for every case, so no change leaks into
    // the next one.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SpectralState state;
        initSpectral (state, 5);
        std::vector<float> left (64), right (64);
        LayerRenderContext ctx = contextAt (220.0f);
        // Four calls with the old values, so that the cached set-up is filled before anything
        // changes.
        for (int i = 0; i < 64; i += 16)
            renderSpectral (state, left.data() + i, right.data() + i, 16, ls, ctx);

        LayerSettings changed = ls;
        c.change (changed, ctx);
        SpectralState fresh = state;
        // Drops only the cached set-up. Phases and filter memory stay as they were, since clearing
        // them would make the two outputs differ for another reason.
        fresh.setUp = {};
        std::vector<float> a (64), b (64), ar (64), br (64);
        // Several calls after the change test the first recalculation and also its later reuse.
        for (int i = 0; i < 64; i += 16)
        {
            renderSpectral (state, a.data() + i, ar.data() + i, 16, changed, ctx);
            renderSpectral (fresh, b.data() + i, br.data() + i, 16, changed, ctx);
        }
        EXPECT_EQ (a, b);
        EXPECT_EQ (ar, br);
    }
}

TEST (SpectralEngine, MacroDestinationsMovePositionWarpAndTilt)
{
    // Expression is 1 until a controller arrives, so a slot from it adds exactly its amount.
    struct Row
    {
        const char* name;
        ModDestination destination;
        float amount;
        void (*base) (LayerSettings&);
        void (*equivalent) (LayerSettings&);
    };
    // An amount of 1 is expected to move position and warp by 0.5 and tilt by 1. The clamped rows
    // overshoot on purpose: 0.8 + 0.5 stops at 1, and -0.2 - 2 stops at -1.
    const Row rows[] {
        {"position", ModDestination::Position, 1.0f, [] (LayerSettings& s) { s.position = 0.0f; },
         [] (LayerSettings& s) { s.position = 0.5f; }},
        {"position clamped", ModDestination::Position, 1.0f, [] (LayerSettings& s) { s.position = 0.8f; },
         [] (LayerSettings& s) { s.position = 1.0f; }},
        {"warp", ModDestination::EngineA, 1.0f, [] (LayerSettings& s) { s.warp = 0.0f; },
         [] (LayerSettings& s) { s.warp = 0.5f; }},
        {"tilt", ModDestination::EngineB, 0.5f, [] (LayerSettings& s) { s.tilt = 0.0f; },
         [] (LayerSettings& s) { s.tilt = 0.5f; }},
        {"tilt clamped", ModDestination::EngineB, -2.0f, [] (LayerSettings& s) { s.tilt = -0.2f; },
         [] (LayerSettings& s) { s.tilt = -1.0f; }},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        // Renders one note with either the base setting or the equivalent fixed one. With routed
        // set, the first modulation slot moves the row's destination.
        auto render = [&row] (bool routed, bool equivalent)
        {
            auto h = spectralHarness();
            auto& a = h.settings.layers[0];
            a.table = Wavetable::Metallic;
            (equivalent ? row.equivalent : row.base) (a);
            if (routed)
                h.settings.modSlots[0] =
                    ModSlotSettings {ModSource::Expression, row.destination, ModLayer::A, row.amount};
            return h.render (4800, EngineHarness::noteOn (57));
        };
        const auto plain = render (false, false);
        const auto modulated = render (true, false);
        const auto reference = render (false, true);
        EXPECT_GT (peak (modulated.left), 0.01f);
        EXPECT_EQ (modulated.left, reference.left);
        EXPECT_EQ (modulated.right, reference.right);
        // Shows that the route had an audible effect; equality with the reference would mean
        // little if the parameter changed nothing.
        EXPECT_NE (modulated.left, plain.left);
    }
}

TEST (SpectralEngine, SameSeedRepeatsOtherSeedDiffers)
{
    auto render = [] (int seed)
    {
        auto h = spectralHarness();
        h.settings.voice.seed = seed;
        auto& a = h.settings.layers[0];
        a.position = 0.4f;
        a.warp = 0.3f;
        a.tilt = 0.2f;
        juce::MidiBuffer chord;
        for (int note : {48, 55, 64})
            chord.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);
        return h.render (9600, chord);
    };
    const auto first = render (7);
    // Two silent renders would also be equal, so the sound has to be there before the comparisons
    // count.
    EXPECT_GT (peak (first.left), 0.01f);
    EXPECT_EQ (first.left, render (7).left);
    EXPECT_EQ (first.right, render (7).right);
    EXPECT_NE (first.left, render (8).left);

    // The first copy starts at phase 0; the other two take their phases from the layer hash.
    SpectralState a, b;
    initSpectral (a, 1);
    initSpectral (b, 2);
    EXPECT_EQ (a.phase[0], 0.0f);
    for (int i : {1, 2})
    {
        // Starting phases lie from 0 up to, but not including, 1, the same range the oscillator
        // wraps to.
        EXPECT_GE (a.phase[(size_t) i], 0.0f);
        EXPECT_LT (a.phase[(size_t) i], 1.0f);
        EXPECT_NE (a.phase[(size_t) i], b.phase[(size_t) i]);
    }
}

namespace
{
// One row of engine inputs, filled by position in the table below. The numbers from position to
// mEngineB are all floats, so swapping two in a row still compiles; their order has to follow
// these declarations.
struct SpectralCase
{
    const char* name;
    Wavetable table;
    float position, warp, tilt, detune, spread, frequency;
    float mPosition, mEngineA, mEngineB;
    double rate;
};

// Every table, one copy and three, linear and warped phases, the thickest and the thinnest
// levels, held increments, tilt both ways and off, the three macros and the clamps.
const SpectralCase spectralCases[] = {
    {"Harmonic between frames, one copy", Wavetable::Harmonic, 0.4f, 0.0f, 0.0f, 0.0f, 0.0f, 220.0f, 0.0f, 0.0f, 0.0f,
     48000.0},
    {"Glass, three copies spread, warped and tilted up", Wavetable::Glass, 0.6f, 0.5f, 0.6f, 15.0f, 1.0f, 110.0f, 0.0f,
     0.0f, 0.0f, 48000.0},
    {"Metallic, the thickest level, fully warped, last frame by Position, tilted down by Engine B", Wavetable::Metallic,
     0.7f, 1.0f, 0.0f, 0.0f, 0.0f, 30.0f, 0.8f, 0.0f, -1.3f, 48000.0},
    {"Vocal, a high note on a thin level", Wavetable::Vocal, 0.25f, 0.2f, 0.0f, 30.0f, 0.5f, 5000.0f, 0.0f, 0.0f, 0.0f,
     44100.0},
    {"Digital, held at the highest increment", Wavetable::Digital, 0.5f, 0.3f, 0.2f, 0.0f, 0.0f, 30000.0f, 0.0f, 0.0f,
     0.0f, 48000.0},
    {"Dark, warp and tilt below their thresholds", Wavetable::Dark, 0.1f, 0.0005f, 0.0005f, 7.0f, 0.3f, 330.0f, 0.0f,
     0.0f, 0.0f, 48000.0},
    {"Airy at 96 kHz, warped by Engine A", Wavetable::Airy, 0.9f, 0.1f, -0.4f, 4.0f, 0.7f, 440.0f, 0.0f, 0.8f, 0.0f,
     96000.0},
    {"past the last table, detune too small for copies", static_cast<Wavetable> (11), 1.0f, 0.75f, 0.0f, 0.04f, 1.0f,
     65.0f, 0.0f, 0.0f, 0.0f, 48000.0}};

constexpr int kSpectralLength = 12000;

// Renders a case through any callable with renderSpectral's parameters. Engine and reference thus
// get the same settings, starting phases and block lengths, and their outputs can be compared
// sample by sample.
template <typename Render> std::vector<float> renderSpectralCase (const SpectralCase& c, Render render)
{
    LayerSettings ls = oneCopy();
    ls.table = c.table;
    ls.position = c.position;
    ls.warp = c.warp;
    ls.tilt = c.tilt;
    ls.specDetune = c.detune;
    ls.specSpread = c.spread;
    LayerRenderContext ctx = contextAt (c.frequency, c.rate);
    ctx.mPosition = c.mPosition;
    ctx.mEngineA = c.mEngineA;
    ctx.mEngineB = c.mEngineB;
    SpectralState state;
    initSpectral (state, 99u);
    std::vector<float> left (kSpectralLength), right (kSpectralLength);
    for (int i = 0; i < kSpectralLength;)
    {
        // Mixes block lengths: the calls run 7, 7, 7, 16, 16, 7, 7, 16, 16 and so on. Lengths of 7
        // do not divide into four or eight lanes, so leftover samples are covered as well as full
        // vectors.
        const int n = std::min ((i / 16) % 3 == 0 ? 7 : 16, kSpectralLength - i);
        render (state, left.data() + i, right.data() + i, n, ls, ctx);
        i += n;
    }
    // Puts the right channel after the left, so one comparison covers both.
    left.insert (left.end(), right.begin(), right.end());
    return left;
}

// Adds nothing to VectorPaths; it exists to give the parameterised suite a name of its own.
class SpectralPaths : public VectorPaths
{
};
} // namespace

TEST_P (SpectralPaths, MatchesThePlainReference)
{
    // Of the reference's peak; measured at most 8.3e-6 (past the last table, warp 75 %). Without the
    // subtraction of the warped frame's mean, "Metallic" at full warp is 0.26 of its peak off. The
    // engine interpolates the means between warp steps of 1/64; the reference sums the warped frame.
    constexpr float kTolerance = 1.0e-4f;
    SpectralReference reference;
    for (const auto& c : spectralCases)
    {
        SCOPED_TRACE (std::string (c.name) + ", " + nameOf (GetParam()));
        const std::vector<float> engine = renderSpectralCase (c, renderSpectral);
        const std::vector<float> expected = renderSpectralCase (
            c, [&reference] (SpectralState& st, float* l, float* r, int n, const LayerSettings& ls,
                             const LayerRenderContext& ctx) { reference.render (st, l, r, n, ls, ctx); });
        const Difference d = differenceOf (engine, expected);
        // The tolerance scales with the peak, so a nearly silent case would prove little.
        EXPECT_GT (d.peak, 0.05f);
        // For a peak of 0.5 the largest allowed difference is 0.00005.
        EXPECT_LE (d.worst, kTolerance * d.peak) << "worst " << d.worst << " of peak " << d.peak;
        if (GetParam() != VectorPath::narrowest)
        {
            // The wider path must match the narrowest bit for bit, not just within tolerance. For
            // the narrowest path itself this would compare it with a repeat of the same render.
            EXPECT_TRUE (bitIdentical (engine, onNarrowest ([&] { return renderSpectralCase (c, renderSpectral); })));
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Paths, SpectralPaths, ::testing::Values (VectorPath::narrowest, VectorPath::eightLanes),
                          vectorPathName);

namespace
{
// The warp's shortcuts next to the full forms, over a row of arguments: floorRounded against floorOf,
// exp2InRange against exp2Of bit for bit within -126 ... 127, and storeWhole against a cast, in any width.
template <typename T> T loadLanes (const float* p) noexcept { return T::load (p); }
// A plain float has no load or store member, so these overloads let shortcutsOf run unchanged at a
// width of one.
template <> float loadLanes<float> (const float* p) noexcept { return *p; }
inline void storeLanes (float x, float* p) noexcept { *p = x; }
template <typename T> void storeLanes (T x, float* p) noexcept { x.store (p); }

// Results by input index. The vectors must already be as long as the input, because shortcutsOf
// writes into them without growing them.
struct ShortcutRows
{
    std::vector<float> floorFull, floorShort, exp2Full, exp2Short;
    std::vector<int32_t> whole;
};

// Runs the short and full forms on the same arguments. The lane count comes from the type's size,
// one for float, and a tail shorter than a full vector is not processed, so the input length must
// be a multiple of the width.
template <typename T> void shortcutsOf (const std::vector<float>& x, ShortcutRows& r) noexcept
{
    constexpr size_t width = sizeof (T) / sizeof (float);
    for (size_t i = 0; i + width <= x.size(); i += width)
    {
        using lane::clampSafe, lane::floorOf, lane::floorRounded, lane::exp2Of, lane::exp2InRange, lane::storeWhole;
        const T v = loadLanes<T> (x.data() + i);
        // The short exp2 is compared only within its range, so both forms get the clamped value:
        // -130 becomes -126.
        const T inRange = clampSafe (v, T (-126.0f), T (127.0f));
        storeLanes (floorOf (v), r.floorFull.data() + i);
        storeLanes (floorRounded (v), r.floorShort.data() + i);
        storeLanes (exp2Of (inRange), r.exp2Full.data() + i);
        storeLanes (exp2InRange (inRange), r.exp2Short.data() + i);
        storeWhole (floorOf (v), r.whole.data() + i);
    }
}

#if CALDRITH_LANES_AVX2
// The flatten attribute asks the compiler to inline the calls into this body, so the template's
// eight-lane code is built under this function's attributes. Call it only after checking that the
// machine has the wide vectors.
CALDRITH_LANES_AVX2_FN __attribute__ ((flatten)) void shortcutsOfEight (const std::vector<float>& x,
                                                                        ShortcutRows& r) noexcept
{
    shortcutsOf<lane::F8> (x, r);
}
#endif
} // namespace

// Among the fixed values, 8388607 and -8388609 lie on either side of 2^23 in size, the point from
// which every float is a whole number.
TEST (SpectralEngine, WarpShortcutsGiveTheBitsOfTheFullForms)
{
    // Halves, whole numbers both sides of zero, -0 and a fine grid over the warp's range and past it.
    std::vector<float> x {-0.0f,   0.0f,   -0.5f,   0.5f,          -1.0f,      1.0f,        -1.5f,    -126.0f,  127.0f,
                          -125.5f, 126.5f, -1.0e6f, 1.0e6f - 0.5f, 8388607.0f, -8388609.0f, 1.0e-30f, -1.0e-30f};
    // The factor 1.37 keeps the steps of about 0.00535 from landing only on round binary
    // fractions.
    for (float y = -130.0f; y < 130.0f; y += 0.00390625f * 1.37f)
        x.push_back (y);
    // Pads to a multiple of 16 so that no width leaves a tail: 100 values would become 115 / 16 =
    // 7 blocks, or 112.
    x.resize ((x.size() + 15) / 16 * 16, 0.25f);

    // Makes rows of the right size for each run, so no result can be left over from another width.
    auto rowsOf = [&x] (auto run)
    {
        ShortcutRows r {std::vector<float> (x.size()), std::vector<float> (x.size()), std::vector<float> (x.size()),
                        std::vector<float> (x.size()), std::vector<int32_t> (x.size())};
        run (x, r);
        return r;
    };
    auto expectSameBits = [&x] (const ShortcutRows& r, const char* width)
    {
        SCOPED_TRACE (width);
        // Counts every mismatch but prints only the first five, which keeps a broken shortcut from
        // flooding the log.
        int wrong = 0;
        for (size_t i = 0; i < x.size(); ++i)
        {
            // The floors agree in value; -0 may keep its sign in the rounding instruction.
            if (! (r.floorFull[i] == r.floorShort[i]) ||
                std::memcmp (&r.exp2Full[i], &r.exp2Short[i], sizeof (float)) != 0 ||
                r.whole[i] != (int32_t) r.floorFull[i])
                if (wrong++ < 5)
                    ADD_FAILURE() << "at " << x[i] << ": floor " << r.floorFull[i] << " / " << r.floorShort[i]
                                  << ", exp2 " << r.exp2Full[i] << " / " << r.exp2Short[i] << ", whole " << r.whole[i];
        }
        EXPECT_EQ (wrong, 0);
    };

    expectSameBits (rowsOf ([] (const std::vector<float>& v, ShortcutRows& r) { shortcutsOf<float> (v, r); }),
                    "scalar");
    expectSameBits (rowsOf ([] (const std::vector<float>& v, ShortcutRows& r) { shortcutsOf<lane::F4> (v, r); }),
                    "four lanes");
#if CALDRITH_LANES_AVX2
    // Tested at run time, since a build with eight lanes may run on a processor without them. The
    // scalar and four-lane checks have already run by the time the test is marked as skipped.
    if (approx::wideVectors())
        expectSameBits (rowsOf (shortcutsOfEight), "eight lanes");
    else
        GTEST_SKIP() << "eight lanes: not on this machine";
#else
    GTEST_SKIP() << "eight lanes: not in this build";
#endif
}
