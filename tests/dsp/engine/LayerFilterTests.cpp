/*
 * Checks the layer filter in three ways: against gains known from filter theory, against itself
 * with equivalent settings, and against a plain reference run in double. The signals are sines,
 * noise, impulses and saws, filtered in place in short sub-blocks while a FilterState carries the
 * memory from one sub-block to the next. The later tests also send the same work through
 * runFilters as jobs and expect the very same bits as runFilter gives, on each vector path tested.
 * Every run that is to be compared therefore needs its own state and its own copy of the input.
 */
#include "dsp/engine/LayerFilter.h"
#include "support/EngineHarness.h"
#include "support/FilterReference.h"
#include "support/VectorPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

using namespace caldrith;
using namespace caldrith::test;

namespace
{
constexpr double kRate = 48000.0;

// With key tracking and envelope amount at 0, the cutoff stays at the given value unless the
// matrix input moves it. Tests that need tracking set fKey and fEnv afterwards.
LayerSettings filterSettings (int type, float cutoff, float res, float drive = 0.0f)
{
    LayerSettings s;
    s.fType = choiceAt<FilterType> (type);
    s.fCut = cutoff;
    s.fRes = res;
    s.fDrive = drive;
    s.fKey = 0.0f;
    s.fEnv = 0.0f;
    return s;
}

// Filters both channels in sub-blocks of 16, as the frame does.
void filterInPlace (FilterState& f, std::vector<float>& left, std::vector<float>& right, const LayerSettings& s,
                    const FilterInputs& in = {})
{
    for (size_t pos = 0; pos < left.size(); pos += 16)
    {
        const int n = (int) std::min<size_t> (16, left.size() - pos);
        runFilter (f, left.data() + pos, right.data() + pos, n, s, in);
    }
}

// The phase is computed from the index for each sample rather than accumulated, so rounding errors
// do not build up over long signals.
std::vector<float> sine (double hz, int numSamples, float amplitude, double rate = kRate)
{
    std::vector<float> x ((size_t) numSamples);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * (double) i / rate);
    return x;
}

// Steady-state gain in dB of the filter for a sine at hz.
double gainDb (const LayerSettings& s, double hz, const FilterInputs& in = {})
{
    // A fresh state for each measurement, so nothing rings over from an earlier one. The input
    // amplitude of 0.25 is divided out again in the last line.
    FilterState f;
    auto left = sine (hz, 24000, 0.25f, in.sampleRate);
    auto right = left;
    filterInPlace (f, left, right, s, in);
    // Both channels get the same input, so any difference means that the channels are not treated
    // alike.
    EXPECT_EQ (left, right);
    const float out = toneAmplitude (left, in.sampleRate, hz, 12000);
    return 20.0 * std::log10 (out / 0.25);
}

// Xorshift noise that repeats exactly for a given seed. The seed must not be 0, because the shifts
// would keep it at 0 and every sample would be -amplitude.
std::vector<float> noise (int numSamples, uint32_t seed, float amplitude)
{
    std::vector<float> x ((size_t) numSamples);
    for (auto& v : x)
    {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        // The top 24 bits times 2^-24 give 0 up to just below 1, which is then stretched to
        // -amplitude up to just below +amplitude.
        v = amplitude * ((float) (seed >> 8) * 5.9604645e-8f * 2.0f - 1.0f);
    }
    return x;
}
} // namespace

