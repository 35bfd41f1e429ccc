/*
 * Lists factory and user presets, applies them to the processor's parameters, writes user presets
 * to disk and tracks which preset is current. refresh builds one entry list, factory presets first
 * and then the files of the user folder; lookups trigger it on first use. A load stashes unsaved
 * edits, applies the values, sets the current record and then captures a baseline, which
 * isModified later compares with the live values. operationLock spans whole operations and is
 * taken again by nested calls, while currentLock is held only for short accesses to the current
 * record.
 */
#include "presets/PresetManager.h"

#include "presets/PresetDocument.h"
#include "presets/PresetFiles.h"
#include "presets/PresetResources.h"

#include <algorithm>
#include <cmath>

namespace qnk::presets
{
namespace
{
// Normalised differences above this count as an edit.
constexpr float kModifiedTolerance = 0.0001f;
// Smaller differences are not worth a host notification.
constexpr float kSetTolerance = 0.000001f;

// writeToState and restoreFromState share these names, so changing one would make states saved
// earlier lose that value.
const juce::Identifier presetKeyProperty ("presetKey");
const juce::Identifier presetNameProperty ("presetName");
const juce::Identifier programProperty ("program");
const juce::Identifier baselineType ("PresetBaseline");
const juce::Identifier fingerprintProperty ("qvExtrasFingerprint");

// Snapping comes first so that the target is a value the parameter can really take. In a linear
// range of 0 to 10 with steps of 1, 3.4 snaps to 3 and gives 0.3.
float normalisedTarget (const juce::RangedAudioParameter& parameter, float plainValue)
{
    auto& range = parameter.getNormalisableRange();
    return range.convertTo0to1 (range.snapToLegalValue (plainValue));
}

// The parameter reports its default in normalised form, while presets hold plain values, so it is
// converted back through the range.
float plainDefault (const juce::RangedAudioParameter& parameter)
{
    auto& range = parameter.getNormalisableRange();
    return range.snapToLegalValue (range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, parameter.getDefaultValue())));
}

float currentPlain (const juce::RangedAudioParameter& parameter)
{
    auto& range = parameter.getNormalisableRange();
    return range.snapToLegalValue (range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, parameter.getValue())));
}

void setNormalised (juce::RangedAudioParameter& parameter, float target)
{
    // Without this check a load would send the host a change for parameters that already have
    // their value.
    if (std::abs (parameter.getValue() - target) <= kSetTolerance)
        return;

    // The gesture brackets the change, so a host recording automation sees one complete edit.
    parameter.beginChangeGesture();
    parameter.setValueNotifyingHost (target);
    parameter.endChangeGesture();
}

// A parameter the factory preset does not mention goes to its default, so the outcome does not
// depend on what was loaded before.
float factoryTarget (const FactoryPreset& preset, const juce::RangedAudioParameter& parameter)
{
    auto* value = preset.valueFor (parameter.paramID);
    return normalisedTarget (parameter, value != nullptr ? *value : plainDefault (parameter));
}

juce::File defaultUserFolder (const ProductInfo& product)
{
    auto base = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
    return fileInFolder (fileInFolder (fileInFolder (base, kMakerName), "Presets"), product.name);
}

// "Name (n)" cut so that the whole still fits a preset name; a longer one would be read
// back shortened and collide with the name it was meant to avoid.
juce::String numberedName (const juce::String& base, int n)
{
    // For a 64-character base and n = 2 the suffix takes 4 characters, so the base is cut to 60
    // and the whole is 64 long again.
    auto suffix = " (" + juce::String (n) + ")";
    return base.substring (0, juce::jmax (0, kMaxNameLength - suffix.length())).trimEnd() + suffix;
}

// Quotes group words into one search token; the quote characters themselves are not searched.
juce::StringArray searchTokens (const juce::String& query)
{
    juce::StringArray tokens;
    // addTokens leaves the quotes on the tokens, so they are stripped below. The query "warm pad"
    // bass, with the first two words quoted, gives the tokens warm pad and bass. A lone quote
    // leaves nothing and is dropped.
    tokens.addTokens (query.trim(), " ", "\"");
    juce::StringArray result;

    for (auto token : tokens)
    {
        if (token.startsWithChar ('"'))
            token = token.substring (1);

        if (token.endsWithChar ('"'))
            token = token.dropLastCharacters (1);

        if (token.isNotEmpty())
            result.add (token);
    }

    return result;
}

// Each token may match in a different field, so "pad soft" finds a preset with the category Pad
// and "soft" in its description. Without tokens everything matches.
bool matchesAllTokens (const PresetInfo& info, const juce::StringArray& tokens)
{
    for (auto& token : tokens)
    {
        auto found = info.name.containsIgnoreCase (token) || info.category.containsIgnoreCase (token) ||
                     info.description.containsIgnoreCase (token) || info.intendedUse.containsIgnoreCase (token) ||
                     info.author.containsIgnoreCase (token);

        if (! found)
            return false;
    }

    return true;
}
} // namespace

