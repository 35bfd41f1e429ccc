/*
 * Exercises PresetManager from outside: a test changes parameters or the sample path, calls the
 * manager, then checks the result code, the message, the live values and the files on disk. The
 * fixture gives each test a fresh temporary folder, processor and sample module, with one manager
 * working on all three. Some tests build a second manager on the same folder to see what a new
 * instance finds there. Presets are addressed by keys, "factory:" plus a name or "user:" plus a
 * file name, and the expected lists rely on the five factory presets that come from the test
 * support header. Files changed behind the manager's back show up in its list only after
 * refresh().
 */
#include "PresetTestSupport.h"

#include "presets/PresetDocument.h"

using namespace qnk::presets;
using namespace presets_test;

namespace
{
// The declaration order matters: manager is built from the three members above it and, being last,
// is destroyed before them.
class PresetManagerTest : public ::testing::Test
{
protected:
    TempFolder temp;
    TestProcessor processor;
    SampleModule module;
    std::unique_ptr<PresetManager> manager = makeManager (processor, module, temp.folder);

    juce::File userFile (const juce::String& name) const { return temp.folder.getChildFile (name); }

    // Saves under the category "Pads" with the other text fields empty. Across these tests code 0
    // means success, 1 an unusable name or a file that cannot be found, 2 a name already taken, 3
    // an action refused for factory presets, and 4 a preset that does not exist or nothing to step
    // to.
    PresetResult saveAs (const juce::String& name, bool overwrite = false)
    {
        return manager->saveAs ({name, "Pads", "", "", ""}, overwrite);
    }

    // The positions are indices into entries() as it stands now, so convert them before a save,
    // rename, removal or refresh changes the list.
    juce::StringArray keysOf (const std::vector<int>& positions)
    {
        juce::StringArray keys;

        for (auto position : positions)
            keys.add (manager->entries()[(size_t) position].key);

        return keys;
    }

    // Looks at files directly in the folder, so a subfolder with a preset-like name is not
    // counted. The sort is case-sensitive, which gives the comparisons a fixed order whatever
    // order the file system returns.
    juce::StringArray presetFiles() const
    {
        juce::StringArray names;

        for (auto& f : temp.folder.findChildFiles (juce::File::findFiles, false, "*.qvpreset"))
            names.add (f.getFileName());

        names.sort (false);
        return names;
    }

    // The state as the host saves it: the parameter tree's copy with the preset state keys written in.
    juce::ValueTree savedState()
    {
        auto tree = processor.state.copyState();
        manager->writeToState (tree);
        return tree;
    }
};

// Counts only the notifications that carry the programChanged flag, so other processor changes do
// not disturb the totals.
struct ProgramChangeListener : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (details.programChanged)
            ++programChanges;
    }

    int programChanges = 0;
};
} // namespace

TEST_F (PresetManagerTest, StartsOnTheFirstFactoryPresetWithoutApplyingIt)
{
    // Set before the second manager is built: had construction applied "Init", mix would no longer
    // be 0.8. The savedState() checks below go through the fixture's own manager, not through
    // fresh.
    processor.setPlain ("mix", 0.8f);
    auto fresh = makeManager (processor, module, temp.folder);

    EXPECT_EQ (fresh->getCurrentKey(), "factory:Init");
    EXPECT_EQ (fresh->getCurrentName(), "Init");
    EXPECT_EQ (fresh->getProgramIndex(), 0);
    EXPECT_NEAR (processor.plain ("mix"), 0.8f, 1e-6);
    EXPECT_EQ (savedState().getProperty ("presetKey").toString(), "factory:Init");
    EXPECT_EQ ((int) savedState().getProperty ("program"), 0);

    // With no factory presets and an empty folder there is nothing to start on: the key is empty,
    // yet the program index is still 0 and not -1.
    auto empty = makeManager (processor, module, temp.folder, {});
    EXPECT_EQ (empty->getCurrentKey(), "");
    EXPECT_EQ (empty->getProgramIndex(), 0);
    EXPECT_FALSE (empty->isModified());
}

TEST_F (PresetManagerTest, DefaultFolderBelongsToTheProduct)
{
    // This constructor call passes no folder, so the manager has to derive one from the product.
    // The fixture's manager was given a folder and must keep it.
    auto defaulted =
        std::make_unique<PresetManager> (processor, processor.state, makeProduct(), makeFactory(), Hooks());
    auto expected = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                        .getChildFile ("Velmora")
                        .getChildFile ("Presets")
                        .getChildFile ("Caldrith");
    EXPECT_EQ (defaulted->getUserFolder(), expected);
    EXPECT_EQ (defaulted->getResourceFolder(), expected.getChildFile ("Resources"));
    EXPECT_EQ (manager->getUserFolder(), temp.folder);
}

