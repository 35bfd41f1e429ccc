/*
 * Replays stored input files through the fuzz check functions, with one folder of files per
 * target. A check returns a description of what went wrong. State inputs run in this process
 * against one prepared processor, while decode inputs go through a bounded runner that also
 * reports time and exit code.
 */
#include "fuzz/FuzzTargets.h"
#include "support/BoundedRun.h"

#include <gtest/gtest.h>

using namespace caldrith;

namespace
{
juce::Array<juce::File> regressionInputs (const char* target)
{
    const auto folder = juce::File (CALDRITH_SOURCE_DIR).getChildFile ("fuzz/regressions").getChildFile (target);
    auto files = folder.findChildFiles (juce::File::findFiles, false);
    // A dotfile such as .gitkeep would otherwise be fed to a check as an input.
    files.removeIf ([] (const juce::File& f) { return f.getFileName().startsWithChar ('.'); });
    // The directory scan promises no order; StateInputs reuses one processor, so a fixed order
    // keeps its results repeatable.
    files.sort();
    return files;
}
} // namespace

// Inputs the fuzzers once failed on, kept so that every build checks them again.
TEST (FuzzRegressions, StateInputs)
{
    CaldrithProcessor proc;
    proc.prepareToPlay (48000.0, 64);
    for (const auto& file : regressionInputs ("StateFuzz"))
    {
        juce::MemoryBlock bytes;
        ASSERT_TRUE (file.loadFileAsData (bytes));
        const auto start = juce::Time::getMillisecondCounterHiRes();
        EXPECT_EQ (fuzz::checkStateInput (proc, static_cast<const uint8_t*> (bytes.getData()), bytes.getSize()), "")
            << file.getFileName();
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 5000.0) << file.getFileName();
    }
}

// Each in a child of its own, so a hang or a wild allocation fails its case instead of the run.
TEST (FuzzRegressions, SampleDecodeInputs)
{
    const auto inputs = regressionInputs ("SampleDecodeFuzz");
    // Without this, a missing or empty folder would pass without decoding anything.
    ASSERT_FALSE (inputs.isEmpty());
    for (const auto& file : inputs)
    {
        juce::MemoryBlock bytes;
        ASSERT_TRUE (file.loadFileAsData (bytes));
        const auto run = test::runBounded (
            [&]
            {
                const auto problem =
                    fuzz::checkDecodeInput (static_cast<const uint8_t*> (bytes.getData()), bytes.getSize());
                // Only a number comes back as the exit code, so the description goes to stderr.
                if (problem.isNotEmpty())
                    std::fprintf (stderr, "%s\n", problem.toRawUTF8());
                return problem.isEmpty() ? 0 : 1;
            },
            1000, (size_t) 256 << 20);
        EXPECT_TRUE (run.finished) << file.getFileName() << ": hung, crashed or ran out of memory";
        EXPECT_EQ (run.exitCode, 0) << file.getFileName();
        EXPECT_LT (run.milliseconds, 1000.0) << file.getFileName();
    }
}
