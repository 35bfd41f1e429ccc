#include "presets/PresetResources.h"

#include "presets/PresetDocument.h"
#include "presets/PresetFiles.h"
#include "presets/RegularFile.h"
#include "presets/XmlReading.h"

#include <map>
#include <set>
#include <vector>

namespace qnk::presets
{
namespace
{
const juce::Identifier resourceIdProperty ("qvResourceId");
const juce::Identifier resourcePathProperty ("qvResourcePath");

// Sizes are compared before anything is read, and only a regular file is read.
bool hasSameContent (const juce::File& file, const juce::MemoryBlock& bytes)
{
    if (checkRegularFile (file, (juce::int64) bytes.getSize()) != FileProblem::none ||
        file.getSize() != (juce::int64) bytes.getSize())
        return false;

    juce::MemoryBlock existing;
    return loadRegularFile (file, (juce::int64) bytes.getSize(), existing) == FileProblem::none && existing == bytes;
}

// The file to write a resource to: its own name, or the name with " (n)" before the extension
// when another file already has it; a file with the same bytes is reused.
juce::File targetForResource (const juce::File& folder, const juce::String& name, const juce::MemoryBlock& bytes)
{
    auto lastDot = name.lastIndexOfChar ('.');
    auto base = lastDot > 0 ? name.substring (0, lastDot) : name;
    auto extension = lastDot > 0 ? name.substring (lastDot) : juce::String();

    auto target = fileInFolder (folder, name);

    // Anything at the name, a FIFO or a folder included, moves on to the next name.
    for (int n = 2; anythingAt (target) && ! hasSameContent (target, bytes); ++n)
        target = fileInFolder (folder, base + " (" + juce::String (n) + ")" + extension);

    return target;
}
} // namespace

juce::String fileNamePart (const juce::String& path)
{
    auto lastSeparator = juce::jmax (path.lastIndexOfChar ('/'), path.lastIndexOfChar ('\\'));
    return path.substring (lastSeparator + 1);
}

juce::Array<juce::ValueTree> resourceNodes (const juce::ValueTree& tree)
{
    juce::Array<juce::ValueTree> result;
    juce::Array<juce::ValueTree> pending;

    if (tree.isValid())
        pending.add (tree);

    while (! pending.isEmpty())
    {
        auto node = pending.removeAndReturn (pending.size() - 1);

        if (node.hasProperty (resourceIdProperty))
            result.add (node);

        for (int i = node.getNumChildren(); --i >= 0;)
            pending.add (node.getChild (i));
    }

    return result;
}

juce::StringArray embedResources (PresetData& data)
{
    juce::StringArray notIncluded;
    data.resources = juce::ValueTree ("Resources");

    for (auto& node : resourceNodes (data.extras))
    {
        auto path = node.getProperty (resourcePathProperty).toString();

        if (path.isEmpty())
            continue;

        if (juce::File::isAbsolutePath (path))
        {
            juce::MemoryBlock bytes;

            // A device or FIFO named as a sample would never end or never answer.
            if (loadRegularFile (juce::File (path), kMaxResourceFileBytes, bytes) == FileProblem::none)
            {
                juce::ValueTree resource ("Resource");
                resource.setProperty ("id", node.getProperty (resourceIdProperty).toString(), nullptr);
                resource.setProperty ("fileName", fileNamePart (path), nullptr);
                resource.setProperty ("data", bytes.toBase64Encoding(), nullptr);
                data.resources.appendChild (resource, nullptr);
                continue;
            }
        }

        notIncluded.add (fileNamePart (path));
    }

    return notIncluded;
}

bool unpackResources (PresetData& data, const juce::File& folder, juce::String& message)
{
    std::map<juce::String, juce::String> writtenPaths;

    // Only resources the extras refer to are written, one per id: the last one that decodes,
    // as a later resource with the same id replaces an earlier one.
    std::set<juce::String> referenced;
    for (auto& node : resourceNodes (data.extras))
        referenced.insert (node.getProperty (resourceIdProperty).toString());

    std::map<juce::String, std::vector<juce::ValueTree>> candidates;
    for (const auto& resource : data.resources)
    {
        auto id = resource.getProperty ("id").toString();
        if (id.isNotEmpty() && referenced.count (id) != 0)
            candidates[id].push_back (resource);
    }

    for (auto& [id, resources] : candidates)
    {
        juce::MemoryBlock bytes;
        juce::ValueTree resource;

        for (auto it = resources.rbegin(); it != resources.rend() && ! resource.isValid(); ++it)
            if (decodeMemoryBlockText (it->getProperty ("data").toString(), bytes) && ! bytes.isEmpty())
                resource = *it;

        if (! resource.isValid())
            continue;

        auto name = juce::File::createLegalFileName (fileNamePart (resource.getProperty ("fileName").toString()));

        if (name.isEmpty() || name.startsWithChar ('.'))
            name = "resource.bin";

        auto target = targetForResource (folder, name, bytes);

        if (target.getParentDirectory() != folder)
            continue;

        if (! anythingAt (target) && ! writeDataFile (target, bytes, message))
            return false;

        writtenPaths[id] = target.getFullPathName();
    }

    for (auto& node : resourceNodes (data.extras))
    {
        auto found = writtenPaths.find (node.getProperty (resourceIdProperty).toString());
        node.setProperty (resourcePathProperty, found != writtenPaths.end() ? found->second : juce::String(), nullptr);
    }

    data.resources = juce::ValueTree ("Resources");
    return true;
}
} // namespace qnk::presets
