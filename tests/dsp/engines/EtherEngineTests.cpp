/*
 * Checks the Ether additive engine from the pure level calculation up to whole notes played
 * through the harness. etherPartials turns settings, macro sums and age into a count, frequency
 * ratios, weights and pans, and the first tests compare these with closed formulas. The rendering
 * tests seed an EtherState with initEther, then call renderEther block by block on that same
 * state, so phasors, amplitudes and drift carry over from one block to the next. The caller owns
 * the note's age and must advance it between blocks where motion or resonance matters. Later tests
 * compare the output with a plain reference, a stored hash, and a voice whose kept settings are
 * cleared before each block.
 */
#include "dsp/common/ApproxMath.h"
#include "dsp/common/DriftStep.h"
#include "dsp/common/Random.h"
#include "dsp/engines/EtherEngine.h"
#include "support/EngineHarness.h"
#include "support/EtherReference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>
#include <vector>

using namespace caldrith;
using namespace caldrith::test;

namespace
{
// A neutral starting point with the full partial count and no stretch, motion, resonance,
// instability or spread, so that a test switches on just what it measures. Brightness 0.5 gives
// the roll-off exponent 2.2 - 1.7 * 0.5 = 1.35.
LayerSettings etherSettings()
{
    LayerSettings s;
    s.engine = Engine::Ether;
    s.eHarm = 1.0f;
    s.eInharm = 0.0f;
    s.eMotion = 0.0f;
    s.eReso = 0.0f;
    s.eBright = 0.5f;
    s.eInstab = 0.0f;
    s.eSpread = 0.0f;
    return s;
}

// Half the partials, stretched, moving, resonant and unstable.
LayerSettings movingSettings()
{
    LayerSettings s = etherSettings();
    s.eHarm = 0.5f;
    s.eInharm = 0.4f;
    s.eMotion = 0.7f;
    s.eReso = 0.6f;
    s.eInstab = 0.6f;
    s.eSpread = 0.8f;
    return s;
}

// Frequency and pitch describe the same note and have to agree: 440 Hz gives 69, 880 Hz gives 81
// and 375 Hz about 66.23.
LayerRenderContext noteAt (float hz, double rate = 48000.0)
{
    LayerRenderContext c;
    c.frequency = hz;
    c.pitch = 69.0f + 12.0f * std::log2 (hz / 440.0f);
    c.sampleRate = rate;
    return c;
}

// Sums the squared weights of the active partials; entries from count upwards are left out.
float energy (const EtherPartialSet& p)
{
    float e = 0.0f;
    for (int i = 0; i < p.count; ++i)
        e += p.weight[(size_t) i] * p.weight[(size_t) i];
    return e;
}

// The context is taken by value, so the caller's age stays as it was, while the state is a
// reference and keeps its phasors and drift after the call. A length that is no multiple of 16
// ends in a shorter block.
Stereo renderDirect (EtherState& st, const LayerSettings& s, LayerRenderContext c, int samples)
{
    Stereo out;
    out.left.assign ((size_t) samples, 0.0f);
    out.right.assign ((size_t) samples, 0.0f);
    for (int i = 0; i < samples; i += 16)
    {
        const int n = std::min (16, samples - i);
        renderEther (st, out.left.data() + i, out.right.data() + i, n, s, c);
        // Age moves on by the time just rendered, 16 / 48000 s or a third of a millisecond for a
        // full block, so the next block's levels are worked out for its own start.
        c.age += (float) (n / c.sampleRate);
    }
    return out;
}
} // namespace

