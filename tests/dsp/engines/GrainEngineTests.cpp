/*
 * Checks the grain renderer against a second, per-sample implementation and against values that
 * can be worked out by hand. Small builders supply synthetic sources, settings with the random
 * amounts at zero, and a note context at pitch 60. The direct tests seed a GrainState with
 * initGrain, pass that same state to renderGrain block after block, and inspect its grains,
 * playhead, countdown and rng as well as the audio. Rendering adds to the output buffers, so a
 * comparison has to start from cleared ones. The remaining tests go through EngineHarness: they
 * fill in the settings, call prepare, then render a note and look at the output or the monitor.
 */
#include "dsp/common/Random.h"
#include "dsp/engines/GrainEngine.h"
#include "dsp/engines/GrainSources.h"
#include "support/EngineHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace caldrith;
using namespace caldrith::test;

namespace
{
// The callback receives the frame index and then the channel, so a test can give each side its own
// signal. Channels at or above the requested count are not filled, which is how the mono ramp
// below is made.
std::unique_ptr<SampleData> makeSource (double rate, int length, int channels, float (*fn) (int, int))
{
    auto d = std::make_unique<SampleData>();
    d->name = "test";
    d->sampleRate = rate;
    d->length = length;
    d->channels = channels;
    for (int c = 0; c < channels; ++c)
    {
        d->channelData[(size_t) c].resize ((size_t) length);
        for (int i = 0; i < length; ++i)
            d->channelData[(size_t) c][(size_t) i] = fn (i, c);
    }
    computeOverview (*d);
    return d;
}

// Writes the same sine to every channel buffer, computed in double and rounded to float only when
// stored. Unlike makeSource it builds no overview and sets no name.
std::unique_ptr<SampleData> sineSource (double rate, double hz, int length)
{
    auto d = std::make_unique<SampleData>();
    d->sampleRate = rate;
    d->length = length;
    d->channels = 2;
    for (auto& ch : d->channelData)
    {
        ch.resize ((size_t) length);
        for (int i = 0; i < length; ++i)
            ch[(size_t) i] = (float) std::sin (2.0 * 3.141592653589793 * hz * i / rate);
    }
    return d;
}

// Zero position, pitch, spray and spread amounts make every start time and gain predictable, and
// each test raises only what it studies. As they stand, 20 grains per second of 100 ms each
// overlap twofold, and at 48 kHz a grain starts every 2400 samples.
LayerSettings grainSettings()
{
    LayerSettings s;
    s.engine = Engine::Grain;
    s.gSize = 100.0f;
    s.gDensity = 20.0f;
    s.gPos = 0.3f;
    s.gPosRand = 0.0f;
    s.gPitch = 0.0f;
    s.gPitchRand = 0.0f;
    s.gSpray = 0.0f;
    s.gSpread = 0.0f;
    s.gFreeze = false;
    return s;
}

// Pitch 60 is the zero point of the pitch ratio, so with gPitch at 0 and equal rates a grain
// advances exactly one source frame per output sample.
LayerRenderContext middleC (double rate = 48000.0)
{
    LayerRenderContext c;
    c.pitch = 60.0f;
    c.frequency = 261.63f;
    c.sampleRate = rate;
    return c;
}

// Straight per-sample reading of the grain algorithm, kept apart from the engine's slot-by-slot rendering.
void referenceRender (GrainState& st, float* left, float* right, int n, const LayerSettings& s,
                      const LayerRenderContext& c, const SampleData& src)
{
    const double sr = c.sampleRate, len = src.length;
    const double rateRatio = src.sampleRate / sr;
    // Modulation works in octaves, two per unit: 0.5 doubles the size and -0.5 halves it. The
    // clamp comes after the modulation, so the result stays within 5 to 1000 ms whatever the
    // input; density is treated the same way within 0.5 to 200 per second.
    const float size = std::clamp (s.gSize * std::exp2 (2.0f * c.mEngineA), 5.0f, 1000.0f);
    const float density = std::clamp (s.gDensity * std::exp2 (2.0f * c.mEngineB), 0.5f, 200.0f);
    const float pos = std::clamp (s.gPos + 0.5f * c.mPosition, 0.0f, 1.0f);
    const double pitchRatio = std::exp2 ((double) (c.pitch - 60.0f + s.gPitch) / 12.0);
    // Density times size in seconds is the expected number of overlapping grains, and dividing by
    // its root keeps the level roughly even. 200 per second at 1000 ms gives 200 and a norm of
    // about 0.071; below an overlap of one the norm stays at 1, so sparse grains are not boosted.
    const float norm = 1.0f / std::sqrt (std::max (density * size * 0.001f, 1.0f));
    // Window phase gained per output sample, such as 1/480 for 10 ms at 48 kHz. It depends on the
    // output rate only, so pitch does not change how long a grain lasts.
    const float windowStep = (float) (1000.0 / ((double) size * sr));
    auto read = [&] (int ch, int64_t i)
    {
        // The remainder keeps the sign of the index: -1 stays -1 and needs the length added to
        // reach the last frame. The cubic asks for index -1 whenever a grain sits in frame 0.
        i %= src.length;
        if (i < 0)
            i += src.length;
        return src.channel (ch)[i];
    };
    for (int k = 0; k < n; ++k)
    {
        // Tested once per sample and before the grains are summed, so at most one grain starts per
        // sample and it is already part of that sample's sum, with window phase 0.
        if (st.countdown <= 0.0)
        {
            // Takes the first idle slot. If all are busy the start is dropped, yet the countdown
            // below still moves on, so the schedule does not bunch up later. A started grain uses
            // four random numbers and a dropped one only the spray number, so both renderers must
            // agree on which slots are free to keep their rng equal.
            for (auto& g : st.grains)
            {
                if (g.active)
                    continue;
                // Frozen grains sit at the absolute position. Otherwise the playhead already began
                // at gPos, so only the shift caused by modulation is added: gPos 0.3 with
                // mPosition 0.4 gives position 0.5 and an offset of 0.2 of the source.
                const double base = s.gFreeze ? (double) pos * len
                                              : (double) (pos - std::clamp (s.gPos, 0.0f, 1.0f)) * len + st.playhead;
                // Drawn even when the amount it scales is zero, as are the pitch and pan numbers,
                // so the random sequence does not depend on the settings. The order position,
                // pitch, pan, spray is part of what the engine has to match.
                float r = 2.0f * nextUniform (st.rng) - 1.0f;
                // A gPosRand of 1 reaches half the source to either side. fmod keeps the sign, so
                // a negative result is moved up by one length afterwards.
                double start = std::fmod (base + (double) (r * s.gPosRand * 0.5f) * len, len);
                if (start < 0.0)
                    start += len;
                g.position = start;
                r = 2.0f * nextUniform (st.rng) - 1.0f;
                // The random part is in semitones: a gPitchRand of 12 scales the step by anything
                // from 0.5 to 2. The value is fixed at the start, so later pitch changes reach new
                // grains only.
                g.step = pitchRatio * rateRatio * std::exp2 ((double) (r * s.gPitchRand) / 12.0);
                g.windowPhase = 0.0f;
                g.windowStep = windowStep;
                r = 2.0f * nextUniform (st.rng) - 1.0f;
                const float pan = std::clamp (r * s.gSpread, -1.0f, 1.0f);
                // The squares of the two gains add up to norm squared at any pan, so spread moves
                // a grain without changing its power. A centred grain gets about 0.707 of norm on
                // each side.
                g.gainLeft = std::sqrt ((1.0f - pan) * 0.5f) * norm;
                g.gainRight = std::sqrt ((1.0f + pan) * 0.5f) * norm;
                g.active = true;
                break;
            }
            // Adding instead of assigning carries the fraction left below zero into the next
            // interval, so a density that does not divide the rate evenly still averages right.
            // Spray is in milliseconds and only lengthens the gap: 10 ms at 48 kHz adds 0 to 480
            // samples.
            st.countdown += (double) nextUniform (st.rng) * s.gSpray * 0.001 * sr + sr / density;
        }
        st.countdown -= 1.0;
        float sl = 0.0f, sr2 = 0.0f;
        for (auto& g : st.grains)
        {
            if (! g.active)
                continue;
            // A quarter cycle turns the sine into a cosine, which makes this a Hann window: 0 at
            // phase 0 and 1 at phase 0.5.
            const float w = 0.5f - 0.5f * fastSine (g.windowPhase + 0.25f);
            const auto i = (int64_t) g.position;
            const float f = (float) (g.position - (double) i);
            auto cr = [&] (int ch)
            {
                // The curve meets x0 at f = 0 and x1 at f = 1; the outer two frames only set the
                // slopes there. For frames 0, 0, 1, 1 it gives 0.5 halfway.
                const float xm1 = read (ch, i - 1), x0 = read (ch, i), x1 = read (ch, i + 1), x2 = read (ch, i + 2);
                return x0 + 0.5f * f * (x1 - xm1) + f * f * (xm1 - 2.5f * x0 + 2.0f * x1 - 0.5f * x2) +
                       f * f * f * (1.5f * (x0 - x1) + 0.5f * (x2 - xm1));
            };
            sl += cr (0) * w * g.gainLeft;
            sr2 += cr (1) * w * g.gainRight;
            g.position += g.step;
            // One subtraction is enough as long as a step is shorter than the source.
            if (g.position >= len)
                g.position -= len;
            g.windowPhase += g.windowStep;
            // Checked after the sample has been added, so the slot becomes free for a start on the
            // following sample.
            if (g.windowPhase >= 1.0f)
                g.active = false;
        }
        left[k] += sl;
        right[k] += sr2;
        if (! s.gFreeze)
        {
            // The playhead follows the source in real time, at the ratio of the two rates; note
            // pitch and grain pitch leave it alone.
            st.playhead += rateRatio;
            if (st.playhead >= len)
                st.playhead -= len;
        }
    }
}

// Samples at which a grain started, rendering one sample at a time.
std::vector<int> grainStarts (const LayerSettings& s, const SampleData& src, int samples)
{
    GrainState st;
    initGrain (st, 1234u, &src, s.gPos);
    std::vector<int> starts;
    float l = 0.0f, r = 0.0f;
    for (int i = 0; i < samples; ++i)
    {
        const auto before = st.grains;
        renderGrain (st, &l, &r, 1, s, middleC(), &src);
        // A new grain has moved exactly once from phase 0, so its phase equals its step. That
        // holds only because each call renders a single sample; after a 16-sample call the phase
        // would be 16 steps on.
        for (size_t g = 0; g < st.grains.size(); ++g)
            if (st.grains[g].active && st.grains[g].windowPhase == st.grains[g].windowStep &&
                (! before[g].active || before[g].windowPhase > st.grains[g].windowPhase))
                starts.push_back (i);
    }
    return starts;
}
} // namespace

