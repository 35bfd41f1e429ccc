/*
 * Checks the analog oscillators from their seeding to their exact output, partly through a full
 * EngineHarness but largely by calling the renderer on an AnalogState. A state must be filled by
 * initAnalog before its first render and then carries phases, drift and noise from one call to the
 * next, so renderDirect continues a sound while renderFresh starts again from a hash. Some tests
 * measure spectra, levels or pitch; others render the same thing in two ways and demand identical
 * bits. The last suite runs one table of cases on several vector paths, against a plain reference
 * within a tolerance and against the narrowest path to the bit.
 */
#include "dsp/common/Random.h"
#include "dsp/engines/AnalogEngine.h"
#include "support/AnalogReference.h"
#include "support/EngineHarness.h"
#include "support/VectorPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace caldrith;
using namespace caldrith::test;

namespace
{
constexpr double kRate = 48000.0;

// One oscillator, no drift, no unison: the plainest tone the engine makes.
LayerSettings plainOscillator (Wave wave)
{
    LayerSettings s;
    s.wave1 = wave;
    // At a mix of 0 the second oscillator has no gain and is skipped, so its waveform does not
    // matter to tests that use this.
    s.oscMix = 0.0f;
    s.unison = 1;
    s.drift = 0.0f;
    return s;
}

// Runs renderAnalog directly in sub-blocks of 16, as the frame does.
Stereo renderDirect (AnalogState& state, int numSamples, const LayerSettings& s, const LayerRenderContext& ctx)
{
    Stereo out;
    out.left.assign ((size_t) numSamples, 0.0f);
    out.right.assign ((size_t) numSamples, 0.0f);
    for (int pos = 0; pos < numSamples; pos += 16)
    {
        // The last call may be shorter: 1000 samples make 62 calls of 16 and one of 8. The state
        // goes on from call to call, so the joins are seamless.
        const int n = std::min (16, numSamples - pos);
        renderAnalog (state, out.left.data() + pos, out.right.data() + pos, n, s, ctx);
    }
    return out;
}

Stereo renderFresh (int numSamples, const LayerSettings& s, const LayerRenderContext& ctx, uint32_t hash = 777u)
{
    // Seeded with the same hash, two calls start from identical phases, drift and noise.
    // Differences in their output can then come only from the settings or the context.
    AnalogState state;
    initAnalog (state, hash);
    return renderDirect (state, numSamples, s, ctx);
}

LayerRenderContext contextAt (float frequency, double rate = kRate)
{
    // Leaves the modulation sums at their defaults; tests that need mPosition, mEngineA or
    // mEngineB set them on the result.
    LayerRenderContext ctx;
    ctx.frequency = frequency;
    ctx.sampleRate = rate;
    return ctx;
}

// Layer A only, the filter wide open and transparent, no effects.
EngineSettings openAnalogPatch()
{
    EngineSettings s;
    s.fx.revOn = false;
    auto& a = s.layers[0];
    a = plainOscillator (Wave::Saw);
    a.fType = FilterType::Lp12;
    a.fCut = 20000.0f;
    a.fRes = 0.0f;
    a.fKey = 0.0f;
    a.fEnv = 0.0f;
    a.envelopes[ampEnvelope] = {0.0f, 0.1f, 1.0f, 0.1f};
    return s;
}

// Power in the bins further than `guard` bins from every harmonic of f0.
double inharmonicPower (const std::vector<float>& spectrumBins, double binHz, double f0, int guard)
{
    double power = 0.0;
    // Starts at bin 1 to leave out the constant part of the signal.
    for (size_t b = 1; b < spectrumBins.size(); ++b)
    {
        const double hz = (double) b * binHz;
        // The multiple of f0 nearest to this bin. With f0 at 440 Hz, a bin at 1000 Hz gives round
        // (2.27) = 2, so 880 Hz; it is 120 Hz away and its power counts.
        const double harmonic = std::round (hz / f0) * f0;
        // Below half of f0 the nearest multiple is 0, which is no harmonic, so those bins count
        // too.
        if (harmonic > 0.0 && std::abs (hz - harmonic) <= guard * binHz)
            continue;
        power += (double) spectrumBins[b] * spectrumBins[b];
    }
    return power;
}
} // namespace