TEST (EtherPartials, HarmonicsSetTheCountAndFadeTheTopPartialIn)
{
    struct Row
    {
        float harm, mEngineA;
        int count;
        float topFraction; // of the top partial's level before the fade-in
    };
    // The rows fit a position of 2 + 22 * (harm + 0.5 * mEngineA), with the bracket held to 0 ...
    // 1, rounded up to a count. Harm 0.25 gives 7.5: eight partials, the eighth at half level.
    // Harm 0.5 with mEngineA 0.1 gives 14.1: fifteen partials, the last at 0.1. A whole number
    // such as 13 leaves the top partial at full level.
    const Row rows[] {
        {0.0f, 0.0f, 2, 1.0f},  {1.0f, 0.0f, 24, 1.0f}, {0.5f, 0.0f, 13, 1.0f}, {0.25f, 0.0f, 8, 0.5f},
        {0.0f, 2.0f, 24, 1.0f}, {1.0f, -2.0f, 2, 1.0f}, {0.3f, 0.0f, 9, 0.6f},  {0.5f, 0.1f, 15, 0.1f},
    };
    for (const auto& r : rows)
    {
        LayerSettings s = etherSettings();
        s.eHarm = r.harm;
        const auto p = etherPartials (s, r.mEngineA, 0.0f, 0.0f, 0.0f);
        EXPECT_EQ (p.count, r.count) << r.harm;
        // Without resonance and motion, levels follow 1 / n^roll; the top one is scaled by its fraction.
        const int top = p.count - 1;
        const float roll = 2.2f - 1.7f * 0.5f;
        // The ratio of two neighbours cancels the normalisation. For harm 0.25, top is 7, so
        // partial 8 against partial 7 is (7 / 8)^1.35 * 0.5, about 0.418.
        const float expected = std::pow ((float) top / (float) (top + 1), roll) * r.topFraction;
        EXPECT_NEAR (p.weight[(size_t) top] / p.weight[(size_t) top - 1], expected, 2e-3f) << r.harm;
    }
}

TEST (EtherPartials, StiffnessStretchesAndBrightnessTilts)
{
    LayerSettings s = etherSettings();
    auto p = etherPartials (s, 0.0f, 0.0f, 0.0f, 0.0f);
    // Exact comparison works here because without stiffness the ratios are small whole numbers,
    // which a float holds without rounding.
    for (int i = 0; i < 24; ++i)
        EXPECT_EQ (p.ratio[(size_t) i], (float) (i + 1));

    s.eInharm = 1.0f;
    p = etherPartials (s, 0.0f, 0.0f, 0.0f, 0.0f);
    // 575 is 24 * 24 - 1, so the stretch formula leaves partial 1 at ratio 1. For partial 24 the
    // root of 1 + 4.6 is about 2.366, which puts it at 56.8 instead of 24.
    EXPECT_NEAR (p.ratio[23], 24.0f * std::sqrt (1.0f + 0.008f * 575.0f), 1e-3f);
    EXPECT_NEAR (p.ratio[23], 56.8f, 0.05f);
    // The ratio divided by the partial number is the stretch alone, and it has to grow strictly
    // from each partial to the next.
    for (int i = 1; i < 24; ++i)
        EXPECT_GT (p.ratio[(size_t) i] / (float) (i + 1), p.ratio[(size_t) i - 1] / (float) i);

    // The two ends of the brightness range. Partial 2 stands at 2^-2.2, about 0.22 of the first,
    // when dark and at 2^-0.5, about 0.71, when bright.
    for (const auto& [bright, roll] : {std::pair {0.0f, 2.2f}, std::pair {1.0f, 0.5f}})
    {
        s = etherSettings();
        s.eBright = bright;
        p = etherPartials (s, 0.0f, 0.0f, 0.0f, 0.0f);
        for (int n : {2, 5, 11, 20})
            EXPECT_NEAR (p.weight[(size_t) n - 1] / p.weight[0], std::pow ((float) n, -roll), 1e-4f) << bright;
    }
}

