#include "ui/CaldrithEditor.h"

#include "core/CaldrithProcessor.h"
#include "core/PluginIdentity.h"

namespace caldrith
{
CaldrithEditor::CaldrithEditor (CaldrithProcessor& p) : AudioProcessorEditor (p) { setSize (960, 600); }

void CaldrithEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff101418));
    g.setColour (juce::Colours::white.withAlpha (0.8f));
    g.setFont (24.0f);
    g.drawFittedText (identity::pluginName, getLocalBounds(), juce::Justification::centred, 1);
}
} // namespace caldrith
