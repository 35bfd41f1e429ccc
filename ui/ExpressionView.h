#pragma once

// The live performance controllers (pitch bend, mod wheel, aftertouch, expression), the sustain pedal,
// the number of sounding voices and the note the arpeggiator plays. Message thread only.

#include "ui/LiveView.h"

namespace caldrith
{
class CaldrithProcessor;
}

namespace caldrith::ui
{
class ExpressionView : public LiveView
{
public:
    static constexpr int refreshMs = 50;

    explicit ExpressionView (CaldrithProcessor& processor);

    void paint (juce::Graphics& g) override;

    // "Voices 3", with "   /   arp E3" while the arpeggiator sounds a note.
    juce::String voicesText() const;

private:
    void collectInputs (std::vector<float>& inputs) override;

    CaldrithProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ExpressionView)
};
} // namespace caldrith::ui