TEST (EtherPartials, NormalisedToHalfForAnySettings)
{
    // A fixed seed gives the same 200 random settings on each run, so a failure can be repeated.
    uint32_t rng = 77u;
    for (int k = 0; k < 200; ++k)
    {
        LayerSettings s;
        s.eHarm = nextUniform (rng);
        s.eInharm = nextUniform (rng);
        s.eMotion = nextUniform (rng);
        s.eReso = nextUniform (rng);
        s.eBright = nextUniform (rng);
        const float age = 30.0f * nextUniform (rng);
        const auto p = etherPartials (s, 0.0f, 0.0f, 0.0f, age);
        // The root of the summed squares is held at 0.5, an energy of 0.25, whatever the count,
        // tilt or resonance, so these settings change the timbre and not the overall level.
        EXPECT_NEAR (std::sqrt (energy (p)), 0.5f, 1e-4f);
        for (int i = 0; i < p.count; ++i)
        {
            EXPECT_GE (p.weight[(size_t) i], 0.0f);
            // Index 0 is partial 1 and leans left, index 1 leans right. Multiplying by the side
            // makes both positive, and the bound sits just under the smallest lean of 0.3.
            const float side = i % 2 == 0 ? -1.0f : 1.0f;
            EXPECT_GT (p.pan[(size_t) i] * side, 0.29f) << "partials alternate left and right";
        }
    }
}

TEST (EtherPartials, EditorDefaultsAreTheGoldenRatioMotion)
{
    // The expected defaults: each partial takes the fractional part of n times a constant. For n =
    // 1, g is 0.618, so the rate is 0.04 + 0.45 * 0.618 = 0.318 and the phase is 0.414.
    float rates[24], phases[24];
    for (int i = 0; i < 24; ++i)
    {
        const float n = (float) (i + 1);
        const float g = n * 0.618034f - std::floor (n * 0.618034f);
        rates[i] = 0.04f + 0.45f * g;
        phases[i] = n * 0.414214f - std::floor (n * 0.414214f);
    }
    LayerSettings s = etherSettings();
    s.eMotion = 0.8f;
    s.eReso = 0.6f;
    for (float age : {0.0f, 1.5f, 7.25f})
    {
        const auto a = etherPartials (s, 0.0f, 0.0f, 0.0f, age);
        const auto b = etherPartials (s, 0.0f, 0.0f, 0.0f, age, rates, phases);
        // The weights must match bit for bit, so the arithmetic above has to round just as the
        // function's own defaults do.
        EXPECT_EQ (a.weight, b.weight);
    }

    // A voice's own rates move the levels differently, and age moves the resonances.
    EtherState st;
    initEther (st, 123u);
    const auto own = etherPartials (s, 0.0f, 0.0f, 0.0f, 3.0f, st.motionRate.data(), st.motionPhase.data());
    EXPECT_NE (own.weight, etherPartials (s, 0.0f, 0.0f, 0.0f, 3.0f).weight);
    // With motion off, the resonances are all that still depends on age, so a difference between
    // age 0 and age 4 comes from them.
    s.eMotion = 0.0f;
    EXPECT_NE (etherPartials (s, 0.0f, 0.0f, 0.0f, 0.0f).weight, etherPartials (s, 0.0f, 0.0f, 0.0f, 4.0f).weight);
}

TEST (EtherEngine, InitialisationFollowsTheLayerHash)
{
    const uint32_t h = 0xDEADBEEFu;
    EtherState st;
    initEther (st, h);
    // Replays the generator beside initEther. The first two steps are thrown away, then each
    // partial takes three draws in a fixed order: phasor angle, motion rate, motion phase. Another
    // order or an extra draw would shift the values of all later partials.
    uint32_t s = seedFromHash (h);
    xorshiftStep (s);
    xorshiftStep (s);
    for (size_t j = 0; j < 24; ++j)
    {
        const float angle = 6.2831853f * nextUniform (s);
        EXPECT_NEAR (st.phasorX[j], std::cos (angle), 1e-6f);
        EXPECT_NEAR (st.phasorY[j], std::sin (angle), 1e-6f);
        EXPECT_EQ (st.amplitude[j], 0.0f);
        // The draw happens inside the expectation, which evaluates its arguments once, so moving
        // or removing this line changes what the following lines expect.
        EXPECT_EQ (st.motionRate[j], 0.04f + 0.45f * nextUniform (s));
        EXPECT_EQ (st.motionPhase[j], nextUniform (s));

        // Each partial's drift has its own generator, seeded from the hash and the index with
        // wrapping 32-bit arithmetic, so it takes nothing from the stream above.
        uint32_t e = h * 0x538453D7u - (uint32_t) j * 0x61C8864Fu + 0x6B43A9B5u;
        xorshiftStep (e);
        xorshiftStep (e);
        EXPECT_EQ (st.drift[j].previous, 2.0f * nextUniform (e) - 1.0f);
        EXPECT_EQ (st.drift[j].next, 2.0f * nextUniform (e) - 1.0f);
        // The stored generator stands just after the two draws, so the next drift target continues
        // the sequence instead of repeating one of them.
        EXPECT_EQ (st.drift[j].rng, e);
        EXPECT_EQ (st.drift[j].phase, 0.0f);
    }
}