TEST (AnalogInit, StatesComeFromTheLayerHash)
{
    AnalogState a, b, c;
    initAnalog (a, 0x1234u);
    initAnalog (b, 0x1234u);
    initAnalog (c, 0x1235u);

    // Copy 0 of each oscillator starts at phase 0 without consuming a random step; the
    // others take successive uniforms of one stream that carries on into oscillator 2.
    uint32_t s = seedFromHash (0x1234u);
    // The generator is stepped twice after seeding, before its first value is used. The test has
    // to follow suit or its uniforms would be out of step with those in the state.
    xorshiftStep (s);
    xorshiftStep (s);
    for (size_t o = 0; o < 2; ++o)
    {
        EXPECT_EQ (a.phase[o][0], 0.0f);
        for (size_t j = 1; j < (size_t) kMaxUnison; ++j)
            EXPECT_EQ (a.phase[o][j], nextUniform (s)) << o << " " << j;
    }

    // The noise generator is seeded from the hash with some bits flipped, which gives it a stream
    // apart from the phases: drawing noise does not shift them.
    uint32_t noise = seedFromHash (0x1234u ^ 0x5BD1E995u);
    xorshiftStep (noise);
    xorshiftStep (noise);
    EXPECT_EQ (a.noiseRng, noise);

    // One difference anywhere is enough. Comparing a and c value by value would fail, as copy 0
    // starts at phase 0 under any hash.
    bool differs = false;
    for (size_t o = 0; o < 2; ++o)
        for (size_t j = 0; j < (size_t) kMaxUnison; ++j)
        {
            const auto& d = a.drift[o][j];
            EXPECT_EQ (d.phase, 0.0f);
            // Drift moves between two random targets, previous and next, both at least -1 and
            // below 1.
            EXPECT_GE (d.previous, -1.0f);
            EXPECT_LT (d.previous, 1.0f);
            EXPECT_GE (d.next, -1.0f);
            EXPECT_LT (d.next, 1.0f);
            EXPECT_EQ (d.rng, b.drift[o][j].rng);
            EXPECT_EQ (a.phase[o][j], b.phase[o][j]);
            differs = differs || d.rng != c.drift[o][j].rng || a.phase[o][j] != c.phase[o][j];
            if (j > 0)
            {
                // Neighbouring copies must not share a generator state, or they would drift
                // together and the ensemble would lose its movement.
                EXPECT_NE (d.rng, a.drift[o][j - 1].rng);
            }
        }
    EXPECT_TRUE (differs);
}

TEST (AnalogOscillator, SawAtNote69HasItsFundamentalAt440Hz)
{
    EngineHarness h;
    h.settings = openAnalogPatch();
    h.prepare();
    const auto out = h.render (1 << 15, EngineHarness::noteOn (69, 127));

    const auto bins = spectrum (out.left, 15, 0);
    // 48000 / 32768 = 1.46 Hz per bin. 440 Hz falls between bins at 300.4, so the loudest should
    // be bin 300, at 439.5 Hz, and one bin width is a fair tolerance.
    const double binHz = kRate / (1 << 15);
    size_t loudest = 1;
    for (size_t b = 1; b < bins.size(); ++b)
        if (bins[b] > bins[loudest])
            loudest = b;
    EXPECT_NEAR ((double) loudest * binHz, 440.0, binHz);

    // A saw's harmonics fall as 1/k.
    const float fundamental = toneAmplitude (out.left, kRate, 440.0, 4096);
    EXPECT_NEAR (toneAmplitude (out.left, kRate, 880.0, 4096) / fundamental, 0.5f, 0.03f);
    EXPECT_NEAR (toneAmplitude (out.left, kRate, 1320.0, 4096) / fundamental, 1.0f / 3.0f, 0.03f);
}

TEST (AnalogOscillator, CorrectionKeepsAliasingFarBelowTheNaiveWaveform)
{
    // A high saw and pulse, where the naive waveforms alias badly.
    const float f0 = 440.0f * std::exp2 ((100.0f - 69.0f) / 12.0f);
    const int order = 15;
    const double binHz = kRate / (1 << order);

    for (Wave wave : {Wave::Saw, Wave::Pulse})
    {
        auto s = plainOscillator (wave);
        s.pw = 0.3f;
        const auto corrected = renderFresh (1 << order, s, contextAt (f0));

        std::vector<float> naive (1 << order);
        float p = 0.0f;
        const float inc = f0 / (float) kRate;
        for (auto& x : naive)
        {
            // The pulse has its mean taken away: at a width of 0.3 that is -0.4, giving levels of
            // 1.4 and -0.6, which average to zero over a cycle. The saw is already centred.
            const float w = wave == Wave::Saw ? 2.0f * p - 1.0f : (p < 0.3f ? 1.0f : -1.0f) - (2.0f * 0.3f - 1.0f);
            // The gain of a centred single copy in each channel, so that both signals have the
            // same level.
            x = 0.70710677f * w;
            p += inc;
            // One subtraction is enough, since the increment is about 0.055 and the phase cannot
            // pass 2.
            if (p >= 1.0f)
                p -= 1.0f;
        }

        const double good = inharmonicPower (spectrum (corrected.left, order), binHz, f0, 4);
        const double bad = inharmonicPower (spectrum (naive, order), binHz, f0, 4);
        // The logarithm is of a power ratio, so -10 dB asks that the corrected wave keep less than
        // a tenth of the naive one's power between the harmonics.
        EXPECT_LT (10.0 * std::log10 (good / bad), -10.0) << "wave " << toIndex (wave);

        // Same tone otherwise: the fundamental matches the naive one closely.
        EXPECT_NEAR (toneAmplitude (corrected.left, kRate, f0), toneAmplitude (naive, kRate, f0), 0.02f);
    }
}