TEST (GrainEngine, MatchesThePerSampleScheduleForAnyBlockSize)
{
    const auto src = makeSource (44100.0, 20000, 2,
                                 [] (int i, int c)
                                 { return (float) std::sin (i * (c == 0 ? 0.013 : 0.029)) * (c == 0 ? 1.0f : 0.7f); });
    struct Case
    {
        // The fields follow the order of the brace lists below: grain settings, freeze, output
        // rate, then the modulation amounts.
        float size, density, posRand, pitch, pitchRand, spray, spread;
        bool freeze;
        double rate;
        float mA, mB, mPos;
        bool moving = false; // modulation and pitch change, hold and come back between blocks
        float pos = 0.3f;
    };
    // At 2000 Hz a 5 ms grain lasts 10 samples, so it can start and end inside one block. In the
    // last case the playhead begins at frame 18000 of 20000 and moves one frame per sample, so it
    // passes the end after 2000 of the 4184 samples rendered.
    const Case cases[] {
        {100.0f, 20.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, false, 48000.0, 0.0f, 0.0f, 0.0f},
        {1000.0f, 200.0f, 0.5f, 7.0f, 3.0f, 30.0f, 1.0f, false, 48000.0, 0.0f, 0.0f, 0.0f}, // all slots busy
        {5.0f, 200.0f, 1.0f, -12.0f, 12.0f, 5.0f, 0.6f, false, 2000.0, 0.0f, 0.0f, 0.0f}, // grains shorter than a block
        {80.0f, 60.0f, 0.2f, 24.0f, 0.0f, 0.0f, 0.3f, true, 96000.0, 0.3f, -0.2f, 0.4f},
        {300.0f, 40.0f, 1.0f, 36.0f, 1.0f, 100.0f, 1.0f, false, 22050.0, -0.5f, 0.5f, -0.8f}, // fast reads wrap
        {200.0f, 100.0f, 0.3f, 5.0f, 1.0f, 10.0f, 0.5f, false, 44100.0, -0.4f, 0.3f, 0.1f, true,
         0.9f}, // the playhead wraps
    };
    for (const auto& c : cases)
    {
        LayerSettings s = grainSettings();
        s.gSize = c.size;
        s.gDensity = c.density;
        s.gPosRand = c.posRand;
        s.gPitch = c.pitch;
        s.gPitchRand = c.pitchRand;
        s.gSpray = c.spray;
        s.gSpread = c.spread;
        s.gFreeze = c.freeze;
        s.gPos = c.pos;
        LayerRenderContext ctx = middleC (c.rate);
        ctx.mEngineA = c.mA;
        ctx.mEngineB = c.mB;
        ctx.mPosition = c.mPos;

        GrainState engine, reference;
        initGrain (engine, 99u, src.get(), s.gPos);
        initGrain (reference, 99u, src.get(), s.gPos);
        // Uneven lengths let starts and ends fall at many offsets within a block. The longest, 40,
        // must fit the 64-sample buffers.
        const int blockSizes[] {16, 1, 7, 16, 3, 40, 16, 13};
        float el[64], er[64], rl[64], rr[64];
        for (int round = 0; round < 300; ++round)
        {
            const int n = blockSizes[round % 8];
            if (c.moving)
            {
                // Size, density and pitch hold for 5, 7 and 11 rounds, so they change both alone
                // and in varying combinations. Here the size goes from 200 ms to about 115 and
                // then 66 ms, while running grains keep the window step they started with.
                ctx.mEngineA = c.mA * (float) (round / 5 % 3); // -0 at times
                ctx.mEngineB = c.mB * (float) (round / 7 % 2);
                ctx.pitch = 60.0f + (float) (round / 11 % 3);
            }
            std::fill (el, el + n, 0.0f);
            std::fill (er, er + n, 0.0f);
            std::fill (rl, rl + n, 0.0f);
            std::fill (rr, rr + n, 0.0f);
            renderGrain (engine, el, er, n, s, ctx, src.get());
            referenceRender (reference, rl, rr, n, s, ctx, *src);
            for (int i = 0; i < n; ++i)
            {
                // The engine evaluates the same cubic as frame weights, so only rounding may differ.
                ASSERT_NEAR (el[i], rl[i], 2e-6f) << "size " << c.size << " round " << round << " sample " << i;
                ASSERT_NEAR (er[i], rr[i], 2e-6f) << "size " << c.size << " round " << round << " sample " << i;
            }
        }
        // The audio has a tolerance, but the state must match exactly: any rounding difference in
        // playhead or countdown would build up and eventually move a start by a sample.
        EXPECT_EQ (engine.playhead, reference.playhead);
        EXPECT_EQ (engine.countdown, reference.countdown);
        EXPECT_EQ (engine.rng, reference.rng);
        for (size_t g = 0; g < engine.grains.size(); ++g)
        {
            EXPECT_EQ (engine.grains[g].active, reference.grains[g].active);
            // An idle slot's position is left over from its last grain and has no effect, so it is
            // not compared.
            if (engine.grains[g].active)
            {
                EXPECT_EQ (engine.grains[g].position, reference.grains[g].position);
            }
        }
    }
}