TEST (LayerFilter, ResponseAtAndAroundTheCutoff)
{
    // Trapezoidal integration is exact at the cutoff: there the gain is the product of the stages' q
    // for low-pass and high-pass, 1 for band-pass and 0 for the notch.
    struct Case
    {
        int type;
        float res;
        double ratio; // test frequency / cutoff
        double expectDb, tolerance;
    };
    // Off the centre, the band-pass figure follows from 1 / sqrt (1 + (Q (r - 1/r))^2): for Q 20
    // and r = 2 that is about 1/30, or -29.5 dB. The notch entry of -170 with tolerance 130
    // accepts anything from -300 to -40 dB.
    const Case cases[] {
        {1, 0.0f, 1.0, -3.01, 0.1},  // LP 24 at fRes 0: four-pole Butterworth, q 0.5412 x 1.3066
        {1, 0.15f, 1.0, -3.01, 0.1}, // low resonance keeps stage 2 at its Butterworth q
        {1, 0.0f, 0.25, 0.0, 0.1},   {1, 0.0f, 2.0, -24.1, 0.5},    // 24 dB per octave: 1 / sqrt (1 + 2^8)
        {0, 0.0f, 1.0, -4.44, 0.1},                                 // LP 12, q raised to 0.6
        {0, 1.0f, 1.0, 26.02, 0.1},                                 // q 20
        {2, 0.0f, 1.0, -4.44, 0.1},                                 // HP 12
        {2, 0.0f, 4.0, 0.0, 0.3},    {3, 0.0f, 1.0, 0.0, 0.05},     // BP: unity at the centre
        {3, 1.0f, 1.0, 0.0, 0.05},                                  // also at Q 20
        {3, 1.0f, 2.0, -29.5, 1.0},  {4, 0.3f, 1.0, -170.0, 130.0}, // notch: deep at the centre
        {4, 0.3f, 4.0, 0.0, 0.3},
    };
    for (const auto& c : cases)
    {
        // A perfect notch would give the logarithm of zero, minus infinity, which no tolerance can
        // match. The floor of -300 dB keeps the value within the range the notch case accepts.
        const double db = std::max (gainDb (filterSettings (c.type, 1000.0f, c.res), 1000.0 * c.ratio), -300.0);
        EXPECT_NEAR (db, c.expectDb, c.tolerance) << "type " << c.type << " res " << c.res << " at " << c.ratio;
    }
}

TEST (LayerFilter, BandPassKeepsUnityGainAtItsCentreForAnyQ)
{
    // Impulse response summed against the centre frequency: |H (f0)| = 1.
    for (float res : {0.0f, 0.5f, 1.0f})
        for (float cutoff : {200.0f, 2500.0f, 12000.0f})
        {
            // One second is long enough for the slowest case to ring out: at 200 Hz and Q 20 the
            // time constant is Q / (pi f), about 0.03 s.
            FilterState f;
            std::vector<float> left (48000, 0.0f), right (48000, 0.0f);
            left[0] = right[0] = 1.0f;
            filterInPlace (f, left, right, filterSettings (3, cutoff, res));
            // These sums are one bin of a Fourier transform taken at the cutoff. For an impulse of
            // height 1 the magnitude is the gain itself, with no scaling needed.
            double re = 0.0, im = 0.0;
            const double w = 2.0 * juce::MathConstants<double>::pi * cutoff / kRate;
            for (size_t i = 0; i < left.size(); ++i)
            {
                re += left[i] * std::cos (w * (double) i);
                im -= left[i] * std::sin (w * (double) i);
            }
            EXPECT_NEAR (std::sqrt (re * re + im * im), 1.0, 2e-3) << cutoff << " " << res;
        }
}

