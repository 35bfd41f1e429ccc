#pragma once

#include "dsp/common/EngineSettings.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <vector>

namespace caldrith
{
// Live parameter values looked up once by id, so the audio thread never searches. Built on the
// message thread; buildSettings may run on any thread, without locks or allocation.
class ParameterRefs
{
public:
    explicit ParameterRefs (juce::AudioProcessorValueTreeState& tree);

    // Converts every parameter's current plain value into its settings field.
    void buildSettings (EngineSettings& out) const noexcept;
    bool bypassOn() const noexcept { return bypass->load (std::memory_order_relaxed) >= 0.5f; }

    // Every parameter id the snapshot reads, prefixes included, in the order it reads them.
    static juce::StringArray settingsIds();

private:
    using Ref = const std::atomic<float>*;

    std::vector<Ref> layers[kNumLayers];
    std::vector<Ref> modSlots[kNumModSlots];
    std::vector<Ref> others;
    Ref bypass = nullptr;
};
} // namespace caldrith