TEST (AnalogOscillator, SingleCopyIsCentredAtAHalfPowerGain)
{
    // Sine and triangle peak at 1, so each channel peaks at 0.7071 times the oscillator gain.
    for (Wave wave : {Wave::Sine, Wave::Triangle})
        for (float mix : {0.0f, 0.25f, 1.0f})
        {
            auto s = plainOscillator (wave);
            s.wave2 = wave;
            s.osc2Pitch = 0.0f;
            s.oscMix = mix; // both oscillators in phase: their gains add to 1
            // 500 Hz at 48 kHz has 96 samples to a cycle. Starting from phase 0, the crest at a
            // quarter cycle falls on sample 24, so the peak is not missed between samples.
            const auto out = renderFresh (4800, s, contextAt (500.0f));
            EXPECT_NEAR (peak (out.left), 0.70710677f, 2e-3f) << toIndex (wave) << " " << mix;
            // Exact equality, as a centred copy must use the same gain on both sides.
            EXPECT_EQ (out.left, out.right);
        }
}

TEST (AnalogUnison, CopiesAreDetunedEvenlyAndPanHardAtFullSpread)
{
    // Sines make every copy a single spectral line: copy j sits at position 2j/6 - 1,
    // detuned by position x 60 cents, panned by position x spread.
    auto s = plainOscillator (Wave::Sine);
    s.unison = 7;
    s.uniDetune = 60.0f;
    s.uniSpread = 1.0f;
    const float f = 1000.0f;
    // One second of sound separates lines about 1 Hz apart, while neighbouring copies, 20 cents
    // apart, lie more than 11 Hz from each other.
    const auto out = renderFresh (48000, s, contextAt (f));

    // Dividing by the root of the number of copies keeps the total power steady as copies are
    // added: seven at 0.378 have the power of one at 1.
    const float copyGain = 1.0f / std::sqrt (7.0f);
    for (int j = 0; j < 7; ++j)
    {
        const float position = 2.0f * (float) j / 6.0f - 1.0f;
        // Copy 0 sits at -1: 60 cents down is 965.9 Hz, with left gain 0.378 and right gain 0.
        // Copy 3 sits at 0: 1000 Hz and 0.267 on both sides.
        const double hz = f * std::exp2 (position * 60.0 / 1200.0);
        const float expectL = std::sqrt ((1.0f - position) * 0.5f) * copyGain;
        const float expectR = std::sqrt ((1.0f + position) * 0.5f) * copyGain;
        EXPECT_NEAR (toneAmplitude (out.left, kRate, hz), expectL, 0.01f) << j;
        EXPECT_NEAR (toneAmplitude (out.right, kRate, hz), expectR, 0.01f) << j;
    }
    // The outer copies are hard left and hard right.
    EXPECT_LT (toneAmplitude (out.right, kRate, f * std::exp2 (-60.0 / 1200.0)), 1e-3f);
    EXPECT_LT (toneAmplitude (out.left, kRate, f * std::exp2 (60.0 / 1200.0)), 1e-3f);
}

TEST (AnalogUnison, DriftWandersWithinNineCents)
{
    auto s = plainOscillator (Wave::Sine);
    s.drift = 1.0f;
    // One state serves all 40 windows, so the drift is followed through ten seconds and not
    // restarted in each.
    AnalogState state;
    initAnalog (state, 4242u);

    // Zero crossings of a 1 kHz sine, counted over 0.25 s windows: a drift of at most 9 cents
    // keeps the frequency within 0.52 %, and it moves.
    double lowest = 1e9, highest = 0.0;
    for (int w = 0; w < 40; ++w)
    {
        const auto out = renderDirect (state, 12000, s, contextAt (1000.0f));
        int crossings = 0;
        for (size_t i = 1; i < out.size(); ++i)
            crossings += (out.left[i - 1] < 0.0f) != (out.left[i] < 0.0f) ? 1 : 0;
        // A sine crosses zero twice a cycle, so 500 crossings in 0.25 s are 1000 Hz, and one
        // crossing more or less moves the result by 2 Hz.
        const double hz = crossings / 2.0 / 0.25;
        lowest = std::min (lowest, hz);
        highest = std::max (highest, hz);
    }
    // The 4 Hz of slack stands for two crossings at the window's edges. The limits come to 990.5
    // and 1009.5 Hz.
    EXPECT_GT (lowest, 1000.0 * std::exp2 (-9.5 / 1200.0) - 4.0);
    EXPECT_LT (highest, 1000.0 * std::exp2 (9.5 / 1200.0) + 4.0);
    // More than the 2 Hz that a single crossing accounts for, so the pitch really moves.
    EXPECT_GT (highest - lowest, 2.0);
}

