/*
 * Puts FIFOs, devices, folders and symlink loops where the preset code expects ordinary files, and
 * checks that each operation refuses or steps around them in good time. makeAt creates the odd
 * path, expectQuickly then runs the operation in a child, and the fixture gives each test its own
 * temporary folder and manager. Most tests go through all the kinds in one loop, so paths either
 * carry the name of the kind or are cleared between rounds.
 */
#include "PresetTestSupport.h"

#include "presets/PresetDocument.h"
#include "presets/PresetResources.h"
#include "support/BoundedRun.h"

#include <sys/stat.h>
#include <unistd.h>

using namespace qnk::presets;
using namespace presets_test;

namespace
{
// The kinds of path that are not what they claim: reading any of them would block, never end or fail.
enum class Kind
{
    // Opening a FIFO for reading blocks until some process opens it for writing, and here none
    // does.
    fifo,
    // Reading /dev/zero never reaches an end, so a loop that reads up to the end of the file would
    // not stop.
    device,
    folder,
    // The link points at itself, so the system gives up resolving it and any attempt to open it
    // fails.
    symlinkLoop
};

const Kind allKinds[] = {Kind::fifo, Kind::device, Kind::folder, Kind::symlinkLoop};

const char* kindName (Kind kind)
{
    switch (kind)
    {
    case Kind::fifo:
        return "FIFO";
    case Kind::device:
        return "device";
    case Kind::folder:
        return "folder";
    case Kind::symlinkLoop:
        return "symlink loop";
    }
    // Only a value outside the enum gets here.
    return "";
}

// The path must be free, as mkfifo and symlink fail on an existing entry. A failed ASSERT leaves
// only this function, and the calling test carries on.
void makeAt (const juce::File& file, Kind kind)
{
    const auto path = file.getFullPathName();
    file.getParentDirectory().createDirectory();
    switch (kind)
    {
    case Kind::fifo:
        ASSERT_EQ (mkfifo (path.toRawUTF8(), 0600), 0);
        break;
    case Kind::device:
        // A link to the device does the job of a device node without the rights needed to create
        // one.
        ASSERT_EQ (symlink ("/dev/zero", path.toRawUTF8()), 0);
        break;
    case Kind::folder:
        ASSERT_TRUE (file.createDirectory().wasOk());
        // With something inside, the folder cannot be removed by a plain, non-recursive delete.
        ASSERT_TRUE (file.getChildFile ("inside").replaceWithText ("x"));
        break;
    case Kind::symlinkLoop:
        ASSERT_EQ (symlink (path.toRawUTF8(), path.toRawUTF8()), 0);
        break;
    }
}

// Runs `check` in a child with a time limit, so a regression shows as a failed case, not a hung run.
void expectQuickly (Kind kind, const char* where, const std::function<bool()>& check)
{
    // The verdict travels back as the exit code, 0 for true and 1 for false. Checks therefore
    // return a bool and do not use EXPECT themselves.
    const auto run = caldrith::test::runBounded ([&] { return check() ? 0 : 1; }, 3000, (size_t) 512 << 20);
    EXPECT_TRUE (run.finished) << where << " with a " << kindName (kind) << ": hung or crashed";
    EXPECT_EQ (run.exitCode, 0) << where << " with a " << kindName (kind) << ": wrong result";
}

class HostilePathTest : public ::testing::Test
{
protected:
    // The order of the members matters: userFolder is derived from temp, and the manager is built
    // from the processor, the module and the folder. Destruction runs backwards, so the manager
    // goes first and the folder last.
    TempFolder temp;
    juce::File userFolder = temp.folder.getChildFile ("user");
    TestProcessor processor;
    SampleModule module;
    std::unique_ptr<PresetManager> manager = makeManager (processor, module, userFolder);
};
} // namespace

TEST_F (HostilePathTest, ReadingACheckedOrImportedPresetRefusesAnythingButARegularFile)
{
    for (auto kind : allKinds)
    {
        // The kind is part of the name, so each round gets a free path.
        const auto file = temp.folder.getChildFile (juce::String ("odd ") + kindName (kind) + ".qvpreset");
        makeAt (file, kind);
        expectQuickly (kind, "readPresetFile",
                       [&]
                       {
                           PresetData data;
                           juce::String message;
                           // The refusal has to name the file: the message must end with its full
                           // path.
                           return ! readPresetFile (file, manager->expectation(), data, message) &&
                                  message.endsWith (file.getFullPathName());
                       });
        expectQuickly (kind, "importPreset",
                       [&]
                       {
                           // A refused import must also leave nothing behind, not even an empty
                           // Resources folder.
                           const auto result = manager->importPreset (file);
                           return result.code == PresetResult::invalidInput &&
                                  ! userFolder.getChildFile ("Resources").exists();
                       });
    }
}