PresetManager::PresetManager (juce::AudioProcessor& processorIn, juce::AudioProcessorValueTreeState& stateIn,
                              ProductInfo productIn, std::vector<FactoryPreset> factoryPresets, Hooks hooksIn,
                              const juce::File& userFolderIn)
    : processor (processorIn), state (stateIn), product (std::move (productIn)), factory (std::move (factoryPresets)),
      hooks (std::move (hooksIn)),
      userFolder (userFolderIn.getFullPathName().isNotEmpty() ? userFolderIn : defaultUserFolder (product))
{
    // With a filter always in place, includedParameters and expectation can call the hook without
    // testing it first.
    if (! hooks.includeParameter)
        hooks.includeParameter = [] (const juce::String& parameterId, bool) { return parameterId != "bypass"; };

    // Only the record is set here; no parameter is touched and no baseline captured. isModified
    // then compares with the factory values themselves.
    if (! factory.empty())
        setCurrent (kFactoryKeyPrefix + factory.front().name, PresetKind::factory, 0, factory.front().name);
}

juce::File PresetManager::getResourceFolder() const { return fileInFolder (userFolder, "Resources"); }

const std::vector<PresetEntry>& PresetManager::entries()
{
    ensureScanned();
    return presetEntries;
}

// The pointer leads into presetEntries and dangles after the next refresh. Callers copy the file
// and info they need before they do anything that rescans.
const PresetEntry* PresetManager::entryForKey (const juce::String& key)
{
    auto position = indexOfKey (key);
    return position >= 0 ? &presetEntries[(size_t) position] : nullptr;
}

int PresetManager::indexOfKey (const juce::String& key)
{
    ensureScanned();

    for (size_t i = 0; i < presetEntries.size(); ++i)
        if (presetEntries[i].key == key)
            return (int) i;

    return -1;
}

juce::StringArray PresetManager::categories()
{
    ensureScanned();
    juce::StringArray collected;

    for (auto& entry : presetEntries)
        if (entry.info.category.isNotEmpty())
            collected.addIfNotAlreadyThere (entry.info.category);

    juce::StringArray result;

    // The product's order comes first, limited to categories in use, and the rest follow as they
    // first appear. With the order Bass, Lead and presets in Pad and Lead, the result is Lead,
    // Pad.
    for (auto& category : hooks.categoryOrder)
        if (collected.contains (category))
            result.addIfNotAlreadyThere (category);

    for (auto& category : collected)
        result.addIfNotAlreadyThere (category);

    return result;
}

// Returns positions in presetEntries, valid until the next refresh. Scope 1 keeps factory presets,
// 2 user presets and 3 favourites; other values do not restrict the list.
std::vector<int> PresetManager::filter (const juce::String& query, const juce::String& category, int scope)
{
    ensureScanned();
    auto tokens = searchTokens (query);
    std::vector<int> result;

    for (size_t i = 0; i < presetEntries.size(); ++i)
    {
        auto& entry = presetEntries[i];

        if ((scope == 1 && entry.kind != PresetKind::factory) || (scope == 2 && entry.kind != PresetKind::user) ||
            (scope == 3 && ! favourites.contains (entry.key)))
            continue;

        if (category.isNotEmpty() && entry.info.category != category)
            continue;

        if (matchesAllTokens (entry.info, tokens))
            result.push_back ((int) i);
    }

    auto order = categories();
    // Factory preset 0 stays on top, other factory presets sort by category and then index, and
    // user presets follow in list order. Category position 2 with index 5 ranks 2005, an unlisted
    // category starts at 999000, and a user preset at position 12 ranks 1000012. The bands stay
    // apart as long as there are fewer than 1000 factory presets.
    auto rank = [this, &order] (int position)
    {
        auto& entry = presetEntries[(size_t) position];

        if (entry.kind == PresetKind::user)
            return 1000000 + position;

        if (entry.index == 0)
            return -1;

        auto categoryPosition = order.indexOf (entry.info.category);
        return (categoryPosition >= 0 ? categoryPosition : 999) * 1000 + entry.index;
    };

    std::stable_sort (result.begin(), result.end(), [&rank] (int a, int b) { return rank (a) < rank (b); });
    return result;
}

