/*
 * Checks that the two preset file writers either put the complete new content in place or leave
 * what was there and explain why. Each test works in its own TempFolder, writes through
 * writeTextFile or writeDataFile, then reads the disk back with JUCE instead of relying on the
 * returned bool. The failure tests compare the exact message text, so a change of wording in the
 * writers has to be made here too. The last test covers fileInFolder, which turns a name into a
 * path.
 */
#include "PresetTestSupport.h"

#include "presets/PresetFiles.h"

#include <sys/stat.h>

using namespace qnk::presets;
using presets_test::fileNamesIn;
using presets_test::TempFolder;

TEST (PresetFiles, TextWriterCreatesFoldersAndWritesLineFeeds)
{
    TempFolder temp;
    auto target = temp.folder.getChildFile ("a").getChildFile ("b").getChildFile ("x.txt");
    juce::String message;

    // Line feeds stay and carriage returns are dropped, even one standing alone:
    // "one\r\ntwo\rthree" becomes "one\ntwothree", not three lines. The two bytes of the accented
    // letter must come through unchanged as UTF-8.
    ASSERT_TRUE (writeTextFile (target, juce::String (juce::CharPointer_UTF8 ("one\r\ntwo\rthree\n\xc3\xa9")), message))
        << message;
    juce::MemoryBlock bytes;
    ASSERT_TRUE (target.loadFileAsData (bytes));
    EXPECT_EQ (bytes.toString(), juce::String (juce::CharPointer_UTF8 ("one\ntwothree\n\xc3\xa9")));
    EXPECT_NE ((juce::uint8) bytes[0], 0xef); // no byte order mark

    ASSERT_TRUE (writeTextFile (target, "replaced", message));
    EXPECT_EQ (target.loadFileAsString(), "replaced");
    EXPECT_EQ (fileNamesIn (target.getParentDirectory()), juce::StringArray {"x.txt"}); // no temporary file left
}

TEST (PresetFiles, DataWriterWritesExactBytes)
{
    TempFolder temp;
    auto target = temp.folder.getChildFile ("sub").getChildFile ("x.bin");
    // The length is passed because the data holds a zero byte. Measured as a C string it would end
    // after two bytes, and the 0xff would go untested.
    juce::MemoryBlock data ("\r\n\0\xff", 4);
    juce::String message;

    ASSERT_TRUE (writeDataFile (target, data, message)) << message;
    juce::MemoryBlock back;
    ASSERT_TRUE (target.loadFileAsData (back));
    EXPECT_EQ (back, data);

    // An empty block gives an empty file, not a missing one.
    ASSERT_TRUE (writeDataFile (target, {}, message)) << message;
    EXPECT_TRUE (target.existsAsFile());
    EXPECT_EQ (target.getSize(), 0);
}

TEST (PresetFiles, FolderThatCannotBeCreated)
{
    TempFolder temp;
    auto blocker = temp.folder.getChildFile ("blocker");
    ASSERT_TRUE (blocker.replaceWithText ("a file where a folder should be"));
    auto target = blocker.getChildFile ("x.txt");
    juce::String message;

    EXPECT_FALSE (writeTextFile (target, "text", message));
    // The message names the parent that could not be made, here the blocking file, and not the
    // target below it.
    EXPECT_EQ (message, "Cannot create the folder " + blocker.getFullPathName());
    EXPECT_FALSE (writeDataFile (target, juce::MemoryBlock ("x", 1), message));
    EXPECT_EQ (message, "Cannot create the folder " + blocker.getFullPathName());
}

TEST (PresetFiles, FailedReplacementKeepsWhatWasThere)
{
    TempFolder temp;
    // A target that is a folder with content cannot be replaced by a file.
    auto target = temp.folder.getChildFile ("target.qvpreset");
    ASSERT_TRUE (target.createDirectory().wasOk());
    ASSERT_TRUE (target.getChildFile ("keep.txt").replaceWithText ("kept"));
    juce::String message;

    EXPECT_FALSE (writeTextFile (target, "new", message));
    EXPECT_EQ (message, "Cannot replace " + target.getFullPathName());
    EXPECT_FALSE (writeDataFile (target, juce::MemoryBlock ("x", 1), message));
    // The two writers report the same obstacle in different words: the text writer says "Cannot
    // replace", the data writer "Cannot write".
    EXPECT_EQ (message, "Cannot write " + target.getFullPathName());

    EXPECT_EQ (target.getChildFile ("keep.txt").loadFileAsString(), "kept");
    EXPECT_EQ (fileNamesIn (temp.folder), juce::StringArray {"target.qvpreset"});
}

TEST (PresetFiles, ReadOnlyFolderKeepsTheOldFile)
{
    TempFolder temp;
    auto folder = temp.folder.getChildFile ("locked");
    ASSERT_TRUE (folder.createDirectory().wasOk());
    auto target = folder.getChildFile ("x.qvpreset");
    ASSERT_TRUE (target.replaceWithText ("old"));
    // Mode 0555 takes away the right to add, rename or delete entries in the folder, while
    // x.qvpreset itself stays readable for the final check. Both ways out of the test set 0755
    // again so that the folder's content can be deleted.
    ASSERT_EQ (::chmod (folder.getFullPathName().toRawUTF8(), 0555), 0);

    // Permissions do not stop a privileged user; the folder-as-target case covers that situation.
    auto probe = folder.getChildFile ("probe");
    if (probe.create().wasOk())
    {
        probe.deleteFile();
        ::chmod (folder.getFullPathName().toRawUTF8(), 0755);
        GTEST_SKIP() << "running with privileges that ignore folder permissions";
    }

    juce::String message;
    EXPECT_FALSE (writeTextFile (target, "new", message));
    EXPECT_EQ (message, "Cannot write " + target.getFullPathName());
    EXPECT_FALSE (writeDataFile (target, juce::MemoryBlock ("new", 3), message));
    EXPECT_EQ (message, "Cannot write " + target.getFullPathName());
    EXPECT_EQ (target.loadFileAsString(), "old");

    ::chmod (folder.getFullPathName().toRawUTF8(), 0755);
}

TEST (PresetFiles, FileInFolderNeverLeavesTheFolder)
{
    TempFolder temp;
    // JUCE treats a path starting with "~" as absolute, so a plain getChildFile would resolve
    // these names outside the folder.
    for (auto name : {"~", "~root", "~take 2.wav"})
        EXPECT_EQ (fileInFolder (temp.folder, name).getParentDirectory(), temp.folder) << name;
}
