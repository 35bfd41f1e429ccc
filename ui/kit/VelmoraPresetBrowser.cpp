/*
 * Lists, loads and edits the presets of one manager in three columns: categories, presets and
 * details. The view holds the search, category and scope; rebuildList turns them into shown, a
 * list of indices into the manager's entries, which the methods that change the library compute
 * again afterwards. Rows reach their entries through shownEntry, which checks both steps. The form
 * number says whether the detail column shows text or a save, rename, delete or overwrite panel,
 * and setForm turns it into visible controls. Between open and close a timer picks up changes made
 * elsewhere.
 */
#include "ui/kit/VelmoraPresetBrowser.h"

#include "presets/PresetDocument.h"
#include "ui/kit/Palette.h"
#include "ui/kit/Typography.h"
#include "ui/kit/VelmoraLookAndFeel.h"

namespace qnk::vela
{
namespace
{
constexpr int kTimerMs = 125;
// A click left of this x means the star, from it onwards the preset. The star reaches 5.5 around x
// = 11.5, so it ends at 17, and the name starts at 24.
constexpr int kStarColumn = 22;

// The position is the scope number kept in the view, so the order matters: toggleFavourite relies
// on 3 being the favourites.
const char* const scopeNames[] {"ALL", "FACTORY", "USER", "FAVOURITES"};

juce::Font trackedSerif (float height, float tracking) { return serifFont (height).withExtraKerningFactor (tracking); }

void styleList (juce::ListBox& list)
{
    list.setColour (juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);
    list.setColour (juce::ListBox::outlineColourId, juce::Colours::transparentBlack);
    auto& bar = list.getVerticalScrollBar();
    bar.setColour (juce::ScrollBar::thumbColourId, outline);
    bar.setColour (juce::ScrollBar::trackColourId, juce::Colours::transparentBlack);
    list.getViewport()->setScrollBarThickness (6);
}

void fillStar (juce::Graphics& g, juce::Point<float> centre, bool favourite)
{
    juce::Path star;
    star.addStar (centre, 5, 2.42f, 5.5f);
    if (favourite)
    {
        g.setColour (accent);
        g.fillPath (star);
    }
    else
    {
        g.setColour (withAlphaByte (inkDim, 140));
        g.strokePath (star, juce::PathStrokeType (0.9f));
    }
}

bool isUser (const presets::PresetEntry* entry) { return entry != nullptr && entry->kind == presets::PresetKind::user; }

// The field look puts text at a fixed top indent; one-line fields taller than their text centre it instead.
void centreText (juce::TextEditor& field)
{
    // A field 30 high with a font 14 high gets 8 - 1 = 7. A result of 4 or less leaves the present
    // indent alone. The field needs its bounds first, so resized calls this right after setBounds.
    const int top = juce::roundToInt (((float) field.getHeight() - field.getFont().getHeight()) / 2.0f) - 1;
    if (top > 4 && field.getTopIndent() != top)
        field.setIndents (field.getLeftIndent(), top);
}

// Selected text in the kit's colours rather than JUCE's.
void styleSelection (juce::TextEditor& field)
{
    field.setColour (juce::TextEditor::highlightColourId, withAlphaByte (accent, 89));
    field.setColour (juce::TextEditor::highlightedTextColourId, ink);
}

bool noModifiers (const juce::KeyPress& key) { return ! key.getModifiers().isAnyModifierKeyDown(); }
} // namespace

// Row 0 is "All" and stands for an empty category; row n is categories[n - 1], so five categories
// make six rows.
class VelmoraPresetBrowser::CategoryModel : public juce::ListBoxModel
{
public:
    explicit CategoryModel (VelmoraPresetBrowser& b) : owner (b) {}

    int getNumRows() override { return owner.categories.size() + 1; }

    juce::String getNameForRow (int row) override { return row == 0 ? "All" : owner.categories[row - 1]; }

    void listBoxItemClicked (int row, const juce::MouseEvent&) override
    {
        // StringArray answers an index past its end with an empty string, so a row that no longer
        // exists acts like "All".
        owner.setCategory (row <= 0 ? juce::String() : owner.categories[row - 1]);
    }

    void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool) override
    {
        // The highlight follows the view and not the list box's own selection, so it stays right
        // when rebuildList drops a category that the scope lacks.
        const bool highlighted =
            row == 0 ? owner.view.category.isEmpty() : owner.categories[row - 1] == owner.view.category;
        if (highlighted)
        {
            g.setColour (withAlphaByte (accent, 41));
            g.fillRoundedRectangle (0.0f, 1.0f, (float) width, (float) height - 2.0f, 3.0f);
        }
        g.setColour (highlighted ? accentLight : inkSoft);
        g.setFont (serifFont (13.0f));
        g.drawFittedText (getNameForRow (row), {8, 0, juce::jmax (width - 12, 0), height},
                          juce::Justification::centredLeft, 1, 0.8f);
    }

private:
    VelmoraPresetBrowser& owner;
};