TEST_F (PresetManagerTest, EntriesListFactoryThenUsersInNaturalOrder)
{
    for (auto name : {"pad 10", "Pad 2", "pad 1"})
        ASSERT_EQ (saveAs (name).code, 0);

    // Files that are not readable presets are left out without a message.
    ASSERT_TRUE (userFile ("broken.qvpreset").replaceWithText ("<VelmoraPreset"));
    ASSERT_TRUE (userFile ("notes.txt").replaceWithText ("not a preset"));
    // Written by other means: names differing only in case are both listed.
    ASSERT_TRUE (
        userFile ("pad 2.qvpreset")
            .replaceWithText (userFile ("Pad 2.qvpreset").loadFileAsString().replace ("\"Pad 2\"", "\"PAD 2\"")));
    // The manager has not seen the files written directly above, so it needs a new scan. The two
    // "pad 2" files exist side by side only on a file system that tells upper from lower case.
    manager->refresh();

    juce::StringArray names, keys;
    for (auto& entry : manager->entries())
    {
        names.add (entry.info.name);
        keys.add (entry.key);
    }

    // Numbers inside names compare by value, so "pad 10" follows "Pad 2" although plain text order
    // would put it first. Case does not separate the user names either. The five factory presets
    // take positions 0 to 4 and the users 5 to 8.
    EXPECT_EQ (names, (juce::StringArray {"Init", "Warm Pad", "Deep Bass", "Glass Pad", "Odd One", "pad 1", "Pad 2",
                                          "PAD 2", "pad 10"}));
    EXPECT_EQ (keys[0], "factory:Init");
    EXPECT_EQ (keys[5], "user:pad 1.qvpreset");
    EXPECT_EQ (manager->entries()[1].info.author, "Velmora");
    EXPECT_EQ (manager->entries()[1].index, 1);
    // index is the place in the factory list, and -1 marks a user preset. It differs from the
    // position in entries(), which is 5 for this one.
    EXPECT_EQ (manager->entries()[5].index, -1);
    EXPECT_EQ (manager->indexOfKey ("user:pad 10.qvpreset"), 8);
    EXPECT_EQ (manager->entryForKey ("user:nothing.qvpreset"), nullptr);
}

TEST_F (PresetManagerTest, SaveAsAndLoadRoundTrip)
{
    processor.setPlain ("cutoff", 2500.0f);
    processor.setPlain ("wave", 2.0f);
    processor.setPlain ("mono", 1.0f);
    processor.setPlain ("bypass", 1.0f);
    module.path = "/samples/choir.wav";

    // Three inputs are tidied on the way in: the name is trimmed and its inner spaces collapse to
    // "My Pad", the empty category becomes "User", and the description of 700 characters is cut to
    // 600.
    auto result = manager->saveAs ({"  My   Pad ", "", juce::String::repeatedString ("d", 700), "", ""}, false);
    EXPECT_EQ (result.code, 0);
    EXPECT_EQ (result.message, "Saved \"My Pad\"");
    EXPECT_EQ (result.key, "user:My Pad.qvpreset");
    EXPECT_EQ (manager->getCurrentKey(), "user:My Pad.qvpreset");
    EXPECT_TRUE (manager->isUserPresetCurrent());
    EXPECT_FALSE (manager->isModified());

    auto* entry = manager->entryForKey (result.key);
    ASSERT_NE (entry, nullptr);
    EXPECT_EQ (entry->info.category, "User");
    EXPECT_EQ (entry->info.description.length(), 600);

    auto text = userFile ("My Pad.qvpreset").loadFileAsString();
    EXPECT_TRUE (text.contains ("product=\"example.velmora.caldrith\""));
    EXPECT_FALSE (text.contains ("bypass"));
    EXPECT_TRUE (text.contains ("qvResourcePath=\"/samples/choir.wav\""));

    // Everything is moved away from the saved values so that the checks after the load cannot pass
    // by accident. bypass stays at 1 because the load must not touch it.
    processor.setPlain ("cutoff", 100.0f);
    processor.setPlain ("wave", 0.0f);
    processor.setPlain ("mono", 0.0f);
    module.path = {};
    EXPECT_TRUE (manager->isModified());

    auto loaded = manager->loadPreset (result.key);
    EXPECT_EQ (loaded.code, 0);
    // A successful load can still carry a message. Code 0 stands, the parameters are applied and
    // the path is handed to the module, although the sample is reported missing.
    EXPECT_EQ (loaded.message, "Sample missing.");
    EXPECT_NEAR (processor.plain ("cutoff"), 2500.0f, 0.5f);
    EXPECT_EQ (processor.plain ("wave"), 2.0f);
    EXPECT_EQ (processor.plain ("mono"), 1.0f);
    EXPECT_EQ (processor.plain ("bypass"), 1.0f); // never part of a preset
    EXPECT_EQ (module.path, "/samples/choir.wav");
    EXPECT_FALSE (manager->isModified());
    EXPECT_EQ (manager->getProgramIndex(), 0); // user loads leave the program alone
    // While a user preset is current the saved state holds -1 for the program, though
    // getProgramIndex() still answers 0.
    EXPECT_EQ ((int) savedState().getProperty ("program"), -1);
}

TEST_F (PresetManagerTest, SaveAsAsksBeforeOverwriting)
{
    processor.setPlain ("mix", 0.2f);
    ASSERT_EQ (saveAs ("Night Pad").code, 0);

    processor.setPlain ("mix", 0.9f);
    // Names are compared without regard to case, so "NIGHT pad" collides with "Night Pad". The
    // refusal must leave the file alone until overwrite is passed.
    auto taken = saveAs ("NIGHT pad");
    EXPECT_EQ (taken.code, 2);
    EXPECT_EQ (taken.message, "A user preset named \"NIGHT pad\" already exists.");

    auto overwritten = saveAs ("NIGHT pad", true);
    EXPECT_EQ (overwritten.code, 0);
    // Overwriting reuses the existing file, so the key keeps the old spelling "Night Pad" while
    // the name stored inside becomes "NIGHT pad". Existing keys, such as those in favourites,
    // therefore stay valid.
    EXPECT_EQ (overwritten.key, "user:Night Pad.qvpreset");
    EXPECT_EQ (presetFiles(), juce::StringArray {"Night Pad.qvpreset"});
    EXPECT_EQ (manager->entryForKey ("user:Night Pad.qvpreset")->info.name, "NIGHT pad");

    processor.setPlain ("mix", 0.1f);
    ASSERT_EQ (manager->loadPreset ("user:Night Pad.qvpreset").code, 0);
    EXPECT_NEAR (processor.plain ("mix"), 0.9f, 1e-6);
}