TEST (AnalogOscillator, SettingsThatMustSoundTheSame)
{
    // Each pair renders bit-identically: clamps, ignored settings and the macro destinations.
    struct Case
    {
        const char* what;
        // Two edits, each applied to its own copy of the same starting settings and context. The
        // renderings that follow must agree in every bit.
        void (*left) (LayerSettings&, LayerRenderContext&);
        void (*right) (LayerSettings&, LayerRenderContext&);
    };
    const Case cases[] {
        {"pulse width held at 5 %", [] (LayerSettings& s, LayerRenderContext&) { s.pw = 0.01f; },
         [] (LayerSettings& s, LayerRenderContext&) { s.pw = 0.05f; }},
        {"pulse width held at 95 %", [] (LayerSettings&, LayerRenderContext& c) { c.mPosition = 3.0f; },
         [] (LayerSettings& s, LayerRenderContext&) { s.pw = 0.95f; }},
        {"Position moves the width by half its sum",
         [] (LayerSettings& s, LayerRenderContext& c)
         {
             // 0.25 + 0.5 x 0.5 = 0.5. The sum is added to the width after halving, and only then
             // is the width held between 0.05 and 0.95.
             s.pw = 0.25f;
             c.mPosition = 0.5f;
         },
         [] (LayerSettings& s, LayerRenderContext&) { s.pw = 0.5f; }},
        {"Square ignores the width",
         [] (LayerSettings& s, LayerRenderContext& c)
         {
             s.wave1 = s.wave2 = Wave::Square;
             s.pw = 0.2f;
             c.mPosition = 0.7f;
         },
         [] (LayerSettings& s, LayerRenderContext&)
         {
             s.wave1 = s.wave2 = Wave::Square;
             s.pw = 0.8f;
         }},
        {"Engine A moves the mix by half its sum",
         [] (LayerSettings& s, LayerRenderContext& c)
         {
             // 0.2 + 0.5 x 0.6 = 0.5, the mix set directly on the other side.
             s.oscMix = 0.2f;
             c.mEngineA = 0.6f;
         },
         [] (LayerSettings& s, LayerRenderContext&) { s.oscMix = 0.5f; }},
        {"mix held at 0",
         [] (LayerSettings& s, LayerRenderContext& c)
         {
             s.oscMix = 0.1f;
             c.mEngineA = -5.0f;
         },
         [] (LayerSettings& s, LayerRenderContext&) { s.oscMix = 0.0f; }},
        {"Engine B at -0.5 cancels the detune", [] (LayerSettings&, LayerRenderContext& c) { c.mEngineB = -0.5f; },
         [] (LayerSettings& s, LayerRenderContext&) { s.uniDetune = 0.0f; }},
        {"detune stays 0 below that", [] (LayerSettings&, LayerRenderContext& c) { c.mEngineB = -4.0f; },
         [] (LayerSettings& s, LayerRenderContext&) { s.uniDetune = 0.0f; }},
        {"Engine B scales the detune by 1 + 2m",
         [] (LayerSettings& s, LayerRenderContext& c)
         {
             // 10 x (1 + 2 x 0.5) = 20 cents. By the same factor -0.5 gives 0, and -4 would give
             // -7, which is held at 0 so that the detune does not turn round.
             s.uniDetune = 10.0f;
             c.mEngineB = 0.5f;
         },
         [] (LayerSettings& s, LayerRenderContext&) { s.uniDetune = 20.0f; }},
        {"unknown waveforms play Pulse",
         [] (LayerSettings& s, LayerRenderContext&)
         {
             s.wave1 = choiceAt<Wave> (9);
             s.wave2 = choiceAt<Wave> (-3);
         },
         [] (LayerSettings& s, LayerRenderContext&) { s.wave1 = s.wave2 = Wave::Pulse; }},
        {"unison held at 7", [] (LayerSettings& s, LayerRenderContext&) { s.unison = 40; },
         [] (LayerSettings& s, LayerRenderContext&) { s.unison = 7; }},
        {"unison held at 1", [] (LayerSettings& s, LayerRenderContext&) { s.unison = -2; },
         [] (LayerSettings& s, LayerRenderContext&) { s.unison = 1; }},
        {"increments held at 0.49", [] (LayerSettings&, LayerRenderContext& c) { c.frequency = 40000.0f; },
         [] (LayerSettings&, LayerRenderContext& c) { c.frequency = 1.0e6f; }},
    };
    for (const auto& c : cases)
    {
        LayerSettings a, b;
        // Several copies and both oscillators playing make detune, spread, width and mix all
        // audible. With one copy, for instance, the detune cases would agree whatever the macro
        // did.
        a.unison = b.unison = 5;
        a.oscMix = b.oscMix = 0.4f;
        LayerRenderContext ca = contextAt (330.0f), cb = contextAt (330.0f);
        c.left (a, ca);
        c.right (b, cb);
        const auto x = renderFresh (2000, a, ca);
        const auto y = renderFresh (2000, b, cb);
        EXPECT_EQ (x.left, y.left) << c.what;
        EXPECT_EQ (x.right, y.right) << c.what;
        // Guards against two silent renderings passing as equal.
        EXPECT_GT (rms (x.left), 0.01f) << c.what;
    }
}

TEST (AnalogOscillator, ASilentOscillatorIsSkippedAndFrozen)
{
    for (float mix : {0.0f, 1.0f})
    {
        LayerSettings s;
        s.unison = 3;
        s.oscMix = mix;
        AnalogState state;
        initAnalog (state, 99u);
        // The state is a plain value, so a copy taken before rendering shows what moved.
        const AnalogState before = state;
        renderDirect (state, 480, s, contextAt (220.0f));

        // A mix of 0 silences the second oscillator, index 1, and a mix of 1 the first.
        const size_t silent = mix == 0.0f ? 1 : 0;
        const size_t playing = 1 - silent;
        for (size_t j = 0; j < 3; ++j)
        {
            // A skipped oscillator is frozen, phase and drift clock alike. It goes on from there
            // when the mix brings it back.
            EXPECT_EQ (state.phase[silent][j], before.phase[silent][j]);
            EXPECT_EQ (state.drift[silent][j].phase, before.drift[silent][j].phase);
            EXPECT_NE (state.phase[playing][j], before.phase[playing][j]);
        }
        // Copies beyond the unison count stand still too.
        EXPECT_EQ (state.phase[playing][3], before.phase[playing][3]);
    }
}