// The densities divide 48000 evenly, giving gaps of 480, 600 and 1000 samples with no rounding. A
// 5 ms grain lasts 240 samples, so it is over before the next one is due.
TEST (GrainEngine, StartsWithoutSprayAreExactlyPeriodic)
{
    const auto src = sineSource (48000.0, 440.0, 48000);
    for (const float density : {100.0f, 80.0f, 48.0f})
    {
        LayerSettings s = grainSettings();
        s.gDensity = density;
        s.gSize = 5.0f; // short grains so slots never run out
        const auto starts = grainStarts (s, *src, 12000);
        const int interval = (int) std::lround (48000.0 / density);
        ASSERT_GT (starts.size(), 5u);
        EXPECT_EQ (starts.front(), 0) << "the first grain starts on the first sample";
        for (size_t i = 1; i < starts.size(); ++i)
            EXPECT_EQ (starts[i] - starts[i - 1], interval) << "density " << density;
    }

    // With spray the gaps vary, but never fall below the density's interval.
    LayerSettings s = grainSettings();
    s.gDensity = 100.0f;
    s.gSize = 5.0f;
    s.gSpray = 10.0f;
    const auto starts = grainStarts (s, *src, 24000);
    bool varied = false;
    for (size_t i = 1; i < starts.size(); ++i)
    {
        // At a start the countdown lies above -1 and at most 0, so after adding 480 and the spray
        // the next whole sample is at least 480 away. The spray adds less than 480, and the upper
        // limit leaves one sample of slack.
        EXPECT_GE (starts[i] - starts[i - 1], 480);
        EXPECT_LE (starts[i] - starts[i - 1], 480 + 481);
        varied = varied || starts[i] - starts[i - 1] != starts[1] - starts[0];
    }
    EXPECT_TRUE (varied);
}