TEST_F (PresetManagerTest, SaveAsInputChecks)
{
    // Tabs, spaces and the control character all vanish in the clean-up, which leaves an empty
    // name. No file may be created for it.
    auto empty = saveAs (" \t\x01 ");
    EXPECT_EQ (empty.code, 1);
    EXPECT_EQ (empty.message, "Enter a name.");
    EXPECT_TRUE (presetFiles().isEmpty());

    // Unreadable files still occupy their names.
    ASSERT_TRUE (userFile ("My Pad.qvpreset").replaceWithText ("junk"));
    // Even a folder blocks a file name. With "My Pad" taken by a junk file and "My Pad (2)" by
    // this folder, the first free name is "My Pad (3)".
    ASSERT_TRUE (userFile ("My Pad (2).qvpreset").createDirectory().wasOk());
    auto result = saveAs ("My Pad");
    EXPECT_EQ (result.code, 0);
    EXPECT_EQ (result.key, "user:My Pad (3).qvpreset");
    EXPECT_EQ (userFile ("My Pad.qvpreset").loadFileAsString(), "junk");

    // Reserved and path-like names still land in the folder.
    EXPECT_EQ (saveAs ("con").key, "user:_con.qvpreset");
    // "con" gains an underscore because Windows reserves it as a device name. "~root" keeps its
    // tilde yet stays inside the folder, and "../Up" loses the part that points to the parent.
    EXPECT_EQ (saveAs ("~root").key, "user:~root.qvpreset");
    EXPECT_EQ (saveAs ("../Up").key, "user:Up.qvpreset");
    EXPECT_TRUE (userFile ("Up.qvpreset").existsAsFile());
}

TEST_F (PresetManagerTest, SaveRewritesTheCurrentUserPreset)
{
    // A new manager starts on "factory:Init", so this save meets the refusal for factory presets.
    auto factorySave = manager->save();
    EXPECT_EQ (factorySave.code, 3);
    EXPECT_EQ (factorySave.message, "Factory presets are read-only. Use Save As.");

    ASSERT_EQ (saveAs ("Keys").code, 0);
    processor.setPlain ("mix", 0.7f);
    EXPECT_TRUE (manager->isModified());

    auto saved = manager->save();
    EXPECT_EQ (saved.code, 0);
    EXPECT_EQ (saved.message, "Saved \"Keys\"");
    EXPECT_FALSE (manager->isModified());

    processor.setPlain ("mix", 0.1f);
    ASSERT_EQ (manager->loadPreset ("user:Keys.qvpreset").code, 0);
    EXPECT_NEAR (processor.plain ("mix"), 0.7f, 1e-6);

    // After the refresh the preset is gone from the list but its key is still the current one.
    // save() must report that instead of quietly creating the file again.
    ASSERT_TRUE (userFile ("Keys.qvpreset").deleteFile());
    manager->refresh();
    auto gone = manager->save();
    EXPECT_EQ (gone.code, 4);
    EXPECT_EQ (gone.message, "The preset file no longer exists. Use Save As.");
}

TEST_F (PresetManagerTest, LoadingFailures)
{
    // The factory list has indices 0 to 4, so 5 is the first one past the end and -1 the first
    // below it.
    EXPECT_EQ (manager->loadFactoryPreset (5).message, "No such factory preset.");
    EXPECT_EQ (manager->loadFactoryPreset (-1).code, 4);
    EXPECT_EQ (manager->loadPreset ("factory:Gone").message, "That factory preset no longer exists.");
    EXPECT_EQ (manager->loadPreset ("user:nothing.qvpreset").message, "The preset file no longer exists.");

    ASSERT_EQ (saveAs ("Moved").code, 0);
    // Makes a different preset current first, so the end of the test can show that a failed load
    // leaves the current key where it was.
    ASSERT_EQ (manager->loadFactoryPreset (1).code, 0);
    // Renamed by another program: the old key stays listed until the next scan.
    ASSERT_TRUE (userFile ("Moved.qvpreset").moveFileTo (userFile ("Elsewhere.qvpreset")));
    auto result = manager->loadPreset ("user:Moved.qvpreset");
    EXPECT_EQ (result.code, 1);
    // The key is still listed, so the failure comes from reading the file. That is why the code is
    // 1 with the full path, and not the "no longer exists" answer for an unknown key.
    EXPECT_EQ (result.message, "File not found: " + userFile ("Moved.qvpreset").getFullPathName());
    EXPECT_EQ (manager->getLastMessage(), result.message);
    EXPECT_EQ (manager->getCurrentKey(), "factory:Warm Pad");
}

