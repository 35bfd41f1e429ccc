#include "core/CaldrithProcessor.h"

#include "core/PluginIdentity.h"

namespace caldrith
{
CaldrithProcessor::CaldrithProcessor()
    : AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
}

CaldrithProcessor::~CaldrithProcessor() = default;

const juce::String CaldrithProcessor::getName() const { return identity::pluginName; }

void CaldrithProcessor::prepareToPlay (double, int) {}

void CaldrithProcessor::releaseResources() {}

void CaldrithProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    buffer.clear();
    midi.clear();
}

juce::AudioProcessorEditor* CaldrithProcessor::createEditor() { return new juce::GenericAudioProcessorEditor (*this); }

bool CaldrithProcessor::isBusesLayoutSupported (const BusesLayout& layout) const
{
    const auto out = layout.getMainOutputChannelSet();
    return layout.getMainInputChannelSet().isDisabled()
           && (out == juce::AudioChannelSet::stereo() || out == juce::AudioChannelSet::mono());
}
} // namespace caldrith

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new caldrith::CaldrithProcessor(); }