TEST (LayerFilter, CutoffAndResonanceFollowKeyEnvelopeAndMatrix)
{
    // Each case must filter exactly like the plain cutoff or resonance on the right.
    struct Case
    {
        const char* what;
        float fKey, fEnv, pitch, env, mCutoff, mResonance, fRes;
        float sameCutoff, sameRes;
    };
    // The octaves from key, envelope and matrix add up before they scale the 1000 Hz cutoff. Pitch
    // 84 at half tracking gives (84 - 60) / 12 x 0.5 = 1 octave, so 2000 Hz; matrix 0.4 x 5 gives
    // 2 octaves, so 4000 Hz. Resonance 0.25 with a matrix sum of 0.5 gives 0.25 + 0.5 x 0.5 = 0.5.
    const Case cases[] {
        {"key tracks one octave per octave", 1.0f, 0.0f, 72.0f, 0.0f, 0.0f, 0.0f, 0.2f, 2000.0f, 0.2f},
        {"notes below middle C lower it", 1.0f, 0.0f, 48.0f, 0.0f, 0.0f, 0.0f, 0.2f, 500.0f, 0.2f},
        {"half tracking", 0.5f, 0.0f, 84.0f, 0.0f, 0.0f, 0.0f, 0.2f, 2000.0f, 0.2f},
        {"envelope: five octaves at full amount", 0.0f, 1.0f, 60.0f, 0.2f, 0.0f, 0.0f, 0.2f, 2000.0f, 0.2f},
        {"negative envelope amount", 0.0f, -1.0f, 60.0f, 0.2f, 0.0f, 0.0f, 0.2f, 500.0f, 0.2f},
        {"matrix cutoff: five octaves per unit", 0.0f, 0.0f, 60.0f, 0.0f, 0.4f, 0.0f, 0.2f, 4000.0f, 0.2f},
        {"clamped at 20000 Hz", 1.0f, 1.0f, 127.0f, 1.0f, 10.0f, 0.0f, 0.2f, 20000.0f, 0.2f},
        {"clamped at 20 Hz", 0.0f, 0.0f, 60.0f, 0.0f, -1.0e6f, 0.0f, 0.2f, 20.0f, 0.2f},
        {"matrix resonance adds half its sum", 0.0f, 0.0f, 60.0f, 0.0f, 0.0f, 0.5f, 0.25f, 1000.0f, 0.5f},
        {"resonance held at 1", 0.0f, 0.0f, 60.0f, 0.0f, 0.0f, 9.0f, 0.5f, 1000.0f, 1.0f},
        {"resonance held at 0", 0.0f, 0.0f, 60.0f, 0.0f, 0.0f, -9.0f, 0.5f, 1000.0f, 0.0f},
    };
    const auto input = noise (4000, 1234u, 0.5f);
    for (int type : {0, 1, 2, 3, 4})
        for (const auto& c : cases)
        {
            auto s = filterSettings (type, 1000.0f, c.fRes);
            s.fKey = c.fKey;
            s.fEnv = c.fEnv;
            FilterInputs in;
            in.currentPitch = c.pitch;
            in.envelopeLevel = c.env;
            in.mCutoff = c.mCutoff;
            in.mResonance = c.mResonance;

            FilterState f1, f2;
            auto l1 = input, r1 = input, l2 = input, r2 = input;
            filterInPlace (f1, l1, r1, s, in);
            // The second run leaves the modulation inputs at their defaults, so its cutoff and
            // resonance come from the settings alone.
            filterInPlace (f2, l2, r2, filterSettings (type, c.sameCutoff, c.sameRes));
            // Equality is exact, with no tolerance. The cases are chosen to land on whole octaves
            // or on a clamp, and a new case should do the same.
            EXPECT_EQ (l1, l2) << c.what << ", type " << type;
        }
}

TEST (LayerFilter, UnknownTypesFilterAsNotchAndTypeChangesKeepTheStages)
{
    const auto input = noise (2000, 99u, 0.5f);
    // These lie outside the types 0 to 4 and must behave as type 4, the notch.
    for (int type : {-1, 5, 99})
    {
        FilterState a, b;
        auto la = input, ra = input, lb = input, rb = input;
        filterInPlace (a, la, ra, filterSettings (type, 800.0f, 0.4f));
        filterInPlace (b, lb, rb, filterSettings (4, 800.0f, 0.4f));
        EXPECT_EQ (la, lb) << type;
    }

    // Leaving LP 24 keeps stage 2 where it was; coming back continues from it.
    FilterState f;
    auto l = input, r = input;
    filterInPlace (f, l, r, filterSettings (1, 800.0f, 0.4f));
    // A copy, not a reference, since the next run works on the same state.
    const FilterStage held = f.stage2;
    // Without this check the comparison below would also pass if stage 2 had never been used and
    // stood at zero.
    EXPECT_NE (held.ic1[0], 0.0f);
    l = input;
    r = input;
    filterInPlace (f, l, r, filterSettings (0, 800.0f, 0.4f));
    EXPECT_EQ (f.stage2.ic1[0], held.ic1[0]);
    EXPECT_EQ (f.stage2.ic2[1], held.ic2[1]);

    clearFilter (f);
    for (float v : {f.stage1.ic1[0], f.stage1.ic1[1], f.stage1.ic2[0], f.stage1.ic2[1], f.stage2.ic1[0],
                    f.stage2.ic1[1], f.stage2.ic2[0], f.stage2.ic2[1]})
        EXPECT_EQ (v, 0.0f);
}