TEST (EtherEngine, TwoPartialsAtHarmonicsZero)
{
    LayerSettings s = etherSettings();
    s.eHarm = 0.0f;
    EtherState st;
    initEther (st, 9u);
    const auto out = renderDirect (st, s, noteAt (375.0f), 32768);
    // The second partial at 750 Hz lands on bin 256, so both partials fall exactly on a bin and
    // their peaks can be read directly.
    const auto magnitudes = spectrum (out.left, 14, 8192); // bins of 2.93 Hz: 375 Hz is bin 128
    const auto p = etherPartials (s, 0.0f, 0.0f, 0.0f, 0.0f);
    // With no spread each side gets the equal-power centre gain, the root of one half, about 0.707
    // of the partial's weight.
    const float centre = std::sqrt (0.5f);
    EXPECT_NEAR (magnitudes[128], p.weight[0] * centre, 0.02f);
    EXPECT_NEAR (magnitudes[256], p.weight[1] * centre, 0.02f);
    float elsewhere = 0.0f;
    // Three bins on either side of both peaks are left out, so that only energy that belongs to
    // neither partial is counted.
    for (size_t b = 0; b < magnitudes.size(); ++b)
        if (std::abs ((int) b - 128) > 3 && std::abs ((int) b - 256) > 3)
            elsewhere = std::max (elsewhere, magnitudes[b]);
    EXPECT_LT (elsewhere, 1e-3f);
    EXPECT_EQ (out.left, out.right) << "no spread: both sides equal";
}

TEST (EtherEngine, PartialsAtOrAboveTheCutoffAreSilenced)
{
    LayerSettings s = etherSettings();
    s.eBright = 1.0f;
    EtherState st;
    initEther (st, 4u);
    const auto out = renderDirect (st, s, noteAt (3000.0f), 16384);
    const auto magnitudes = spectrum (out.left, 13, 4096); // 5.86 Hz bins
    // The cutoff is 0.45 * 48000 = 21600 Hz, which is bin 3686 after truncation. Partial 7 at
    // 21000 Hz is bin 3584 and lies below it; partial 8 would be at 24000 Hz.
    const size_t cutoffBin = (size_t) (0.45 * 48000.0 / (48000.0 / 8192.0));
    float below = 0.0f, above = 0.0f;
    // The conditional on the left picks the variable that is assigned to, so each bin raises just
    // the maximum of its own side.
    for (size_t b = 0; b < magnitudes.size(); ++b)
        (b < cutoffBin ? below : above) = std::max (b < cutoffBin ? below : above, magnitudes[b]);
    EXPECT_GT (below, 0.05f);
    EXPECT_LT (above, 1e-4f);
    EXPECT_GT (toneAmplitude (out.left, 48000.0, 21000.0, 4096, 8192), 0.005f) << "partial 7 (21 kHz) stays";
}