// Tells the model which selection changes come from the keyboard, so that only those load a preset.
class VelmoraPresetBrowser::PresetListBox : public juce::ListBox
{
public:
    bool keyPressed (const juce::KeyPress& key) override
    {
        // ListBox calls selectedRowsChanged from inside its keyPressed, so the flag is up just for
        // that time and returns to its old value on leaving.
        const juce::ScopedValueSetter<bool> keys (navigating, true);
        return juce::ListBox::keyPressed (key);
    }

    bool navigating = false;
};

// Mouse and keyboard load by separate ways. A press both selects a row and calls the click
// handler, so selectedRowsChanged must leave mouse selections alone or the preset would load
// twice.
class VelmoraPresetBrowser::PresetModel : public juce::ListBoxModel
{
public:
    explicit PresetModel (VelmoraPresetBrowser& b) : owner (b) {}

    int getNumRows() override { return (int) owner.shown.size(); }

    juce::String getNameForRow (int row) override
    {
        auto* entry = owner.shownEntry (row);
        return entry != nullptr ? entry->info.name : juce::String();
    }

    void listBoxItemClicked (int row, const juce::MouseEvent& e) override
    {
        // The second press of a double-click is the double-click handler's.
        if (e.getNumberOfClicks() > 1)
            return;
        if (e.x >= kStarColumn)
            owner.loadRow (row);
        else
            owner.toggleFavourite (row);
    }

    // The first press has already loaded the row, so this loads it once more and closes. In the
    // star column the second press does nothing, so a double-click there toggles once and keeps
    // the browser open.
    void listBoxItemDoubleClicked (int row, const juce::MouseEvent& e) override
    {
        if (e.x < kStarColumn)
            return;
        owner.loadRow (row);
        owner.close();
    }

    void selectedRowsChanged (int lastRowSelected) override
    {
        // Loading needs a key press behind the change, a real row (-1 means that nothing is
        // selected) and selecting to be off. A load ends in selectRowQuietly, which turns
        // selecting on so that it can't start another load.
        if (owner.presetListBox->navigating && ! owner.selecting && lastRowSelected >= 0)
            owner.loadRow (lastRowSelected);
        owner.updateButtons();
        owner.repaint();
    }

    // Moving with the keys has loaded the row already, so Return has only to close.
    void returnKeyPressed (int) override { owner.close(); }

    void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected) override
    {
        auto* entry = owner.shownEntry (row);
        if (entry == nullptr)
            return;

        // Selection and loaded preset can differ: a click on a star selects the row without
        // loading it. A row that is merely current gets the fainter tint, 26 against 51.
        const bool current = entry->key == owner.manager.getCurrentKey();
        if (selected || current)
        {
            g.setColour (withAlphaByte (accent, selected ? 51 : 26));
            g.fillRoundedRectangle (0.0f, 1.0f, (float) width, (float) height - 2.0f, 3.0f);
        }

        fillStar (g, {11.5f, (float) height / 2.0f}, owner.manager.isFavourite (entry->key));

        // m is the width still free for the name, and it shrinks as columns are placed from the
        // right. At width 400 it starts at 372. USER takes 40 and is drawn from 356 to 396, which
        // leaves 332. A category then takes 400 / 5 = 80, with its text from 276 to 350, which
        // leaves 252. The name gets 248 from x = 24 and ends at 272, clear of the category.
        float m = (float) width - 28.0f;
        if (entry->kind == presets::PresetKind::user)
        {
            const float b = juce::jmin (m, 40.0f);
            g.setColour (inkDim);
            drawFittedLine (g, "USER", {m + 24.0f - b, 0.0f, b, (float) height}, trackedSerif (8.5f, 0.3f),
                            juce::Justification::centredRight);
            m -= b;
        }

        // With one category chosen the column would say the same on each row, so it appears only
        // under "All", and only where the row is wide enough.
        if (owner.view.category.isEmpty() && entry->info.category.isNotEmpty() && width > 300)
        {
            const float c = juce::jmin ((float) width / 5.0f, 220.0f, m);
            g.setColour (inkDim);
            g.setFont (serifFont (12.0f, juce::Font::italic));
            g.drawFittedText (
                entry->info.category,
                juce::Rectangle<float> (m + 18.0f - (c - 6.0f), 0.0f, juce::jmax (c - 6.0f, 0.0f), (float) height)
                    .toNearestInt(),
                juce::Justification::centredRight, 1, 0.8f);
            m -= c;
        }

        g.setColour (current ? accentLight : ink);
        g.setFont (serifFont (14.0f));
        g.drawFittedText (entry->info.name, {24, 0, juce::jmax ((int) m - 4, 0), height},
                          juce::Justification::centredLeft, 1, 0.85f);
    }

private:
    VelmoraPresetBrowser& owner;
};