TEST (LayerFilter, DriveSaturatesAndZeroDriveBypasses)
{
    // Drive 100 %: gain 9, normalised by 1/3 and made up by 1.4, so the fundamental of a
    // heavily driven sine is that of a square of height 1.4 / 3, whatever the input level.
    auto s = filterSettings (0, 20000.0f, 0.0f, 1.0f);
    FilterState f;
    // The state carries on from one amplitude to the next. The expected fundamental is 4 / pi x
    // 1.4 / 3, about 0.594, for all three inputs.
    for (float amplitude : {5.0f, 50.0f, 5000.0f})
    {
        auto left = sine (200.0, 9600, amplitude);
        auto right = left;
        filterInPlace (f, left, right, s);
        EXPECT_NEAR (toneAmplitude (left, kRate, 200.0, 4800), 4.0f / juce::MathConstants<float>::pi * 1.4f / 3.0f,
                     0.01f)
            << amplitude;
        // The limit is about 0.607, which leaves the low-pass 30 % above the square's height for
        // overshoot at the edges.
        EXPECT_LT (peak (left), 1.4f / 3.0f * 1.3f);
    }

    // At drive 0 a quiet sine passes the wide-open low-pass at its own level.
    const double db = gainDb (filterSettings (0, 20000.0f, 0.0f, 0.0f), 200.0);
    EXPECT_NEAR (db, 0.0, 0.05);
    // gainDb works on a state of its own, so f still holds the values from the fully driven runs
    // above.
    EXPECT_EQ (f.driveGain, 9.0f);
    EXPECT_NEAR (f.driveNorm, 1.0f / 3.0f, 1e-6f);
}

TEST (LayerFilter, HighRatesAndBadInputStayFiniteAndStable)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // At 8 kHz the set cutoff of 20000 Hz lies far above half the sample rate, so the limit on the
    // tangent's argument is what keeps the filter stable there. The infinite and NaN values reach
    // the cutoff and the resonance together.
    for (double rate : {8000.0, 22050.0, 44100.0, 96000.0, 192000.0, 384000.0})
        for (int type : {0, 1, 2, 3, 4})
            for (float mCutoff : {100.0f, -100.0f, 1e30f, -inf, nan})
            {
                auto s = filterSettings (type, 20000.0f, 1.0f, 1.0f);
                FilterInputs in;
                in.sampleRate = rate;
                in.mCutoff = mCutoff;
                in.mResonance = mCutoff;
                FilterState f;
                auto left = noise (4000, 5u, 1.0f), right = noise (4000, 6u, 1.0f);
                filterInPlace (f, left, right, s, in);
                for (size_t i = 0; i < left.size(); ++i)
                    ASSERT_TRUE (std::isfinite (left[i]) && std::isfinite (right[i]) && std::abs (left[i]) < 100.0f)
                        << rate << " " << type << " " << mCutoff;
                // The tangent's argument stays below 0.47 pi.
                EXPECT_LE (f.coef1.g, (float) std::tan (0.47 * juce::MathConstants<double>::pi) * 1.0001f);
                // The lower bound is the tangent for 8 Hz at this rate. Modulation of -100 or
                // minus infinity must not push g below it, towards zero.
                EXPECT_GE (f.coef1.g, (float) std::tan (juce::MathConstants<double>::pi * 8.0 / rate) * 0.999f);
            }
}