TEST_F (PresetManagerTest, FactoryLoadSetsEveryParameterAndTellsTheHost)
{
    ProgramChangeListener listener;
    processor.addListener (&listener);

    processor.setPlain ("wave", 2.0f);
    processor.setPlain ("bypass", 1.0f);
    auto result = manager->loadFactoryPreset (1);
    EXPECT_EQ (result.code, 0);
    EXPECT_EQ (result.key, "factory:Warm Pad");
    EXPECT_NEAR (processor.plain ("cutoff"), 800.0f, 0.5f);
    // Values that the preset lists are applied, wave falls back to its default, and bypass keeps
    // the 1 set above because presets do not own it.
    EXPECT_NEAR (processor.plain ("mix"), 0.25f, 1e-6);
    EXPECT_EQ (processor.plain ("wave"), 0.0f); // not listed: back to its default
    EXPECT_EQ (processor.plain ("bypass"), 1.0f);
    EXPECT_EQ (manager->getProgramIndex(), 1);
    EXPECT_EQ ((int) savedState().getProperty ("program"), 1);
    EXPECT_EQ (listener.programChanges, 1);

    ASSERT_EQ (manager->loadPreset ("factory:Deep Bass").code, 0);
    EXPECT_EQ (manager->getProgramIndex(), 2);
    EXPECT_EQ (processor.plain ("mono"), 1.0f);
    EXPECT_EQ (listener.programChanges, 2);

    ASSERT_EQ (saveAs ("Mine").code, 0);
    ASSERT_EQ (manager->loadPreset ("user:Mine.qvpreset").code, 0);
    // Neither saving nor loading a user preset counts as a program change, so the total stays at
    // the two factory loads.
    EXPECT_EQ (listener.programChanges, 2);

    // The listener is a local object and the processor holds only a pointer to it, so it has to be
    // taken off before the test returns.
    processor.removeListener (&listener);
}

TEST_F (PresetManagerTest, ModifiedDetection)
{
    ASSERT_EQ (manager->loadFactoryPreset (3).code, 0);
    EXPECT_FALSE (manager->isModified());

    auto* cutoff = processor.state.getParameter ("cutoff");
    auto loaded = cutoff->getValue();
    // These steps are in the normalised 0 to 1 range. A difference of 0.0002 counts as an edit and
    // 0.00005 does not, so the tolerance lies between them and absorbs small rounding errors.
    cutoff->setValueNotifyingHost (loaded + 0.0002f);
    EXPECT_TRUE (manager->isModified());
    cutoff->setValueNotifyingHost (loaded + 0.00005f);
    EXPECT_FALSE (manager->isModified());
    cutoff->setValueNotifyingHost (loaded);

    processor.setPlain ("bypass", 1.0f);
    EXPECT_FALSE (manager->isModified());

    // A new sample alone marks a user preset, but not a factory preset.
    module.path = "/samples/new.wav";
    EXPECT_FALSE (manager->isModified());
    // Saving records the current sample path with the preset. From here on a different path counts
    // as an edit, and putting the old path back clears it.
    ASSERT_EQ (saveAs ("Textures").code, 0);
    EXPECT_FALSE (manager->isModified());
    module.path = "/samples/other.wav";
    EXPECT_TRUE (manager->isModified());
    module.path = "/samples/new.wav";
    EXPECT_FALSE (manager->isModified());

    // Without a baseline (state from an older project), a factory preset compares with its own values.
    auto older = savedState();
    // With the baseline child removed and the key set to "Glass Pad", only the factory preset's
    // own values are left to compare with. The four values set below match it, and moving mix from
    // 0.5 to 0.6 must be noticed.
    older.removeChild (older.getChildWithName ("PresetBaseline"), nullptr);
    older.setProperty ("presetKey", "factory:Glass Pad", nullptr);
    manager->restoreFromState (older);
    processor.setPlain ("cutoff", 5000.0f);
    processor.setPlain ("mix", 0.5f);
    processor.setPlain ("wave", 0.0f);
    processor.setPlain ("mono", 0.0f);
    EXPECT_FALSE (manager->isModified());
    processor.setPlain ("mix", 0.6f);
    EXPECT_TRUE (manager->isModified());
}

TEST_F (PresetManagerTest, RenameChangesNameFileAndKeyEverywhere)
{
    processor.setPlain ("mix", 0.3f);
    ASSERT_EQ (saveAs ("night pad").code, 0);
    manager->setFavourite ("factory:Init", true);
    manager->setFavourite ("user:night pad.qvpreset", true);
    manager->setFavourite ("factory:Deep Bass", true);
    processor.setPlain ("mix", 0.9f); // not captured by a rename

    // After the clean-up the new name differs from the old one only in case. The file on disk, the
    // current key, the saved state and the favourite must all take the new spelling.
    auto result = manager->rename ("user:night pad.qvpreset", " Night  Pad ");
    EXPECT_EQ (result.code, 0);
    EXPECT_EQ (result.message, "");
    EXPECT_EQ (result.key, "user:Night Pad.qvpreset");
    EXPECT_EQ (presetFiles(), juce::StringArray {"Night Pad.qvpreset"});
    EXPECT_EQ (manager->getCurrentKey(), "user:Night Pad.qvpreset");
    EXPECT_EQ (manager->getCurrentName(), "Night Pad");
    EXPECT_EQ (savedState().getProperty ("presetKey").toString(), "user:Night Pad.qvpreset");
    EXPECT_EQ (manager->entryForKey ("user:night pad.qvpreset"), nullptr);
    ASSERT_NE (manager->entryForKey (result.key), nullptr);
    EXPECT_EQ (manager->entryForKey (result.key)->info.name, "Night Pad");

    // The renamed favourite moves to the end of the list, in memory and on disk.
    auto favourites = juce::parseXML (userFile ("favourites.xml"));
    ASSERT_NE (favourites, nullptr);
    // The favourites were added as Init, night pad, Deep Bass. The renamed one leaves the middle
    // and is appended, so it is found at index 2.
    ASSERT_EQ (favourites->getNumChildElements(), 3);
    EXPECT_EQ (favourites->getChildElement (2)->getStringAttribute ("key"), "user:Night Pad.qvpreset");
    EXPECT_TRUE (manager->isFavourite ("user:Night Pad.qvpreset"));
    EXPECT_FALSE (manager->isFavourite ("user:night pad.qvpreset"));

    ASSERT_EQ (manager->loadPreset (result.key).code, 0);
    // The rename kept the sound stored in the file: 0.3 from the save comes back, not the 0.9 that
    // was live during the rename.
    EXPECT_NEAR (processor.plain ("mix"), 0.3f, 1e-6);

    auto other = manager->rename (result.key, "Dusk");
    EXPECT_EQ (other.key, "user:Dusk.qvpreset");
    EXPECT_EQ (presetFiles(), juce::StringArray {"Dusk.qvpreset"});
}