TEST (EtherEngine, DroppedPartialsFadeWithinOneBlockAndHoldTheirPhasors)
{
    LayerSettings s = etherSettings();
    EtherState st;
    initEther (st, 31u);
    float l[16] {}, r[16] {};
    auto c = noteAt (200.0f);
    for (int b = 0; b < 20; ++b)
        renderEther (st, l, r, 16, s, c);
    // Partial 21 has to be sounding first, otherwise the zero amplitudes checked further down
    // would prove nothing.
    EXPECT_GT (st.amplitude[20], 0.0f);

    // Harmonics at zero leaves two partials, so indices 2 to 23 drop out together. The next block
    // fades them to exactly zero, and it doesn't turn their phasors.
    s.eHarm = 0.0f;
    auto heldX = st.phasorX, heldY = st.phasorY;
    std::fill (l, l + 16, 0.0f);
    renderEther (st, l, r, 16, s, c);
    for (size_t j = 2; j < 24; ++j)
    {
        EXPECT_EQ (st.amplitude[j], 0.0f);
        EXPECT_NEAR (st.phasorX[j], heldX[j], 1e-6f) << "only renormalised while fading";
    }
    EXPECT_NE (st.phasorX[0], heldX[0]);
    // Taken again because the fading block may have renormalised the phasors slightly. From here
    // the dropped partials are silent and must not change by a single bit.
    heldX = st.phasorX;
    heldY = st.phasorY;
    renderEther (st, l, r, 16, s, c);
    for (size_t j = 2; j < 24; ++j)
    {
        EXPECT_EQ (st.phasorX[j], heldX[j]) << j;
        EXPECT_EQ (st.phasorY[j], heldY[j]) << j;
    }
}

TEST (EtherEngine, PhasorsStayUnitLengthOverLongNotes)
{
    LayerSettings s = etherSettings();
    s.eInstab = 1.0f;
    s.eMotion = 1.0f;
    EtherState st;
    initEther (st, 8u);
    // At this pitch partial 17 is near 20987 Hz and partial 18 near 22221 Hz, so before any drift
    // the top seven lie above the cutoff. The length check below thus covers both sounding and
    // silenced phasors.
    auto c = noteAt (1234.5f);
    float l[16], r[16];
    float peakOut = 0.0f;
    for (int b = 0; b < 30000; ++b) // 10 s
    {
        // Cleared before each block so that peakOut measures single blocks and not a running sum.
        std::fill (l, l + 16, 0.0f);
        std::fill (r, r + 16, 0.0f);
        renderEther (st, l, r, 16, s, c);
        c.age += 16.0f / 48000.0f;
        for (int i = 0; i < 16; ++i)
            peakOut = std::max ({peakOut, std::abs (l[i]), std::abs (r[i])});
    }
    for (size_t j = 0; j < 24; ++j)
        EXPECT_NEAR (std::hypot (st.phasorX[j], st.phasorY[j]), 1.0f, 1e-5f);
    // Together the two bounds rule out both a runaway output and a silent one, which unit-length
    // phasors alone would not show.
    EXPECT_LT (peakOut, 2.0f);
    EXPECT_GT (peakOut, 0.1f);
}

TEST (EtherEngine, InstabilityMovesPitchOnlyWhenOn)
{
    LayerSettings s = etherSettings();
    s.eHarm = 0.0f;
    for (const float instab : {0.0f, 1.0f})
    {
        s.eInstab = instab;
        EtherState st;
        initEther (st, 55u);
        const auto out = renderDirect (st, s, noteAt (1000.0f), 96000);
        // The first partial's phase advance per block reveals its frequency.
        const float early = toneAmplitude (out.left, 48000.0, 1000.0, 0, 8192);
        // Both windows measure at exactly 1000 Hz. A steady partial reads the same early and late,
        // while one whose pitch has wandered off reads differently. The late window ends at sample
        // 88192, inside the 96000 rendered.
        const float late = toneAmplitude (out.left, 48000.0, 1000.0, 80000, 8192);
        if (instab == 0.0f)
            EXPECT_NEAR (early, late, 1e-3f);
        else
            EXPECT_GT (std::abs (early - late), 1e-3f);
    }
}

