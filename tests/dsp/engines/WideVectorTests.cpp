#include "dsp/common/ApproxMath.h"
#include "dsp/engines/EtherEngine.h"
#include "dsp/engines/GrainEngine.h"
#include "dsp/engines/GrainSources.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using namespace caldrith;

namespace
{
// FNV-1a over the bits of the samples: any change in any bit shows.
uint64_t hashOf (const std::vector<float>& v)
{
    uint64_t h = 0xcbf29ce484222325ull;
    const auto* bytes = reinterpret_cast<const unsigned char*> (v.data());
    for (size_t i = 0; i < v.size() * sizeof (float); ++i)
        h = (h ^ bytes[i]) * 0x100000001b3ull;
    return h;
}

SampleData testSource (int channels)
{
    SampleData d;
    d.sampleRate = 44100.0;
    d.length = 30000;
    d.channels = channels;
    for (int c = 0; c < channels; ++c)
    {
        d.channelData[(size_t) c].resize (30000);
        for (int i = 0; i < 30000; ++i)
            d.channelData[(size_t) c][(size_t) i] =
                (float) std::sin (i * (c == 0 ? 0.013 : 0.029)) * (c == 0 ? 1.0f : 0.7f);
    }
    computeOverview (d);
    return d;
}

// Dense grains over five octaves, one second per note, rendered 16 samples at a time.
std::vector<float> renderDenseGrains (const SampleData& src, int blockSize)
{
    std::vector<float> out;
    for (int note = 36; note <= 84; note += 12)
    {
        LayerSettings ls;
        ls.engine = Engine::Grain;
        ls.gDensity = 200.0f;
        ls.gSize = 1000.0f;
        ls.gPosRand = 0.5f;
        ls.gPitchRand = 0.5f;
        ls.gSpray = 10.0f;
        ls.gSpread = 1.0f;
        ls.gPos = 0.2f;
        LayerRenderContext c;
        c.pitch = (float) note;
        c.sampleRate = 48000.0;
        GrainState st;
        initGrain (st, 77u + (uint32_t) note, &src, ls.gPos);
        std::vector<float> l (96000), r (96000);
        for (int i = 0; i < 96000; i += blockSize)
            renderGrain (st, l.data() + i, r.data() + i, std::min (blockSize, 96000 - i), ls, c, &src);
        out.insert (out.end(), l.begin(), l.end());
        out.insert (out.end(), r.begin(), r.end());
    }
    return out;
}

// A full, unstable Ether patch from low notes to ones that lose partials at the cut-off, in uneven blocks.
std::vector<float> renderFullEther (float harm)
{
    std::vector<float> out;
    for (int note = 36; note <= 96; note += 10)
    {
        LayerSettings ls;
        ls.engine = Engine::Ether;
        ls.eHarm = harm;
        ls.eInharm = 0.3f;
        ls.eMotion = 0.6f;
        ls.eReso = 0.5f;
        ls.eBright = 0.7f;
        ls.eInstab = 0.8f;
        ls.eSpread = 1.0f;
        LayerRenderContext c;
        c.pitch = (float) note;
        c.frequency = 440.0f * std::exp2 ((float) (note - 69) / 12.0f);
        EtherState st;
        initEther (st, 1000u + (uint32_t) note);
        std::vector<float> l (96000), r (96000);
        for (int i = 0; i < 96000; i += 16)
        {
            const int n = (i / 16) % 5 == 0 ? 7 : 16;
            renderEther (st, l.data() + i, r.data() + i, n, ls, c);
            c.age += (float) (n / 48000.0);
        }
        out.insert (out.end(), l.begin(), l.end());
        out.insert (out.end(), r.begin(), r.end());
    }
    return out;
}

std::vector<float> sourceSamples (const SampleData& d)
{
    std::vector<float> v = d.channelData[0];
    v.insert (v.end(), d.channelData[1].begin(), d.channelData[1].end());
    return v;
}

// The narrowest path is four lanes, or the plain lanes of a plain build; every build has it.
enum class Path
{
    narrowest,
    eightLanes,
    sixteenLanes // the grain reads; everything else runs on eight lanes there, Ether's with AVX-512's registers
};

const char* nameOf (Path p)
{
    return p == Path::narrowest ? "narrowest" : p == Path::eightLanes ? "eight lanes" : "sixteen lanes";
}

// Chooses a path; false where the machine does not have it.
bool choose (Path p)
{
    approx::setWideVectors (p != Path::narrowest);
    approx::setWidestVectors (p == Path::sixteenLanes);
    return p == Path::narrowest ? true : p == Path::eightLanes ? approx::wideVectors() : approx::widestVectors();
}

// Each test runs once per path; a path the machine lacks reports itself as skipped, by name.
class WideVectors : public ::testing::TestWithParam<Path>
{
protected:
    void SetUp() override
    {
        chooseGrainLanes(); // measured once per process; done first so it cannot change a path under test
        wide = approx::wideVectors();
        widest = approx::widestVectors();
        if (! choose (GetParam()))
            GTEST_SKIP() << nameOf (GetParam()) << ": not on this machine or in this build";
    }

    void TearDown() override
    {
        approx::setWideVectors (wide);
        approx::setWidestVectors (widest);
    }

    bool wide = false, widest = false;
};

// Only the grain reads have sixteen lanes; elsewhere that path is the eight-lane one again.
class GrainPaths : public WideVectors
{
};

// The same render on the narrowest path, then back to `p`.
template <typename Fn> auto onNarrowest (Path p, Fn fn)
{
    choose (Path::narrowest);
    auto result = fn();
    choose (p);
    return result;
}
} // namespace