TEST_F (PresetManagerTest, RenameRefusals)
{
    ASSERT_EQ (saveAs ("One").code, 0);
    ASSERT_EQ (saveAs ("Two").code, 0);

    struct Case
    {
        const char* key;
        const char* name;
        int code;
        const char* message;
    };

    // Each row trips one check and must leave the files as they are. "TWO" is refused because the
    // clash test ignores case and "Two" already exists.
    const Case cases[] = {
        {"user:Gone.qvpreset", "X", 4, "The preset no longer exists."},
        {"factory:Init", "X", 3, "Factory presets cannot be renamed."},
        {"user:One.qvpreset", " \t ", 1, "Enter a name."},
        {"user:One.qvpreset", "TWO", 2, "A user preset named \"TWO\" already exists."},
    };

    for (auto& c : cases)
    {
        auto result = manager->rename (c.key, c.name);
        EXPECT_EQ (result.code, c.code) << c.key << " " << c.name;
        EXPECT_EQ (result.message, juce::String (c.message)) << c.key << " " << c.name;
    }

    EXPECT_EQ (presetFiles(), (juce::StringArray {"One.qvpreset", "Two.qvpreset"}));
    EXPECT_EQ (manager->rename ("user:One.qvpreset", "one").code, 0); // its own name in other case is fine
}

TEST_F (PresetManagerTest, RenameToANameWhoseFileIsTaken)
{
    ASSERT_EQ (saveAs ("Alpha").code, 0);
    // Beta is not a listed preset, so the name itself is free and the rename goes ahead. Only its
    // file name is taken, hence the "(2)", and the unreadable file must survive.
    ASSERT_TRUE (userFile ("Beta.qvpreset").replaceWithText ("unreadable, so not listed"));

    auto result = manager->rename ("user:Alpha.qvpreset", "Beta");
    EXPECT_EQ (result.key, "user:Beta (2).qvpreset");
    EXPECT_EQ (userFile ("Beta.qvpreset").loadFileAsString(), "unreadable, so not listed");
    EXPECT_FALSE (userFile ("Alpha.qvpreset").exists());
}

TEST_F (PresetManagerTest, RemoveDeletesTheFileAndItsFavourite)
{
    ASSERT_EQ (saveAs ("Doomed").code, 0);
    // Sets the program to 2 before the user preset is loaded. User loads do not change it, so 2 is
    // the value that must still be there after the removal.
    ASSERT_EQ (manager->loadFactoryPreset (2).code, 0);
    ASSERT_EQ (manager->loadPreset ("user:Doomed.qvpreset").code, 0);
    manager->setFavourite ("user:Doomed.qvpreset", true);
    manager->setFavourite ("factory:Init", true);

    auto factory = manager->remove ("factory:Init");
    EXPECT_EQ (factory.code, 3);
    EXPECT_EQ (factory.message, "Factory presets cannot be deleted.");
    EXPECT_EQ (manager->remove ("user:Nothing.qvpreset").message, "The preset no longer exists.");

    auto result = manager->remove ("user:Doomed.qvpreset");
    EXPECT_EQ (result.code, 0);
    EXPECT_EQ (result.key, "");
    EXPECT_TRUE (presetFiles().isEmpty());
    // Removing the current preset leaves none current. The key and the baseline disappear from the
    // saved state, and with nothing to compare against the manager reports no modification.
    EXPECT_EQ (manager->getCurrentKey(), "");
    EXPECT_EQ (manager->getProgramIndex(), 2);
    EXPECT_EQ (savedState().getProperty ("presetKey").toString(), "");
    EXPECT_FALSE (savedState().getChildWithName ("PresetBaseline").isValid());
    EXPECT_FALSE (manager->isModified());
    EXPECT_EQ (manager->entryForKey ("user:Doomed.qvpreset"), nullptr);

    auto favourites = juce::parseXML (userFile ("favourites.xml"));
    ASSERT_NE (favourites, nullptr);
    ASSERT_EQ (favourites->getNumChildElements(), 1);
    EXPECT_EQ (favourites->getChildElement (0)->getStringAttribute ("key"), "factory:Init");
}

TEST_F (PresetManagerTest, CategoriesFollowTheProductOrder)
{
    ASSERT_EQ (manager->saveAs ({"Mine", "Leads", "", "", ""}, false).code, 0);
    ASSERT_EQ (manager->saveAs ({"Also Mine", "Basses", "", "", ""}, false).code, 0);
    // The array comparison also checks the order. "Leads" was saved before "Basses" but comes
    // after it, so the order of saving does not decide.
    EXPECT_EQ (manager->categories(), (juce::StringArray {"Pads", "Basses", "Oddities", "Leads"}));
}