TEST (EtherEngine, SpreadPansPartialsAlternately)
{
    LayerSettings s = etherSettings();
    s.eHarm = 0.0f;
    s.eSpread = 1.0f;
    EtherState st;
    initEther (st, 2u);
    const auto out = renderDirect (st, s, noteAt (500.0f), 16384);
    // Partial 1 leans left (pan -0.3 - 0.7 g), partial 2 right.
    EXPECT_GT (toneAmplitude (out.left, 48000.0, 500.0, 4096), toneAmplitude (out.right, 48000.0, 500.0, 4096));
    EXPECT_LT (toneAmplitude (out.left, 48000.0, 1000.0, 4096), toneAmplitude (out.right, 48000.0, 1000.0, 4096));
}

TEST (EtherEngine, SameSeedSameSoundOtherSeedOtherSound)
{
    // Each run builds a new harness, so the seed is the only thing that differs between runs and
    // no voice state is carried over.
    auto run = [] (int seed)
    {
        EngineHarness h;
        auto& ls = h.settings.layers[0];
        ls.engine = Engine::Ether;
        ls.eInstab = 0.7f;
        ls.eMotion = 0.6f;
        ls.eSpread = 1.0f;
        h.settings.voice.seed = seed;
        h.prepare();
        return h.render (24000, EngineHarness::noteOn (57));
    };
    const auto a = run (3), b = run (3), c = run (4);
    EXPECT_EQ (a.left, b.left);
    EXPECT_EQ (a.right, b.right);
    EXPECT_NE (a.left, c.left);
    // Two silent buffers would also compare equal, so the repeated run has to be audible for the
    // test to mean anything.
    EXPECT_GT (rms (a.left), 1e-4f);
}

TEST (DriftStep, SmoothsBetweenTargetsAndDrawsAtEachCycle)
{
    DriftState d;
    // A xorshift generator that holds zero stays at zero for good, which is why the zero word is
    // replaced and matches a seed of 1.
    seedDrift (d, 0u); // a zero word becomes 1
    DriftState e;
    seedDrift (e, 1u);
    EXPECT_EQ (d.rng, e.rng);

    const float start = d.previous, target = d.next;
    EXPECT_NEAR (stepDrift (d, 0.0f), start, 1e-6f);
    // The phase moves first and the value is read afterwards: a step of 0.5 from phase 0 already
    // returns the midpoint of the two targets.
    EXPECT_NEAR (stepDrift (d, 0.5f), 0.5f * (start + target), 1e-6f);
    // A copy of the generator predicts the next target without disturbing the one that stepDrift
    // is about to use.
    uint32_t rng = d.rng;
    const float drawn = 2.0f * nextUniform (rng) - 1.0f;
    const float v = stepDrift (d, 0.75f); // phase 1.25: next cycle
    EXPECT_EQ (d.previous, target);
    EXPECT_EQ (d.next, drawn);
    EXPECT_NEAR (d.phase, 0.25f, 1e-6f);
    // After the wrap the old target is the new starting point. At phase 0.25 the cosine weight is
    // 0.5 - 0.5 * cos (45 degrees), about 0.146 of the way to the drawn value.
    EXPECT_NEAR (v, target + (0.5f - 0.5f * std::cos (3.14159265f * 0.25f)) * (drawn - target), 1e-6f);
}