// Interpolating a constant returns the constant, so the output is just source value times window
// times gain. Different values and signs on the two sides would expose swapped channels.
TEST (GrainEngine, ConstantSourceShowsTheHannWindowAndGains)
{
    const auto src = makeSource (48000.0, 4800, 2, [] (int, int c) { return c == 0 ? 0.5f : -0.25f; });
    // Long windows are drawn as lines between their values 15 samples apart, within 5e-7 of the window.
    struct Case
    {
        float size;
        int samples;
        float toleranceL, toleranceR; // 5e-7 of each side's peak for the lines
    };
    // The long case's limits are 5e-7 of each peak: 0.5 times 0.707 gives about 1.8e-7 on the
    // left, and the right side is half of that. Its 50000 samples end before the second grain, due
    // at 96000.
    for (const Case c : {Case {10.0f, 1000, 1e-6f, 1e-6f}, Case {1000.0f, 50000, 1.8e-7f, 0.9e-7f}})
    {
        LayerSettings s = grainSettings();
        s.gDensity = 0.5f; // one grain in the first two seconds
        s.gSize = c.size;
        GrainState st;
        initGrain (st, 7u, src.get(), s.gPos);
        std::vector<float> l ((size_t) c.samples, 0.0f), r ((size_t) c.samples, 0.0f);
        // The last call is cut to what is left: 1000 samples are 62 blocks of 16 and one of 8.
        for (int i = 0; i < c.samples; i += 16)
            renderGrain (st, l.data() + i, r.data() + i, std::min (16, c.samples - i), s, middleC(), src.get());

        const float windowStep = (float) (1000.0 / ((double) c.size * 48000.0));
        const float gain = std::sqrt (0.5f); // centred, norm 1 at this low overlap
        const int length = (int) std::lround (c.size * 48.0f);
        float phase = 0.0f;
        int last = 0;
        for (int i = 0; i < c.samples; ++i)
        {
            const float w = phase < 1.0f ? 0.5f - 0.5f * fastSine (phase + 0.25f) : 0.0f;
            ASSERT_NEAR (l[(size_t) i], 0.5f * w * gain, c.toleranceL) << c.size << " ms, " << i;
            ASSERT_NEAR (r[(size_t) i], -0.25f * w * gain, c.toleranceR) << c.size << " ms, " << i;
            if (phase < 1.0f)
                last = i;
            // Summed in float step by step, as a grain's phase is, so the expected window picks up
            // the same drift. Multiplying i by the step would round differently.
            phase += windowStep;
        }
        // Integer division makes the allowance 1 sample for the 480-sample grain and 49 for the
        // 48000-sample one.
        EXPECT_NEAR (last, length - 1, 1 + length / 1000); // the phase's float steps drift a little
        EXPECT_NEAR (l[(size_t) length / 2], 0.5f * gain, 1e-3f);
        EXPECT_EQ (l[(size_t) length + 100], 0.0f);
    }
}