TEST_F (PresetManagerTest, FilterMatchesEveryTokenAndRanksTheList)
{
    ASSERT_EQ (manager->saveAs ({"Zed Pad", "Pads", "night sky", "", ""}, false).code, 0);
    ASSERT_EQ (manager->saveAs ({"Alpha", "Leads", "", "", ""}, false).code, 0);
    manager->setFavourite ("factory:Deep Bass", true);
    manager->setFavourite ("user:Alpha.qvpreset", true);

    struct Case
    {
        const char* query;
        const char* category;
        // 0 searches everything, 1 the factory presets, 2 the user presets and 3 the favourites.
        int scope;
        juce::StringArray keys;
    };

    // Words in a query ignore case, and all of them must match: "pad soft" keeps only Warm Pad out
    // of three pads. Quotes demand the words in sequence, so "sky night" finds nothing, and an
    // empty pair of quotes acts like no query. The category, in contrast, must match exactly, so
    // "pads" finds nothing. Factory presets come before users and not in index order: Glass Pad,
    // index 3, precedes Deep Bass, index 2.
    const Case cases[] = {
        {"",
         "",
         0,
         {"factory:Init", "factory:Warm Pad", "factory:Glass Pad", "factory:Deep Bass", "factory:Odd One",
          "user:Alpha.qvpreset", "user:Zed Pad.qvpreset"}},
        {"", "", 1, {"factory:Init", "factory:Warm Pad", "factory:Glass Pad", "factory:Deep Bass", "factory:Odd One"}},
        {"", "", 2, {"user:Alpha.qvpreset", "user:Zed Pad.qvpreset"}},
        {"", "", 3, {"factory:Deep Bass", "user:Alpha.qvpreset"}},
        {"", "Pads", 0, {"factory:Warm Pad", "factory:Glass Pad", "user:Zed Pad.qvpreset"}},
        {"", "pads", 0, {}},
        {"PAD", "", 0, {"factory:Warm Pad", "factory:Glass Pad", "user:Zed Pad.qvpreset"}},
        {"pad soft", "", 0, {"factory:Warm Pad"}},
        {"  mod   wheel ", "", 0, {"factory:Warm Pad"}},
        {"velmora", "", 2, {}},
        {"velmora round", "", 0, {"factory:Deep Bass"}},
        {"\"night sky\"", "", 0, {"user:Zed Pad.qvpreset"}},
        {"\"sky night\"", "", 0, {}},
        {"\"\"", "", 2, {"user:Alpha.qvpreset", "user:Zed Pad.qvpreset"}},
        {"pad", "Pads", 1, {"factory:Warm Pad", "factory:Glass Pad"}},
    };

    for (auto& c : cases)
        EXPECT_EQ (keysOf (manager->filter (c.query, c.category, c.scope)), c.keys)
            << c.query << " | " << c.category << " | " << c.scope;
}

TEST_F (PresetManagerTest, StepWrapsThroughTheFilteredList)
{
    ASSERT_EQ (manager->saveAs ({"Zed", "Leads", "", "", ""}, false).code, 0);
    ASSERT_EQ (manager->loadFactoryPreset (0).code, 0);

    auto stepKeys = [this] (int delta, const juce::String& query, int count)
    {
        juce::StringArray keys;

        // Each step also loads the preset it lands on, so the next round continues from there.
        for (int i = 0; i < count; ++i)
            keys.add (manager->step (delta, query, {}, 0).key);

        return keys;
    };

    // Six steps pass through the five other entries and wrap back to Init. The backward run below
    // relies on ending there: one step back from Init is the last entry, Zed.
    EXPECT_EQ (stepKeys (1, {}, 6), (juce::StringArray {"factory:Warm Pad", "factory:Glass Pad", "factory:Deep Bass",
                                                        "factory:Odd One", "user:Zed.qvpreset", "factory:Init"}));
    EXPECT_EQ (stepKeys (-1, {}, 2), (juce::StringArray {"user:Zed.qvpreset", "factory:Odd One"}));

    // The current preset is not in the filtered list: +1 takes the first, -1 the last.
    ASSERT_EQ (manager->loadFactoryPreset (0).code, 0);
    EXPECT_EQ (manager->step (1, "pad", {}, 0).key, "factory:Warm Pad");
    EXPECT_EQ (manager->step (1, "pad", {}, 0).key, "factory:Glass Pad");
    EXPECT_EQ (manager->step (1, "pad", {}, 0).key, "factory:Warm Pad");
    ASSERT_EQ (manager->loadFactoryPreset (0).code, 0);
    EXPECT_EQ (manager->step (-1, "pad", {}, 0).key, "factory:Glass Pad");

    // A filter that matches nothing steps through everything.
    ASSERT_EQ (manager->loadFactoryPreset (0).code, 0);
    EXPECT_EQ (manager->step (1, "no such thing", {}, 0).key, "factory:Warm Pad");

    // No current preset.
    ASSERT_EQ (saveAs ("Temp").code, 0);
    // Removing the preset that was just saved is how the test gets to a state with no current
    // preset. Stepping by -1 from there takes the last entry.
    ASSERT_EQ (manager->remove ("user:Temp.qvpreset").code, 0);
    ASSERT_EQ (manager->getCurrentKey(), "");
    EXPECT_EQ (manager->step (-1, {}, {}, 0).key, "user:Zed.qvpreset");

    // Neither source offers a preset here: the folder is a new path and the factory list is empty.
    // step() must return code 4 instead of wrapping through a list of length zero.
    auto empty = makeManager (processor, module, temp.folder.getChildFile ("empty"), {});
    auto nothing = empty->step (1, {}, {}, 0);
    EXPECT_EQ (nothing.code, 4);
    EXPECT_EQ (nothing.message, "No presets to step through.");
}

