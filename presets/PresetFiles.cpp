/*
 * Writes text or bytes to a target file through a temporary file that replaces the target once it
 * is complete. Both writers create the parent folder first, then hand a small write function to
 * writeThroughTemporary, and turn a failure into a message with the full path.
 */
#include "presets/PresetFiles.h"

namespace qnk::presets
{
namespace
{
bool ensureParentFolder (const juce::File& target, juce::String& message)
{
    auto folder = target.getParentDirectory();

    if (folder.isDirectory() || folder.createDirectory().wasOk())
        return true;

    message = "Cannot create the folder " + folder.getFullPathName();
    return false;
}

// File::replaceWithText and replaceWithData ignore a failed append and would then move a
// truncated file over the target, so the temporary file is written and checked here.
template <typename WriteFunction>
bool writeThroughTemporary (const juce::File& target, WriteFunction&& write, bool& replaced)
{
    // The return value covers the writing alone. `replaced` reports the exchange of the target, so
    // writeTextFile can name the step that failed.
    replaced = false;
    juce::TemporaryFile temp (target, juce::TemporaryFile::useHiddenFile);

    {
        // The inner block closes the stream before the exchange, because Windows refuses to move a
        // file that is still open.
        juce::FileOutputStream out (temp.getFile());

        if (out.failedToOpen())
            return false;

        auto ok = write (out);
        // The stream buffers its output, so a full disk may show only at the flush; the status is
        // therefore checked after it.
        out.flush();

        if (! ok || out.getStatus().failed())
            return false;
    }

    replaced = temp.overwriteTargetFileWithTemporary();
    return true;
}
} // namespace

bool writeTextFile (const juce::File& target, const juce::String& text, juce::String& message)
{
    if (! ensureParentFolder (target, message))
        return false;

    bool replaced = false;
    auto written = writeThroughTemporary (
        target, [&text] (juce::FileOutputStream& out) { return out.writeText (text, false, false, "\n"); }, replaced);

    if (! written)
    {
        message = "Cannot write " + target.getFullPathName();
        return false;
    }

    if (! replaced)
    {
        message = "Cannot replace " + target.getFullPathName();
        return false;
    }

    return true;
}

bool writeDataFile (const juce::File& target, const juce::MemoryBlock& data, juce::String& message)
{
    if (! ensureParentFolder (target, message))
        return false;

    bool replaced = false;
    // An empty block needs no write call and counts as written, which makes the target an empty
    // file.
    auto written = writeThroughTemporary (
        target,
        [&data] (juce::FileOutputStream& out) { return data.isEmpty() || out.write (data.getData(), data.getSize()); },
        replaced);

    if (! written || ! replaced)
    {
        message = "Cannot write " + target.getFullPathName();
        return false;
    }

    return true;
}

juce::File fileInFolder (const juce::File& folder, const juce::String& name)
{
    return juce::File (folder.getFullPathName() + juce::File::getSeparatorString() + name);
}
} // namespace qnk::presets
