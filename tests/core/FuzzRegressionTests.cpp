#include "fuzz/FuzzTargets.h"

#include <gtest/gtest.h>

using namespace caldrith;

namespace
{
juce::Array<juce::File> regressionInputs (const char* target)
{
    const auto folder = juce::File (__FILE__)
                            .getParentDirectory()
                            .getParentDirectory()
                            .getParentDirectory()
                            .getChildFile ("fuzz/regressions")
                            .getChildFile (target);
    auto files = folder.findChildFiles (juce::File::findFiles, false);
    files.removeIf ([] (const juce::File& f) { return f.getFileName().startsWithChar ('.'); });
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
        EXPECT_EQ (fuzz::checkStateInput (proc, static_cast<const uint8_t*> (bytes.getData()), bytes.getSize()), "")
            << file.getFileName();
    }
}

TEST (FuzzRegressions, SampleDecodeInputs)
{
    for (const auto& file : regressionInputs ("SampleDecodeFuzz"))
    {
        juce::MemoryBlock bytes;
        ASSERT_TRUE (file.loadFileAsData (bytes));
        EXPECT_EQ (fuzz::checkDecodeInput (static_cast<const uint8_t*> (bytes.getData()), bytes.getSize()), "")
            << file.getFileName();
    }
}