TEST_F (PresetManagerTest, UnsavedEditsAreStashedAndRestored)
{
    processor.setPlain ("mix", 0.2f);
    module.path = "/samples/y.wav";
    ASSERT_EQ (saveAs ("Y").code, 0);
    EXPECT_FALSE (manager->hasUnsavedEdits());

    processor.setPlain ("mix", 0.6f);
    module.path = "/samples/edited.wav";
    // The stash is filled only when the preset being left is modified, so this has to hold before
    // the next load.
    ASSERT_TRUE (manager->isModified());
    ASSERT_EQ (manager->loadFactoryPreset (1).code, 0);
    EXPECT_TRUE (manager->hasUnsavedEdits());
    EXPECT_NEAR (processor.plain ("mix"), 0.25f, 1e-6);

    // Loading while the current preset is unmodified keeps the older stash.
    ASSERT_EQ (manager->loadFactoryPreset (2).code, 0);
    EXPECT_TRUE (manager->hasUnsavedEdits());

    // Clears the path so that finding "edited.wav" afterwards proves the stash carries the sample
    // as well as the parameters.
    module.path = {};
    auto restored = manager->restoreUnsavedEdits();
    EXPECT_EQ (restored.code, 0);
    EXPECT_EQ (restored.message, "Unsaved edits restored.");
    EXPECT_EQ (manager->getLastMessage(), "Unsaved edits restored.");
    EXPECT_EQ (manager->getCurrentKey(), "user:Y.qvpreset");
    EXPECT_NEAR (processor.plain ("mix"), 0.6f, 1e-6);
    EXPECT_EQ (module.path, "/samples/edited.wav");
    // The restored mix of 0.6 is again measured against the saved 0.2 of "Y", so the preset counts
    // as modified. The restore also empties the stash, and the program stays at 2 from the last
    // factory load.
    EXPECT_TRUE (manager->isModified());
    EXPECT_FALSE (manager->hasUnsavedEdits());
    EXPECT_EQ (manager->getProgramIndex(), 2);

    // A save discards the stash.
    ASSERT_EQ (manager->loadFactoryPreset (1).code, 0);
    ASSERT_TRUE (manager->hasUnsavedEdits());
    ASSERT_EQ (saveAs ("Z").code, 0);
    EXPECT_FALSE (manager->hasUnsavedEdits());
}

TEST_F (PresetManagerTest, PresetStateSurvivesAProjectReload)
{
    processor.setPlain ("mix", 0.2f);
    ASSERT_EQ (saveAs ("Project Pad").code, 0);
    // The live value now differs from the 0.2 in the baseline. The reloaded project has to show
    // the same difference.
    processor.setPlain ("mix", 0.4f);

    auto baseline = savedState().getChildWithName ("PresetBaseline");
    ASSERT_TRUE (baseline.isValid());
    EXPECT_FALSE (baseline.hasProperty ("bypass"));
    // The sample is not a parameter, so the baseline keeps a separate fingerprint property for it
    // next to the parameter values.
    EXPECT_TRUE (baseline.hasProperty ("qvExtrasFingerprint"));

    // The host saves the state as XML and gives it to a new instance.
    auto saved = savedState().createXml();
    TestProcessor reloaded;
    SampleModule reloadedModule;
    auto other = makeManager (reloaded, reloadedModule, temp.folder);
    reloaded.state.replaceState (juce::ValueTree::fromXml (*saved));
    reloaded.setPlain ("mix", 0.4f);
    // The new manager has been sitting on its starting preset until now. This call takes over the
    // key and the baseline from the tree, so mix at 0.4 reads as modified and 0.2 does not.
    other->restoreFromState (reloaded.state.copyState());

    EXPECT_EQ (other->getCurrentKey(), "user:Project Pad.qvpreset");
    EXPECT_EQ (other->getCurrentName(), "Project Pad");
    EXPECT_TRUE (other->isModified());
    reloaded.setPlain ("mix", 0.2f);
    EXPECT_FALSE (other->isModified());
}

