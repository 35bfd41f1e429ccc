#include "fuzz/FuzzTargets.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <cstdlib>

namespace
{
caldrith::CaldrithProcessor* processor = nullptr;
}

// One instance for the whole run: constructing one per input would spend the time on
// thread start-up instead of on the input. JUCE is never shut down, because at exit its
// shutdown would run after the statics it relies on are already gone.
extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    juce::initialiseJuce_GUI();
    processor = new caldrith::CaldrithProcessor();
    processor->prepareToPlay (48000.0, 64);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto problem = caldrith::fuzz::checkStateInput (*processor, data, size);
    if (problem.isNotEmpty())
    {
        std::fprintf (stderr, "StateFuzz: %s\n", problem.toRawUTF8());
        std::abort();
    }
    return 0;
}