TEST (GrainEngine, CatmullRomReadsPassThroughFramesAndFollowLines)
{
    // On a straight line the cubic is exact at every fraction.
    const auto ramp = makeSource (48000.0, 100000, 1, [] (int i, int) { return (float) i * 1.0e-5f; });
    LayerSettings s = grainSettings();
    // Frozen at half of 100000 frames, the grain starts at frame 50000, far from the ends where
    // wrapping would break the straight line.
    s.gPos = 0.5f;
    s.gDensity = 0.5f;
    s.gSize = 1000.0f;
    s.gPitch = -5.3f; // fractional steps
    s.gFreeze = true;
    GrainState st;
    initGrain (st, 3u, ramp.get(), s.gPos);
    float l[16] {}, r[16] {};
    renderGrain (st, l, r, 16, s, middleC(), ramp.get());
    const double step = std::exp2 (-5.3 / 12.0);
    const float windowStep = (float) (1000.0 / (1000.0 * 48000.0));
    float phase = 0.0f;
    for (int i = 0; i < 16; ++i)
    {
        const float w = 0.5f - 0.5f * fastSine (phase + 0.25f);
        const double expected = (50000.0 + step * i) * 1.0e-5 * w * std::sqrt (0.5);
        EXPECT_NEAR (l[i], expected, 1e-7) << i;
        EXPECT_EQ (l[i], r[i]) << "a mono source feeds both sides";
        phase += windowStep;
    }
}