// The models keep a reference to this browser, and presetList refers to the box that presetListBox
// owns. Members are initialised in the order of their declaration, so presetListBox has to come
// before presetList there.
VelmoraPresetBrowser::VelmoraPresetBrowser (presets::PresetManager& m, presets::PresetView& v)
    : manager (m), view (v), categoryModel (std::make_unique<CategoryModel> (*this)),
      presetModel (std::make_unique<PresetModel> (*this)), presetListBox (std::make_unique<PresetListBox>()),
      presetList (*presetListBox)
{
    setTitle ("Preset browser");
    setWantsKeyboardFocus (true);

    styleField (searchField, 13.5f);
    styleSelection (searchField);
    searchField.setTextToShowWhenEmpty ("Search name, category, description", inkDim);
    searchField.setTitle ("Search presets");
    searchField.onTextChange = [this]
    {
        // The search is kept in the view and not just in the field, so it outlasts closing, and
        // open can put it back.
        view.search = searchField.getText();
        rebuildList (false);
    };
    // Return loads the first match and leaves the browser open; with no match it does nothing.
    searchField.onReturnKey = [this]
    {
        if (! shown.empty())
            loadRow (0);
    };
    // The focused text editor handles Escape itself, so the field passes it on to keyPressed for
    // the same result as elsewhere in the browser.
    searchField.onEscapeKey = [this] { keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)); };
    addAndMakeVisible (searchField);

    for (int i = 0; i < 4; ++i)
    {
        scopeButtons[(size_t) i] = std::make_unique<VelmoraTextButton> (scopeNames[i], 9.5f);
        scopeButtons[(size_t) i]->onClick = [this, i] { setScope (i); };
        addAndMakeVisible (*scopeButtons[(size_t) i]);
    }

    closeButton.setGhost (true);
    closeButton.setTitle ("Close preset browser");
    closeButton.onClick = [this] { close(); };
    addAndMakeVisible (closeButton);

    categoryList.setModel (categoryModel.get());
    categoryList.setRowHeight (22);
    categoryList.setTitle ("Categories");
    styleList (categoryList);
    addAndMakeVisible (categoryList);

    presetList.setModel (presetModel.get());
    presetList.setRowHeight (24);
    presetList.setTitle ("Presets");
    styleList (presetList);
    addAndMakeVisible (presetList);

    saveButton.onClick = [this] { saveCurrent(); };
    saveAsButton.onClick = [this] { openForm (saveAsForm); };
    renameButton.onClick = [this] { openForm (renameForm); };
    deleteButton.onClick = [this] { askDelete(); };
    importButton.onClick = [this] { doImport(); };
    exportButton.onClick = [this] { doExport(); };
    restoreButton.onClick = [this] { restoreEdits(); };
    confirmButton.onClick = [this] { confirm(); };
    cancelButton.onClick = [this] { setForm (noForm); };
    // These are added hidden; setForm, called at the end of the constructor, decides which of them
    // show.
    for (auto* b : {&saveButton, &saveAsButton, &renameButton, &deleteButton, &importButton, &exportButton,
                    &restoreButton, &confirmButton, &cancelButton})
        addChildComponent (b);

    styleField (nameField, 13.5f);
    styleSelection (nameField);
    nameField.setInputRestrictions (64);
    nameField.setTextToShowWhenEmpty ("Preset name", inkDim);
    nameField.setTitle ("Preset name");
    nameField.onReturnKey = [this] { confirm(); };
    nameField.onEscapeKey = [this] { setForm (noForm); };
    addChildComponent (nameField);

    styleField (descriptionField, 13.5f);
    styleSelection (descriptionField);
    descriptionField.setMultiLine (true, true);
    // Return starts a new line here, so unlike the name field this one can't confirm the form.
    descriptionField.setReturnKeyStartsNewLine (true);
    descriptionField.setInputRestrictions (600);
    descriptionField.setTextToShowWhenEmpty ("Description (optional)", inkDim);
    descriptionField.setTitle ("Description");
    descriptionField.onEscapeKey = [this] { setForm (noForm); };
    addChildComponent (descriptionField);

    categoryBox.setEditableText (true);
    categoryBox.setTextWhenNothingSelected ("Category");
    categoryBox.setTitle ("Category");
    addChildComponent (categoryBox);

    setForm (noForm);
}

VelmoraPresetBrowser::~VelmoraPresetBrowser()
{
    stopTimer();
    // A chooser still open goes with the browser; its callback never runs.
    fileChooser.reset();
    // Detaches the models while they still exist, so that neither list can call one that has been
    // destroyed.
    presetList.setModel (nullptr);
    categoryList.setModel (nullptr);
}

void VelmoraPresetBrowser::open()
{
    manager.refresh();
    // With a notification, onTextChange would rebuild the list here, before the form and the
    // remembered state are set.
    searchField.setText (view.search, juce::dontSendNotification);
    form = noForm;
    setForm (noForm);
    // Marks the present state as seen, so that the first tick doesn't repeat the rebuild below.
    lastKey = manager.getCurrentKey();
    lastModified = manager.isModified();
    lastStash = manager.hasUnsavedEdits();
    rebuildList (true);
    setVisible (true);
    toFront (false);
    // JUCE asserts when a component that isn't on screen asks for keyboard focus.
    if (isShowing())
        searchField.grabKeyboardFocus();
    startTimer (kTimerMs);
}

// Leaves the form as it is, since open resets it.
void VelmoraPresetBrowser::close()
{
    stopTimer();
    setVisible (false);
    if (onClose)
        onClose();
}