// The hash is of the one-grain loops; every machine must reproduce it.
TEST_P (GrainPaths, RendersAreBitIdentical)
{
    const SampleData stereo = testSource (2), mono = testSource (1);
    const Path p = GetParam();
    EXPECT_EQ (hashOf (renderDenseGrains (stereo, 16)), 0xeab2e5190288666dull) << nameOf (p);
    if (p == Path::narrowest)
        return;
    // Other block sizes take the grains through the loops' remainders.
    EXPECT_EQ (hashOf (renderDenseGrains (stereo, 13)),
               hashOf (onNarrowest (p, [&] { return renderDenseGrains (stereo, 13); })))
        << nameOf (p);
    EXPECT_EQ (hashOf (renderDenseGrains (mono, 40)),
               hashOf (onNarrowest (p, [&] { return renderDenseGrains (mono, 40); })))
        << nameOf (p);
}

// Ether's partials turn on eight lanes in both wide paths, compiled for each.
class EtherPaths : public WideVectors
{
};

TEST_P (EtherPaths, RendersAreBitIdentical)
{
    const Path p = GetParam();
    EXPECT_EQ (hashOf (renderFullEther (1.0f)), 0xba477f96a6e1c6a0ull) << nameOf (p);
    if (p == Path::narrowest)
        return;
    // 11 partials: an odd number of groups of four, the last one half full; 17: one partial in the
    // last group.
    for (const float harm : {0.4f, 0.65f})
        EXPECT_EQ (hashOf (renderFullEther (harm)), hashOf (onNarrowest (p, [=] { return renderFullEther (harm); })))
            << nameOf (p) << ", harmonics " << harm;
}

TEST_P (WideVectors, BuiltInSourcesAreBitIdentical)
{
    constexpr uint64_t expected[kNumBuiltInSources] {0xb23a33082b2f419dull, 0x974595dcfa1ca997ull,
                                                     0xc5c24e7b6b45c126ull, 0xc47da604153055fdull};
    const auto sources = synthesiseBuiltInSources();
    for (int s = 0; s < kNumBuiltInSources; ++s)
        EXPECT_EQ (hashOf (sourceSamples (sources[(size_t) s])), expected[s]) << sources[(size_t) s].name;
}

// Grains side by side in lanes: windows that end on a chunk's last sample, grains short enough to
// start and end inside one chunk, reads that wrap at the source end, chunks of 4 and 12 samples,
// and steps from 0.6 to 4.1 frames, so the sixteen-lane reads take every one of their three ways.
// Long grains draw their windows as lines; size 0 switches between long and short grains every
// 1600 samples, so groups hold both kinds.
TEST_P (GrainPaths, LanesMatchTheOneGrainLoops)
{
    const Path p = GetParam();
    if (p == Path::narrowest)
        GTEST_SKIP() << "narrowest: the reference itself";
    const SampleData stereo = testSource (2), mono = testSource (1);
    auto render = [] (const SampleData& src, int blockSize, float size, float pitch)
    {
        LayerSettings ls;
        ls.engine = Engine::Grain;
        ls.gDensity = 200.0f;
        ls.gSize = size;
        ls.gPosRand = 1.0f;
        ls.gPitch = pitch;
        ls.gPitchRand = 2.0f;
        ls.gSpray = 3.0f;
        ls.gSpread = 0.7f;
        LayerRenderContext c;
        c.pitch = 60.0f;
        c.sampleRate = 48000.0;
        GrainState st;
        initGrain (st, 5u + (uint32_t) blockSize, &src, 0.9f);
        std::vector<float> l (48000), r (48000);
        for (int i = 0; i < 48000; i += blockSize)
        {
            if (size == 0.0f)
                ls.gSize = (i / 1600) % 2 == 0 ? 1000.0f : 200.0f;
            renderGrain (st, l.data() + i, r.data() + i, std::min (blockSize, 48000 - i), ls, c, &src);
        }
        l.insert (l.end(), r.begin(), r.end());
        for (const auto& g : st.grains)
        {
            l.push_back ((float) g.position);
            l.push_back (g.active ? g.windowPhase : -1.0f);
        }
        return l;
    };
    for (const int block : {16, 12, 20})
        for (const float size : {6.0f, 120.0f, 1000.0f, 0.0f})
        {
            EXPECT_EQ (hashOf (render (stereo, block, size, 24.0f)),
                       hashOf (onNarrowest (p, [&] { return render (stereo, block, size, 24.0f); })))
                << nameOf (p) << ", block " << block << " size " << size;
            EXPECT_EQ (hashOf (render (mono, block, size, -5.0f)),
                       hashOf (onNarrowest (p, [&] { return render (mono, block, size, -5.0f); })))
                << nameOf (p) << ", mono block " << block << " size " << size;
        }
}

std::string pathName (const ::testing::TestParamInfo<Path>& info)
{
    return info.param == Path::narrowest ? "narrowest" : info.param == Path::eightLanes ? "eightLanes" : "sixteenLanes";
}

INSTANTIATE_TEST_SUITE_P (Paths, WideVectors, ::testing::Values (Path::narrowest, Path::eightLanes), pathName);
INSTANTIATE_TEST_SUITE_P (Paths, EtherPaths, ::testing::Values (Path::narrowest, Path::eightLanes, Path::sixteenLanes),
                          pathName);
INSTANTIATE_TEST_SUITE_P (Paths, GrainPaths, ::testing::Values (Path::narrowest, Path::eightLanes, Path::sixteenLanes),
                          pathName);
