#pragma once

// The live picture of one layer's sound source: what its engine makes of the current settings, moved by
// the modulation the newest voice receives. Message thread only.

#include "dsp/common/EngineSettings.h"
#include "ui/LiveView.h"

namespace caldrith
{
class CaldrithProcessor;
}

namespace caldrith::ui
{
class EngineView : public LiveView
{
public:
    static constexpr int refreshMs = 33;

    enum Mode
    {
        followEngine = 0, // compact, on the Synth page: draws whatever the layer's engine is
        grainSource = 1   // large, on the Grain page: always the layer's grain source
    };

    EngineView (CaldrithProcessor& processor, int layer, int mode);

    void paint (juce::Graphics& g) override;

    // The caption line as it would be drawn now, before it is set in capitals.
    juce::String getCaption() const;

    int getLayer() const noexcept { return layer; }
    int getMode() const noexcept { return mode; }

private:
    void collectInputs (std::vector<float>& inputs) override;

    struct Scene;
    Scene gather() const;
    static juce::String captionOf (const Scene& scene);

    CaldrithProcessor& processor;
    const int layer;
    const int mode;
    const void* lastSource = nullptr; // the user sample last seen, and how often it changed
    float sourceChanges = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EngineView)
};

// A display-only Analog waveform at a phase in turns: the two oscillators mixed, without band-limiting,
// unison or drift. The offsets move the pulse width and the mix as the modulation does.
float analogPreview (const LayerSettings& layer, float phase, float pulseOffset, float mixOffset) noexcept;
} // namespace caldrith::ui