// The engine against the plain reference, on the path this machine takes and on the narrowest. The
// bound covers the engine's approximations: the wobble's parabolic sine (0.1 % of full scale), the
// float phasor turning by polynomial sines and cosines, and float sums in another order.
TEST (EtherEngine, MatchesThePlainReference)
{
    struct Case
    {
        const char* name;
        float harm, inharm, motion, reso, bright, instab, spread;
        float note;
    };
    // The cases cover both ends of the partial count and one between: harmonics 0.4 gives a
    // position of 2 + 22 * 0.4 = 10.8, so eleven partials with the top one at 0.8.
    const Case cases[] = {
        {"all partials, everything moving", 1.0f, 0.3f, 0.6f, 0.5f, 0.7f, 0.8f, 1.0f, 48.0f},
        {"eleven partials, still", 0.4f, 0.0f, 0.0f, 0.0f, 0.5f, 0.0f, 0.3f, 60.0f},
        {"stiff and bright, high note past the cutoff", 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.5f, 0.7f, 96.0f},
        {"two partials", 0.0f, 0.5f, 0.3f, 0.2f, 0.1f, 1.0f, 0.0f, 36.0f}};
    constexpr float kTolerance = 2.0e-3f; // of the reference's peak; measured at most 9.4e-4 (the stiff, bright case)

    for (const bool narrowest : {false, true})
        for (const auto& c : cases)
        {
            SCOPED_TRACE (std::string (c.name) +
                          (narrowest ? ", the narrowest path of the build" : ", this machine's path"));
            // The setter returns the earlier choice, which is put back after rendering so that
            // later cases and tests run on their usual path. The first pass keeps the current
            // path, the second switches wide vectors off.
            const bool before = approx::setWideVectors (! narrowest && approx::wideVectors());
            LayerSettings ls;
            ls.engine = Engine::Ether;
            ls.eHarm = c.harm;
            ls.eInharm = c.inharm;
            ls.eMotion = c.motion;
            ls.eReso = c.reso;
            ls.eBright = c.bright;
            ls.eInstab = c.instab;
            ls.eSpread = c.spread;
            LayerRenderContext ctx;
            ctx.pitch = c.note;
            ctx.frequency = 440.0f * std::exp2 ((c.note - 69.0f) / 12.0f);
            EtherState engine, reference;
            // Both states start from the same hash, so phasors, motion and drift begin identical
            // and any difference comes from the rendering.
            initEther (engine, 77u);
            initEther (reference, 77u);

            constexpr int kLength = 12000; // a quarter second
            std::vector<float> el (kLength), er (kLength), rl (kLength), rr (kLength);
            for (int i = 0; i < kLength;)
            {
                // Block lengths run 7, 7, 7, 16, 16, 16, 16 and then 7 again, so blocks that don't
                // fill a whole vector are covered and starts fall off multiples of 16.
                const int n = std::min ((i / 16) % 5 == 0 ? 7 : 16, kLength - i);
                renderEther (engine, el.data() + i, er.data() + i, n, ls, ctx);
                test::referenceEther (reference, rl.data() + i, rr.data() + i, n, ls, ctx);
                ctx.age += (float) (n / 48000.0);
                i += n;
            }
            approx::setWideVectors (before);

            float peak = 0.0f, worst = 0.0f;
            for (int i = 0; i < kLength; ++i)
            {
                peak = std::max ({peak, std::abs (rl[(size_t) i]), std::abs (rr[(size_t) i])});
                worst = std::max (
                    {worst, std::abs (el[(size_t) i] - rl[(size_t) i]), std::abs (er[(size_t) i] - rr[(size_t) i])});
            }
            // The tolerance scales with the reference's peak, so the reference has to be clearly
            // audible. At a peak of 0.5 the largest allowed error is 0.001.
            EXPECT_GT (peak, 0.05f);
            EXPECT_LE (worst, kTolerance * peak) << "worst " << worst << " of peak " << peak;
        }
}

