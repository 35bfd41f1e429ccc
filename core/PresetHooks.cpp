/*
 * Builds the callbacks through which a preset captures, checks and restores the two sample slots
 * alongside the parameters. Capture writes an "Extras" tree with a "Samples" child, and validation
 * and application read that same shape back. Extras without a "Samples" child pass validation and
 * leave the slots as they are. The callbacks that hold `this` need the processor to outlive them.
 */
#include "core/CaldrithProcessor.h"
#include "core/ParameterLayout.h"
#include "core/PluginState.h"
#include "presets/FactoryCatalogue.h"

namespace caldrith
{
namespace
{
// Compared with the rounded source parameter of a layer; loadNotes reports a missing sample only
// where that layer is set to this source.
constexpr int kUserSampleSource = 4;
} // namespace

qnk::presets::Hooks CaldrithProcessor::presetHooks()
{
    qnk::presets::Hooks hooks;

    hooks.captureExtras = [this]
    {
        juce::ValueTree extras ("Extras");
        auto samples = buildSamplesTree();
        for (auto child : samples)
        {
            const auto path = child.getProperty ("path").toString();
            if (path.isNotEmpty())
            {
                // The id comes from the layer, so layer 1 gives "sample.1". `child` is a handle to
                // shared data, so setting it changes `samples` itself.
                child.setProperty ("qvResourceId", "sample." + child.getProperty ("layer").toString(), nullptr);
                child.setProperty ("qvResourcePath", path, nullptr);
            }
        }
        extras.appendChild (samples, nullptr);
        return extras;
    };

    hooks.validateExtras = [] (const juce::ValueTree& extras, juce::String& message)
    {
        const auto samples = extras.getChildWithName ("Samples");
        if (! samples.isValid())
            return true;
        for (const auto& child : samples)
        {
            // An absent layer becomes -1 and so fails the test below. The comparison is exact: 0.5
            // is refused here, not clamped to a slot.
            const double layer = child.hasProperty (state::ids::layer) ? state::layerNumber (child) : -1.0;
            if (! child.hasType ("Sample") || (layer != 0.0 && layer != 1.0))
            {
                message = "The preset's sample section is damaged.";
                return false;
            }
        }
        return true;
    };

    hooks.applyExtras = [this] (const juce::ValueTree& extras)
    {
        const auto samples = extras.getChildWithName ("Samples");
        if (! samples.isValid())
            return;
        // Tree handles share their data, so the rewrite needs a deep copy to leave the preset's
        // own tree unchanged. Where "qvResourcePath" is present it wins over "path".
        auto copy = samples.createCopy();
        for (auto child : copy)
            if (child.hasProperty ("qvResourcePath"))
                child.setProperty ("path", child.getProperty ("qvResourcePath"), nullptr);
        restoreSamples (copy);
    };

    hooks.extrasFingerprint = [this]
    {
        const juce::ScopedLock slots (slotLock);
        return sampleSlots[0].path + "|" + sampleSlots[1].path;
    };

    hooks.loadNotes = [this]
    {
        juce::StringArray notes;
        const juce::ScopedLock slots (slotLock);
        for (int layer = 0; layer < kNumSampleSlots; ++layer)
        {
            auto* source = parameterTree.getRawParameterValue (layer == 0 ? "a_gSource" : "b_gSource");
            const auto& slot = sampleSlots[(size_t) layer];
            if (source != nullptr && (int) std::lround (source->load()) == kUserSampleSource &&
                slot.state == SampleSlotState::Missing)
                notes.add ("Layer " + juce::String (layer == 0 ? "A" : "B") + " sample \"" +
                           fileNameOfPath (slot.path) +
                           "\" is missing: its GRAIN source is silent until the file is loaded again.");
        }
        return notes;
    };

    hooks.categoryOrder = factoryCategories();
    return hooks;
}
} // namespace caldrith