// The state keeps values made from settings (gains, rate steps, the second oscillator's ratio);
// after any change they must be made again, giving the bits of a state that keeps nothing.
TEST (AnalogOscillator, KeptValuesFollowEveryChange)
{
    struct Case
    {
        // The length is passed by reference because the rate steps kept in the state depend on it
        // as well as on the sample rate.
        const char* what;
        void (*change) (LayerSettings&, LayerRenderContext&, int& length);
    };
    const Case cases[] = {
        {"fewer copies", [] (LayerSettings& s, LayerRenderContext&, int&) { s.unison = 3; }},
        {"one copy", [] (LayerSettings& s, LayerRenderContext&, int&) { s.unison = 1; }},
        {"spread", [] (LayerSettings& s, LayerRenderContext&, int&) { s.uniSpread = 0.1f; }},
        {"mix", [] (LayerSettings& s, LayerRenderContext&, int&) { s.oscMix = 0.8f; }},
        {"mix modulated", [] (LayerSettings&, LayerRenderContext& c, int&) { c.mEngineA = -0.3f; }},
        {"second pitch", [] (LayerSettings& s, LayerRenderContext&, int&) { s.osc2Pitch = 7.0f; }},
        {"rate", [] (LayerSettings&, LayerRenderContext& c, int&) { c.sampleRate = 96000.0; }},
        {"call length", [] (LayerSettings&, LayerRenderContext&, int& length) { length = 7; }},
        {"wave", [] (LayerSettings& s, LayerRenderContext&, int&) { s.wave1 = Wave::Square; }},
        {"second wave silent", [] (LayerSettings& s, LayerRenderContext&, int&) { s.wave2 = Wave::Noise; }},
        {"width", [] (LayerSettings& s, LayerRenderContext&, int&) { s.pw = 0.2f; }},
        {"width modulated", [] (LayerSettings&, LayerRenderContext& c, int&) { c.mPosition = 0.4f; }},
        {"detune modulated", [] (LayerSettings&, LayerRenderContext& c, int&) { c.mEngineB = 0.5f; }},
        {"one copy, then wave",
         [] (LayerSettings& s, LayerRenderContext&, int&)
         {
             s.unison = 1;
             s.wave2 = Wave::Triangle;
         }},
    };
    const auto render = [] (AnalogState& state, const Case& c, bool keep)
    {
        LayerSettings s;
        s.unison = 7;
        auto ctx = contextAt (330.0f);
        int length = 16;
        std::vector<float> out;
        for (int call = 0; call < 60; ++call)
        {
            // Thirty calls fill the kept values from the first settings. The change then arrives
            // in the middle of the sound, where a value not made again would be heard in the
            // remaining thirty.
            if (call == 30)
                c.change (s, ctx, length);
            // Wipes the keys and marks before each call, so that everything is made anew. Phases,
            // drift and noise are left alone, as they are the sound itself and not derived from
            // settings.
            if (! keep)
            {
                state.gainKey = {};
                state.shapeKept = false;
                state.rate = 0.0;
                state.rateLength = 0;
                // NaN is unequal to every number, itself included, so no pitch can match it and
                // the ratio is worked out again.
                state.osc2Pitch = std::numeric_limits<float>::quiet_NaN();
            }
            float l[16] {}, r[16] {};
            renderAnalog (state, l, r, length, s, ctx);
            // Both channels of each call go into one vector, so a single comparison covers them.
            out.insert (out.end(), l, l + length);
            out.insert (out.end(), r, r + length);
        }
        return out;
    };
    for (const auto& c : cases)
    {
        AnalogState kept, fresh;
        initAnalog (kept, 4242u);
        initAnalog (fresh, 4242u);
        EXPECT_EQ (render (kept, c, true), render (fresh, c, false)) << c.what;
    }
}

