#include "presets/FactoryCatalogue.h"

#include "core/ParameterLayout.h"

#include <FactoryPresetData.h>

namespace caldrith
{
namespace
{
// The parameter layout needs a processor to live in before its parameters can be looked up by id.
class LayoutHolder : public juce::AudioProcessor
{
public:
    LayoutHolder() : state (*this, nullptr, "Layout", createParameterLayout()) {}

    const juce::String getName() const override { return "Layout"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    using AudioProcessor::processBlock;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    juce::AudioProcessorValueTreeState state;
};

const char* const indexFileName = "catalogue.txt";
} // namespace

const juce::StringArray& factoryCategories()
{
    static const juce::StringArray order {"Atmospheric Pads",
                                          "Evolving Textures",
                                          "Analog Synths",
                                          "Digital & Spectral",
                                          "Granular",
                                          "Basses",
                                          "Leads",
                                          "Keys & Plucks",
                                          "Arpeggios & Sequences",
                                          "Cinematic & Experimental"};
    return order;
}

FactoryCatalogueLoad loadEmbeddedFactoryCatalogue()
{
    FactoryFile index {indexFileName, {}};
    std::vector<FactoryFile> files;
    for (int i = 0; i < FactoryPresetData::namedResourceListSize; ++i)
    {
        int size = 0;
        const char* data = FactoryPresetData::getNamedResource (FactoryPresetData::namedResourceList[i], size);
        FactoryFile file {FactoryPresetData::originalFilenames[i], juce::String::fromUTF8 (data, size)};
        if (file.path == indexFileName)
            index = std::move (file);
        else
            files.push_back (std::move (file));
    }

    LayoutHolder layout;
    return loadFactoryCatalogue (index, files, layout.state, factoryCategories());
}

const std::vector<qnk::presets::FactoryPreset>& factoryCatalogue()
{
    static const std::vector<qnk::presets::FactoryPreset> catalogue = []
    {
        auto load = loadEmbeddedFactoryCatalogue();
        // The tests refuse every fault in the shipped files; were one to slip through, the sound files still load.
        jassert (load.errors.isEmpty());
        return std::move (load.presets);
    }();
    return catalogue;
}
} // namespace caldrith
