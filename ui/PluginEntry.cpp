#include "ui/PluginEntry.h"

#include "ui/CaldrithEditor.h"

namespace caldrith
{
juce::AudioProcessorEditor* buildEditor (CaldrithProcessor& processor) { return new CaldrithEditor (processor); }
} // namespace caldrith

// The plug-in formats' entry: the one place where the processor meets its editor.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new caldrith::CaldrithProcessor ({}, &caldrith::buildEditor);
}
