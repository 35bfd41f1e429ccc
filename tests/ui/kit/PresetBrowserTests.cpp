/*
 * Drives a preset browser with simulated clicks, typed text and key presses, then checks its list,
 * its open form, its status line, the manager's current key and the files in the user folder. Each
 * test builds its own BrowserFixture, so no test sees the presets, stars or search text of
 * another. Input mostly goes through the fixture's helpers, which run the message loop after the
 * event because timers and text changes arrive through it; the checks come after that. Where a
 * test changes the library through the manager instead, it reopens the browser or pumps before it
 * reads the browser's state.
 */
#include "ui/kit/VelmoraPresetUi.h"

#include "tests/ui/kit/PresetUiTestSupport.h"

namespace
{
using namespace presets_test;
using qnk::vela::VelmoraPresetBrowser;
using qnk::vela::VelmoraTextButton;

// The manager belongs to the base class, so it exists before ui binds to it and outlives ui on
// destruction. The browser reference has to stay below ui for the same reason: members are
// initialised in the order they are declared.
struct BrowserFixture : PresetUiFixture
{
    qnk::vela::VelmoraPresetUi ui {*manager};
    VelmoraPresetBrowser& browser = ui.getBrowser();

    BrowserFixture()
    {
        // The size comes before open() because a ListBox makes row components only for rows that
        // fit its viewport, and the click helpers need those components.
        browser.setBounds (14, 82, 1172, 568);
        browser.open();
    }

    void click (juce::Component& c, juce::Point<float> at)
    {
        caldrith::test::Mouse (c).click (at);
        pump (1);
    }
    void click (VelmoraTextButton& button)
    {
        // An ASSERT leaves only this helper, not the calling test: for a hidden button the failure
        // is recorded, the click is skipped and the test runs on.
        ASSERT_TRUE (button.isVisible()) << button.getText();
        click (button, button.getLocalBounds().toFloat().getCentre());
    }

    // The list's own row component, which takes the clicks.
    static juce::Component* rowComponent (juce::ListBox& list, int row)
    {
        // A ListBox reuses its row components while scrolling, so the position among the children
        // says nothing about the row; the list is asked for the row of each child instead.
        for (auto* c : list.getViewport()->getViewedComponent()->getChildren())
            if (list.getRowNumberOfComponent (c) == row)
                return c;
        // Null means that no component shows this row, because it is past the end or scrolled out
        // of view. Callers check for it.
        return nullptr;
    }

    juce::Component& presetRow (int row)
    {
        auto* c = rowComponent (browser.getPresetList(), row);
        // ASSERT macros need a function returning void, and this one returns a reference. The
        // exception stops the test before a null row is used.
        if (c == nullptr)
            throw std::runtime_error ("no row " + std::to_string (row));
        return *c;
    }
    // x 11 is the star, anything from 22 on the name.
    void clickPreset (int row, float x = 80.0f) { click (presetRow (row), {x, 12.0f}); }
    void clickCategory (int row)
    {
        auto* c = rowComponent (browser.getCategoryList(), row);
        ASSERT_NE (c, nullptr) << "category row " << row;
        click (*c, {40.0f, 11.0f});
    }

    void type (juce::TextEditor& field, const juce::String& text)
    {
        // setText replaces the whole content, so typing "" clears the field. The change reaches
        // the browser through the message loop; without the pump the list would still show the old
        // filter.
        field.setText (text, juce::sendNotification);
        pump();
    }
    void press (juce::Component& target, int keyCode)
    {
        // The key goes straight to the target's keyPressed, without keyboard focus and without
        // JUCE passing it on to parents. A test therefore has to name the component that is to
        // handle the key.
        target.keyPressed (juce::KeyPress (keyCode));
        pump();
    }