bool PresetManager::isModified() const
{
    auto record = getCurrentPreset();

    // Without a current preset, as after its removal, there is nothing to differ from.
    if (record.key.isEmpty())
        return false;

    auto factoryKind = record.kind == PresetKind::factory;

    // The baseline holds what the parameters reported after the load, so a parameter that rounds
    // its value does not look edited. Only a factory preset can do without one, since its values
    // are in memory; a user preset without a baseline counts as modified.
    if (! factoryKind || ! record.baseline.empty())
    {
        for (auto* parameter : includedParameters (factoryKind))
        {
            auto found = record.baseline.find (parameter->paramID);

            // A parameter missing from the baseline counts as an edit, for example one the plugin
            // did not have when the state was saved.
            if (found == record.baseline.end() || std::abs (parameter->getValue() - found->second) > kModifiedTolerance)
                return true;
        }

        // Extras count for user presets only; loadFactoryPreset does not apply any itself.
        if (! factoryKind && hooks.extrasFingerprint)
            return hooks.extrasFingerprint() != record.fingerprint;

        return false;
    }

    if (record.index < 0 || record.index >= numFactoryPresets())
        return true;

    auto& preset = factory[(size_t) record.index];

    for (auto* parameter : includedParameters (true))
        if (std::abs (parameter->getValue() - factoryTarget (preset, *parameter)) > kModifiedTolerance)
            return true;

    return false;
}

bool PresetManager::isUserPresetCurrent() const
{
    const juce::ScopedLock lock (currentLock);
    return current.kind == PresetKind::user && current.key.isNotEmpty();
}

// Hands out a copy, so callers can work through the record without holding the lock while another
// thread replaces it.
CurrentPreset PresetManager::getCurrentPreset() const
{
    const juce::ScopedLock lock (currentLock);
    return current;
}

juce::String PresetManager::getCurrentKey() const
{
    const juce::ScopedLock lock (currentLock);
    return current.key;
}

juce::String PresetManager::getCurrentName() const
{
    const juce::ScopedLock lock (currentLock);
    return current.name;
}

bool PresetManager::isFavourite (const juce::String& key)
{
    // The list comes from the file at the first scan; a change before it would overwrite the file.
    ensureScanned();
    return favourites.contains (key);
}

// Tells whether restoreUnsavedEdits has something to bring back. Whether the current preset
// differs from its stored form is isModified's question.
bool PresetManager::hasUnsavedEdits() const
{
    const juce::ScopedLock operation (operationLock);
    return stash.has_value();
}

juce::String PresetManager::getLastMessage() const
{
    const juce::ScopedLock operation (operationLock);
    return lastMessage;
}

Expectation PresetManager::expectation() const
{
    Expectation result;
    result.productIdentifier = product.identifier;
    result.processor = &processor;
    // The hook is copied into the filter, so the filter does not depend on this object. The false
    // marks a user preset context, which applies to everything read from a file.
    result.parameterFilter = [include = hooks.includeParameter] (const juce::String& parameterId)
    { return include (parameterId, false); };
    result.extrasValidator = hooks.validateExtras;
    return result;
}

PresetResult PresetManager::loadFactoryPreset (int index)
{
    const juce::ScopedLock operation (operationLock);
    if (index < 0 || index >= numFactoryPresets())
        return {PresetResult::notFound, "No such factory preset.", {}};

    // Has to run before the hook and the parameter changes, because it reads the values still in
    // place.
    stashUnsavedEdits();

    if (hooks.beforeApply)
        hooks.beforeApply();

    auto& preset = factory[(size_t) index];

    for (auto* parameter : includedParameters (true))
        setNormalised (*parameter, factoryTarget (preset, *parameter));

    auto key = kFactoryKeyPrefix + preset.name;
    // setCurrent starts a fresh record and so drops the old baseline; captureBaseline must follow
    // it, or the new baseline would be lost.
    setCurrent (key, PresetKind::factory, index, preset.name);
    captureBaseline();
    lastMessage = joinedLoadNotes();
    processor.updateHostDisplay (juce::AudioProcessor::ChangeDetails().withProgramChanged (true));
    return {PresetResult::ok, lastMessage, key};
}

PresetResult PresetManager::loadPreset (const juce::String& key)
{
    const juce::ScopedLock operation (operationLock);
    if (key.startsWith (kFactoryKeyPrefix))
    {
        auto index = factoryIndexForName (key.fromFirstOccurrenceOf (kFactoryKeyPrefix, false, false));

        if (index < 0)
            return {PresetResult::notFound, "That factory preset no longer exists.", {}};

        return loadFactoryPreset (index);
    }

    auto* entry = entryForKey (key);

    if (entry == nullptr)
        return {PresetResult::notFound, "The preset file no longer exists.", {}};

    auto file = entry->file;
    PresetData data;
    juce::String message;

    // The file is read and checked in full before anything changes, so a damaged preset leaves
    // parameters, stash and current record as they were.
    if (! readPresetFile (file, expectation(), data, message))
    {
        lastMessage = message;
        return {PresetResult::invalidInput, message, {}};
    }

    stashUnsavedEdits();
    apply (data);
    setCurrent (kUserKeyPrefix + file.getFileName(), PresetKind::user, -1, data.info.name);
    captureBaseline();
    lastMessage = joinedLoadNotes();
    return {PresetResult::ok, lastMessage, key};
}