// Goes from row to index and from index to entry, and checks each step; the second check catches
// an index left over after the manager's list became shorter. The pointer leads into that list, so
// use it at once and don't keep it across a call that may change the entries.
const presets::PresetEntry* VelmoraPresetBrowser::shownEntry (int row)
{
    if (! juce::isPositiveAndBelow (row, (int) shown.size()))
        return nullptr;
    const auto& all = manager.entries();
    const auto index = shown[(size_t) row];
    return juce::isPositiveAndBelow (index, (int) all.size()) ? &all[(size_t) index] : nullptr;
}

// With no row selected, as when the filter hides the loaded preset, the current preset takes its
// place, so the buttons and the detail text still have a subject. The result can be null.
const presets::PresetEntry* VelmoraPresetBrowser::selectedEntry()
{
    if (auto* entry = shownEntry (presetList.getSelectedRow()))
        return entry;
    return manager.entryForKey (manager.getCurrentKey());
}

juce::String VelmoraPresetBrowser::getCountText() const
{
    return juce::String ((int) shown.size()) + (shown.size() == 1 ? " PRESET" : " PRESETS");
}

juce::StringArray VelmoraPresetBrowser::listedKeys()
{
    juce::StringArray keys;
    for (int row = 0; row < (int) shown.size(); ++row)
        if (auto* entry = shownEntry (row))
            keys.add (entry->key);
    return keys;
}

// The order matters: first the categories of the scope, then the check of the chosen category
// against them, then the rows, the list boxes and last the selection. selectCurrent doesn't decide
// whether the current preset is selected, only whether its row is scrolled into view.
void VelmoraPresetBrowser::rebuildList (bool selectCurrent)
{
    // Only the categories that occur in the scope, so a category never lists nothing because of the scope.
    categories.clear();
    {
        const auto inScope = manager.filter ({}, {}, view.scope);
        const auto& all = manager.entries();
        // The outer loop runs over the manager's categories to keep their order; the break adds
        // each of them once, however many presets it has.
        for (const auto& category : manager.categories())
            for (auto index : inScope)
                if (all[(size_t) index].info.category == category)
                {
                    categories.add (category);
                    break;
                }
    }
    // Changing to a scope without the chosen category falls back to all categories. This must come
    // before the filter below, which would otherwise find nothing.
    if (view.category.isNotEmpty() && ! categories.contains (view.category))
        view.category = {};

    shown = manager.filter (view.search, view.category, view.scope);

    for (int i = 0; i < 4; ++i)
        scopeButtons[(size_t) i]->setSelected (view.scope == i);

    categoryList.updateContent();
    categoryList.repaint();
    presetList.updateContent();

    const auto currentIndex = manager.indexOfKey (manager.getCurrentKey());
    const auto found = std::find (shown.begin(), shown.end(), currentIndex);
    if (currentIndex < 0 || found == shown.end())
    {
        // Clearing the selection also calls selectedRowsChanged, so selecting is raised here as in
        // selectRowQuietly.
        const juce::ScopedValueSetter<bool> quiet (selecting, true);
        presetList.deselectAllRows();
    }
    else
    {
        selectRowQuietly ((int) (found - shown.begin()), selectCurrent);
    }
    presetList.repaint();

    updateButtons();
    repaint();
}

// Selects a row without loading it: selectedRowsChanged still runs and updates the buttons, but
// sees selecting and stops short of loadRow. ListBox asks whether not to scroll, hence the
// negation.
void VelmoraPresetBrowser::selectRowQuietly (int row, bool scrollIntoView)
{
    const juce::ScopedValueSetter<bool> quiet (selecting, true);
    presetList.selectRow (row, ! scrollIntoView, true);
}

void VelmoraPresetBrowser::loadRow (int row)
{
    auto* entry = shownEntry (row);
    if (entry == nullptr)
        return;
    // Copied before the call, because entry points into the manager's list and loading may change
    // that list.
    const auto key = entry->key;
    showResult (manager.loadPreset (key));
    selectRowQuietly (row, false);
    presetList.repaint();
    updateButtons();
    repaint();
}

// Save depends on the loaded preset, Rename and Delete on the selected one. With a factory preset
// loaded and a user preset selected, Save is off while the other two are on.
void VelmoraPresetBrowser::updateButtons()
{
    auto* entry = selectedEntry();
    saveButton.setEnabled (manager.isUserPresetCurrent());
    renameButton.setEnabled (isUser (entry));
    deleteButton.setEnabled (isUser (entry));
    exportButton.setEnabled (entry != nullptr);
    saveAsButton.setEnabled (true);
    importButton.setEnabled (true);
    restoreButton.setVisible (form == noForm && manager.hasUnsavedEdits());
}

void VelmoraPresetBrowser::setStatus (const juce::String& text, bool isError)
{
    status = text;
    statusIsError = isError;
    repaint();
}

void VelmoraPresetBrowser::showResult (const presets::PresetResult& result)
{
    setStatus (result.message, ! result.succeeded());
}

void VelmoraPresetBrowser::setCategory (const juce::String& category)
{
    view.category = category;
    rebuildList (false);
}

void VelmoraPresetBrowser::setScope (int scope)
{
    // A scope outside 0 to 3 would match none of the four buttons in rebuildList.
    view.scope = juce::jlimit (0, 3, scope);
    rebuildList (false);
}