// Harmonics swept by Engine A so the count rises and falls through every partial, partials fading
// in and out, on notes that lose their top partials at the cutoff, in uneven blocks. The hash was
// taken from the engine that set up and turned all 24 partials every block; both paths must keep it.
TEST (EtherEngine, PartialCountSweepKeepsItsBits)
{
    auto render = []
    {
        const LayerSettings s = movingSettings();
        uint64_t h = 0xcbf29ce484222325ull;
        for (const float note : {40.0f, 88.0f, 100.0f})
        {
            auto c = noteAt (440.0f * std::exp2 ((note - 69.0f) / 12.0f));
            EtherState st;
            initEther (st, 500u + (uint32_t) note);
            float l[16], r[16];
            for (int b = 0; b < 1500; ++b)
            {
                const int n = b % 7 == 3 ? 5 : 16;
                // Block 0 gives 1, block 125 gives 0 and block 250 gives -1. Around harmonics 0.5
                // that is 24, 13 and 2 partials, and the 1500 blocks make three full sweeps per
                // note.
                c.mEngineA = std::abs ((float) ((b % 500) - 250) / 125.0f) - 1.0f; // -1 ... 1 and back
                std::fill (l, l + 16, 0.0f);
                std::fill (r, r + 16, 0.0f);
                renderEther (st, l, r, n, s, c);
                c.age += (float) (n / c.sampleRate);
                for (const float* ch : {l, r})
                {
                    // Hashing the raw bytes catches differences that a float comparison misses,
                    // such as the sign of a zero. The left channel goes in before the right, and
                    // only the n samples rendered count.
                    const auto* bytes = reinterpret_cast<const unsigned char*> (ch);
                    for (size_t k = 0; k < (size_t) n * sizeof (float); ++k)
                        h = (h ^ bytes[k]) * 0x100000001b3ull;
                }
            }
        }
        return h;
    };
    const bool before = approx::wideVectors();
    const uint64_t own = render();
    approx::setWideVectors (false);
    const uint64_t narrowest = render();
    approx::setWideVectors (before);
    // Both paths are held to one constant, so they must also agree with each other to the last
    // bit. Even a change in the order of additions can alter the rounding and with it the hash.
    EXPECT_EQ (own, 0x72757a81ff02d79dull);
    EXPECT_EQ (narrowest, 0x72757a81ff02d79dull);
}

// What the voice keeps from the settings and macro sums between blocks must follow each of them: a
// change of any one halfway through a note sounds exactly as on a voice that keeps nothing.
TEST (EtherEngine, KeptLevelSettingsFollowEveryInput)
{
    struct Change
    {
        const char* name;
        void (*apply) (LayerSettings&, LayerRenderContext&);
    };
    // Each entry moves one input away from its value in the moving settings, for example harmonics
    // from 0.5 to 0.9. A new input to the levels needs its own entry here, or a stale kept value
    // could go unnoticed.
    const Change changes[] = {{"harmonics", [] (LayerSettings& s, LayerRenderContext&) { s.eHarm = 0.9f; }},
                              {"brightness", [] (LayerSettings& s, LayerRenderContext&) { s.eBright = 0.1f; }},
                              {"motion", [] (LayerSettings& s, LayerRenderContext&) { s.eMotion = 0.9f; }},
                              {"inharmonicity", [] (LayerSettings& s, LayerRenderContext&) { s.eInharm = 0.8f; }},
                              {"resonance", [] (LayerSettings& s, LayerRenderContext&) { s.eReso = 0.1f; }},
                              {"engine A", [] (LayerSettings&, LayerRenderContext& c) { c.mEngineA = 0.4f; }},
                              {"engine B", [] (LayerSettings&, LayerRenderContext& c) { c.mEngineB = -0.5f; }},
                              {"position", [] (LayerSettings&, LayerRenderContext& c) { c.mPosition = 0.6f; }}};
    for (const auto& change : changes)
    {
        SCOPED_TRACE (change.name);
        LayerSettings s = movingSettings();
        auto c = noteAt (220.0f);
        EtherState kept, fresh;
        initEther (kept, 21u);
        initEther (fresh, 21u);
        std::vector<float> kl (1600), kr (1600), fl (1600), fr (1600);
        for (int i = 0; i < 1600; i += 16)
        {
            // The change comes at block 50 of 100, when the kept voice already holds values worked
            // out from the old input.
            if (i == 800)
                change.apply (s, c);
            renderEther (kept, kl.data() + i, kr.data() + i, 16, s, c);
            // Emptying both members before each block makes this voice work its levels out anew,
            // while its phasors, amplitudes and drift run on just as in the kept one.
            fresh.levelSettings = {};
            fresh.shape = {};
            renderEther (fresh, fl.data() + i, fr.data() + i, 16, s, c);
            c.age += (float) (16 / c.sampleRate);
        }
        // Compared exactly: keeping values may save work but must not change a sample.
        EXPECT_EQ (kl, fl);
        EXPECT_EQ (kr, fr);
    }
}