TEST_F (HostilePathTest, TheUserFolderListsOnlyRegularVisiblePresets)
{
    ASSERT_EQ (manager->saveAs ({"Night", "Pads", "", "", ""}, false).code, 0);
    const auto saved = userFolder.getChildFile ("Night.qvpreset");
    // What a crash during a save can leave beside the file it was replacing.
    ASSERT_TRUE (saved.copyFileTo (userFolder.getChildFile (".Night_temp3f2a9c1.qvpreset")));
    // All four kinds lie in the folder together, and with the preset extension, so nothing but
    // their type can keep them off the list.
    for (auto kind : allKinds)
        makeAt (userFolder.getChildFile (juce::String ("odd ") + kindName (kind) + ".qvpreset"), kind);

    // The kind passed here serves only as a label for a failure; the refresh meets all four.
    expectQuickly (Kind::fifo, "refresh",
                   [&]
                   {
                       manager->refresh();
                       int users = 0;
                       for (const auto& entry : manager->entries())
                           users += entry.kind == PresetKind::user ? 1 : 0;
                       // One user preset out of six entries: the saved one counts, the hidden copy
                       // and the four odd paths do not.
                       return users == 1 && manager->entryForKey ("user:Night.qvpreset") != nullptr;
                   });
}

TEST_F (HostilePathTest, AFavouritesFileThatIsNoFileReadsAsEmpty)
{
    for (auto kind : allKinds)
    {
        const auto file = userFolder.getChildFile ("favourites.xml");
        // Every round uses the same path, so what the last one left has to go before makeAt can
        // create the next kind.
        file.deleteRecursively();
        makeAt (file, kind);
        expectQuickly (kind, "favourites",
                       [&]
                       {
                           manager->refresh();
                           return ! manager->isFavourite ("factory:Init");
                       });
    }
}

TEST_F (HostilePathTest, ExportLeavesOutASampleThatIsNoFile)
{
    for (auto kind : allKinds)
    {
        const auto sample = temp.folder.getChildFile (juce::String ("sample ") + kindName (kind));
        makeAt (sample, kind);
        // The preset is saved with this path as its sample. Saving has to succeed, since it is the
        // export that must notice the problem.
        module.path = sample.getFullPathName();
        const auto name = juce::String ("With ") + kindName (kind);
        ASSERT_EQ (manager->saveAs ({name, "Pads", "", "", ""}, false).code, 0);
        expectQuickly (
            kind, "exportPreset",
            [&]
            {
                const auto result =
                    manager->exportPreset ("user:" + name + ".qvpreset", temp.folder.getChildFile ("out.qvpreset"));
                // A sample that cannot be read does not fail the export; the preset is written
                // without it and the message names what was left out.
                return result.code == PresetResult::ok &&
                       result.message.endsWith ("Not included (missing or too large): " + sample.getFileName());
            });
    }
}

TEST_F (HostilePathTest, UnpackingPastANameThatIsNoFileTakesTheNextName)
{
    const auto resources = userFolder.getChildFile ("Resources");
    for (auto kind : allKinds)
    {
        const auto name = juce::String ("take ") + kindName (kind) + ".wav";
        makeAt (resources.getChildFile (name), kind);

        PresetData data;
        // A ValueTree is a handle to shared data, so node still sees the property that
        // unpackResources sets on the tree inside data.extras.
        juce::ValueTree node ("Sample");
        node.setProperty ("qvResourceId", "sample.0", nullptr);
        data.extras.appendChild (node, nullptr);
        juce::ValueTree resource ("Resource");
        // The same identifier as in the node above; it links the sample to its embedded data.
        resource.setProperty ("id", "sample.0", nullptr);
        resource.setProperty ("fileName", name, nullptr);
        resource.setProperty ("data", juce::MemoryBlock ("abc", 3).toBase64Encoding(), nullptr);
        data.resources.appendChild (resource, nullptr);

        expectQuickly (kind, "unpackResources",
                       [&]
                       {
                           juce::String message;
                           // "take FIFO.wav" is occupied, so the data must go to "take FIFO
                           // (2).wav", and the node must point there.
                           return unpackResources (data, resources, message) &&
                                  node.getProperty ("qvResourcePath").toString() ==
                                      resources.getChildFile (juce::String ("take ") + kindName (kind) + " (2).wav")
                                          .getFullPathName();
                       });
    }
}

TEST_F (HostilePathTest, AFavouriteThatCannotBeSavedSaysSo)
{
    const auto file = userFolder.getChildFile ("favourites.xml");
    // A folder with something in it cannot be replaced by the written file, not even by root.
    ASSERT_TRUE (file.getChildFile ("keep").create().wasOk());
    EXPECT_FALSE (manager->setFavourite ("factory:Init", true));
    EXPECT_EQ (manager->getLastMessage(), "Cannot replace " + file.getFullPathName());
    // The mark stays set in memory although the first write failed, so the same call now finds no
    // change and reports success.
    EXPECT_TRUE (manager->setFavourite ("factory:Init", true)) << "nothing to write the second time";
}