void VelmoraPresetBrowser::toggleFavourite (int row)
{
    auto* entry = shownEntry (row);
    if (entry == nullptr)
        return;
    const auto key = entry->key;
    // The manager reports a favourites file it could not write only through its last message.
    const auto before = manager.getLastMessage();
    manager.setFavourite (key, ! manager.isFavourite (key));
    if (manager.getLastMessage() != before && manager.getLastMessage().isNotEmpty())
        setStatus (manager.getLastMessage(), true);
    // Among the favourites a star taken away removes the row from the list; in the other scopes
    // only the look of this row changes.
    if (view.scope == 3)
        rebuildList (false);
    else
        presetList.repaintRow (row);
}

void VelmoraPresetBrowser::saveCurrent()
{
    const auto result = manager.save();
    if (result.code == presets::PresetResult::factoryReadOnly)
    {
        openForm (saveAsForm);
        // Comes after openForm, which clears the status.
        setStatus ("Factory presets are read-only: save your settings as a new user preset.", false);
        return;
    }
    showResult (result);
    rebuildList (false);
}

void VelmoraPresetBrowser::askDelete()
{
    auto* entry = selectedEntry();
    if (! isUser (entry))
        return;
    // The key and the question are fixed now. The list stays usable while the question stands, and
    // selecting another row must not change which preset is removed.
    pendingKey = entry->key;
    prompt = "Delete \"" + entry->info.name + "\"? The preset file is removed and this cannot be undone.";
    setStatus ({}, false);
    setForm (deleteForm);
}

void VelmoraPresetBrowser::restoreEdits()
{
    const auto result = manager.restoreUnsavedEdits();
    setStatus (result.succeeded() ? manager.getLastMessage() : result.message, ! result.succeeded());
    rebuildList (false);
}

void VelmoraPresetBrowser::openForm (int mode)
{
    auto* entry = selectedEntry();
    // Besides keeping factory presets from being renamed, this makes sure that entry isn't null in
    // the rename branch below.
    if (mode == renameForm && ! isUser (entry))
        return;
    if (mode != saveAsForm && mode != renameForm)
        return;

    pendingKey = entry != nullptr ? entry->key : juce::String();
    setStatus ({}, false);

    // Offers each category that has a name, and adds "User" only if it isn't among them, so it
    // doesn't appear twice. The ids start at 1 because ComboBox uses 0 for no selection.
    categoryBox.clear (juce::dontSendNotification);
    int id = 1;
    bool hasUser = false;
    for (const auto& category : manager.categories())
        if (category.isNotEmpty())
        {
            categoryBox.addItem (category, id++);
            hasUser = hasUser || category == "User";
        }
    if (! hasUser)
        categoryBox.addItem ("User", id);

    if (mode == saveAsForm)
    {
        // Saving takes the current settings, so the fields start from the loaded user preset and
        // not from the selected row. When no user preset is loaded, the name is empty and the
        // category is "User".
        auto* current = manager.isUserPresetCurrent() ? manager.entryForKey (manager.getCurrentKey()) : nullptr;
        nameField.setText (current != nullptr ? current->info.name : juce::String(), juce::dontSendNotification);
        categoryBox.setText (current != nullptr ? current->info.category : juce::String ("User"),
                             juce::dontSendNotification);
        descriptionField.setText (current != nullptr ? current->info.description : juce::String(),
                                  juce::dontSendNotification);
    }
    else
    {
        nameField.setText (entry->info.name, juce::dontSendNotification);
    }

    // Must come before the focus request, because a hidden field can't take keyboard focus.
    setForm (mode);
    if (isShowing())
        nameField.grabKeyboardFocus();
    nameField.selectAll();
}

void VelmoraPresetBrowser::setForm (int mode)
{
    form = mode;
    const bool none = form == noForm;
    for (auto* b : {&saveButton, &saveAsButton, &renameButton, &deleteButton, &importButton, &exportButton})
        b->setVisible (none);
    restoreButton.setVisible (none && manager.hasUnsavedEdits());
    confirmButton.setVisible (! none);
    cancelButton.setVisible (! none);
    // The overwrite form hides the three fields but leaves their text in place, and confirm reads
    // it from them.
    nameField.setVisible (form == saveAsForm || form == renameForm);
    categoryBox.setVisible (form == saveAsForm);
    descriptionField.setVisible (form == saveAsForm);
    confirmButton.setText (form == deleteForm      ? "DELETE"
                           : form == overwriteForm ? "OVERWRITE"
                           : form == renameForm    ? "RENAME"
                                                   : "SAVE");
    // The layout depends on the form: without one, the status box sits higher to leave room for
    // restoreButton.
    resized();
    if (none)
        updateButtons();
    repaint();
}

