#include "fuzz/FuzzTargets.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <cstdlib>

// One instance for the whole run: constructing one per input would spend the time on
// thread start-up instead of on the input.
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static juce::ScopedJuceInitialiser_GUI juceInit;
    static auto* processor = [] {
        auto* p = new caldrith::CaldrithProcessor();
        p->prepareToPlay (48000.0, 64);
        return p;
    }();

    const auto problem = caldrith::fuzz::checkStateInput (*processor, data, size);
    if (problem.isNotEmpty())
    {
        std::fprintf (stderr, "StateFuzz: %s\n", problem.toRawUTF8());
        std::abort();
    }
    return 0;
}
