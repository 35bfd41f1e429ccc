/*
 * Checks the lane math functions in three ways: against the standard library within error limits,
 * shortcut forms against full forms bit for bit, and vector widths against the scalar code bit for
 * bit. For the width checks, one template runs the functions over a shared row of edge and sweep
 * arguments, and its results are compared with a scalar run over the same row. The eight and
 * sixteen lane runs depend on the build and the machine and are skipped where they are not
 * available.
 */
#include "dsp/common/ApproxMath.h"
#include "dsp/common/LaneMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using namespace caldrith;

namespace
{
// Every lane function over a row of arguments, one row of results per function; T is float or a
// lane type, so the scalar and the vector forms run the same source.
constexpr int kFunctions = 9;
using Rows = std::vector<std::vector<float>>;

template <typename T> T load (const float* p) noexcept { return T::load (p); }
// Plain floats have no load or store members, so these float versions let applyAll use one
// spelling for both kinds of type.
template <> float load<float> (const float* p) noexcept { return *p; }
inline void store (float x, float* p) noexcept { *p = x; }
template <typename T> void store (T x, float* p) noexcept { x.store (p); }

template <typename T> void applyAll (const float* x, int n, Rows& out) noexcept
{
    using lane::clampSafe;
    constexpr int width = (int) (sizeof (T) / sizeof (float));
    // Handles whole groups only; a remainder would keep the zeros it was created with. The 4096
    // arguments divide evenly by 4, 8 and 16, so none is left over.
    for (int i = 0; i + width <= n; i += width)
    {
        const T v = load<T> (x + i);
        // Arguments are limited to the range each function is tested on, while exp2 and tanh get
        // the raw value, NaN and infinities included.
        const T unit = clampSafe (v, T (0.0f), T (1.0f)), wide = clampSafe (v, T (-1.0e6f), T (1.0e6f));
        const T results[kFunctions] {lane::floorFast (clampSafe (v, T (-1.0e9f), T (1.0e9f))),
                                     lane::exp2 (v),
                                     lane::log2 (clampSafe (v, T (1.0e-30f), T (3.0e38f))), // positive normal floats
                                     lane::sinTurns (wide),
                                     lane::cosPi (unit),
                                     lane::fastSine (wide),
                                     lane::hann (unit),
                                     lane::tanh (v),
                                     lane::catmullRomDot (lane::catmullRomWeights (unit),
                                                          clampSafe (v, T (-4.0f), T (4.0f)), T (0.25f), T (-0.5f),
                                                          T (1.0f))};
        for (int f = 0; f < kFunctions; ++f)
            store (results[f], out[(size_t) f].data() + i);
    }
}

#if CALDRITH_LANES_AVX2
// flatten asks the compiler to inline applyAll and its calls here, so that the lane code is built
// with this function's attributes. Call it only after checking that the machine supports this
// width.
CALDRITH_LANES_AVX2_FN __attribute__ ((flatten)) void applyEight (const float* x, int n, Rows& out) noexcept
{
    applyAll<lane::F8> (x, n, out);
}

CALDRITH_LANES_AVX512_FN __attribute__ ((flatten)) void applySixteen (const float* x, int n, Rows& out) noexcept
{
    applyAll<lane::F16> (x, n, out);
}
#endif

// Edge arguments, then a sweep.
std::vector<float> arguments()
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    std::vector<float> x {nan, inf, -inf, 0.0f, -0.0f, 0.5f, -0.5f, 1.0f, 0.25f, 127.4f, -126.7f, 1e-38f, 3e38f};
    // The sweep fills the 4083 places after the 13 edge values and runs from about -66.8 to 84.7.
    for (int k = 0; x.size() < 4096; ++k)
        x.push_back (((float) k - 1800.0f) * 0.0371f);
    return x;
}

template <typename Apply> Rows rowsOf (Apply apply)
{
    const auto x = arguments();
    // The rows must have their full size beforehand, because applyAll writes through raw pointers
    // and does not grow them.
    Rows out ((size_t) kFunctions, std::vector<float> (x.size(), 0.0f));
    apply (x.data(), (int) x.size(), out);
    return out;
}

void expectScalarBits (const Rows& rows)
{
    const auto x = arguments();
    const Rows scalar = rowsOf (applyAll<float>);
    for (int f = 0; f < kFunctions; ++f)
        for (size_t i = 0; i < x.size(); ++i)
            if (std::memcmp (&rows[(size_t) f][i], &scalar[(size_t) f][i], sizeof (float)) != 0)
            {
                ADD_FAILURE() << "function " << f << " at " << x[i] << ": " << rows[(size_t) f][i] << " against "
                              << scalar[(size_t) f][i];
                // Leaves the inner loop only, so each function reports its first difference and
                // the others are still checked.
                break;
            }
}
} // namespace

