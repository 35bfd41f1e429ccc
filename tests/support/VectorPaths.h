#pragma once

#include "dsp/common/ApproxMath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace caldrith::test
{
// The narrowest path is four lanes, or the scalar lanes of a plain build; every build has it.
enum class VectorPath
{
    narrowest,
    eightLanes
};

inline const char* nameOf (VectorPath p) { return p == VectorPath::narrowest ? "narrowest" : "eightLanes"; }

// Chooses a path; false where the machine or the build lacks it.
inline bool chooseVectorPath (VectorPath p)
{
    approx::setWideVectors (p == VectorPath::eightLanes);
    approx::setWidestVectors (false);
    return p == VectorPath::narrowest || approx::wideVectors();
}

// A test run once per path; a path the machine lacks reports itself as skipped, by name.
class VectorPaths : public ::testing::TestWithParam<VectorPath>
{
protected:
    void SetUp() override
    {
        wide = approx::wideVectors();
        widest = approx::widestVectors();
        if (! chooseVectorPath (GetParam()))
            GTEST_SKIP() << nameOf (GetParam()) << ": not on this machine or in this build";
    }

    void TearDown() override
    {
        approx::setWideVectors (wide);
        approx::setWidestVectors (widest);
    }

    // The same work on the narrowest path, then back to this test's path.
    template <typename Fn> auto onNarrowest (Fn fn)
    {
        chooseVectorPath (VectorPath::narrowest);
        auto result = fn();
        chooseVectorPath (GetParam());
        return result;
    }

    bool wide = false, widest = false;
};

inline std::string vectorPathName (const ::testing::TestParamInfo<VectorPath>& info) { return nameOf (info.param); }

inline bool bitIdentical (const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0;
}

// The worst difference of `actual` from `expected`, and the peak of `expected`.
struct Difference
{
    float worst = 0.0f, peak = 0.0f;
};

inline Difference differenceOf (const std::vector<float>& actual, const std::vector<float>& expected)
{
    Difference d;
    for (size_t i = 0; i < expected.size() && i < actual.size(); ++i)
    {
        d.peak = std::max (d.peak, std::abs (expected[i]));
        d.worst = std::max (d.worst, std::abs (actual[i] - expected[i]));
    }
    return d;
}
} // namespace caldrith::test
