// Build step: reads every embedded factory preset file and fails the build on the first faulty line, so a
// malformed preset can never reach a user's load.

#include "presets/FactoryCatalogue.h"

#include <juce_events/juce_events.h>

#include <cstdio>

int main()
{
    juce::ScopedJuceInitialiser_GUI juce;
    const auto load = caldrith::loadEmbeddedFactoryCatalogue();
    for (auto& error : load.errors)
        std::fprintf (stderr, "presets/factory/%s\n", error.toRawUTF8());
    if (! load.errors.isEmpty())
        return 1;
    std::printf ("%d factory presets read cleanly\n", (int) load.presets.size());
    return 0;
}