TEST (LayerFilter, DecayingStatesAreFlushedToZero)
{
    for (int type : {0, 1, 3})
    {
        FilterState f;
        std::vector<float> left (48000, 0.0f), right (48000, 0.0f);
        left[0] = right[0] = 1.0f;
        const auto s = filterSettings (type, 3000.0f, 0.3f);
        // Calls runFilter directly instead of filterInPlace, so that the states can be looked at
        // after every sub-block.
        for (size_t pos = 0; pos < left.size(); pos += 16)
        {
            runFilter (f, left.data() + pos, right.data() + pos, 16, s, {});
            // A state is either exactly zero or larger than 1e-20. That is far above the float
            // denormals, which start below about 1.2e-38 and can slow arithmetic badly on many
            // processors.
            for (float v : {f.stage1.ic1[0], f.stage1.ic1[1], f.stage1.ic2[0], f.stage1.ic2[1], f.stage2.ic1[0],
                            f.stage2.ic1[1], f.stage2.ic2[0], f.stage2.ic2[1]})
                ASSERT_TRUE (v == 0.0f || std::abs (v) > 1e-20f) << type << " at " << pos;
        }
        // After a second of silence the states must be exactly zero, not merely small.
        EXPECT_EQ (f.stage1.ic1[0], 0.0f) << type;
        EXPECT_EQ (f.stage1.ic2[1], 0.0f) << type;
        EXPECT_EQ (f.stage2.ic2[0], 0.0f) << type;
    }
}

TEST (LayerFilter, KeptSetUpFollowsEveryInput)
{
    // The coefficients and drive stand while every input they come from holds; a change of any one
    // of them, for a few sub-blocks and back, must filter as a state that keeps nothing.
    struct Change
    {
        const char* name;
        void (*apply) (LayerSettings&, FilterInputs&);
    };
    // Each entry alters one input of the base set-up used below. The lambdas capture nothing,
    // which lets them convert to plain function pointers. A new input to the coefficients or the
    // drive needs an entry here.
    const Change changes[] {
        {"pitch", [] (LayerSettings&, FilterInputs& in) { in.currentPitch = 67.0f; }},
        {"key", [] (LayerSettings& s, FilterInputs&) { s.fKey = 0.9f; }},
        {"envelope amount", [] (LayerSettings& s, FilterInputs&) { s.fEnv = -0.4f; }},
        {"envelope level", [] (LayerSettings&, FilterInputs& in) { in.envelopeLevel = 0.2f; }},
        {"cutoff modulation", [] (LayerSettings&, FilterInputs& in) { in.mCutoff = -0.3f; }},
        {"cutoff", [] (LayerSettings& s, FilterInputs&) { s.fCut = 900.0f; }},
        {"resonance", [] (LayerSettings& s, FilterInputs&) { s.fRes = 0.8f; }},
        {"resonance modulation", [] (LayerSettings&, FilterInputs& in) { in.mResonance = 0.5f; }},
        {"drive", [] (LayerSettings& s, FilterInputs&) { s.fDrive = 0.7f; }},
        {"type", [] (LayerSettings& s, FilterInputs&) { s.fType = FilterType::Bp; }},
        {"sample rate", [] (LayerSettings&, FilterInputs& in) { in.sampleRate = 96000.0; }},
    };
    const auto input = noise (16 * 12, 99u, 0.8f);
    for (const auto& change : changes)
    {
        SCOPED_TRACE (change.name);
        LayerSettings s = filterSettings (1, 2500.0f, 0.3f, 0.2f);
        s.fKey = 0.5f;
        s.fEnv = 0.6f;
        // kept runs through runFilter and may reuse its set-up, keptAsJob does the same through
        // runFilters, and fresh is made to forget its set-up before every sub-block. All three see
        // the same samples and settings.
        FilterState kept, keptAsJob, fresh;
        std::vector<float> a = input, b = input, c = input;
        for (int block = 0; block < 12; ++block)
        {
            // Copied anew for each sub-block, so the change holds for blocks 4 to 7 only and the
            // base values are back from block 8. Both the step away and the step back have to be
            // noticed.
            LayerSettings now = s;
            FilterInputs in;
            in.currentPitch = 55.0f;
            in.envelopeLevel = 0.7f;
            if (block >= 4 && block < 8)
                change.apply (now, in);
            // Forces a full recalculation: the flag drops the set-up, and the NaN keys and q
            // values compare unequal to everything, themselves included. Only the set-up is
            // dropped; the filter memory in the stages stays, or the outputs could not match.
            fresh.setUpValid = false;
            fresh.octavesKey = fresh.warpKey = std::numeric_limits<float>::quiet_NaN();
            fresh.coef1.q = fresh.coef2.q = std::numeric_limits<float>::quiet_NaN();
            float* al = a.data() + 16 * block;
            float* bl = b.data() + 16 * block;
            float* cl = c.data() + 16 * block;
            // Taken before any filtering, because runFilter overwrites the left samples in place.
            // The right channel thus starts as a copy of the left.
            std::vector<float> ar (al, al + 16), br (bl, bl + 16), cr (cl, cl + 16);
            runFilter (kept, al, ar.data(), 16, now, in);
            runFilter (fresh, bl, br.data(), 16, now, in);
            // LP 24 as a job goes the set-up's other way in.
            const FilterJob job {&keptAsJob, cl, cr.data(), &now, in};
            runFilters (&job, 1, 16);
            const std::vector<float> expected (bl, bl + 16);
            ASSERT_TRUE (bitIdentical (std::vector<float> (al, al + 16), expected)) << "block " << block;
            ASSERT_TRUE (bitIdentical (std::vector<float> (cl, cl + 16), expected)) << "job, block " << block;
        }
    }
}