    // Opens the save-as form and saves under a name, answering no overwrite question.
    void saveAs (const juce::String& name)
    {
        click (browser.getSaveAsButton());
        type (browser.getNameField(), name);
        // With a taken name this click leads to the overwrite form instead of a saved file. A
        // second click on the same confirm button then answers the question.
        click (browser.getConfirmButton());
    }
};

TEST (PresetBrowser, SearchThatMatchesNothingAndBack)
{
    BrowserFixture f;
    EXPECT_EQ (f.browser.getCountText(), "5 PRESETS");
    EXPECT_EQ (f.browser.listedKeys().joinIntoString (","),
               "factory:Init,factory:Warm Pad,factory:Glass Pad,factory:Deep Bass,factory:Odd One");

    // "pad" alone would fit Warm Pad as well. The single hit shows that every word typed has to
    // match, and that a word may match something other than the name, as "shimmer" is not in
    // "Glass Pad".
    f.type (f.browser.getSearchField(), "pad shimmer");
    EXPECT_EQ (f.browser.listedKeys().joinIntoString (","), "factory:Glass Pad");
    EXPECT_EQ (f.browser.getCountText(), "1 PRESET");
    f.press (f.browser.getSearchField(), juce::KeyPress::returnKey);
    EXPECT_EQ (f.manager->getCurrentKey(), "factory:Glass Pad");

    f.type (f.browser.getSearchField(), "zzz");
    EXPECT_EQ (f.browser.getCountText(), "0 PRESETS");
    // With an empty list Return has nothing to load: the preset loaded before stays current and
    // the browser stays open.
    f.press (f.browser.getSearchField(), juce::KeyPress::returnKey);
    EXPECT_EQ (f.manager->getCurrentKey(), "factory:Glass Pad");
    EXPECT_TRUE (f.browser.isVisible());

    f.type (f.browser.getSearchField(), "");
    EXPECT_EQ (f.browser.getCountText(), "5 PRESETS");

    // The filter stays in the shared view while the browser is closed.
    f.type (f.browser.getSearchField(), "bass");
    f.browser.close();
    f.browser.open();
    EXPECT_EQ (f.browser.getSearchField().getText(), "bass");
    EXPECT_EQ (f.ui.getView().search, "bass");
}

// The scope buttons are told apart by what they list here: 0 shows all six presets, 1 the five
// factory ones, 2 the user's own and 3 the starred ones. Category and scope narrow the same list,
// so a change of one can make the other pointless.
TEST (PresetBrowser, ScopesCategoriesAndStars)
{
    BrowserFixture f;
    const auto userKey = f.saveUserPreset ("Night Drive");
    // The preset was saved through the manager, not through the browser's form, so the browser is
    // opened again before its list is used.
    f.browser.open();

    f.clickCategory (1); // "Pads", first in the product's order
    EXPECT_EQ (f.ui.getView().category, "Pads");
    EXPECT_EQ (f.browser.listedKeys().joinIntoString (","), "factory:Warm Pad,factory:Glass Pad");

    // No user preset is a pad: the category goes back to all.
    f.click (f.browser.getScopeButton (2));
    EXPECT_TRUE (f.browser.getScopeButton (2).isSelected());
    EXPECT_FALSE (f.browser.getScopeButton (0).isSelected());
    EXPECT_EQ (f.ui.getView().category, "");
    EXPECT_EQ (f.browser.listedKeys().joinIntoString (","), userKey);
    EXPECT_EQ (f.browser.getCategoryList().getModel()->getNumRows(), 2); // "All", "User"

    f.click (f.browser.getScopeButton (0));
    // Rows count from 0 in library order: Init, Warm Pad, Glass Pad, Deep Bass. Deep Bass is
    // starred first, yet the starred list below begins with Warm Pad, so that list keeps the
    // library order and not the order of the clicks.
    f.clickPreset (3, 11.0f); // Deep Bass's star
    f.clickPreset (1, 11.0f); // Warm Pad's star
    EXPECT_TRUE (f.manager->isFavourite ("factory:Warm Pad"));
    EXPECT_EQ (f.browser.listedKeys().size(), 6);
    EXPECT_NE (f.manager->getCurrentKey(), "factory:Warm Pad") << "a star click loads nothing";

    f.click (f.browser.getScopeButton (1));
    EXPECT_EQ (f.browser.listedKeys().size(), 5);
    f.click (f.browser.getScopeButton (3));
    EXPECT_EQ (f.browser.listedKeys().joinIntoString (","), "factory:Warm Pad,factory:Deep Bass");
    // Row 0 of the starred scope is Warm Pad. Taking its star away removes the row at once, since
    // it no longer belongs to this scope.
    f.clickPreset (0, 11.0f);
    EXPECT_EQ (f.browser.listedKeys().joinIntoString (","), "factory:Deep Bass");
    EXPECT_FALSE (f.manager->isFavourite ("factory:Warm Pad"));

    // Elsewhere the row stays and only its star changes.
    f.click (f.browser.getScopeButton (0));
    f.clickPreset (3, 11.0f);
    EXPECT_FALSE (f.manager->isFavourite ("factory:Deep Bass"));
    EXPECT_EQ (f.browser.listedKeys().size(), 6);
}

// Covers the ways to load from the list and to leave the browser. The steps build on each other:
// the down key starts from the row that the click selected.
TEST (PresetBrowser, LoadingWithMouseAndKeys)
{
    BrowserFixture f;
    f.clickPreset (1);
    EXPECT_EQ (f.manager->getCurrentKey(), "factory:Warm Pad");
    EXPECT_EQ (f.browser.getPresetList().getSelectedRow(), 1);

    // Moving the selection by key loads the preset too; from row 1, Warm Pad, it goes to row 2,
    // Glass Pad.
    f.press (f.browser.getPresetList(), juce::KeyPress::downKey);
    EXPECT_EQ (f.manager->getCurrentKey(), "factory:Glass Pad");

    // Return in the list closes the browser; Escape closes a form first, then the browser.
    f.press (f.browser.getPresetList(), juce::KeyPress::returnKey);
    EXPECT_FALSE (f.browser.isVisible());
    f.browser.open();
    f.click (f.browser.getSaveAsButton());
    EXPECT_EQ (f.browser.getForm(), VelmoraPresetBrowser::saveAsForm);
    f.press (f.browser, juce::KeyPress::escapeKey);
    EXPECT_EQ (f.browser.getForm(), VelmoraPresetBrowser::noForm);
    EXPECT_TRUE (f.browser.isVisible());
    f.press (f.browser, juce::KeyPress::escapeKey);
    EXPECT_FALSE (f.browser.isVisible());

    // A double-click on a name loads and closes.
    f.browser.open();
    // This goes round clickPreset, so the fixture pumps nothing afterwards; loading and closing
    // have to be done when the call returns.
    caldrith::test::Mouse (f.presetRow (4)).doubleClick ({80.0f, 12.0f});
    EXPECT_EQ (f.manager->getCurrentKey(), "factory:Odd One");
    EXPECT_FALSE (f.browser.isVisible());
}

TEST (PresetBrowser, RenameAndDeleteOnlyForUserPresets)
{
    BrowserFixture f;
    const auto userKey = f.saveUserPreset ("Night Drive");
    f.browser.open();

    struct Case
    {
        juce::String key;
        bool user;
    };
    // The user preset stands between two factory ones, so the buttons have to switch on and then
    // off again, not merely start out right.
    for (const auto& c : {Case {"factory:Warm Pad", false}, Case {userKey, true}, Case {"factory:Init", false}})
    {
        ASSERT_TRUE (f.manager->loadPreset (c.key).succeeded());
        // The load went through the manager, so the browser's buttons may follow a little later.
        // The result of the wait is not used: on a timeout the checks below fail and name the
        // preset.
        f.pumpUntil ([&] { return f.browser.getRenameButton().isEnabled() == c.user; });
        EXPECT_EQ (f.browser.getRenameButton().isEnabled(), c.user) << c.key;
        EXPECT_EQ (f.browser.getDeleteButton().isEnabled(), c.user) << c.key;
        EXPECT_EQ (f.browser.getSaveButton().isEnabled(), c.user) << c.key;
        EXPECT_TRUE (f.browser.getExportButton().isEnabled()) << c.key;
        // The disabled button is bypassed on purpose: openForm itself has to refuse the rename
        // form for a factory preset.
        f.browser.openForm (VelmoraPresetBrowser::renameForm);
        EXPECT_EQ (f.browser.getForm(), c.user ? VelmoraPresetBrowser::renameForm : VelmoraPresetBrowser::noForm);
        // Escape is sent only while a form is open. With no form it would close the browser, and
        // the visibility check below would fail.
        if (f.browser.getForm() != VelmoraPresetBrowser::noForm)
            f.press (f.browser, juce::KeyPress::escapeKey);
        EXPECT_TRUE (f.browser.isVisible());
    }
}

TEST (PresetBrowser, SaveAsOverAnExistingNameAsksFirst)
{
    BrowserFixture f;
    f.saveAs ("Night Drive");
    const auto file = f.userFile ("Night Drive");
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_EQ (f.browser.getStatus(), "Saved \"Night Drive\"");
    // The file's text before the edit is the yardstick: until the overwrite is confirmed, the file
    // has to stay identical to it.
    const auto saved = file.loadFileAsString();

    // An unusual value that can be searched for in the preset file at the end, to prove that the
    // overwrite stored the new settings.
    f.processor.setPlain ("cutoff", 4321.0f);
    f.click (f.browser.getSaveAsButton());
    EXPECT_EQ (f.browser.getNameField().getText(), "Night Drive");
    // Only the case differs from the saved name, and it still counts as taken. The prompt repeats
    // the name as typed, not as stored.
    f.type (f.browser.getNameField(), "night drive");
    f.click (f.browser.getConfirmButton());
    EXPECT_EQ (f.browser.getForm(), VelmoraPresetBrowser::overwriteForm);
    EXPECT_EQ (f.browser.getConfirmButton().getText(), "OVERWRITE");
    EXPECT_EQ (f.browser.getPrompt(),
               "A user preset named \"night drive\" already exists. Overwrite it with the current settings?");
    EXPECT_EQ (file.loadFileAsString(), saved);

    f.click (f.browser.getCancelButton());
    EXPECT_EQ (f.browser.getForm(), VelmoraPresetBrowser::noForm);
    EXPECT_EQ (file.loadFileAsString(), saved);

    f.saveAs ("Night Drive");
    // saveAs stopped at the overwrite question; this second click answers it.
    f.click (f.browser.getConfirmButton());
    EXPECT_EQ (f.browser.getForm(), VelmoraPresetBrowser::noForm);
    EXPECT_TRUE (file.loadFileAsString().contains ("4321"));
    // One name is left, so the overwrite replaced the file and put no second one beside it.
    EXPECT_EQ (fileNamesIn (f.temp.folder).joinIntoString (","), "Night Drive.qvpreset");
    EXPECT_FALSE (f.manager->isModified());
}

TEST (PresetBrowser, RestoreUnsavedEditsAfterLoadingOverThem)
{
    BrowserFixture f;
    f.clickPreset (1);
    f.processor.setPlain ("cutoff", 3000.0f);
    f.pump (150);
    // An edit alone offers nothing to restore, as it is still in effect. The button appears once
    // another preset has been loaded over it.
    EXPECT_FALSE (f.browser.getRestoreButton().isVisible());

    f.clickPreset (2);
    EXPECT_EQ (f.manager->getCurrentKey(), "factory:Glass Pad");
    f.pump (150);
    EXPECT_TRUE (f.browser.getRestoreButton().isVisible());

    // Restoring brings back both halves of the earlier state: the edited value and Warm Pad as the
    // current preset. The button then hides, since the edits are in effect again.
    f.click (f.browser.getRestoreButton());
    EXPECT_EQ (f.browser.getStatus(), "Unsaved edits restored.");
    EXPECT_FALSE (f.browser.isStatusError());
    EXPECT_FALSE (f.browser.getRestoreButton().isVisible());
    EXPECT_EQ (f.manager->getCurrentKey(), "factory:Warm Pad");
    EXPECT_NEAR (f.processor.plain ("cutoff"), 3000.0f, 1.0f);
}

TEST (PresetBrowser, SaveRenameExportDeleteImportRoundTrip)
{
    BrowserFixture f;
    f.saveAs ("Round Trip");
    ASSERT_TRUE (f.userFile ("Round Trip").existsAsFile());
    // A user key is "user:" followed by the file name with its extension, so a rename changes the
    // key as well.
    EXPECT_TRUE (f.browser.listedKeys().contains ("user:Round Trip.qvpreset"));
    EXPECT_EQ (f.browser.getPresetList().getSelectedRow(), f.browser.listedKeys().indexOf ("user:Round Trip.qvpreset"));

    f.click (f.browser.getRenameButton());
    ASSERT_EQ (f.browser.getForm(), VelmoraPresetBrowser::renameForm);
    EXPECT_EQ (f.browser.getConfirmButton().getText(), "RENAME");
    f.type (f.browser.getNameField(), "Renamed");
    f.press (f.browser.getNameField(), juce::KeyPress::returnKey);
    EXPECT_EQ (f.browser.getForm(), VelmoraPresetBrowser::noForm);
    EXPECT_FALSE (f.userFile ("Round Trip").exists());
    ASSERT_TRUE (f.userFile ("Renamed").existsAsFile());
    EXPECT_EQ (f.manager->getCurrentKey(), "user:Renamed.qvpreset");

    // A folder beside the user folder keeps the export out of the library, and the random name
    // keeps test runs from meeting in the same folder.
    const auto outside = f.temp.folder.getSiblingFile ("export-" + juce::Uuid().toString());
    ASSERT_TRUE (outside.createDirectory());
    const auto exported = outside.getChildFile ("Caldrith - Renamed.qvpreset");
    f.browser.exportPreset ("user:Renamed.qvpreset", exported);
    EXPECT_FALSE (f.browser.isStatusError()) << f.browser.getStatus();
    EXPECT_EQ (f.browser.getStatus(), "Exported to " + exported.getFullPathName());
    ASSERT_TRUE (exported.existsAsFile());

    // A name typed without the extension must not replace the file with it silently.
    f.browser.exportPreset ("factory:Init", exported.withFileExtension (""));
    EXPECT_TRUE (f.browser.isStatusError());
    // The text still holds "Renamed", so the refused export of Init left the earlier file alone.
    EXPECT_TRUE (exported.loadFileAsString().contains ("Renamed"));

    f.click (f.browser.getDeleteButton());
    ASSERT_EQ (f.browser.getForm(), VelmoraPresetBrowser::deleteForm);
    EXPECT_EQ (f.browser.getPrompt(), "Delete \"Renamed\"? The preset file is removed and this cannot be undone.");
    EXPECT_EQ (f.browser.getConfirmButton().getText(), "DELETE");
    f.click (f.browser.getConfirmButton());
    EXPECT_FALSE (f.userFile ("Renamed").exists());
    EXPECT_FALSE (f.browser.listedKeys().contains ("user:Renamed.qvpreset"));
    // Deleting the current preset leaves no current key; no neighbour is loaded in its place.
    EXPECT_EQ (f.manager->getCurrentKey(), "");

    // The library's own copy is gone by now, so the preset can only come from the export. The file
    // is called "Caldrith - Renamed", yet the preset arrives as "Renamed" and becomes current.
    f.browser.importFile (exported);
    EXPECT_EQ (f.browser.getStatus(), "Imported \"Renamed\"");
    EXPECT_TRUE (f.userFile ("Renamed").existsAsFile());
    EXPECT_EQ (f.manager->getCurrentKey(), "user:Renamed.qvpreset");
    EXPECT_TRUE (f.browser.listedKeys().contains ("user:Renamed.qvpreset"));
    // The folder lies outside the user folder, so the test removes it itself.
    outside.deleteRecursively();
}

TEST (PresetBrowser, LibraryFailuresReachTheStatusLine)
{
    BrowserFixture f;
    f.saveAs ("Night Drive");
    // The second save makes Day Trip the current preset, so the rename below acts on Day Trip and
    // collides with Night Drive.
    f.saveAs ("Day Trip");

    // A taken name keeps the rename form open with the library's message.
    f.click (f.browser.getRenameButton());
    f.type (f.browser.getNameField(), "NIGHT DRIVE");
    f.click (f.browser.getConfirmButton());
    EXPECT_EQ (f.browser.getForm(), VelmoraPresetBrowser::renameForm);
    EXPECT_TRUE (f.browser.isStatusError());
    EXPECT_EQ (f.browser.getStatus(), "A user preset named \"NIGHT DRIVE\" already exists.");
    f.press (f.browser.getNameField(), juce::KeyPress::escapeKey);

    // Spaces alone count as no name: the form stays open with a message and has to be closed
    // before the next step.
    f.saveAs ("   ");
    EXPECT_EQ (f.browser.getForm(), VelmoraPresetBrowser::saveAsForm);
    EXPECT_EQ (f.browser.getStatus(), "Enter a name.");
    EXPECT_TRUE (f.browser.isStatusError());
    f.press (f.browser, juce::KeyPress::escapeKey);

    f.browser.importFile (f.temp.folder.getChildFile ("missing.qvpreset"));
    EXPECT_TRUE (f.browser.isStatusError());
    EXPECT_TRUE (f.browser.getStatus().isNotEmpty());

    // A file another program removed after the list was read.
    ASSERT_TRUE (f.manager->loadPreset ("factory:Init").succeeded());
    // The row is looked up before the file is deleted, while the list still has the key; the click
    // then hits an entry whose file is gone. Init, loaded just before, has to stay current.
    const int row = f.browser.listedKeys().indexOf ("user:Night Drive.qvpreset");
    ASSERT_GE (row, 0);
    ASSERT_TRUE (f.userFile ("Night Drive").deleteFile());
    f.clickPreset (row);
    EXPECT_TRUE (f.browser.isStatusError());
    EXPECT_TRUE (f.browser.getStatus().startsWith ("File not found")) << f.browser.getStatus();
    EXPECT_EQ (f.manager->getCurrentKey(), "factory:Init");

    // A user folder that cannot hold files: the writer's message, no preset lost.
    TestProcessor processor;
    // A second set of objects is built by hand, because the fixture's manager already works on a
    // usable folder. Here a plain text file stands where the user folder should be, so no preset
    // can be written below it.
    SampleModule module;
    TempFolder temp;
    const auto blocked = temp.folder.getChildFile ("not a folder");
    ASSERT_TRUE (blocked.replaceWithText ("x"));
    auto manager = makeManager (processor, module, blocked);
    qnk::vela::VelmoraPresetUi ui (*manager);
    auto& browser = ui.getBrowser();
    browser.setBounds (0, 0, 1172, 568);
    browser.open();
    browser.openForm (VelmoraPresetBrowser::saveAsForm);
    browser.getNameField().setText ("Anything");
    caldrith::test::Mouse (browser.getConfirmButton()).click ({20.0f, 10.0f});
    EXPECT_EQ (browser.getForm(), VelmoraPresetBrowser::saveAsForm);
    EXPECT_TRUE (browser.isStatusError());
    EXPECT_TRUE (browser.getStatus().isNotEmpty());
    // The failed save must not touch what stands in the folder's place either.
    EXPECT_EQ (blocked.loadFileAsString(), "x");

    // The favourites file cannot be written either: the star still changes, and the user is told.
    browser.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    // rowComponent is static, so it also serves this browser, which does not belong to the
    // fixture.
    auto* star = BrowserFixture::rowComponent (browser.getPresetList(), 1);
    ASSERT_NE (star, nullptr);
    caldrith::test::Mouse (*star).click ({11.0f, 12.0f});
    EXPECT_TRUE (manager->isFavourite ("factory:Warm Pad"));
    EXPECT_TRUE (browser.isStatusError());
    EXPECT_EQ (browser.getStatus(), manager->getLastMessage());
}
} // namespace