TEST_F (PresetManagerTest, RestoreFromStateRules)
{
    juce::ValueTree tree ("Params");

    struct Case
    {
        const char* label;
        juce::var key;
        juce::var program;
        const char* expectedKey;
        int expectedProgram;
    };

    // A known factory key outranks the stored program: Deep Bass gives 2 although 4 was saved. An
    // unknown factory key is dropped and the program kept. Without a key, a program from 0 to 4
    // selects that factory preset, while anything outside is clamped to the nearest end and
    // selects none, so 99 gives 4 with an empty key. A user key is kept even though no such file
    // exists. Cut to 32 bits, both long texts would become 3.
    const Case cases[] = {
        {"factory key", "factory:Deep Bass", 4, "factory:Deep Bass", 2},
        {"renamed factory preset", "factory:Old Name", 2, "", 2},
        {"program only", juce::var(), 3, "factory:Glass Pad", 3},
        {"program as text", juce::var(), "4", "factory:Odd One", 4},
        {"user key keeps program", "user:X.qvpreset", 3, "user:X.qvpreset", 3},
        {"program too large", juce::var(), 99, "", 4},
        // A text past the int range must not wrap round to a small program number.
        {"program 2^32 + 3 as text", juce::var(), "4294967299", "", 4},
        {"program -(2^32 - 3) as text", juce::var(), "-4294967293", "", 0},
        {"program negative", juce::var(), -5, "", 0},
        {"nothing", juce::var(), juce::var(), "", 0},
    };

    for (auto& c : cases)
    {
        // The tree is shared by the cases and a void entry means the property is absent, so
        // whatever the previous case left must go first.
        tree.removeProperty ("presetKey", nullptr);
        tree.removeProperty ("program", nullptr);

        if (! c.key.isVoid())
            tree.setProperty ("presetKey", c.key, nullptr);

        if (! c.program.isVoid())
            tree.setProperty ("program", c.program, nullptr);

        manager->restoreFromState (tree);
        EXPECT_EQ (manager->getCurrentKey(), juce::String (c.expectedKey)) << c.label;
        EXPECT_EQ (manager->getProgramIndex(), c.expectedProgram) << c.label;
    }
}

TEST_F (PresetManagerTest, RestoreFromStateDropsTheStash)
{
    ASSERT_EQ (saveAs ("A").code, 0);
    processor.setPlain ("mix", 0.9f);
    ASSERT_EQ (manager->loadFactoryPreset (1).code, 0);
    ASSERT_TRUE (manager->hasUnsavedEdits());
    manager->restoreFromState (savedState());
    EXPECT_FALSE (manager->hasUnsavedEdits());
    // With the stash gone there is nothing to restore, and the call returns an empty message
    // instead of an error text.
    EXPECT_EQ (manager->restoreUnsavedEdits().message, "");
}

TEST_F (PresetManagerTest, FavouritesFile)
{
    manager->setFavourite ("factory:Init", true);
    auto file = userFile ("favourites.xml");
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_FALSE (file.loadFileAsString().containsChar ('\r'));

    auto xml = juce::parseXML (file);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "Favourites");
    EXPECT_EQ (xml->getStringAttribute ("product"), kProductId);

    // Marking again does not write the file.
    ASSERT_TRUE (file.deleteFile());
    manager->setFavourite ("factory:Init", true);
    EXPECT_FALSE (file.exists());
    manager->setFavourite ("factory:Init", false);
    EXPECT_TRUE (file.existsAsFile());
    EXPECT_FALSE (manager->isFavourite ("factory:Init"));

    struct Case
    {
        const char* label;
        juce::String text;
        juce::StringArray keys;
    };

    // The root and entry tags are accepted in either case, and elements with another tag are
    // skipped, so "c" is not a favourite. A damaged file gives no favourites at all, not even the
    // entry before the damage. The nested text opens 100000 elements without closing one, and
    // reading it must end in an empty list without exhausting the stack.
    const Case cases[] = {
        {"lower case root", "<favourites><favourite key=\"a\"/><Favourite key=\"b\"/></favourites>", {"a", "b"}},
        {"duplicates",
         "<Favourites><Favourite key=\"a\"/><Favourite key=\"a\"/><Other key=\"c\"/></Favourites>",
         {"a"}},
        {"other root", "<Settings><Favourite key=\"a\"/></Settings>", {}},
        {"damaged", "<Favourites><Favourite key=\"a\"/>", {}},
        {"deeply nested", "<Favourites>" + juce::String::repeatedString ("<x>", 100000), {}},
    };

    for (auto& c : cases)
    {
        ASSERT_TRUE (file.replaceWithText (c.text));
        // Favourites are held in memory, so the file replaced above takes effect only after this
        // call.
        manager->refresh();
        juce::StringArray keys;

        for (auto key : {"a", "b", "c"})
            if (manager->isFavourite (key))
                keys.add (key);

        EXPECT_EQ (keys, c.keys) << c.label;
    }

    // The next change replaces a file of another kind with a proper one.
    ASSERT_TRUE (file.replaceWithText ("<Settings/>"));
    manager->refresh();
    manager->setFavourite ("factory:Warm Pad", true);
    xml = juce::parseXML (file);
    ASSERT_NE (xml, nullptr);
    // The new root shows that the file was rebuilt from the list in memory and not extended from
    // the foreign "Settings" document.
    EXPECT_EQ (xml->getTagName(), "Favourites");
    EXPECT_EQ (xml->getChildElement (0)->getStringAttribute ("key"), "factory:Warm Pad");
}

TEST_F (PresetManagerTest, FavouritesAreReadBeforeTheFirstChange)
{
    ASSERT_TRUE (
        userFile ("favourites.xml").replaceWithText ("<Favourites><Favourite key=\"factory:Init\"/></Favourites>"));
    // The fixture's manager was built before this file was written, so a new one is needed to
    // start with favourites already on disk.
    auto fresh = makeManager (processor, module, temp.folder);
    // No getter runs before this call, so the change itself has to read the file first. Without
    // that, the write would hold only Deep Bass and the user's earlier favourite would be lost.
    fresh->setFavourite ("factory:Deep Bass", true);
    EXPECT_TRUE (fresh->isFavourite ("factory:Init"));
    EXPECT_EQ (userFile ("favourites.xml").loadFileAsString().indexOf ("factory:Init") >= 0, true);
}