PresetResult PresetManager::save()
{
    const juce::ScopedLock operation (operationLock);
    auto record = getCurrentPreset();

    // The key is empty after the current preset was deleted. That case also ends here, because
    // only Save As can give the values a new file.
    if (record.key.isEmpty() || record.kind == PresetKind::factory)
        return {PresetResult::factoryReadOnly, "Factory presets are read-only. Use Save As.", {}};

    auto* entry = entryForKey (record.key);

    if (entry == nullptr)
        return {PresetResult::notFound, "The preset file no longer exists. Use Save As.", {}};

    // Copied because saveTo rescans, which destroys the entry behind the pointer.
    auto info = entry->info;
    auto file = entry->file;
    return saveTo (info, file);
}

PresetResult PresetManager::saveAs (const PresetInfo& info, bool overwrite)
{
    const juce::ScopedLock operation (operationLock);
    auto cleaned = info;
    cleaned.name = cleanPresetText (info.name);
    cleaned.category = cleanPresetText (info.category);
    cleaned.description = info.description.substring (0, kMaxDescriptionLength).trim();

    if (cleaned.name.isEmpty())
        return {PresetResult::invalidInput, "Enter a name.", {}};

    if (cleaned.category.isEmpty())
        cleaned.category = "User";

    ensureScanned();
    const PresetEntry* existing = nullptr;

    for (auto& entry : presetEntries)
    {
        // Ignoring case treats "Pad" and "pad" as one name, since their files would collide on a
        // file system that ignores case.
        if (entry.kind == PresetKind::user && entry.info.name.equalsIgnoreCase (cleaned.name))
        {
            existing = &entry;
            break;
        }
    }

    // A free preset name does not mean a free file name: an unreadable file is not listed but
    // still exists. newFileForName looks at the disk and avoids it.
    if (existing == nullptr)
        return saveTo (cleaned, newFileForName (cleaned.name, {}));

    // Overwriting keeps the existing file, and with it the key and any favourite mark, while the
    // info is replaced by the new one.
    if (overwrite)
    {
        auto file = existing->file;
        return saveTo (cleaned, file);
    }

    return {PresetResult::nameTaken, "A user preset named \"" + cleaned.name + "\" already exists.", {}};
}

PresetResult PresetManager::rename (const juce::String& key, const juce::String& newName)
{
    const juce::ScopedLock operation (operationLock);
    auto* entry = entryForKey (key);

    if (entry == nullptr)
        return {PresetResult::notFound, "The preset no longer exists.", {}};

    if (entry->kind == PresetKind::factory)
        return {PresetResult::factoryReadOnly, "Factory presets cannot be renamed.", {}};

    auto oldFile = entry->file;
    auto name = cleanPresetText (newName);

    if (name.isEmpty())
        return {PresetResult::invalidInput, "Enter a name.", {}};

    // The preset's own key is left out, so changing only the case of its name is allowed.
    if (isUserNameTaken (name, key))
        return {PresetResult::nameTaken, "A user preset named \"" + name + "\" already exists.", {}};

    PresetData data;
    juce::String message;

    // The name is stored inside the document, so moving the file would not be enough; it is read,
    // changed and written again.
    if (! readPresetFile (oldFile, expectation(), data, message))
        return {PresetResult::invalidInput, message, {}};

    data.info.name = name;

    // Different names can lead to the same file name: "Lead?" loses its question mark and stays in
    // the file of "Lead". The file is then rewritten in place.
    auto target =
        presetFileName (name) == oldFile.getFileNameWithoutExtension() ? oldFile : newFileForName (name, oldFile);
    stamp (data);

    // The new file is written before the old one is deleted, so a failed write leaves the preset
    // as it was.
    if (! writeTextFile (target, createPresetText (data), message))
        return {PresetResult::fileFailure, message, {}};

    // The platform's rule: on a case-sensitive file system a case-only rename is a new file.
    if (target != oldFile)
        oldFile.deleteFile();

    auto newKey = kUserKeyPrefix + target.getFileName();

    // The favourite mark must move to the new key and be saved before refresh below, which loads
    // the list from disk again.
    if (favourites.replace (key, newKey))
        saveFavourites();

    {
        const juce::ScopedLock lock (currentLock);

        // Only key and name change. The baseline stays, so edits made before the rename still show
        // as edits.
        if (current.key == key)
        {
            current.key = newKey;
            current.name = name;
        }
    }

    refresh();
    return {PresetResult::ok, {}, newKey};
}

