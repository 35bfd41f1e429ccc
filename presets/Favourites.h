#pragma once

#include <juce_core/juce_core.h>

namespace qnk::presets
{
inline constexpr const char* kFavouritesFileName = "favourites.xml";

// The favourite preset keys in the order they were marked, without duplicates.
class Favourites
{
public:
    // A missing or unreadable file, or one of another kind, gives an empty list.
    void load (const juce::File& file);
    bool save (const juce::File& file, const juce::String& productIdentifier, juce::String& message) const;

    bool contains (const juce::String& key) const;
    // Both return whether the list changed.
    bool add (const juce::String& key);
    bool remove (const juce::String& key);
    // Moves a favourite to a new key at the end of the list; false when the old key is no favourite.
    bool replace (const juce::String& oldKey, const juce::String& newKey);

    const juce::StringArray& keys() const noexcept { return list; }

private:
    juce::StringArray list;
};
} // namespace qnk::presets