namespace
{
// The initialisers below are positional, so the order of these fields must not change without
// them.
struct ReferenceCase
{
    const char* name;
    FilterType type;
    float cut, res, drive, key, env, mCutoff, mRes, pitch;
    double rate;
};

// LP 24 first, so a run of the first few as jobs shares cascade loops of four, two and one.
const ReferenceCase referenceCases[] = {
    {"LP 24 Butterworth", FilterType::Lp24, 1200.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 60.0f, 48000.0},
    {"LP 24 resonant, driven, envelope sweeping", FilterType::Lp24, 400.0f, 0.9f, 1.0f, 0.0f, 1.0f, 0.0f, 0.0f, 60.0f,
     48000.0},
    {"LP 24 following a low note, resonance from the matrix", FilterType::Lp24, 3000.0f, 0.3f, 0.2f, 1.0f, -0.5f, 0.0f,
     0.6f, 31.0f, 44100.0},
    {"LP 24 modulated past 20 kHz at 192 kHz", FilterType::Lp24, 15000.0f, 0.5f, 0.0f, 0.5f, 0.0f, 1.0f, 0.0f, 90.0f,
     192000.0},
    {"LP 12 below 20 Hz", FilterType::Lp12, 30.0f, 0.2f, 0.0f, 0.0f, 0.0f, -1.0f, 0.0f, 60.0f, 48000.0},
    {"HP 12 driven", FilterType::Hp12, 2000.0f, 0.6f, 0.5f, 0.5f, 0.3f, 0.0f, 0.0f, 72.0f, 48000.0},
    {"BP at Q 20", FilterType::Bp, 800.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 60.0f, 48000.0},
    {"Notch, fully driven", FilterType::Notch, 5000.0f, 0.4f, 1.0f, 0.0f, 0.5f, 0.2f, -0.4f, 60.0f, 96000.0}};
constexpr int kNumReferenceCases = (int) std::size (referenceCases);

// The type passed to filterSettings is only a placeholder, as the case holds an enum value rather
// than an index. The next lines replace it along with the key and envelope amounts that
// filterSettings sets to 0.
LayerSettings settingsOf (const ReferenceCase& c)
{
    LayerSettings s = filterSettings (0, c.cut, c.res, c.drive);
    s.fType = c.type;
    s.fKey = c.key;
    s.fEnv = c.env;
    return s;
}

// A saw with noise on top, loud enough to drive; the right channel a fifth up.
std::vector<float> filterInput (int numSamples, double hz, double rate)
{
    std::vector<float> v ((size_t) numSamples);
    // The seed depends on the frequency, so the left and right channels get different noise as
    // well as different pitches.
    uint32_t seed = 12345u + (uint32_t) hz;
    for (int i = 0; i < numSamples; ++i)
    {
        seed = seed * 1664525u + 1013904223u;
        const double noise = (double) (seed >> 8) / 16777216.0 - 0.5;
        const double phase = std::fmod (i * hz / rate, 1.0);
        // The saw spans -0.8 to 0.8 and the noise adds at most 0.15 either way, so the input stays
        // within about 0.95.
        v[(size_t) i] = (float) (0.8 * (2.0 * phase - 1.0) + 0.3 * noise);
    }
    return v;
}

constexpr int kReferenceLength = 6000;

// Sub-blocks of 16 and 7 samples, with the filter envelope decaying from the top across them.
template <typename Fn> void inSubBlocks (Fn filterSubBlock)
{
    for (int i = 0; i < kReferenceLength;)
    {
        // The lengths run 7, 7, 7, 16, 16 and then 7 again: positions 0, 7 and 14 lie in the first
        // 16 samples, 21 and 37 in the second and third, 53 in the fourth. Most sub-blocks
        // therefore start off a multiple of 16. The outer minimum trims the last one to the end of
        // the buffer.
        const int n = std::min ((i / 16) % 3 == 0 ? 7 : 16, kReferenceLength - i);
        // Falls from 1 at the start to about 0.05, e^-3, at the end.
        filterSubBlock (i, n, (float) std::exp (-3.0 * i / kReferenceLength));
        i += n;
    }
}

FilterInputs inputsOf (const ReferenceCase& c, float envelope)
{
    FilterInputs in;
    in.currentPitch = c.pitch;
    in.envelopeLevel = envelope;
    in.mCutoff = c.mCutoff;
    in.mResonance = c.mRes;
    in.sampleRate = c.rate;
    return in;
}

struct Channels
{
    std::vector<float> left, right;

