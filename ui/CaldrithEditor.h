#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace caldrith
{
class CaldrithProcessor;

class CaldrithEditor : public juce::AudioProcessorEditor
{
public:
    explicit CaldrithEditor (CaldrithProcessor& processor);

    void paint (juce::Graphics& g) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CaldrithEditor)
};
} // namespace caldrith