PresetResult PresetManager::remove (const juce::String& key)
{
    const juce::ScopedLock operation (operationLock);
    auto* entry = entryForKey (key);

    if (entry == nullptr)
        return {PresetResult::notFound, "The preset no longer exists.", {}};

    if (entry->kind == PresetKind::factory)
        return {PresetResult::factoryReadOnly, "Factory presets cannot be deleted.", {}};

    auto file = entry->file;

    // Only files directly in the user folder are deleted. deleteFile also succeeds when the file
    // is already gone, so the entry then disappears with the rescan.
    if (file.getParentDirectory() != userFolder || ! file.deleteFile())
        return {PresetResult::fileFailure, "Cannot delete " + file.getFullPathName(), {}};

    if (favourites.remove (key))
        saveFavourites();

    {
        const juce::ScopedLock lock (currentLock);

        // The parameters keep their values, but no preset is current any more: isModified gives
        // false and save points to Save As.
        if (current.key == key)
            current = CurrentPreset();
    }

    refresh();
    return {PresetResult::ok, {}, {}};
}

PresetResult PresetManager::step (int delta, const juce::String& query, const juce::String& category, int scope)
{
    const juce::ScopedLock operation (operationLock);
    auto list = filter (query, category, scope);

    // A filter that matches nothing falls back to the whole list, so stepping still works.
    if (list.empty())
        list = filter ({}, {}, 0);

    if (list.empty())
        return {PresetResult::notFound, "No presets to step through.", {}};

    auto currentKey = getCurrentKey();
    auto size = (int) list.size();
    int position = -1;

    for (int i = 0; i < size; ++i)
    {
        if (presetEntries[(size_t) list[(size_t) i]].key == currentKey)
        {
            position = i;
            break;
        }
    }

    // Wraps round at both ends. The second modulo handles negative results: with 5 presets,
    // position 0 and delta -1 give -1, then 4. If the current preset is not in the list, stepping
    // forward starts at the first entry and backward at the last.
    if (position >= 0)
        position = ((position + delta) % size + size) % size;
    else
        position = delta <= 0 ? size - 1 : 0;

    auto key = presetEntries[(size_t) list[(size_t) position]].key;
    return loadPreset (key);
}

PresetResult PresetManager::importPreset (const juce::File& source)
{
    const juce::ScopedLock operation (operationLock);
    PresetData data;
    juce::String message;

    if (! readPresetFile (source, expectation(), data, message))
        return {PresetResult::invalidInput, message, {}};

    // Runs before the preset is written, so a failure here leaves no preset file behind.
    if (! unpackResources (data, getResourceFolder(), message))
        return {PresetResult::fileFailure, message, {}};

    auto base = cleanPresetText (data.info.name);

    if (base.isEmpty())
        base = "Imported";

    auto name = base;

    // Each attempt numbers the original base, so a taken "Pad" leads to "Pad (2)" and then "Pad
    // (3)", not "Pad (2) (3)".
    for (int n = 2; isUserNameTaken (name, {}); ++n)
        name = numberedName (base, n);

    data.info.name = name;

    if (data.info.category.isEmpty())
        data.info.category = "User";

    auto file = newFileForName (name, {});
    stamp (data);

    if (! writeTextFile (file, createPresetText (data), message))
        return {PresetResult::fileFailure, message, {}};

    // loadPreset looks the key up in the scanned list, so the new file has to be in it first.
    refresh();
    auto key = kUserKeyPrefix + file.getFileName();
    auto loaded = loadPreset (key);

    if (! loaded.succeeded())
        return loaded;

    auto text = "Imported \"" + name + "\"";

    if (loaded.message.isNotEmpty())
        text << ". " << loaded.message;

    return {PresetResult::ok, text, key};
}

PresetResult PresetManager::exportPreset (const juce::String& key, const juce::File& destination)
{
    const juce::ScopedLock operation (operationLock);
    auto* entry = entryForKey (key);

    if (entry == nullptr)
        return {PresetResult::notFound, "The preset no longer exists.", {}};

    PresetData data;
    juce::String message;

    if (entry->kind == PresetKind::user)
    {
        auto file = entry->file;

        if (! readPresetFile (file, expectation(), data, message))
            return {PresetResult::notFound, message, {}};
    }
    else
    {
        // A factory preset has no file, so its document is put together here. Parameters it does
        // not mention are written with their defaults, which makes the export complete.
        data.info = entry->info;
        auto& preset = factory[(size_t) entry->index];

        for (auto* parameter : includedParameters (true))
        {
            auto* value = preset.valueFor (parameter->paramID);
            data.values[parameter->paramID] = value != nullptr ? *value : plainDefault (*parameter);
        }
    }

    // Resources that cannot be embedded do not stop the export; they are named in the message
    // instead.
    auto notIncluded = embedResources (data);
    auto target = destination.hasFileExtension (kPresetExtension) ? destination
                                                                  : destination.withFileExtension (kPresetExtension);
    stamp (data);

    if (! writeTextFile (target, createPresetText (data), message))
        return {PresetResult::fileFailure, message, {}};

    auto text = "Exported to " + target.getFullPathName();

    if (! notIncluded.isEmpty())
        text << ". Not included (missing or too large): " << notIncluded.joinIntoString (", ");

    return {PresetResult::ok, text, key};
}