// The engine makes the set-ups of a whole group of layers in one call, their pitches side by side
// in lanes, before any render; that must give the bits of one renderAnalog after another, with
// single copies, rows of copies, noise and a silent oscillator mixed in one call, and more layers
// than one batch holds.
TEST (AnalogOscillator, SetUpsOfManyLayersAtOnceGiveTheBitsOfOneAtATime)
{
    struct Kind
    {
        int unison;
        Wave wave1, wave2;
        float oscMix;
    };
    // The kinds alternate from layer to layer, so one call of prepareAnalogLayers has to sort out
    // single copies, rows, noise and oscillators without gain side by side.
    const Kind kinds[] = {
        {1, Wave::Saw, Wave::Pulse, 0.35f},     {7, Wave::Saw, Wave::Pulse, 0.35f}, {1, Wave::Sine, Wave::Square, 1.0f},
        {3, Wave::Triangle, Wave::Noise, 0.5f}, {5, Wave::Pulse, Wave::Saw, 0.0f},
    };
    constexpr int kLayers = 11;
    std::array<LayerSettings, kLayers> settings;
    std::array<AnalogState, kLayers> one, together;
    for (int k = 0; k < kLayers; ++k)
    {
        const auto& kind = kinds[(size_t) k % std::size (kinds)];
        auto& s = settings[(size_t) k];
        s.unison = kind.unison;
        s.wave1 = kind.wave1;
        s.wave2 = kind.wave2;
        s.oscMix = kind.oscMix;
        s.drift = 0.1f * (float) (k % 4);
        // The two states of a layer get the same hash, while different layers get different ones.
        // A result written to the wrong layer would then show.
        initAnalog (one[(size_t) k], 900u + (uint32_t) k);
        initAnalog (together[(size_t) k], 900u + (uint32_t) k);
    }
    std::vector<float> outOne, outTogether;
    for (int call = 0; call < 50; ++call)
    {
        // Now and then a short call: call 4 has 7 samples, call 13 has 3 and call 49 has 13; the
        // rest have 16. The longest short call is 15, so the buffers of 16 suffice.
        const int n = call % 9 == 4 ? 3 + call % 13 : 16;
        std::array<AnalogSetUp, kLayers> setUps;
        std::array<LayerRenderContext, kLayers> ctx;
        std::array<AnalogJob, kLayers> jobs;
        for (int k = 0; k < kLayers; ++k)
        {
            // The pitch differs between layers and moves with each call, so the set-ups cannot be
            // carried over from the call before.
            ctx[(size_t) k] = contextAt (110.0f * (float) (k + 1) + (float) call);
            ctx[(size_t) k].mEngineB = 0.02f * (float) (call % 5);
            // A job holds pointers only. The states, set-ups, settings and contexts must stay in
            // place until the layer has been rendered.
            jobs[(size_t) k] = {&together[(size_t) k], &setUps[(size_t) k], &settings[(size_t) k], &ctx[(size_t) k]};
        }
        // All layers are set up before the first is rendered. The set-up also fixes the number of
        // samples, which is why renderAnalogPrepared takes no length.
        prepareAnalogLayers (jobs.data(), kLayers, n);
        for (int k = 0; k < kLayers; ++k)
        {
            float l[16] {}, r[16] {}, lt[16] {}, rt[16] {};
            renderAnalog (one[(size_t) k], l, r, n, settings[(size_t) k], ctx[(size_t) k]);
            renderAnalogPrepared (together[(size_t) k], setUps[(size_t) k], lt, rt);
            outOne.insert (outOne.end(), l, l + n);
            outOne.insert (outOne.end(), r, r + n);
            outTogether.insert (outTogether.end(), lt, lt + n);
            outTogether.insert (outTogether.end(), rt, rt + n);
        }
    }
    EXPECT_EQ (outOne, outTogether);
}

// A call of no samples (or a negative count) renders nothing and moves nothing, also when its
// set-up last held a call that did render.
TEST (AnalogOscillator, EmptyCallsRenderNothingAndChangeNothing)
{
    for (int unison : {1, 7})
    {
        LayerSettings s;
        s.unison = unison;
        const auto ctx = contextAt (330.0f);
        AnalogState plain, interrupted;
        initAnalog (plain, 31u);
        initAnalog (interrupted, 31u);
        AnalogSetUp setUp;
        for (int call = 0; call < 12; ++call)
        {
            float l[16] {}, r[16] {}, lt[16] {}, rt[16] {};
            // The plain state never sees an empty call. If one moved anything in the other state,
            // the comparison in the next round would fail.
            renderAnalog (plain, l, r, 16, s, ctx);
            const AnalogJob job {&interrupted, &setUp, &s, &ctx};
            prepareAnalogLayers (&job, 1, 16);
            renderAnalogPrepared (interrupted, setUp, lt, rt);
            ASSERT_EQ (std::vector<float> (l, l + 16), std::vector<float> (lt, lt + 16)) << unison;
            ASSERT_EQ (std::vector<float> (r, r + 16), std::vector<float> (rt, rt + 16)) << unison;

            float el[16] {}, er[16] {};
            // The set-up still describes the 16 samples just rendered. An empty prepare has to
            // overwrite that, or the next line would render them once more. Zero and a negative
            // count take turns.
            prepareAnalogLayers (&job, 1, call % 2 == 0 ? 0 : -5);
            renderAnalogPrepared (interrupted, setUp, el, er);
            // The direct call is tried with no samples as well, on the same state and buffers.
            renderAnalog (interrupted, el, er, 0, s, ctx);
            EXPECT_EQ (std::vector<float> (el, el + 16), std::vector<float> (16, 0.0f)) << unison;
            EXPECT_EQ (std::vector<float> (er, er + 16), std::vector<float> (16, 0.0f)) << unison;
        }
    }
}

TEST (AnalogOscillator, NoiseIsTheSameInBothChannelsAtHalfTheMixGain)
{
    auto s = plainOscillator (Wave::Noise);
    s.wave2 = Wave::Noise;
    s.oscMix = 0.2f;
    s.unison = 7; // unison, pan and pitch do not apply
    const auto out = renderFresh (48000, s, contextAt (100.0f));
    EXPECT_EQ (out.left, out.right);
    // Two independent uniform streams of +-0.5 x 0.8 and +-0.5 x 0.2.
    EXPECT_NEAR (rms (out.left), 0.5f * std::sqrt (0.68f / 3.0f), 0.003f);
    // 0.5 x 0.8 + 0.5 x 0.2 = 0.5, reached only if both streams are at their extreme in the same
    // sample.
    EXPECT_LE (peak (out.left), 0.5f);
}

