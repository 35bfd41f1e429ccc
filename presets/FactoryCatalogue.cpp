#include "presets/FactoryCatalogue.h"

#include "core/ParameterLayout.h"
#include "core/SilentProcessor.h"

#include <FactoryPresetData.h>

#include <optional>

namespace caldrith
{
namespace
{
// Keeps the message thread out of its callbacks while the holder below lives on another thread (a host's,
// building its first instance): the tree starts its timer before it adds its parameters, and a tick in
// between reads them half-built. Does nothing on the message thread, where the catalogue is usually
// first read, or where there is no message thread.
class MessageThreadHold
{
public:
    MessageThreadHold()
    {
        if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
            lock.emplace();
    }

private:
    std::optional<juce::MessageManagerLock> lock;
};

// Parameters can only be looked up by id once the layout lives in a processor. The hold is built first
// and released last.
class LayoutHolder : private MessageThreadHold, public SilentProcessor
{
public:
    LayoutHolder() : state (*this, nullptr, "Layout", createParameterLayout()) {}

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