PresetResult PresetManager::restoreUnsavedEdits()
{
    const juce::ScopedLock operation (operationLock);
    if (! stash.has_value())
        return {};

    // Taken out before anything is applied, so the same edits can be restored only once.
    auto edits = std::move (*stash);
    stash.reset();

    if (hooks.beforeApply)
        hooks.beforeApply();

    for (auto* parameter : includedParameters (false))
    {
        auto found = edits.values.find (parameter->paramID);

        // The stash holds normalised values as the parameters reported them, so they go back
        // without conversion or snapping.
        if (found != edits.values.end())
            setNormalised (*parameter, found->second);
    }

    if (hooks.applyExtras && edits.extras.isValid())
        hooks.applyExtras (edits.extras);

    {
        const juce::ScopedLock lock (currentLock);
        // The old record returns with its own baseline, so the restored values show as edits of
        // that preset again.
        current = edits.preset;
    }

    lastMessage = "Unsaved edits restored.";
    return {PresetResult::ok, lastMessage, edits.preset.key};
}

// Rebuilds everything, so pointers and positions from before are no longer valid. The favourites
// are loaded from disk too, which replaces changes not yet saved; rename and remove therefore save
// them first.
void PresetManager::refresh()
{
    scanned = true;
    presetEntries.clear();

    for (size_t i = 0; i < factory.size(); ++i)
    {
        auto& preset = factory[i];
        PresetEntry entry;
        entry.kind = PresetKind::factory;
        entry.index = (int) i;
        entry.info = {preset.name, preset.category, preset.description, preset.intendedUse, kMakerName};
        entry.key = kFactoryKeyPrefix + preset.name;
        presetEntries.push_back (std::move (entry));
    }

    std::vector<PresetEntry> userEntries;
    auto expected = expectation();

    for (auto& file : userFolder.findChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles, false,
                                                 juce::String ("*") + kPresetExtension))
    {
        // Hidden files include the writer's own temporaries, which a crash can leave behind.
        if (file.getFileName().startsWithChar ('.'))
            continue;

        PresetData data;
        juce::String message;

        // A file that does not read as a preset of this plugin is left out without a message, and
        // one such file does not stop the scan.
        if (! readPresetFile (file, expected, data, message))
            continue;

        PresetEntry entry;
        entry.kind = PresetKind::user;
        entry.file = file;
        entry.info = data.info;
        entry.key = kUserKeyPrefix + file.getFileName();
        userEntries.push_back (std::move (entry));
    }

    // Ties fall back to the file name so the order does not depend on the directory listing.
    std::stable_sort (userEntries.begin(), userEntries.end(),
                      [] (const PresetEntry& a, const PresetEntry& b)
                      {
                          // Natural order puts "Pad 2" before "Pad 10", and case is ignored.
                          auto byName = a.info.name.compareNatural (b.info.name, false);
                          return byName != 0 ? byName < 0 : a.file.getFileName() < b.file.getFileName();
                      });

    for (auto& entry : userEntries)
        presetEntries.push_back (std::move (entry));

    favourites.load (fileInFolder (userFolder, kFavouritesFileName));
}

bool PresetManager::setFavourite (const juce::String& key, bool on)
{
    ensureScanned();

    // Nothing changes, so the file is not written again.
    if (favourites.contains (key) == on)
        return true;

    if (on)
        favourites.add (key);
    else
        favourites.remove (key);

    return saveFavourites();
}

void PresetManager::writeToState (juce::ValueTree& tree) const
{
    auto record = getCurrentPreset();
    // The tree may still hold an earlier record; without this a second baseline child would be
    // added beside the old one.
    removeStateKeys (tree);

    tree.setProperty (presetKeyProperty, record.key, nullptr);
    tree.setProperty (presetNameProperty, record.name, nullptr);
    // A user preset is stored as -1, which restoreFromState does not take for a factory program.
    tree.setProperty (programProperty, record.kind == PresetKind::factory && record.index >= 0 ? record.index : -1,
                      nullptr);

    if (record.key.isEmpty() || record.baseline.empty())
        return;

    juce::ValueTree baseline (baselineType);

    // Each parameter ID becomes a property name, so a restored session can tell edits from the
    // loaded preset without reading its file.
    for (auto& [id, value] : record.baseline)
        baseline.setProperty (id, value, nullptr);

    baseline.setProperty (fingerprintProperty, record.fingerprint, nullptr);
    tree.appendChild (baseline, nullptr);
}

