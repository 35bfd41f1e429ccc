#pragma once

#include "presets/Favourites.h"
#include "presets/PresetTypes.h"

#include <atomic>
#include <optional>

namespace qnk::presets
{
// Keeps the factory and user presets of one product, knows which preset is current and
// whether it was edited, and performs every preset operation. Everything runs on the message
// thread except loadFactoryPreset, restoreFromState and writeToState, which a host may call from
// its own thread. Operations are serialised by one lock, held across hooks and parameter changes;
// the current-preset record has a lock of its own that is only held to copy it in or out.
class PresetManager
{
public:
    // An empty userFolder selects the default location below the user's application data.
    PresetManager (juce::AudioProcessor& processor, juce::AudioProcessorValueTreeState& state, ProductInfo product,
                   std::vector<FactoryPreset> factoryPresets, Hooks hooks, const juce::File& userFolder = {});

    const juce::File& getUserFolder() const noexcept { return userFolder; }
    juce::File getResourceFolder() const;
    const ProductInfo& getProductInfo() const noexcept { return product; }
    int numFactoryPresets() const noexcept { return (int) factory.size(); }
    const std::vector<FactoryPreset>& getFactoryPresets() const noexcept { return factory; }

    // The list scans the folder first when it was not scanned yet. Pointers and references
    // into it stay valid only until the next scan.
    const std::vector<PresetEntry>& entries();
    const PresetEntry* entryForKey (const juce::String& key);
    int indexOfKey (const juce::String& key);
    juce::StringArray categories();

    // scope: 0 all, 1 factory, 2 user, 3 favourites. Returns entry positions in display order.
    std::vector<int> filter (const juce::String& query, const juce::String& category, int scope);

    bool isModified() const;
    bool isUserPresetCurrent() const;
    CurrentPreset getCurrentPreset() const;
    juce::String getCurrentKey() const;
    juce::String getCurrentName() const;
    int getProgramIndex() const noexcept { return programIndex.load(); }
    bool isFavourite (const juce::String& key);
    bool hasUnsavedEdits() const;
    juce::String getLastMessage() const;
    Expectation expectation() const;

    PresetResult loadFactoryPreset (int index);
    PresetResult loadPreset (const juce::String& key);
    PresetResult save();
    PresetResult saveAs (const PresetInfo& info, bool overwrite);
    PresetResult rename (const juce::String& key, const juce::String& newName);
    PresetResult remove (const juce::String& key);
    PresetResult step (int delta, const juce::String& query, const juce::String& category, int scope);
    PresetResult importPreset (const juce::File& source);
    PresetResult exportPreset (const juce::String& key, const juce::File& destination);
    PresetResult restoreUnsavedEdits();

    void refresh();
    // False when the list could not be written; getLastMessage() then says why.
    bool setFavourite (const juce::String& key, bool on);

    // The preset state keys, saved with the host's project. They are written into the copy of the
    // parameter state that is being saved and read from a restored one; the live parameter tree never
    // holds them, so nothing here races the tree's own flushing on the message thread.
    void writeToState (juce::ValueTree& stateCopy) const;
    void restoreFromState (const juce::ValueTree& savedState);
    static void removeStateKeys (juce::ValueTree& tree);

private:
    struct UnsavedEdits
    {
        CurrentPreset preset;
        std::map<juce::String, float> values; // normalised
        juce::ValueTree extras;
    };

    juce::AudioProcessor& processor;
    juce::AudioProcessorValueTreeState& state;
    const ProductInfo product;
    const std::vector<FactoryPreset> factory;
    Hooks hooks;
    const juce::File userFolder;

    std::vector<PresetEntry> presetEntries;
    bool scanned = false;
    Favourites favourites;

    mutable juce::CriticalSection currentLock;
    CurrentPreset current;
    std::atomic<int> programIndex {0};

    juce::CriticalSection operationLock; // guards the stash and the last message too
    std::optional<UnsavedEdits> stash;
    juce::String lastMessage;

    void ensureScanned();
    int factoryIndexForName (const juce::String& name) const;
    std::vector<juce::RangedAudioParameter*> includedParameters (bool factoryContext) const;

    void setCurrent (const juce::String& key, PresetKind kind, int index, const juce::String& name);
    void captureBaseline();
    void stashUnsavedEdits();
    void apply (const PresetData& data);
    PresetData captureCurrent (const PresetInfo& info) const;
    void stamp (PresetData& data) const;
    juce::String joinedLoadNotes() const;

    PresetResult saveTo (const PresetInfo& info, const juce::File& file);
    juce::File newFileForName (const juce::String& name, const juce::File& except) const;
    bool isUserNameTaken (const juce::String& name, const juce::String& exceptKey);
    bool saveFavourites();
};
} // namespace qnk::presets