void VelmoraPresetBrowser::confirm()
{
    // Saving can take two rounds. A name in use comes back as nameTaken and switches to the
    // overwrite form; confirming that calls saveAs again with the same texts, now allowed to
    // replace the preset.
    if (form == saveAsForm || form == overwriteForm)
    {
        presets::PresetInfo info;
        info.name = nameField.getText();
        info.category = categoryBox.getText();
        info.description = descriptionField.getText();
        const auto result = manager.saveAs (info, form == overwriteForm);
        if (result.code == presets::PresetResult::nameTaken)
        {
            prompt = result.message + " Overwrite it with the current settings?";
            setForm (overwriteForm);
            return;
        }
        if (! result.succeeded())
        {
            setStatus (result.message, true);
            // A failed overwrite goes back to the fields so that the name can be changed. A failed
            // first save is there already, with its text kept.
            if (form == overwriteForm)
                setForm (saveAsForm);
            return;
        }
        setForm (noForm);
        setStatus (result.message, false);
    }
    else if (form == renameForm || form == deleteForm)
    {
        // Uses the key stored when the form opened, whatever row is selected by now. On failure
        // the form stays open for another try.
        const auto result =
            form == renameForm ? manager.rename (pendingKey, nameField.getText()) : manager.remove (pendingKey);
        if (! result.succeeded())
        {
            setStatus (result.message, true);
            return;
        }
        setForm (noForm);
        setStatus (result.message, false);
    }
    else
    {
        return;
    }

    rebuildList (true);
    // The field that had the focus is hidden now; taking it here lets Escape and Return reach
    // keyPressed.
    if (isShowing())
        grabKeyboardFocus();
}

void VelmoraPresetBrowser::launchChooser (std::unique_ptr<juce::FileChooser> chooser, int flags,
                                          std::function<void (const juce::File&)> whenChosen)
{
    // launchAsync returns at once and the chooser must live until the dialog ends, so the browser
    // owns it. Starting another one destroys the one before.
    fileChooser = std::move (chooser);
    fileChooser->launchAsync (flags,
                              [safe = juce::Component::SafePointer<VelmoraPresetBrowser> (this),
                               whenChosen = std::move (whenChosen)] (const juce::FileChooser& chooser)
                              {
                                  // The host may have closed the editor while the chooser was open.
                                  if (safe == nullptr)
                                      return;
                                  const auto file = chooser.getResult();
                                  // Cancelling gives an empty file, which is dropped here. The
                                  // check for null above also covers whenChosen, since the
                                  // functions passed in capture a plain this.
                                  if (file.getFullPathName().isNotEmpty())
                                      whenChosen (file);
                              });
}

void VelmoraPresetBrowser::doImport()
{
    auto chooser =
        std::make_unique<juce::FileChooser> ("Import " + manager.getProductInfo().displayName + " preset",
                                             juce::File::getSpecialLocation (juce::File::userDocumentsDirectory),
                                             juce::String ("*") + presets::kPresetExtension);
    launchChooser (std::move (chooser),
                   juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                   [this] (const juce::File& file) { importFile (file); });
}

void VelmoraPresetBrowser::doExport()
{
    auto* entry = selectedEntry();
    if (entry == nullptr)
        return;
    // The dialog answers much later, when another row may be selected, so the key is taken now and
    // carried in the callback.
    const auto key = entry->key;
    const auto proposed =
        juce::File::getSpecialLocation (juce::File::userDocumentsDirectory)
            .getChildFile (presets::presetFileName (manager.getProductInfo().name + " - " + entry->info.name) +
                           presets::kPresetExtension);
    auto chooser =
        std::make_unique<juce::FileChooser> ("Export preset", proposed, juce::String ("*") + presets::kPresetExtension);
    launchChooser (std::move (chooser),
                   juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles |
                       juce::FileBrowserComponent::warnAboutOverwriting,
                   [this, key] (const juce::File& file) { exportPreset (key, file); });
}

void VelmoraPresetBrowser::importFile (const juce::File& file)
{
    showResult (manager.importPreset (file));
    repaint();
    rebuildList (true);
}

void VelmoraPresetBrowser::exportPreset (const juce::String& key, const juce::File& file)
{
    // The library adds the extension to a name typed without it; the chooser asked only about the name typed.
    if (! file.hasFileExtension (presets::kPresetExtension))
    {
        // If "Lead" is typed and "Lead" with the extension exists, the dialog saw no such file and
        // asked nothing. Exporting would replace the existing one unasked, so it is refused here.
        const auto target = file.withFileExtension (presets::kPresetExtension);
        if (target.exists())
        {
            setStatus ("\"" + target.getFileName() + "\" already exists. Choose that file to replace it.", true);
            return;
        }
    }
    showResult (manager.exportPreset (key, file));
    repaint();
}

// Escape goes back one step at a time, first out of a form and then out of the browser. Return
// closes only when no form is open. With a modifier held, these keys return false like the others,
// and JUCE offers them to the parent.
bool VelmoraPresetBrowser::keyPressed (const juce::KeyPress& key)
{
    if (key.isKeyCode (juce::KeyPress::escapeKey) && noModifiers (key))
    {
        if (form != noForm)
            setForm (noForm);
        else
            close();
        return true;
    }
    if (key.isKeyCode (juce::KeyPress::returnKey) && noModifiers (key) && form == noForm)
    {
        close();
        return true;
    }
    return false;
}

