#pragma once

// The preset browser: a panel over the editor's pages to search, filter by scope and category, load, mark
// favourites, save, save as, rename, delete, import, export and restore unsaved edits. Every failure of the
// preset library ends in its status line with the library's message; nothing is shown in a dialog.
// Message thread only; the file choosers call back on the message thread.

#include "presets/PresetManager.h"
#include "presets/PresetView.h"
#include "ui/kit/VelmoraTextButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>
#include <vector>

namespace qnk::vela
{
class VelmoraPresetBrowser : public juce::Component, private juce::Timer
{
public:
    enum Form
    {
        noForm = 0,
        saveAsForm = 1,
        renameForm = 2,
        deleteForm = 3,
        overwriteForm = 4
    };

    VelmoraPresetBrowser (presets::PresetManager& manager, presets::PresetView& view);
    ~VelmoraPresetBrowser() override;

    // Called after the browser has hidden itself.
    std::function<void()> onClose;

    void open();
    void close();
    // saveAsForm or renameForm; a rename needs a user preset selected.
    void openForm (int mode);
    void doImport();
    void doExport();

    // What the file choosers do with a chosen file.
    void importFile (const juce::File& file);
    void exportPreset (const juce::String& key, const juce::File& file);

    // The preset keys of the listed rows, in list order.
    juce::StringArray listedKeys();
    // The preset column's header: "12 PRESETS".
    juce::String getCountText() const;
    int getForm() const noexcept { return form; }
    const juce::String& getStatus() const noexcept { return status; }
    bool isStatusError() const noexcept { return statusIsError; }
    const juce::String& getPrompt() const noexcept { return prompt; }
    // The entry the detail column and the buttons act on, null when none.
    const presets::PresetEntry* selectedEntry();

    juce::TextEditor& getSearchField() noexcept { return searchField; }
    juce::TextEditor& getNameField() noexcept { return nameField; }
    juce::TextEditor& getDescriptionField() noexcept { return descriptionField; }
    juce::ComboBox& getCategoryBox() noexcept { return categoryBox; }
    juce::ListBox& getCategoryList() noexcept { return categoryList; }
    juce::ListBox& getPresetList() noexcept { return presetList; }
    VelmoraTextButton& getScopeButton (int scope) { return *scopeButtons[(size_t) juce::jlimit (0, 3, scope)]; }
    VelmoraTextButton& getCloseButton() noexcept { return closeButton; }
    VelmoraTextButton& getSaveButton() noexcept { return saveButton; }
    VelmoraTextButton& getSaveAsButton() noexcept { return saveAsButton; }
    VelmoraTextButton& getRenameButton() noexcept { return renameButton; }
    VelmoraTextButton& getDeleteButton() noexcept { return deleteButton; }
    VelmoraTextButton& getImportButton() noexcept { return importButton; }
    VelmoraTextButton& getExportButton() noexcept { return exportButton; }
    VelmoraTextButton& getRestoreButton() noexcept { return restoreButton; }
    VelmoraTextButton& getConfirmButton() noexcept { return confirmButton; }
    VelmoraTextButton& getCancelButton() noexcept { return cancelButton; }

    void resized() override;
    void paint (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;

private:
    class CategoryModel;
    class PresetModel;
    class PresetListBox;

    void timerCallback() override;

    void rebuildList (bool selectCurrent);
    void loadRow (int row);
    void updateButtons();
    void setForm (int mode);
    void confirm();
    void setStatus (const juce::String& text, bool isError);
    void showResult (const presets::PresetResult& result);
    void selectRowQuietly (int row, bool scrollIntoView);
    void setCategory (const juce::String& category);
    void setScope (int scope);
    void toggleFavourite (int row);
    void saveCurrent();
    void askDelete();
    void restoreEdits();
    void launchChooser (std::unique_ptr<juce::FileChooser> chooser, int flags,
                        std::function<void (const juce::File&)> whenChosen);

    const presets::PresetEntry* shownEntry (int row);
    juce::Rectangle<int> detailArea() const noexcept { return detailBounds; }

    presets::PresetManager& manager;
    presets::PresetView& view;

    juce::TextEditor searchField;
    std::array<std::unique_ptr<VelmoraTextButton>, 4> scopeButtons;
    VelmoraTextButton closeButton {"X", 11.0f};
    std::unique_ptr<CategoryModel> categoryModel;
    std::unique_ptr<PresetModel> presetModel;
    juce::ListBox categoryList;
    std::unique_ptr<PresetListBox> presetListBox;
    juce::ListBox& presetList;
    VelmoraTextButton saveButton {"SAVE", 9.5f}, saveAsButton {"SAVE AS", 9.5f}, renameButton {"RENAME", 9.5f},
        deleteButton {"DELETE", 9.5f}, importButton {"IMPORT", 9.5f}, exportButton {"EXPORT", 9.5f};
    VelmoraTextButton restoreButton {"RESTORE UNSAVED EDITS", 9.5f};
    VelmoraTextButton confirmButton {"SAVE", 9.5f}, cancelButton {"CANCEL", 9.5f};
    juce::TextEditor nameField;
    juce::TextEditor descriptionField;
    juce::ComboBox categoryBox;

    juce::StringArray categories;
    std::vector<int> shown;
    int form = noForm;
    juce::String pendingKey, prompt;
    juce::String status;
    bool statusIsError = false;
    std::unique_ptr<juce::FileChooser> fileChooser;
    juce::String lastKey;
    bool lastModified = false;
    bool lastStash = false;
    bool selecting = false;

    // Computed in resized for paint.
    juce::Rectangle<int> categoryHeader, presetHeader, detailBounds, statusBox, textArea;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VelmoraPresetBrowser)
};
} // namespace qnk::vela