// A gPosRand of 1 spreads starts over one full source length, so after wrapping they cover the
// whole source evenly wherever the playhead is. About 45 percent should then lie below frame 4500
// and 5 percent above 9500; the limits of a fifth and a fortieth leave room for chance.
TEST (GrainEngine, PositionRandomWrapsAroundTheSourceEnds)
{
    const auto src = sineSource (48000.0, 100.0, 10000);
    LayerSettings s = grainSettings();
    s.gPos = 0.95f;
    s.gPosRand = 1.0f;
    s.gDensity = 200.0f;
    s.gSize = 5.0f;
    GrainState st;
    initGrain (st, 11u, src.get(), s.gPos);
    float l = 0.0f, r = 0.0f;
    int below = 0, above = 0, total = 0;
    for (int b = 0; b < 48000; ++b)
    {
        renderGrain (st, &l, &r, 1, s, middleC(), src.get());
        // With one sample per call this equality holds once in a grain's life, so each start is
        // counted once.
        for (const auto& g : st.grains)
            if (g.active && g.windowPhase == g.windowStep)
            {
                ASSERT_GE (g.position, 0.0);
                ASSERT_LT (g.position, 10000.0);
                below += g.position < 4500.0 ? 1 : 0; // only reachable by wrapping past the end
                above += g.position > 9500.0 ? 1 : 0;
                ++total;
            }
    }
    EXPECT_GT (total, 100);
    EXPECT_GT (below, total / 5);
    EXPECT_GT (above, total / 40);
}

TEST (GrainEngine, FreezeHoldsThePlayheadAndCentresGrainsOnThePosition)
{
    const auto src = sineSource (48000.0, 100.0, 48000);
    LayerSettings s = grainSettings();
    s.gFreeze = true;
    s.gPos = 0.25f;
    LayerRenderContext ctx = middleC();
    ctx.mPosition = 0.2f; // position 0.35
    GrainState st;
    initGrain (st, 5u, src.get(), s.gPos);
    const double playhead = st.playhead;
    EXPECT_EQ (playhead, 12000.0);
    float l[16], r[16];
    std::vector<double> startsAt;
    for (int b = 0; b < 9600; ++b)
    {
        renderGrain (st, l, r, 1, s, ctx, src.get());
        // The position has already moved by one step when it is seen, so taking one step off gives
        // the start frame. It should be 0.25 + 0.5 * 0.2 = 0.35 of the source, or frame 16800.
        for (const auto& g : st.grains)
            if (g.active && g.windowPhase == g.windowStep)
                startsAt.push_back (g.position - g.step);
    }
    EXPECT_EQ (st.playhead, playhead);
    ASSERT_FALSE (startsAt.empty());
    for (double p : startsAt)
        EXPECT_NEAR (p, 0.35 * 48000.0, 1e-3); // 0.35 in single precision

    // Unfrozen, the Position modulation offsets the grains from the moving playhead.
    s.gFreeze = false;
    initGrain (st, 5u, src.get(), s.gPos);
    for (int b = 0; b < 100; ++b)
        renderGrain (st, l, r, 16, s, ctx, src.get());
    // 100 blocks of 16 samples at equal rates move the playhead 1600 frames. The modulation shifts
    // the grains but not the playhead itself.
    EXPECT_NEAR (st.playhead, 12000.0 + 1600.0, 1e-6);
    for (const auto& g : st.grains)
    {
        if (g.active)
        {
            // Phase divided by its step is the number of samples the grain has run, which allows
            // its start to be traced back at any age. No grain gets near frame 48000 here, so
            // wrapping needs no handling.
            const double started = g.position - g.step * (double) (g.windowPhase / g.windowStep);
            const double expectedMin = 12000.0 + 0.1 * 48000.0; // offset plus the playhead at note start
            EXPECT_GE (started, expectedMin - 1.0);
            EXPECT_LE (started, expectedMin + 1600.0 + 1.0);
        }
    }
}

