#pragma once

// The shape of one of a layer's three envelopes from its current settings, on a logarithmic time axis
// with a fixed sustain plateau. Message thread only.

#include "ui/LiveView.h"

namespace caldrith
{
class CaldrithProcessor;
struct EnvelopeSettings;
} // namespace caldrith

namespace caldrith::ui
{
class EnvelopeView : public LiveView
{
public:
    static constexpr int refreshMs = 66;

    // envelope: 0 amp, 1 filter, 2 mod.
    EnvelopeView (CaldrithProcessor& processor, int envelope);

    void paint (juce::Graphics& g) override;

    // The curve for an envelope inside a view of the given size, in the view's coordinates.
    static juce::Path curve (const EnvelopeSettings& settings, float width, float height);

    int layer = 0; // set by the editor after construction

private:
    void collectInputs (std::vector<float>& inputs) override;

    CaldrithProcessor& processor;
    const int envelope;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EnvelopeView)
};
} // namespace caldrith::ui
