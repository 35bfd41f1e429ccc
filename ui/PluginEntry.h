#pragma once

#include "core/CaldrithProcessor.h"

namespace caldrith
{
// The processor's editor factory: what the plug-in's entry, the tool and the tests pass to a
// processor that should open an editor. Message thread.
juce::AudioProcessorEditor* buildEditor (CaldrithProcessor& processor);
} // namespace caldrith