void PresetManager::removeStateKeys (juce::ValueTree& tree)
{
    for (const auto& key : {presetKeyProperty, presetNameProperty, programProperty})
        tree.removeProperty (key, nullptr);

    // Searches again after each removal, so several baseline children are all removed.
    for (auto old = tree.getChildWithName (baselineType); old.isValid(); old = tree.getChildWithName (baselineType))
        tree.removeChild (old, nullptr);
}

// Restores only the record of the current preset and the program index; parameter values are not
// touched here.
void PresetManager::restoreFromState (const juce::ValueTree& tree)
{
    const juce::ScopedLock operation (operationLock);
    auto key = tree.getProperty (presetKeyProperty).toString();
    // Read as a number, not an int, so that a huge text saturates instead of wrapping round.
    const auto programNumber = tree.getProperty (programProperty, -1).toString().getDoubleValue();
    // The limit keeps the conversion to int in range: "1e300" becomes 1000000000, which is then no
    // valid program. A value that is not finite gives -1.
    auto program = std::isfinite (programNumber) ? (int) juce::jlimit (-1.0, 1.0e9, programNumber) : -1;
    CurrentPreset record;

    if (key.isNotEmpty())
    {
        record.key = key;
        record.name = tree.getProperty (presetNameProperty).toString();

        if (key.startsWith (kUserKeyPrefix))
        {
            record.kind = PresetKind::user;
            record.index = -1;
        }
        else
        {
            record.kind = PresetKind::factory;
            record.index = factoryIndexForName (key.fromFirstOccurrenceOf (kFactoryKeyPrefix, false, false));

            // The factory preset has gone or was renamed. Clearing the record also empties its
            // key, so the baseline below is not read.
            if (record.index < 0)
                record = CurrentPreset();
        }

        auto baseline = tree.getChildWithName (baselineType);

        if (record.key.isNotEmpty() && baseline.isValid())
        {
            for (int i = 0; i < baseline.getNumProperties(); ++i)
            {
                auto name = baseline.getPropertyName (i);

                // Properties other than the fingerprint are parameter IDs. Values that are not
                // finite are dropped, because a comparison with NaN is false and isModified would
                // miss edits to that parameter.
                if (name == fingerprintProperty)
                    record.fingerprint = baseline.getProperty (name).toString();
                else if (const auto value = (double) baseline.getProperty (name); std::isfinite (value))
                    record.baseline[name.toString()] = (float) value;
            }
        }
    }
    else if (program >= 0 && program < numFactoryPresets())
    {
        // A state without a key but with a program number is matched by position in the factory
        // list.
        auto& preset = factory[(size_t) program];
        record.key = kFactoryKeyPrefix + preset.name;
        record.name = preset.name;
        record.kind = PresetKind::factory;
        record.index = program;
    }

    {
        const juce::ScopedLock lock (currentLock);
        current = record;
    }

    if (record.kind == PresetKind::factory && record.index >= 0)
        programIndex = record.index;
    else
        programIndex = juce::jlimit (0, juce::jmax (0, numFactoryPresets() - 1), program);

    // The stashed edits belong to the state from before the restore.
    stash.reset();
}

void PresetManager::ensureScanned()
{
    if (! scanned)
        refresh();
}

int PresetManager::factoryIndexForName (const juce::String& name) const
{
    for (size_t i = 0; i < factory.size(); ++i)
        if (factory[i].name == name)
            return (int) i;

    return -1;
}

// The flag goes to the hook unchanged, so a product can keep some parameters out of factory
// presets while user presets still store them.
std::vector<juce::RangedAudioParameter*> PresetManager::includedParameters (bool factoryContext) const
{
    std::vector<juce::RangedAudioParameter*> result;

    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            if (hooks.includeParameter (ranged->paramID, factoryContext))
                result.push_back (ranged);

    return result;
}

void PresetManager::setCurrent (const juce::String& key, PresetKind kind, int index, const juce::String& name)
{
    {
        const juce::ScopedLock lock (currentLock);
        // Starting from an empty record makes sure no baseline or fingerprint of the previous
        // preset is left.
        current = CurrentPreset();
        current.key = key;
        current.name = name;
        current.kind = kind;
        current.index = index;
    }

    // A user preset does not touch the index, so it still names the last factory preset.
    if (kind == PresetKind::factory && index >= 0)
        programIndex = index;
}

void PresetManager::captureBaseline()
{
    auto record = getCurrentPreset();
    std::map<juce::String, float> baseline;

    // Reads the values back instead of using the requested ones, as a parameter may settle on a
    // slightly different value. This and the hook run before currentLock is taken, so other
    // threads are not held up.
    for (auto* parameter : includedParameters (record.kind == PresetKind::factory))
        baseline[parameter->paramID] = parameter->getValue();

    auto fingerprint = hooks.extrasFingerprint ? hooks.extrasFingerprint() : juce::String();

    {
        const juce::ScopedLock lock (currentLock);

        // A host thread may have made another preset current meanwhile; keep its record.
        if (current.key == record.key)
        {
            current.baseline = std::move (baseline);
            current.fingerprint = fingerprint;
        }
    }
}