    // Left followed by right, so one comparison covers both channels.
    std::vector<float> joined() const
    {
        std::vector<float> v = left;
        v.insert (v.end(), right.begin(), right.end());
        return v;
    }
};

Channels inputOf (const ReferenceCase& c)
{
    return {filterInput (kReferenceLength, 110.0, c.rate), filterInput (kReferenceLength, 165.0, c.rate)};
}

// Has the same input, settings and sub-blocks as engineRun, so the filter call is the only
// difference between the two. Keep them in step.
Channels referenceRun (const ReferenceCase& c)
{
    Channels x = inputOf (c);
    FilterReferenceState state;
    const LayerSettings s = settingsOf (c);
    inSubBlocks ([&] (int at, int n, float env)
                 { referenceFilter (state, x.left.data() + at, x.right.data() + at, n, s, inputsOf (c, env)); });
    return x;
}

Channels engineRun (const ReferenceCase& c)
{
    Channels x = inputOf (c);
    FilterState state;
    const LayerSettings s = settingsOf (c);
    inSubBlocks ([&] (int at, int n, float env)
                 { runFilter (state, x.left.data() + at, x.right.data() + at, n, s, inputsOf (c, env)); });
    return x;
}

// The first `count` cases, each `copies` times over, as the jobs of one runFilters call per sub-block.
std::vector<Channels> jobsRun (int count, int copies = 1)
{
    // Job j runs case j % count as copy j / count. With three cases and three copies, job 4 is the
    // second copy of case 1, which is why the test looks for copies at i + copy x count.
    const int numJobs = count * copies;
    std::vector<Channels> x;
    std::vector<FilterState> states ((size_t) numJobs);
    std::vector<LayerSettings> settings;
    for (int j = 0; j < numJobs; ++j)
    {
        x.push_back (inputOf (referenceCases[j % count]));
        settings.push_back (settingsOf (referenceCases[j % count]));
    }
    inSubBlocks (
        [&] (int at, int n, float env)
        {
            // A fixed array, so count x copies must not exceed kMaxFilterJobs. The jobs are
            // rebuilt for each sub-block because their sample pointers and envelope level move on,
            // while the states and settings they point to were filled in beforehand and stay put.
            FilterJob jobs[kMaxFilterJobs];
            for (int j = 0; j < numJobs; ++j)
                jobs[j] = {&states[(size_t) j], x[(size_t) j].left.data() + at, x[(size_t) j].right.data() + at,
                           &settings[(size_t) j], inputsOf (referenceCases[j % count], env)};
            runFilters (jobs, numJobs, n);
        });
    return x;
}

// A parameterised fixture, so the test body runs once for each vector path listed at the end.
class LayerFilterPaths : public VectorPaths
{
};
} // namespace

