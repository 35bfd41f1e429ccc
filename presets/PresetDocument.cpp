/*
 * Turns preset data into an XML document and back, and cleans the texts used for preset and file
 * names. Reading is a chain: readPresetFile loads the bytes, readPresetData decodes and parses
 * them, and parsePreset checks the tree against what the plugin expects. Each stage stops at its
 * first problem and puts a sentence for the user in the message. parsePreset fills a local
 * PresetData and moves it out as its last step.
 */
#include "presets/PresetDocument.h"

#include "presets/RegularFile.h"
#include "presets/XmlReading.h"

#include <charconv>
#include <cmath>

namespace qnk::presets
{
namespace
{
// XmlElement::hasTagName asserts in debug builds when only the letter case differs,
// which is an accepted form here.
bool hasName (const juce::XmlElement& element, juce::StringRef name)
{
    return ! element.isTextElement() && element.getTagName().equalsIgnoreCase (name);
}

const juce::XmlElement* childNamed (const juce::XmlElement& parent, juce::StringRef name)
{
    for (auto* child : parent.getChildIterator())
        if (hasName (*child, name))
            return child;

    return nullptr;
}

// Falls back to an empty tree of the given type, so callers get a valid tree whether or not the
// document has such a child.
juce::ValueTree treeFromChild (const juce::XmlElement& root, const char* name)
{
    if (auto* child = childNamed (root, name))
    {
        auto tree = juce::ValueTree::fromXml (*child);

        if (tree.isValid())
            return tree;
    }

    return juce::ValueTree (name);
}

// With a null processor the map is empty, and parsePreset then finds no parameter to accept and
// fails. If two parameters shared an ID, emplace would keep the first.
std::map<juce::String, juce::RangedAudioParameter*> parametersById (juce::AudioProcessor* processor)
{
    std::map<juce::String, juce::RangedAudioParameter*> result;

    if (processor != nullptr)
        for (auto* parameter : processor->getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
                result.emplace (ranged->paramID, ranged);

    return result;
}

// juce::String (float) keeps six significant digits, so a saved preset would not read back
// the values it was saved with; this is the shortest text that reads back the same float.
juce::String valueText (float value)
{
    char buffer[32];
    // std::to_chars writes no terminating null, so the length has to come from the end pointer.
    // The shortest text of a float, such as 0.1, fits well within 32 characters.
    auto result = std::to_chars (buffer, buffer + sizeof (buffer), value);
    return juce::String (buffer, (size_t) (result.ptr - buffer));
}

bool fail (juce::String& message, const juce::String& text)
{
    message = text;
    return false;
}

// Windows takes these names for devices, even with an extension behind them, so no preset file may
// use one as its base name.
const juce::StringArray& reservedDeviceNames()
{
    static const juce::StringArray names {"CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3", "COM4",
                                          "COM5", "COM6", "COM7", "COM8", "COM9", "LPT1", "LPT2", "LPT3",
                                          "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9"};
    return names;
}
} // namespace

std::unique_ptr<juce::XmlElement> createPresetXml (const PresetData& data)
{
    auto root = std::make_unique<juce::XmlElement> ("VelmoraPreset");
    root->setAttribute ("format", juce::String (data.format));
    root->setAttribute ("product", data.product);
    root->setAttribute ("productName", data.productName);
    root->setAttribute ("pluginVersion", data.pluginVersion);

    auto* info = root->createNewChildElement ("Info");
    info->setAttribute ("name", data.info.name);
    info->setAttribute ("category", data.info.category);

    // Empty optional texts are left out; a missing attribute reads back as an empty string, so the
    // round trip gives the same data.
    if (data.info.description.isNotEmpty())
        info->setAttribute ("description", data.info.description);

    if (data.info.intendedUse.isNotEmpty())
        info->setAttribute ("intendedUse", data.info.intendedUse);

    if (data.info.author.isNotEmpty())
        info->setAttribute ("author", data.info.author);

    auto* parameters = root->createNewChildElement ("Parameters");

    for (auto& [id, value] : data.values)
    {
        auto* param = parameters->createNewChildElement ("Param");
        param->setAttribute ("id", id);
        param->setAttribute ("value", valueText (value));
    }

    // A tree without children is not written. For a missing element the reader builds an empty
    // tree, so nothing has to mark its absence.
    for (auto* tree : {&data.extras, &data.resources})
        if (tree->isValid() && tree->getNumChildren() > 0)
            if (auto xml = tree->createXml())
                root->addChildElement (xml.release());

    return root;
}

juce::String createPresetText (const PresetData& data) { return createPresetXml (data)->toString(); }

namespace
{
// The leading integer as String::getIntValue reads it (white space, an optional minus, digits),
// saturating instead of wrapping round, so that a huge number never reads as a small one.
juce::int64 leadingInteger (const juce::String& text)
{
    auto p = text.getCharPointer().findEndOfWhitespace();
    const bool negative = *p == '-';
    if (negative)
        ++p;
    juce::int64 value = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
        value = std::min<juce::int64> (value * 10 + (*p - '0'), (juce::int64) 1 << 60);
    return negative ? -value : value;
}
} // namespace

bool parsePreset (const juce::XmlElement& root, const Expectation& expectation, PresetData& result,
                  juce::String& message)
{
    if (! hasName (root, "VelmoraPreset"))
        return fail (message, "Not a Velmora preset.");

    if (! root.hasAttribute ("format"))
        return fail (message, "The preset has no valid format version.");

    // Only the leading digits count: "1.5" reads as 1, while "abc" reads as 0 and is refused by
    // the next check.
    auto format = leadingInteger (root.getStringAttribute ("format"));

    if (format < 1)
        return fail (message, "The preset has no valid format version.");

    if (format >= 2)
        return fail (message,
                     "The preset was saved by a newer version of the plugin (format " + juce::String (format) + ").");

    PresetData data;
    data.format = (int) format;
    data.product = root.getStringAttribute ("product");
    data.productName = root.getStringAttribute ("productName");
    data.pluginVersion = root.getStringAttribute ("pluginVersion");

    // The identifier must match exactly, including case. The owner shown falls back from the
    // product name to the identifier and then to a fixed phrase, so the message stays readable
    // when both are empty.
    if (data.product != expectation.productIdentifier)
    {
        auto owner = data.productName.isNotEmpty() ? data.productName
                     : data.product.isNotEmpty()   ? data.product
                                                   : juce::String ("another product");
        return fail (message, "This preset belongs to " + owner + ", not this plugin.");
    }

    auto* info = childNamed (root, "Info");

    if (info == nullptr)
        return fail (message, "The preset has no name or category (Info missing).");

    data.info.name = cleanPresetText (info->getStringAttribute ("name"));
    data.info.category = cleanPresetText (info->getStringAttribute ("category"));
    // Cut first and trimmed afterwards, so no space is left at the cut. These longer texts do not
    // go through cleanPresetText, so runs of spaces inside them stay.
    data.info.description = info->getStringAttribute ("description").substring (0, kMaxDescriptionLength).trim();
    data.info.intendedUse = info->getStringAttribute ("intendedUse").substring (0, kMaxIntendedUseLength).trim();
    data.info.author = cleanPresetText (info->getStringAttribute ("author"));

    // A name of blanks only is empty after cleaning and is refused here. An empty category passes;
    // importPreset fills it in.
    if (data.info.name.isEmpty())
        return fail (message, "The preset has no name.");

    auto* parameters = childNamed (root, "Parameters");

    if (parameters == nullptr)
        return fail (message, "The preset contains no parameters.");

    auto byId = parametersById (expectation.processor);
    int accepted = 0;

    for (auto* param : parameters->getChildIterator())
    {
        if (! hasName (*param, "Param"))
            continue;

        auto id = param->getStringAttribute ("id");

        // Checked before the ID is looked up, so a Param without a value fails the whole preset
        // even when this plugin does not know its ID.
        if (! param->hasAttribute ("value"))
            return fail (message, "Parameter '" + id + "' has no value.");

        auto found = byId.find (id);

        // Unknown and filtered-out IDs are skipped rather than refused, so a preset still loads
        // after one of its parameters has gone from the plugin.
        if (found == byId.end() || (expectation.parameterFilter && ! expectation.parameterFilter (id)))
            continue;

        auto text = param->getStringAttribute ("value").trim();
        auto value = text.getDoubleValue();

        // Text that is no number converts to 0, so the search for a digit is what tells "abc" from
        // a real "0".
        if (! text.containsAnyOf ("0123456789") || ! std::isfinite (value))
            return fail (message, "Parameter '" + id + "' has an invalid value.");

        auto& range = found->second->getNormalisableRange();
        auto start = (double) range.start;
        auto end = (double) range.end;
        // Leaves room for rounding at the ends of the range. For 0 to 100 the tolerance is 0.01:
        // 100.005 is accepted and clamped to 100 below, while 100.02 is refused.
        auto tolerance = (end - start) * 0.0001;

        if (value < start - tolerance || value > end + tolerance)
            return fail (message, "Parameter '" + id + "' is out of range (" + text + ").");

        // When an ID occurs twice, the later value wins.
        data.values[id] = (float) juce::jlimit (start, end, value);
        ++accepted;
    }

    // One usable parameter is enough. Parameters the document does not mention are no error;
    // PresetManager::apply sets them to their defaults.
    if (accepted == 0)
        return fail (message, "The preset contains no parameter of this plugin.");

    data.extras = treeFromChild (root, "Extras");
    data.resources = treeFromChild (root, "Resources");

    // The validator also runs when the document has no Extras. It then sees the empty tree from
    // treeFromChild and must accept it for such presets to load.
    if (expectation.extrasValidator)
    {
        juce::String validatorMessage;

        if (! expectation.extrasValidator (data.extras, validatorMessage))
            return fail (message, validatorMessage.isNotEmpty()
                                      ? validatorMessage
                                      : juce::String ("The preset's module state is invalid."));
    }

    result = std::move (data);
    return true;
}

bool readPresetData (const void* bytes, size_t size, const Expectation& expectation, PresetData& result,
                     juce::String& message)
{
    // Repeats the size limit for callers that bring their own bytes instead of a file.
    if ((juce::uint64) size > (juce::uint64) kMaxPresetFileBytes)
        return fail (message, "The file is too large to be a preset.");

    juce::String text, problem;
    std::unique_ptr<juce::XmlElement> root;

    if (decodeDocumentText (bytes, size, text, problem))
        root = parseXmlText (text, problem);

    // Failed decoding leaves root null too, so both kinds of failure end here. Only the first line
    // of the problem is used, because it goes into a single sentence.
    if (root == nullptr)
    {
        problem = problem.upToFirstOccurrenceOf ("\n", false, false);

        if (problem.isEmpty())
            return fail (message, "The file is empty or not a preset.");

        return fail (message, "The file is damaged or not a preset (" + problem + ").");
    }

    return parsePreset (*root, expectation, result, message);
}

bool readPresetFile (const juce::File& file, const Expectation& expectation, PresetData& result, juce::String& message)
{
    // Only a regular file is read: a FIFO would block and a device never end.
    juce::MemoryBlock bytes;
    switch (loadRegularFile (file, kMaxPresetFileBytes, bytes))
    {
    case FileProblem::notFound:
    case FileProblem::folder:
        return fail (message, "File not found: " + file.getFullPathName());
    case FileProblem::notRegular:
        return fail (message, "Not a regular file: " + file.getFullPathName());
    case FileProblem::tooLarge:
        return fail (message, "The file is too large to be a preset.");
    case FileProblem::unreadable: // reads as empty, as it would for XmlDocument
    case FileProblem::none:
        break;
    }

    return readPresetData (bytes.getData(), bytes.getSize(), expectation, result, message);
}

juce::String cleanPresetText (const juce::String& text)
{
    static const juce::String controlCharacters = []
    {
        juce::String chars;

        // Starts at 1 because 0 ends a string; 127 is the delete character. Control characters are
        // removed, not replaced, so "A", a line feed and "B" become "AB".
        for (juce::juce_wchar c = 1; c < 32; ++c)
            chars += juce::String::charToString (c);

        return chars + juce::String::charToString (127);
    }();

    auto cleaned = text.removeCharacters (controlCharacters).trim();

    // One pass only halves a run of spaces, so it repeats until none is left: four spaces become
    // two, then one.
    while (cleaned.contains ("  "))
        cleaned = cleaned.replace ("  ", " ");

    // The cut can fall just behind a space, hence the second trim.
    return cleaned.substring (0, kMaxNameLength).trim();
}

juce::String presetFileName (const juce::String& presetName)
{
    auto name = juce::File::createLegalFileName (cleanPresetText (presetName)).trim();

    // A leading dot hides a file on Unix-like systems, and PresetManager::refresh skips such
    // names, so the preset would not be listed.
    while (name.startsWithChar ('.'))
        name = name.substring (1);

    // Windows drops dots and spaces at the end of a file name, so the file on disk would not have
    // the name its key is built from.
    while (name.endsWithChar ('.') || name.endsWithChar (' '))
        name = name.dropLastCharacters (1);

    name = name.substring (0, kMaxFileBaseNameLength);

    // Compares the part before the first dot without regard to case, so "con.old" becomes
    // "_con.old".
    if (reservedDeviceNames().contains (name.upToFirstOccurrenceOf (".", false, false), true))
        name = "_" + name;

    // A name made only of dots, such as "...", has nothing left by now and gets the fixed name.
    return name.isEmpty() ? juce::String ("Preset") : name;
}
} // namespace qnk::presets