TEST (AnalogOscillator, BadInputStaysFinite)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        float frequency, mPosition, mEngineA, mEngineB, osc2Pitch;
        double rate;
    };
    // Infinite, NaN, negative and zero frequencies, then macro sums that are huge, infinite or
    // NaN, and last large pitches and rates at the ends of the range.
    const Case cases[] {
        {inf, 0.0f, 0.0f, 0.0f, 0.0f, kRate},          {nan, 0.0f, 0.0f, 0.0f, 0.0f, kRate},
        {-500.0f, 0.0f, 0.0f, 0.0f, 0.0f, kRate},      {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, kRate},
        {440.0f, 1e30f, -1e30f, 1e30f, 0.0f, kRate},   {440.0f, -inf, inf, inf, 0.0f, kRate},
        {440.0f, nan, nan, nan, nan, kRate},           {440.0f, 0.0f, 0.0f, 1e38f, 1e30f, 384000.0},
        {20000.0f, 0.0f, 0.0f, 0.0f, 48.0f, 384000.0}, {1e30f, 0.0f, 0.0f, 0.0f, 0.0f, 8000.0},
    };
    for (int wave = 0; wave <= 6; ++wave)
        for (const auto& c : cases)
        {
            LayerSettings s;
            s.wave1 = choiceAt<Wave> (wave);
            // Counts down while the first wave counts up, so each index is tried on both
            // oscillators in seven rounds.
            s.wave2 = choiceAt<Wave> (6 - wave);
            s.unison = 7;
            s.drift = 1.0f;
            s.osc2Pitch = c.osc2Pitch;
            LayerRenderContext ctx = contextAt (c.frequency, c.rate);
            ctx.mPosition = c.mPosition;
            ctx.mEngineA = c.mEngineA;
            ctx.mEngineB = c.mEngineB;
            const auto out = renderFresh (1000, s, ctx);
            for (size_t i = 0; i < out.size(); ++i)
            {
                // Checked sample by sample, so that a failure names the first bad one. Being
                // finite is not enough: the next check also bounds the level.
                ASSERT_TRUE (std::isfinite (out.left[i]) && std::isfinite (out.right[i]))
                    << "wave " << wave << " frequency " << c.frequency << " sample " << i;
                ASSERT_LE (std::abs (out.left[i]), 3.0f);
            }
        }
}

TEST (AnalogDeterminism, SameSeedAndNotesRepeatExactlyAndAnotherSeedDiffers)
{
    auto renderWith = [] (int seed)
    {
        EngineHarness h;
        h.settings.fx.revOn = false;
        h.settings.voice.seed = seed;
        h.settings.layers[0].unison = 5;
        // Full drift, five copies and a noise wave bring the random phases, the drift targets and
        // the noise stream into play together, so a repeat has to reproduce all three.
        h.settings.layers[0].drift = 1.0f;
        h.settings.layers[0].wave2 = Wave::Noise; // noise uses its own stream
        h.prepare();
        juce::MidiBuffer chord;
        for (int note : {48, 55, 64})
            chord.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);
        // The harness is built inside the lambda, so nothing is carried over from one seed's
        // rendering to the next.
        return h.render (24000, chord);
    };
    const auto a = renderWith (7), b = renderWith (7), c = renderWith (8);
    EXPECT_EQ (a.left, b.left);
    EXPECT_EQ (a.right, b.right);
    EXPECT_NE (a.left, c.left);
    EXPECT_GT (rms (a.left), 0.01f);
}