TEST (LaneMath, FunctionsStayCloseToTheLibrary)
{
    double exp2Error = 0.0, cosError = 0.0, tanhError = 0.0;
    for (int k = 0; k <= 200000; ++k)
    {
        const float t = (float) k / 200000.0f;
        const float x = -40.0f + 80.0f * t;
        // This error is relative because the results run from 2^-40 to 2^40. The other two
        // functions stay within -1 and 1, so an absolute error suits them.
        exp2Error = std::max (exp2Error, std::abs (lane::exp2 (x) / std::exp2 ((double) x) - 1.0));
        cosError = std::max (cosError, std::abs (lane::cosPi (t) - std::cos (3.141592653589793 * (double) t)));
        const float y = -12.0f + 24.0f * t;
        tanhError = std::max (tanhError, std::abs (lane::tanh (y) - std::tanh ((double) y)));

        // The four-lane forms give the same bits as the scalar ones.
        float lanes[4];
        // Found through the argument's namespace, hence no qualifier. Each function is checked in
        // a different lane.
        exp2 (lane::F4 (x)).store (lanes);
        ASSERT_EQ (lanes[2], lane::exp2 (x));
        lane::cosPi (lane::F4 (t)).store (lanes);
        ASSERT_EQ (lanes[1], lane::cosPi (t));
        lane::tanh (lane::F4 (y)).store (lanes);
        ASSERT_EQ (lanes[3], lane::tanh (y));
    }
    EXPECT_LT (exp2Error, 5e-7);
    EXPECT_LT (cosError, 5e-7);
    EXPECT_LT (tanhError, 1e-6);
}

TEST (LaneMath, NonFiniteArgumentsGiveFiniteResults)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (float x : {nan, inf, -inf, 1e30f, -1e30f})
    {
        EXPECT_TRUE (std::isfinite (lane::exp2 (x))) << x;
        EXPECT_TRUE (std::isfinite (lane::tanh (x))) << x;
        EXPECT_TRUE (std::isfinite (lane::clampSafe (x, -1.0f, 1.0f))) << x;
    }
    // clampSafe turns NaN into the lower bound, so the limits passed to it also decide what NaN
    // becomes.
    EXPECT_EQ (lane::clampSafe (nan, -1.0f, 1.0f), -1.0f);
    // tanh is flat at the top: infinity gives the same bits as 7.9053111.
    EXPECT_EQ (lane::tanh (inf), lane::tanh (7.9053111f));
    EXPECT_NEAR (lane::tanh (inf), 1.0f, 1e-6f);
}

// The window's shortcut reduction must give the bits of the full sine over every phase a grain
// reads, including the last ones past 1 that a chunk may compute; and every width must agree.
TEST (LaneMath, WindowMatchesTheFullSineBitForBit)
{
    for (int k = 0; k <= 1250000; ++k)
    {
        const float phase = (float) k * 1.0e-6f;
        // The reference form of the window. The quarter added to the phase puts the sine at its
        // peak for phase 0, so the window starts near 0.
        const float expected = 0.5f - 0.5f * lane::fastSine (phase + 0.25f);
        ASSERT_EQ (lane::hann (phase), expected) << phase;
        float lanes[4];
        lane::hann (lane::F4 (phase)).store (lanes);
        ASSERT_EQ (lanes[2], expected) << phase;
    }
}

// The shortcuts without a range reduction must give their full forms' bits over the range they
// are given, up to where x + 0.5 would round to 1.
TEST (LaneMath, UnreducedFormsMatchTheFullOnesBitForBit)
{
    for (int k = -500000; k < 499990; ++k)
    {
        const float x = (float) k * 1.0e-6f;
        // Exact equality is intended: code can then swap the short and full forms within this
        // range without changing its output.
        ASSERT_EQ (lane::exp2Near (x), lane::exp2 (x)) << x;
        ASSERT_EQ (lane::sinTurnsNear (x), lane::sinTurns (x)) << x;
        float lanes[4];
        lane::exp2Near (lane::F4 (x)).store (lanes);
        ASSERT_EQ (lanes[1], lane::exp2 (x)) << x;
        lane::sinTurnsNear (lane::F4 (x)).store (lanes);
        ASSERT_EQ (lanes[1], lane::sinTurns (x)) << x;
    }
}

// Each width runs the same operations, so it must give the scalar bits, edge arguments included.
TEST (LaneMath, FourLanesGiveTheScalarBits) { expectScalarBits (rowsOf (applyAll<lane::F4>)); }

TEST (LaneMath, EightAndSixteenLanesGiveTheScalarBits)
{
#if CALDRITH_LANES_AVX2
    // The switches are saved, both widths requested, and the values read back to learn what is
    // really available. The saved settings are restored before the comparisons, so other tests see
    // them unchanged.
    const bool wide = approx::wideVectors(), widest = approx::widestVectors();
    approx::setWideVectors (true);
    approx::setWidestVectors (true);
    const bool hasEight = approx::wideVectors(), hasSixteen = approx::widestVectors();
    approx::setWideVectors (wide);
    approx::setWidestVectors (widest);
    // The check must come first, since running these instructions on a machine without them would
    // end the process.
    if (hasEight)
        expectScalarBits (rowsOf (applyEight));
    if (hasSixteen)
        expectScalarBits (rowsOf (applySixteen));
    // The skip comes last, so a machine with eight lanes but not sixteen has still compared the
    // eight.
    if (! hasEight || ! hasSixteen)
        GTEST_SKIP() << (hasEight ? "sixteen lanes" : "eight and sixteen lanes") << ": not on this machine";
#else
    GTEST_SKIP() << "eight and sixteen lanes: not in this build";
#endif
}