void PresetManager::stashUnsavedEdits()
{
    auto record = getCurrentPreset();

    // An earlier stash stays when the current preset is unmodified, so stepping on through several
    // presets does not lose the edits made before the first step.
    if (record.key.isEmpty() || ! isModified())
        return;

    UnsavedEdits edits;
    edits.preset = record;

    // Uses the user preset selection even when a factory preset is current, matching the set
    // restoreUnsavedEdits writes back.
    for (auto* parameter : includedParameters (false))
        edits.values[parameter->paramID] = parameter->getValue();

    if (hooks.captureExtras)
        edits.extras = hooks.captureExtras();

    stash = std::move (edits);
}

// Covers each included parameter, not just those in the data; the missing ones go to their
// defaults, so nothing is left over from the previous preset.
void PresetManager::apply (const PresetData& data)
{
    if (hooks.beforeApply)
        hooks.beforeApply();

    for (auto* parameter : includedParameters (false))
    {
        auto found = data.values.find (parameter->paramID);
        setNormalised (
            *parameter,
            normalisedTarget (*parameter, found != data.values.end() ? found->second : plainDefault (*parameter)));
    }

    if (hooks.applyExtras)
        hooks.applyExtras (data.extras);
}

// Resources are not filled in here; exportPreset adds them through embedResources.
PresetData PresetManager::captureCurrent (const PresetInfo& info) const
{
    PresetData data;
    data.info = info;

    for (auto* parameter : includedParameters (false))
        data.values[parameter->paramID] = currentPlain (*parameter);

    if (hooks.captureExtras)
    {
        auto extras = hooks.captureExtras();

        // An invalid tree from the hook is ignored, and the data keeps the extras it was created
        // with.
        if (extras.isValid())
            data.extras = extras;
    }

    return data;
}

// Called before each write, so a renamed or imported preset carries the plugin version that wrote
// it last.
void PresetManager::stamp (PresetData& data) const
{
    data.product = product.identifier;
    data.productName = product.displayName;
    data.pluginVersion = kPluginVersion;
    data.format = kDocumentFormat;
}

juce::String PresetManager::joinedLoadNotes() const
{
    return hooks.loadNotes ? hooks.loadNotes().joinIntoString (" ") : juce::String();
}

PresetResult PresetManager::saveTo (const PresetInfo& info, const juce::File& file)
{
    // Keys hold only the file name and refresh does not search subfolders, so a file elsewhere
    // could not be found again.
    if (file.getParentDirectory() != userFolder)
        return {PresetResult::invalidInput, "Invalid preset location.", {}};

    auto data = captureCurrent (info);
    stamp (data);
    juce::String message;

    if (! writeTextFile (file, createPresetText (data), message))
        return {PresetResult::fileFailure, message, {}};

    // The list must know the file before it becomes current. The fresh baseline then marks the
    // saved values as unmodified, and the stash is dropped because it predates the save.
    refresh();
    auto key = kUserKeyPrefix + file.getFileName();
    setCurrent (key, PresetKind::user, -1, info.name);
    captureBaseline();
    stash.reset();
    return {PresetResult::ok, "Saved \"" + info.name + "\"", key};
}

juce::File PresetManager::newFileForName (const juce::String& name, const juce::File& except) const
{
    auto base = presetFileName (name);
    auto candidate = fileInFolder (userFolder, base + kPresetExtension);

    // Asks the disk rather than the entry list: if the file for "Pad" exists, "Pad (2)" is tried
    // next. `except` lets rename reuse the preset's own file.
    for (int n = 2; candidate.exists() && candidate != except; ++n)
        candidate = fileInFolder (userFolder, base + " (" + juce::String (n) + ")" + kPresetExtension);

    return candidate;
}

// Looks at user presets only, so a user preset may share its name with a factory preset.
bool PresetManager::isUserNameTaken (const juce::String& name, const juce::String& exceptKey)
{
    ensureScanned();

    for (auto& entry : presetEntries)
        if (entry.kind == PresetKind::user && entry.key != exceptKey && entry.info.name.equalsIgnoreCase (name))
            return true;

    return false;
}

bool PresetManager::saveFavourites()
{
    juce::String message;

    if (favourites.save (fileInFolder (userFolder, kFavouritesFileName), product.identifier, message))
        return true;

    // Kept for getLastMessage, because rename and remove do not look at the return value.
    lastMessage = message;
    return false;
}
} // namespace qnk::presets
