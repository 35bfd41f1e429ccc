/*
 * Keeps the favourite keys as an ordered string list and stores them as a small XML document with
 * one child element per key. Loading clears the list first and returns early at each failed step,
 * so old keys never mix with those of another file. Changes stay in memory until the caller saves.
 */
#include "presets/Favourites.h"

#include "presets/PresetDocument.h"
#include "presets/PresetFiles.h"
#include "presets/RegularFile.h"
#include "presets/XmlReading.h"

namespace qnk::presets
{
void Favourites::load (const juce::File& file)
{
    list.clear();

    juce::MemoryBlock bytes;

    if (loadRegularFile (file, kMaxPresetFileBytes, bytes) != FileProblem::none)
        return;

    juce::String text, problem;

    if (! decodeDocumentText (bytes.getData(), bytes.getSize(), text, problem))
        return;

    auto root = parseXmlText (text, problem);

    if (root == nullptr || ! root->getTagName().equalsIgnoreCase ("Favourites"))
        return;

    // A key listed twice in the file is kept once, at its first place.
    for (auto* child : root->getChildIterator())
        if (! child->isTextElement() && child->getTagName().equalsIgnoreCase ("Favourite"))
            list.addIfNotAlreadyThere (child->getStringAttribute ("key"));
}

bool Favourites::save (const juce::File& file, const juce::String& productIdentifier, juce::String& message) const
{
    juce::XmlElement root ("Favourites");
    root.setAttribute ("product", productIdentifier);

    for (auto& key : list)
        root.createNewChildElement ("Favourite")->setAttribute ("key", key);

    return writeTextFile (file, root.toString(), message);
}

bool Favourites::contains (const juce::String& key) const { return list.contains (key); }

bool Favourites::add (const juce::String& key) { return list.addIfNotAlreadyThere (key); }

bool Favourites::remove (const juce::String& key)
{
    auto before = list.size();
    list.removeString (key);
    return list.size() != before;
}

bool Favourites::replace (const juce::String& oldKey, const juce::String& newKey)
{
    // Removing first lets a newKey equal to oldKey move to the end. If newKey is already listed,
    // the list only gets one shorter.
    if (! remove (oldKey))
        return false;

    add (newKey);
    return true;
}
} // namespace qnk::presets