void VelmoraPresetBrowser::timerCallback()
{
    const auto key = manager.getCurrentKey();
    const bool modified = manager.isModified();
    const bool stashed = manager.hasUnsavedEdits();
    // Ticks come eight times a second; comparing with the remembered values keeps the list from
    // being rebuilt at each one.
    if (key == lastKey && modified == lastModified && stashed == lastStash)
        return;
    // A preset loaded from the bar or the host is scrolled into view; an edit leaves the list where it is.
    const bool presetChanged = key != lastKey;
    lastKey = key;
    lastModified = modified;
    lastStash = stashed;
    if (form == noForm)
        rebuildList (presetChanged);
}

void VelmoraPresetBrowser::resized()
{
    const int width = getWidth();
    const int height = getHeight();
    const int W = juce::jmax (width - 24, 0);
    const int T = juce::jmin (height, 44);

    const int rowY = 7;
    const int rowH = juce::jmax (T - 14, 0);
    const int closeW = juce::jmin (W, 24);
    const int closeX = 12 + W - closeW;
    closeButton.setBounds (closeX, rowY, closeW, rowH);

    const int b = closeX - 12 - 8;
    // Sets aside 200 and splits the rest among the four scope buttons: up to 55 gives 52, from 56
    // to 88 gives 4 less, and from 89 gives 84. At width 800, closeX is 764, b is 744 and d is
    // 136, so 84. The buttons then run from 390 to 756 and the search field gets 370.
    int d = (b - 200) / 4;
    d = d <= 55 ? 52 : (d < 89 ? d - 4 : 84);
    int right = closeX - 8;
    for (int i = 3; i >= 0; --i)
    {
        // The last button is 18 wider for "FAVOURITES", the longest caption. The row is laid out
        // from right to left, so what remains goes to the search field.
        const int w = i == 3 ? d + 18 : d;
        scopeButtons[(size_t) i]->setBounds (right - w, rowY, w, rowH);
        right -= w + (i > 0 ? 4 : 0);
    }
    searchField.setBounds (12, rowY, juce::jmax (right - 8 - 12, 0), rowH);
    centreText (searchField);

    const int top = T + 10;
    const int bottom = height - 10;
    const int contentH = juce::jmax (bottom - top, 0);

    // The outer columns follow the width within limits and the preset list takes the rest. At
    // width 800 the categories get 160 from x = 12, the details 266 from x = 522, and the presets
    // 318 from x = 188, with gaps of 16.
    const int f = juce::jmin (W, juce::jlimit (110, 170, width / 5));
    categoryHeader = {12, top, f, 16};
    categoryList.setBounds (12, top + 20, f, juce::jmax (contentH - 20, 0));

    const int rest = juce::jmax (W - f - 16, 0);
    const int g = juce::jmin (rest, juce::jlimit (200, 280, width / 3));
    const int detailX = 12 + W - g;
    const int presetX = 12 + f + 16;
    const int presetW = juce::jmax (detailX - 16 - presetX, 0);
    presetHeader = {presetX, top, presetW, 16};
    presetList.setBounds (presetX, top + 20, presetW, juce::jmax (contentH - 20, 0));

    detailBounds = {detailX, top, g, contentH};
    const int x = detailX;
    const int w = g;
    // Three rows of buttons 24 high and 30 apart need 60 + 24 = 84. They stand at the bottom of
    // the column, and a shorter column moves them up to its top.
    const int e = juce::jmin (contentH, 84);
    const int buttonsTop = top + contentH - e;
    // At w = 266 both buttons of a row get 130 with 6 between them; at an odd width the right one
    // takes the spare pixel.
    const int g2 = juce::jmin (w, (w - 6) / 2);
    auto placeRow = [&] (int row, juce::Component& left, juce::Component& rightButton)
    {
        const int y = buttonsTop + row * 30;
        left.setBounds (x, y, g2, 24);
        rightButton.setBounds (x + g2 + 6, y, juce::jmax (w - g2 - 6, 0), 24);
    };

    placeRow (0, saveButton, saveAsButton);
    placeRow (1, renameButton, deleteButton);
    placeRow (2, importButton, exportButton);
    restoreButton.setBounds (x, buttonsTop - 34, w, 24);
    // Shares the bottom row with Import and Export, because setForm shows only one of the two
    // pairs.
    placeRow (2, confirmButton, cancelButton);

    nameField.setBounds (x, top + 24, w, 28);
    centreText (nameField);
    categoryBox.setBounds (x, nameField.getBottom() + 8, w, 26);
    const int descriptionTop = categoryBox.getBottom() + 8;
    descriptionField.setBounds (x, descriptionTop, w, juce::jmax (buttonsTop - 40 - descriptionTop, 40));

    // The box is 36 high and ends 4 above the buttons. Without a form it moves up another 34 for
    // restoreButton's row, whether that button shows or not, so messages don't jump when it
    // appears. The detail text stops 4 above the box.
    statusBox = {x, buttonsTop - 40 - (form == noForm ? 34 : 0), w, 36};
    textArea = juce::Rectangle<int>::leftTopRightBottom (x, top, x + w, statusBox.getY() - 4);
}