// Every type, drive on and off, key, envelope and matrix, both clamps of the cutoff, one filter
// at a time and as jobs of runFilters with one to sixteen LP 24 filters in a call (one to four
// groups of four in a loop with eight lanes).
TEST_P (LayerFilterPaths, MatchesThePlainReference)
{
    // Of the reference's peak; measured at most 1.4e-5 (BP at Q 20). The engine runs in float
    // with a polynomial tanh, the reference in double.
    constexpr float kTolerance = 1.0e-4f;
    std::vector<Channels> references;
    for (const auto& c : referenceCases)
        references.push_back (referenceRun (c));

    // Two copies of every case are as many jobs as any call below makes: 2 x 8 = 16, level with 4
    // x 4 and above 3 x 3. Adding a case raises this number and may break the assertion.
    static_assert (2 * kNumReferenceCases <= kMaxFilterJobs);
    const std::vector<Channels> asJobs = jobsRun (kNumReferenceCases), firstThree = jobsRun (3);
    const std::vector<Channels> twice = jobsRun (kNumReferenceCases, 2), threeTimesThree = jobsRun (3, 3);
    const std::vector<Channels> fourTimesFour = jobsRun (4, 4);
    for (int i = 0; i < kNumReferenceCases; ++i)
    {
        const auto& c = referenceCases[i];
        SCOPED_TRACE (std::string (c.name) + ", " + nameOf (GetParam()));
        const std::vector<float> expected = references[(size_t) i].joined();
        const Difference alone = differenceOf (engineRun (c).joined(), expected);
        // The tolerance is relative to the peak, so a nearly silent output would make the next
        // check meaningless.
        EXPECT_GT (alone.peak, 0.05f);
        EXPECT_LE (alone.worst, kTolerance * alone.peak) << "worst " << alone.worst << " of peak " << alone.peak;
        // Jobs give the same results as runFilter, bit for bit, wherever they sit in the call.
        const std::vector<float> single = engineRun (c).joined();
        EXPECT_TRUE (bitIdentical (asJobs[(size_t) i].joined(), single));
        for (int copy = 0; copy < 2; ++copy)
            EXPECT_TRUE (bitIdentical (twice[(size_t) (i + copy * kNumReferenceCases)].joined(), single)) << copy;
        // firstThree and threeTimesThree hold only cases 0 to 2, and fourTimesFour only 0 to 3, so
        // later cases have no entry there. These runs consist purely of LP 24 jobs: 3, 9 and 16 in
        // a call.
        if (i < 3)
        {
            EXPECT_TRUE (bitIdentical (firstThree[(size_t) i].joined(), single));
            for (int copy = 0; copy < 3; ++copy)
                EXPECT_TRUE (bitIdentical (threeTimesThree[(size_t) (i + 3 * copy)].joined(), single)) << copy;
        }
        if (i < 4)
        {
            for (int copy = 0; copy < 4; ++copy)
                EXPECT_TRUE (bitIdentical (fourTimesFour[(size_t) (i + 4 * copy)].joined(), single)) << copy;
        }
        // The wider path must give the same bits as the narrowest one, not just stay within the
        // tolerance. On the narrowest path this would compare a run with itself.
        if (GetParam() != VectorPath::narrowest)
        {
            EXPECT_TRUE (bitIdentical (engineRun (c).joined(), onNarrowest ([&] { return engineRun (c).joined(); })));
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Paths, LayerFilterPaths, ::testing::Values (VectorPath::narrowest, VectorPath::eightLanes),
                          vectorPathName);