TEST (GrainEngine, PitchSpreadAndDensityShapeNewGrains)
{
    const auto src = sineSource (48000.0, 100.0, 48000);
    struct Case
    {
        // minStep and maxStep bound the source frames per output sample: an octave up gives 2,
        // note 48 gives 0.5, and a random range of 12 semitones covers everything between those.
        float pitch, notePitch, pitchRand, spread, density, size;
        double minStep, maxStep;
        bool pans;
    };
    const Case cases[] {
        {0.0f, 60.0f, 0.0f, 0.0f, 5.0f, 100.0f, 1.0, 1.0, false},
        {12.0f, 60.0f, 0.0f, 0.0f, 20.0f, 100.0f, 2.0, 2.0, false},
        {0.0f, 48.0f, 0.0f, 0.0f, 20.0f, 100.0f, 0.5, 0.5, false},
        {0.0f, 60.0f, 12.0f, 0.0f, 20.0f, 100.0f, 0.5, 2.0, false},
        {0.0f, 60.0f, 0.0f, 1.0f, 20.0f, 100.0f, 1.0, 1.0, true},
        {0.0f, 60.0f, 0.0f, 0.0f, 200.0f, 1000.0f, 1.0, 1.0, false},
        {0.0f, 60.0f, 0.0f, 0.0f, 50.0f, 100.0f, 1.0, 1.0, false},
    };
    for (const auto& c : cases)
    {
        LayerSettings s = grainSettings();
        s.gPitch = c.pitch;
        s.gPitchRand = c.pitchRand;
        s.gSpread = c.spread;
        s.gDensity = c.density;
        s.gSize = c.size;
        LayerRenderContext ctx = middleC();
        ctx.pitch = c.notePitch;
        // norm: one over the root of the expected overlap, at least one
        const float gainNorm = 1.0f / std::sqrt (std::max (c.density * c.size * 0.001f, 1.0f));
        GrainState st;
        initGrain (st, 21u, src.get(), s.gPos);
        float l[16], r[16];
        bool panned = false;
        int active = 0, mostActive = 0;
        for (int b = 0; b < 3000; ++b)
        {
            renderGrain (st, l, r, 16, s, ctx, src.get());
            // Reset for every block, so after the loop it holds the count of the last block, while
            // mostActive keeps the highest count seen.
            active = 0;
            for (const auto& g : st.grains)
            {
                if (! g.active)
                    continue;
                ++active;
                mostActive = std::max (mostActive, active);
                EXPECT_GE (g.step, c.minStep * (1 - 1e-9));
                EXPECT_LE (g.step, c.maxStep * (1 + 1e-9));
                const float sum = g.gainLeft * g.gainLeft + g.gainRight * g.gainRight;
                EXPECT_NEAR (sum, gainNorm * gainNorm, 1e-5f);
                // Centred grains have equal gains, so a difference above a fifth of the norm can
                // only come from spread.
                panned = panned || std::abs (g.gainLeft - g.gainRight) > 0.2f * gainNorm;
            }
        }
        EXPECT_EQ (panned, c.pans);
        if (c.density * c.size * 0.001f >= 24.0f)
        {
            // more grains are due than slots: a freed slot refills at the next due start
            EXPECT_GE (active, kMaxGrains - 1);
            EXPECT_EQ (mostActive, kMaxGrains);
        }
    }
}

TEST (GrainEngine, MissingOrTinySourcesStaySilentAndUntouched)
{
    const auto tiny = sineSource (48000.0, 100.0, 63);
    LayerSettings s = grainSettings();
    for (const SampleData* src : {(const SampleData*) nullptr, (const SampleData*) tiny.get()})
    {
        GrainState st;
        initGrain (st, 1u, src, s.gPos);
        // A source that cannot be played must not advance the schedule or use up random numbers,
        // so the state is copied here and compared after rendering.
        const GrainState before = st;
        float l[16] {}, r[16] {};
        renderGrain (st, l, r, 16, s, middleC(), src);
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ (l[i] + r[i], 0.0f);
        EXPECT_EQ (st.playhead, before.playhead);
        EXPECT_EQ (st.countdown, before.countdown);
        EXPECT_EQ (st.rng, before.rng);
    }

    // Through the engine: the "User Sample" slot without a sample is silent.
    EngineHarness h;
    h.settings.layers[0].engine = Engine::Grain;
    h.settings.layers[0].gSource = GrainSource::UserSample;
    h.prepare();
    const auto out = h.render (4800, EngineHarness::noteOn (60));
    EXPECT_EQ (peak (out.left), 0.0f);
    EXPECT_EQ (h.engine().getMonitor().layers[0].grainCount.load(), 0);
}