void VelmoraPresetBrowser::paint (juce::Graphics& g)
{
    const auto width = (float) getWidth();
    const auto height = (float) getHeight();

    g.setColour (withAlphaByte (juce::Colours::black, 128));
    g.fillRoundedRectangle (0.0f, 3.0f, width, height, 6.0f);
    g.setColour (withAlphaByte (bgWindow, 251));
    g.fillRoundedRectangle (0.0f, 0.0f, width, height, 6.0f);
    g.setColour (outline);
    g.drawRoundedRectangle (0.5f, 0.5f, width - 1.0f, height - 1.0f, 6.0f, 1.0f);

    g.setColour (rule);
    // The fixed 44 and 54 repeat the header height and the column top from resized, so change them
    // together. The upright rules stand in the middle of the 16 wide gaps.
    g.fillRect (12.0f, 44.0f, width - 24.0f, 1.0f);
    g.fillRect ((float) presetHeader.getX() - 8.0f, 54.0f, 1.0f, juce::jmax (height - 64.0f, 0.0f));
    g.fillRect ((float) detailBounds.getX() - 8.0f, 54.0f, 1.0f, juce::jmax (height - 64.0f, 0.0f));

    const auto small = trackedSerif (9.5f, 0.3f);
    g.setColour (inkDim);
    drawFittedLine (g, "CATEGORY", categoryHeader.toFloat(), small, juce::Justification::centredLeft);
    drawFittedLine (g, getCountText(), presetHeader.toFloat(), small, juce::Justification::centredLeft);

    const auto d = detailBounds;
    if (form != noForm)
    {
        // Indexed by the form number, so the order must match the form constants; the empty first
        // title belongs to noForm.
        static const char* const titles[] {"", "SAVE AS NEW USER PRESET", "RENAME USER PRESET", "DELETE USER PRESET",
                                           "OVERWRITE USER PRESET"};
        g.setColour (inkDim);
        drawFittedLine (g, titles[juce::jlimit (0, 4, form)], d.withHeight (16).toFloat(), small,
                        juce::Justification::centredLeft);
        if (form == deleteForm || form == overwriteForm)
        {
            g.setColour (ink);
            g.setFont (serifFont (14.0f));
            g.drawFittedText (
                prompt, {d.getX(), d.getY() + 26, d.getWidth(), juce::jmin (90, statusBox.getY() - d.getY() - 30)},
                juce::Justification::topLeft, 5, 1.0f);
        }
    }
    else if (auto* entry = selectedEntry())
    {
        const bool user = entry->kind == presets::PresetKind::user;
        int y = d.getY();
        g.setColour (inkDim);
        drawFittedLine (g, user ? "USER PRESET" : "FACTORY PRESET",
                        {(float) d.getX(), (float) y, (float) d.getWidth(), 16.0f}, small,
                        juce::Justification::centredLeft);
        y += 18;
        g.setColour (ink);
        g.setFont (serifFont (19.0f));
        g.drawFittedText (entry->info.name, {d.getX(), y, d.getWidth(), 28}, juce::Justification::centredLeft, 1,
                          0.75f);
        y += 28;
        if (entry->info.category.isNotEmpty())
        {
            g.setColour (accent);
            drawFittedLine (g, entry->info.category.toUpperCase(),
                            {(float) d.getX(), (float) y, (float) d.getWidth(), 16.0f}, trackedSerif (9.5f, 0.25f),
                            juce::Justification::centredLeft);
            y += 16;
        }
        y += 8;

        juce::AttributedString text;
        text.setWordWrap (juce::AttributedString::byWord);
        const auto& info = entry->info;
        // The description comes first, then the use, then the author, who is named only for user
        // presets. The use gets an empty line before it only if a description precedes it. With
        // neither of the two, a stock sentence fills the space.
        if (info.description.isNotEmpty())
            text.append (info.description + "\n", serifFont (13.0f), inkSoft);
        if (info.intendedUse.isNotEmpty())
            text.append ((info.description.isNotEmpty() ? "\n" : "") + juce::String ("Use: ") + info.intendedUse,
                         serifFont (12.5f, juce::Font::italic), inkDim);
        if (user && info.author.isNotEmpty())
            text.append ("\nBy " + info.author, serifFont (12.0f), inkDim);
        if (info.description.isEmpty() && info.intendedUse.isEmpty())
            text.append (user ? "Your preset." : "Starting point with the default settings.", serifFont (13.0f),
                         inkDim);

        // Starts where the headings ended, 16 higher if the preset has no category. Long text is
        // clipped at the bottom of textArea so that it can't run into the status message, and in a
        // very low window nothing is drawn.
        const auto area = juce::Rectangle<int>::leftTopRightBottom (d.getX(), y, d.getRight(), textArea.getBottom());
        if (! area.isEmpty())
        {
            juce::Graphics::ScopedSaveState clip (g);
            g.reduceClipRegion (area);
            juce::TextLayout layout;
            layout.createLayout (text, (float) area.getWidth(), (float) area.getHeight());
            layout.draw (g, area.toFloat());
        }
    }

    if (status.isNotEmpty())
    {
        g.setColour (statusIsError ? accentLight : inkSoft);
        g.setFont (serifFont (12.0f));
        // Aligned to the bottom, so a short message sits just above the controls and a longer one
        // grows upwards to three lines.
        g.drawFittedText (status, statusBox, juce::Justification::bottomLeft, 3, 0.9f);
    }
}
} // namespace qnk::vela