namespace
{
struct AnalogCase
{
    // Shown in the trace of a failing case, followed by the vector path.
    const char* name;
    Wave wave1, wave2;
    int unison;
    float mix, pw, detune, spread, drift, osc2Pitch;
    float frequency, mPosition, mEngineA, mEngineB;
};

// Each copy-count path (one copy on both oscillators or one, up to four copies, five to seven),
// every waveform, the width clamps, held increments and the three macros.
const AnalogCase analogCases[] = {
    {"one copy each, saw and pulse", Wave::Saw, Wave::Pulse, 1, 0.35f, 0.3f, 12.0f, 0.6f, 0.5f, 7.0f, 220.0f, 0.0f,
     0.0f, 0.0f},
    {"one copy each, triangle and sine", Wave::Triangle, Wave::Sine, 1, 0.6f, 0.5f, 0.0f, 0.0f, 0.7f, -5.0f, 294.0f,
     0.0f, 0.0f, 0.0f},
    {"one sine alone", Wave::Sine, Wave::Saw, 1, 0.0f, 0.5f, 0.0f, 0.0f, 1.0f, 0.0f, 440.0f, 0.0f, 0.0f, 0.0f},
    {"three copies, triangle and square moved by Position", Wave::Triangle, Wave::Square, 3, 0.5f, 0.2f, 20.0f, 0.8f,
     0.3f, -12.0f, 330.0f, 0.6f, 0.0f, 0.0f},
    {"seven copies fully spread and drifting", Wave::Saw, Wave::Pulse, 7, 0.4f, 0.7f, 30.0f, 1.0f, 1.0f, 0.1f, 110.0f,
     0.0f, 0.0f, 0.3f},
    {"five copies, width clamped low, noise", Wave::Pulse, Wave::Noise, 5, 0.5f, 0.02f, 8.0f, 0.5f, 0.2f, 0.0f, 523.0f,
     -0.2f, 0.0f, 0.0f},
    {"increments held at 0.49", Wave::Saw, Wave::Square, 2, 0.5f, 0.5f, 50.0f, 1.0f, 0.5f, 24.0f, 30000.0f, 0.0f, 0.0f,
     0.0f},
    {"six copies of an unknown wave, detune cancelled", static_cast<Wave> (7), Wave::Triangle, 6, 0.3f, 0.9f, 40.0f,
     0.4f, 0.6f, 5.0f, 196.0f, 0.5f, 0.0f, -0.7f},
    {"oscillator 2 alone by Engine A, four copies", Wave::Saw, Wave::Saw, 4, 0.6f, 0.5f, 15.0f, 0.9f, 0.4f, -7.0f,
     262.0f, 0.0f, 1.0f, 0.0f}};

constexpr int kAnalogLength = 12000; // a quarter second

// Sub-blocks of 16 and 7 samples; every drift clock starts just short of a new target.
template <typename Render> Stereo renderAnalogCase (const AnalogCase& c, Render render)
{
    // The renderer is a parameter, so that the engine and the reference get the same settings,
    // starting state and call lengths.
    LayerSettings ls;
    ls.wave1 = c.wave1;
    ls.wave2 = c.wave2;
    ls.unison = c.unison;
    ls.oscMix = c.mix;
    ls.pw = c.pw;
    ls.uniDetune = c.detune;
    ls.uniSpread = c.spread;
    ls.drift = c.drift;
    ls.osc2Pitch = c.osc2Pitch;
    LayerRenderContext ctx = contextAt (c.frequency);
    ctx.mPosition = c.mPosition;
    ctx.mEngineA = c.mEngineA;
    ctx.mEngineB = c.mEngineB;
    AnalogState state;
    initAnalog (state, 4242u);
    // Must follow initAnalog, which sets these clocks to 0. They now start from 0.93 for copy 0 up
    // to 0.99 for copy 6, so the copies pass 1 and draw new targets at different moments, early in
    // the rendering.
    for (auto& oscillator : state.drift)
        for (size_t j = 0; j < oscillator.size(); ++j)
            oscillator[j].phase = 0.93f + 0.01f * (float) j;

    Stereo out;
    out.left.assign (kAnalogLength, 0.0f);
    out.right.assign (kAnalogLength, 0.0f);
    for (int i = 0; i < kAnalogLength;)
    {
        // The length depends on the position: at 0, 7 and 14 it is 7, at 21 and 37 it is 16, and
        // at 53 it is 7 again. Sub-blocks thus start at uneven offsets, and the last is cut to
        // what remains.
        const int n = std::min ((i / 16) % 3 == 0 ? 7 : 16, kAnalogLength - i);
        render (state, out.left.data() + i, out.right.data() + i, n, ls, ctx);
        i += n;
    }
    // Appends the right channel to the left, so that callers can compare one vector and miss
    // neither channel.
    out.left.insert (out.left.end(), out.right.begin(), out.right.end());
    return out;
}

// The result holds both channels, left first, as joined at the end of renderAnalogCase.
std::vector<float> engineAnalog (const AnalogCase& c) { return renderAnalogCase (c, renderAnalog).left; }

// Adds nothing to its base; it gives these tests a suite name of their own, to which the list of
// paths is attached at the end.
class AnalogPaths : public VectorPaths
{
};
} // namespace

TEST_P (AnalogPaths, MatchesThePlainReference)
{
    // Of the reference's peak; measured at most 5.5e-4 (four saws alone), 1.4e-5 without a
    // correction. The increments differ by an ulp or so, the phases drift apart by that each sample,
    // and next to a wrap the corrected edge turns a phase difference into 2 / increment times as much.
    constexpr float kTolerance = 1.5e-3f;
    for (const auto& c : analogCases)
    {
        SCOPED_TRACE (std::string (c.name) + ", " + nameOf (GetParam()));
        // Rendered on the path under test and kept, since the same samples are compared twice:
        // with the reference and with the narrowest path.
        const std::vector<float> engine = engineAnalog (c);
        const Difference d = differenceOf (engine, renderAnalogCase (c, referenceAnalog).left);
        // The tolerance is relative to the peak, so a reference that is nearly silent would make
        // the comparison worthless.
        EXPECT_GT (d.peak, 0.1f);
        EXPECT_LE (d.worst, kTolerance * d.peak) << "worst " << d.worst << " of peak " << d.peak;
        // On the narrowest path this would compare a rendering with itself. On the others there is
        // no tolerance: the width of the vectors must not change a single bit, so a patch sounds
        // the same whichever path is in use.
        if (GetParam() != VectorPath::narrowest)
        {
            EXPECT_TRUE (bitIdentical (engine, onNarrowest ([&] { return engineAnalog (c); })));
        }
    }
}

// Runs the table once for each path listed; a new path is covered only when it is added here.
INSTANTIATE_TEST_SUITE_P (Paths, AnalogPaths, ::testing::Values (VectorPath::narrowest, VectorPath::eightLanes),
                          vectorPathName);