TEST (GrainEngine, SourceAtTwiceTheRatePlaysAtItsOwnPitch)
{
    for (const double sourceRate : {96000.0, 48000.0, 24000.0})
    {
        // Two seconds hold exactly 2000 cycles of the tone, so a read that wraps from the end to
        // the beginning continues the sine without a jump.
        const auto src = sineSource (sourceRate, 1000.0, (int) sourceRate * 2);
        EngineHarness h;
        auto& ls = h.settings.layers[0];
        ls.engine = Engine::Grain;
        ls.gSource = GrainSource::UserSample;
        ls.gSize = 100.0f;
        ls.gDensity = 40.0f;
        ls.gPosRand = 0.0f;
        ls.gSpray = 0.0f;
        ls.gPitchRand = 0.0f;
        ls.fType = FilterType::Lp24;
        ls.fCut = 20000.0f;
        h.settings.fx.revOn = false;
        h.prepare();
        // The harness gets a raw pointer and src keeps ownership. src is declared before the
        // harness and therefore outlives it.
        h.engine().setUserSamples (src.get(), nullptr);
        const auto out = h.render (24000, EngineHarness::noteOn (60));
        const float at1000 = toneAmplitude (out.left, 48000.0, 1000.0, 4800, 16384);
        // These are the pitches a missing rate conversion would give: at one frame per sample the
        // 96 kHz source would sound at 500 Hz and the 24 kHz one at 2000 Hz.
        const float at2000 = toneAmplitude (out.left, 48000.0, 2000.0, 4800, 16384);
        const float at500 = toneAmplitude (out.left, 48000.0, 500.0, 4800, 16384);
        EXPECT_GT (at1000, 20.0f * std::max (at2000, at500)) << "source rate " << sourceRate;
    }
}

TEST (GrainEngine, MonitorShowsGrainsAndPlayheadOfTheNewestVoice)
{
    EngineHarness h;
    auto& ls = h.settings.layers[0];
    ls.engine = Engine::Grain;
    ls.gSource = GrainSource::BowedMetal;
    ls.gDensity = 200.0f;
    ls.gSize = 1000.0f;
    ls.gPos = 0.5f;
    h.prepare();
    // Half a second at 200 grains per second makes 100 starts due, and a 1000 ms grain cannot end
    // in that time, so the slots fill up and stay full.
    h.render (24000, EngineHarness::noteOn (60));
    const auto& m = h.engine().getMonitor().layers[0];
    EXPECT_EQ (m.grainCount.load(), kMaxGrains);
    // The playhead is reported as a fraction of the source: half a second of a six-second source,
    // added to the start at 0.5, gives about 0.583.
    EXPECT_NEAR (m.grainPlayhead.load(), 0.5f + 0.5f / 6.0f, 0.01f);
    for (int i = 0; i < kMaxGrains; ++i)
    {
        EXPECT_GE (m.grainPositions[(size_t) i].load(), 0.0f);
        EXPECT_LT (m.grainPositions[(size_t) i].load(), 1.0f);
    }
}

TEST (GrainEngine, SameSeedSameGrainsOtherSeedOtherGrains)
{
    // Each run builds a fresh harness, so the seed is the only difference. The second note, 100
    // samples later, makes two voices draw random grains.
    auto run = [] (int seed)
    {
        EngineHarness h;
        auto& ls = h.settings.layers[0];
        ls.engine = Engine::Grain;
        ls.gSource = GrainSource::ChoirAir;
        ls.gPosRand = 0.6f;
        ls.gPitchRand = 2.0f;
        ls.gSpray = 40.0f;
        ls.gSpread = 1.0f;
        h.settings.voice.seed = seed;
        h.prepare();
        juce::MidiBuffer notes = EngineHarness::noteOn (60);
        notes.addEvent (juce::MidiMessage::noteOn (1, 67, (juce::uint8) 90), 100);
        return h.render (24000, notes);
    };
    const auto a = run (5), b = run (5), c = run (6);
    EXPECT_EQ (a.left, b.left);
    EXPECT_EQ (a.right, b.right);
    EXPECT_NE (a.left, c.left);
    // Two silent renders would also be equal, so the level is checked too.
    EXPECT_GT (rms (a.left), 1e-4f);
}
