/*
 * Turns the text of preset files into lists of parameter ids and plain values, checked against the
 * parameter tree it is given. loadFactoryCatalogue walks the index, finds the text by bare file
 * name and hands it to a PresetReader, which sorts the lines into text keys, single values and
 * operations. Single values and operations both end in add(), so they pass the same checks on id,
 * duplicates and range. Reading a preset stops at its first fault, while the catalogue collects
 * faults and carries on with the next entry.
 */
#include "presets/FactoryPresetText.h"

#include <charconv>
#include <cmath>
#include <map>
#include <set>
#include <string>

namespace caldrith
{
namespace
{
using qnk::presets::FactoryPreset;

// One builder operation: the switches it implies, then its fields, all under one id prefix.
struct Operation
{
    enum class Prefix
    {
        none,    // global ids
        layer,   // "A" or "B" after the keyword picks "a_" or "b_"
        layerA,  // always layer A
        layerB,  // always layer B
        nextSlot // the preset's next free modulation slot, "m1_" upwards
    };

    const char* keyword;
    Prefix prefix;
    // Written through add() ahead of the fields, so a preset that has a saturation line and also
    // sets satOn itself fails as setting it twice.
    std::vector<std::pair<const char*, float>> switches;
    std::vector<juce::String> fields; // empty for the LFO, whose field names carry its number
};

// The order of a row's fields is both the order the text must follow and the order the values
// enter the preset. The list is a static, so the pointers findOperation hands out stay valid.
const std::vector<Operation>& operations()
{
    using P = Operation::Prefix;
    static const std::vector<Operation> list {
        {"layerBOn", P::layerB, {{"on", 1.0f}}, {"engine", "level"}},
        {"filter", P::layer, {}, {"fType", "fCut", "fRes", "fEnv", "fKey"}},
        {"ampEnvelope", P::layer, {}, {"ampA", "ampD", "ampS", "ampR"}},
        {"filterEnvelope", P::layerA, {}, {"fltA", "fltD", "fltS", "fltR"}},
        {"modEnvelope", P::layer, {}, {"modA", "modD", "modS", "modR"}},
        {"lfo", P::layer, {}, {}},
        {"modulation", P::nextSlot, {}, {"src", "dst", "lay", "amt"}},
        {"mono", P::none, {{"mono", 1.0f}}, {"glide", "legato"}},
        {"arpeggiator", P::none, {{"arpOn", 1.0f}}, {"arpMode", "arpRate", "arpGate", "arpOct", "arpSwing"}},
        {"saturation", P::none, {{"satOn", 1.0f}}, {"satDrive", "satMix"}},
        {"chorus", P::none, {{"choOn", 1.0f}}, {"choDepth", "choMix", "choRate"}},
        {"delay", P::none, {{"dlyOn", 1.0f}}, {"dlyDiv", "dlyFb", "dlyMix", "dlyTone"}},
        {"reverb", P::none, {{"revOn", 1.0f}}, {"revSize", "revMix", "revDamp"}},
        {"reverbOff", P::none, {{"revOn", 0.0f}}, {}},
        {"masterVolume", P::none, {}, {"masterVol"}},
    };
    return list;
}

// Compares the whole word and its case, so "reverbOff" is never taken for "reverb". Returns null
// for an unknown keyword, which readOperation reports.
const Operation* findOperation (const juce::String& keyword)
{
    for (auto& op : operations())
        if (keyword == op.keyword)
            return &op;
    return nullptr;
}

// The highest slot number a modulation line can reach: the parameter tree needs ids from "m1_" to
// "m12_", or add() rejects them as unknown.
constexpr int kModulationSlots = 12;

struct Field
{
    juce::String name;
    juce::String value;
};

// Succeeds only if the whole text is one finite number in the C locale's form: "20%" stops at the
// '%' and is refused, as is a leading '+'. Leaves `out` untouched on failure.
bool parseNumber (const juce::String& text, float& out)
{
    const auto s = text.toStdString();
    if (s.empty())
        return false;
    float v = 0.0f;
    const auto [end, ec] = std::from_chars (s.data(), s.data() + s.size(), v);
    // from_chars accepts "nan" and "inf". A NaN would also slip through the range check in
    // toPlainValue, since both of its comparisons would be false.
    if (ec != std::errc() || end != s.data() + s.size() || ! std::isfinite (v))
        return false;
    out = v;
    return true;
}

// Writes the shortest text that reads back as the same float, so a switch of 1.0f becomes "1" and
// survives the trip through parseNumber unchanged.
juce::String numberText (float v)
{
    char buffer[32];
    const auto result = std::to_chars (buffer, buffer + sizeof (buffer), v);
    return juce::String (buffer, (size_t) (result.ptr - buffer));
}

// The plain value `text` stands for, or an error message.
juce::String toPlainValue (const juce::RangedAudioParameter& parameter, const juce::String& id,
                           const juce::String& text, float& out)
{
    // A choice is stored as its index in the layout's list: the third name gives 2. Reordering the
    // choices therefore changes the number but not the preset text. The match respects case.
    if (auto* choice = dynamic_cast<const juce::AudioParameterChoice*> (&parameter))
    {
        const int index = choice->choices.indexOf (text);
        if (index < 0)
            return "\"" + text + "\" is not a choice of " + id + " (" + choice->choices.joinIntoString (", ") + ")";
        out = (float) index;
        return {};
    }

    float v = 0.0f;
    if (! parseNumber (text, v))
        return id + " needs a plain number, not \"" + text + "\"";
    // Needed before the range check, which would let 0.5 through for a switch.
    if (dynamic_cast<const juce::AudioParameterBool*> (&parameter) != nullptr && v != 0.0f && v != 1.0f)
        return id + " is a switch: 0 or 1, not " + text;
    if (dynamic_cast<const juce::AudioParameterInt*> (&parameter) != nullptr && v != std::round (v))
        return id + " needs a whole number, not " + text;

    // Both ends are allowed. The range's step is not looked at, so a value between two steps is
    // kept as written.
    const auto& range = parameter.getNormalisableRange();
    if (v < range.start || v > range.end)
        return id + " = " + text + " is outside " + numberText (range.start) + " ... " + numberText (range.end);
    out = v;
    return {};
}

// Reads one file and is then spent: the line number, the seen keys and the slot count are never
// reset, so a second file needs a new reader. It holds references to its arguments, which must
// outlive it.
class PresetReader
{
public:
    PresetReader (const FactoryFile& f, const juce::AudioProcessorValueTreeState& p, const juce::StringArray& c)
        : file (f), parameters (p), categories (c)
    {
    }

    FactoryPresetParse read()
    {
        const auto lines = juce::StringArray::fromLines (file.text);
        // Stops after the first line that fails. Blank lines and comments still count, so the
        // reported number matches the file.
        for (int i = 0; i < lines.size() && result.ok(); ++i)
        {
            lineNumber = i + 1;
            readLine (lines[i].trim());
        }

        if (result.ok() && ! seen.count ("name"))
        {
            // A missing name has no line of its own, so it is reported against the first.
            lineNumber = 1;
            fail ("the preset has no name line");
        }
        return result;
    }

private:
    void readLine (const juce::String& line)
    {
        if (line.isEmpty() || line.startsWithChar ('#'))
            return;

        // Tested before the search for '=' so that a description may contain one. Only the first
        // colon splits, later ones stay in the text. The colon must touch the key: "name : X" is
        // read as an operation and refused.
        for (const char* key : {"name", "category", "description", "intendedUse"})
            if (line.startsWith (juce::String (key) + ":"))
                return readText (key, line.fromFirstOccurrenceOf (":", false, false).trim());

        // Whichever sign comes first decides: "a_engine = Spectral" is a value, "filter A:
        // fType=LP 24" an operation. A line with neither, such as "reverbOff", is an operation
        // with an empty body.
        const int colon = line.indexOfChar (':');
        const int equals = line.indexOfChar ('=');
        if (equals >= 0 && (colon < 0 || equals < colon))
            return readValue (line.substring (0, equals).trim(), line.substring (equals + 1).trim());

        const auto head = colon < 0 ? line : line.substring (0, colon).trim();
        readOperation (head, colon < 0 ? juce::String() : line.substring (colon + 1).trim());
    }

    void readText (const juce::String& key, const juce::String& text)
    {
        // The key counts as given even if its text is empty.
        if (! seen.insert (key).second)
            return fail (key + " is given twice");

        auto& preset = result.preset;
        if (key == "name")
        {
            if (text.isEmpty())
                return fail ("the name is empty");
            preset.name = text;
        }
        else if (key == "category")
        {
            // An empty category is accepted; loadFactoryCatalogue then expects the file outside
            // any folder.
            if (text.isNotEmpty() && ! categories.contains (text))
                return fail ("unknown category \"" + text + "\" (" + categories.joinIntoString (", ") + ")");
            preset.category = text;
        }
        else if (key == "description")
            preset.description = text;
        else
            preset.intendedUse = text;
    }

    void readValue (const juce::String& id, const juce::String& text)
    {
        // Catches an operation that lost its colon: "filter A fType=LP 24" would otherwise be
        // looked up as the id "filter A fType".
        if (id.isEmpty() || id.containsAnyOf (" \t"))
            return fail ("expected \"id = value\", found \"" + id + "\" before '='");
        add (id, text);
    }

    // Settles the prefix, splits the body, compares the field names and only then writes, so a
    // misnamed field is reported before any value is added.
    void readOperation (const juce::String& head, const juce::String& body)
    {
        // Two separators in a row yield an empty word, so just one may stand between keyword and
        // layer.
        const auto words = juce::StringArray::fromTokens (head, " \t", {});
        const auto* op = words.isEmpty() ? nullptr : findOperation (words[0]);
        if (op == nullptr)
            return fail ("unknown operation \"" + head + "\"");

        juce::String prefix;
        using P = Operation::Prefix;
        if (op->prefix == P::layer)
        {
            if (words.size() != 2 || (words[1] != "A" && words[1] != "B"))
                return fail (juce::String (op->keyword) + " needs its layer: \"" + op->keyword + " A:\" or \"" +
                             op->keyword + " B:\"");
            prefix = words[1] == "A" ? "a_" : "b_";
        }
        else if (words.size() != 1)
            return fail (juce::String (op->keyword) + " takes no layer");
        else if (op->prefix == P::layerA)
            prefix = "a_";
        else if (op->prefix == P::layerB)
            prefix = "b_";
        else if (op->prefix == P::nextSlot)
        {
            // Counts modulation lines, not ids in use: the third line gets "m3_", the thirteenth
            // fails. Setting "m1_src" by hand does not advance the count, so a first modulation
            // line then clashes with it.
            if (++slotsUsed > kModulationSlots)
                return fail ("more than " + juce::String (kModulationSlots) + " modulation slots");
            prefix = "m" + juce::String (slotsUsed) + "_";
        }

        std::vector<Field> fields;
        // Commas always separate fields, so a value cannot contain one. An empty item between two
        // commas is refused for lacking '='.
        if (body.isNotEmpty())
            for (auto& item : juce::StringArray::fromTokens (body, ",", {}))
            {
                if (! item.containsChar ('='))
                    return fail ("expected \"name=value\" in " + juce::String (op->keyword) + ", found \"" +
                                 item.trim() + "\"");
                fields.push_back ({item.upToFirstOccurrenceOf ("=", false, false).trim(),
                                   item.fromFirstOccurrenceOf ("=", false, false).trim()});
            }

        const bool isLfo = juce::String (op->keyword) == "lfo";
        const auto expected = isLfo ? lfoFields (fields) : op->fields;
        // Names must agree position by position, so a missing, extra, misspelt or swapped field
        // fails.
        bool matches = fields.size() == expected.size();
        for (size_t i = 0; matches && i < fields.size(); ++i)
            matches = fields[i].name == expected[i];
        if (! matches)
        {
            if (expected.empty())
                return fail (juce::String (op->keyword) + " takes no values");
            juce::StringArray names;
            for (auto& e : expected)
                names.add (e);
            return fail (juce::String (op->keyword) + " takes " + names.joinIntoString (", ") + " in this order" +
                         (isLfo ? " (Div only after Sync=1)" : ""));
        }

        // Switches pass through add() as text to get the same checks as written values. When add()
        // returns false the error is already recorded, so returning is enough.
        for (auto& [name, value] : op->switches)
            if (! add (prefix + name, numberText (value)))
                return;
        for (auto& f : fields)
            if (! add (prefix + f.name, f.value))
                return;
    }

    // l1Shape, l1Rate, l1Sync, l1Div (synced only), l1Depth, l1Retrig; the first field names the LFO.
    static std::vector<juce::String> lfoFields (const std::vector<Field>& fields)
    {
        // Anything but "l2Shape" in first place falls back to l1, so a faulty line is answered
        // with the l1 names.
        const juce::String lfo = ! fields.empty() && fields[0].name == "l2Shape" ? "l2" : "l1";
        float sync = 0.0f;
        // Div is expected only when the third field is Sync and equals 1: "l2Sync=1" asks for six
        // fields, "l2Sync=0" for five. The size test guards the index.
        const bool synced =
            fields.size() > 2 && fields[2].name == lfo + "Sync" && parseNumber (fields[2].value, sync) && sync == 1.0f;
        std::vector<juce::String> names {lfo + "Shape", lfo + "Rate", lfo + "Sync"};
        if (synced)
            names.push_back (lfo + "Div");
        names.push_back (lfo + "Depth");
        names.push_back (lfo + "Retrig");
        return names;
    }

    // The one place where values enter the preset. The null test must come first, because
    // toPlainValue dereferences the parameter.
    bool add (const juce::String& id, const juce::String& text)
    {
        auto* parameter = parameters.getParameter (id);
        juce::String problem;
        float value = 0.0f;
        if (parameter == nullptr)
            problem = "unknown parameter " + id;
        else if (id == "bypass")
            problem = "bypass belongs to the host, not to a preset";
        else if (result.preset.valueFor (id) != nullptr)
            problem = id + " is set twice";
        else
            problem = toPlainValue (*parameter, id, text, value);

        if (problem.isNotEmpty())
        {
            fail (problem);
            return false;
        }
        result.preset.values.emplace_back (id, value);
        return true;
    }

    void fail (const juce::String& message)
    {
        // Keeps the first message and drops later ones.
        if (result.ok())
            result.error = file.path + ":" + juce::String (lineNumber) + ": " + message;
    }

    const FactoryFile& file;
    const juce::AudioProcessorValueTreeState& parameters;
    const juce::StringArray& categories;
    FactoryPresetParse result;
    // Text keys only; repeated parameter ids are found through the preset's own values.
    std::set<juce::String> seen;
    int lineNumber = 0;
    int slotsUsed = 0;
};

// A path without a slash comes back whole.
juce::String fileName (const juce::String& path) { return path.fromLastOccurrenceOf ("/", false, false); }
} // namespace

juce::String factorySlug (const juce::String& text)
{
    juce::String slug;
    // Remembers a separator until the next letter or digit, so no '-' starts or ends the slug. In
    // "Keys & Plucks" the run " & " sets it once and the 'p' writes a single '-', giving
    // "keys-plucks". Non-ASCII letters count as separators too.
    bool gap = false;
    for (auto c : text.toLowerCase())
    {
        if (juce::CharacterFunctions::isLetterOrDigit (c) && c < 128)
        {
            if (gap && slug.isNotEmpty())
                slug << '-';
            slug << juce::String::charToString (c);
            gap = false;
        }
        else
            gap = true;
    }
    return slug;
}

FactoryPresetParse parseFactoryPreset (const FactoryFile& file, const juce::AudioProcessorValueTreeState& parameters,
                                       const juce::StringArray& categories)
{
    return PresetReader (file, parameters, categories).read();
}

// Maps the files by name, walks the index, then looks for files the index left out. A faulty entry
// costs only its own preset, so the result can hold both presets and errors.
FactoryCatalogueLoad loadFactoryCatalogue (const FactoryFile& index, const std::vector<FactoryFile>& files,
                                           const juce::AudioProcessorValueTreeState& parameters,
                                           const juce::StringArray& categories)
{
    FactoryCatalogueLoad load;
    std::map<juce::String, const FactoryFile*> byName;
    for (auto& f : files)
        if (! byName.emplace (fileName (f.path), &f).second)
            load.errors.add ("two files are named " + fileName (f.path));

    std::set<juce::String> listed; // file names
    const auto lines = juce::StringArray::fromLines (index.text);
    for (int i = 0; i < lines.size(); ++i)
    {
        const auto path = lines[i].trim();
        if (path.isEmpty() || path.startsWithChar ('#'))
            continue;
        const auto where = index.path + ":" + juce::String (i + 1) + ": ";
        const auto name = fileName (path);
        const auto found = byName.find (name);
        if (found == byName.end())
        {
            load.errors.add (where + "no factory file " + path);
            continue;
        }
        // Recorded before parsing, so a file that fails to parse is not reported as unlisted as
        // well. Only the file name counts: the same name under two folders is a repeat.
        if (! listed.insert (name).second)
        {
            load.errors.add (where + path + " is listed twice");
            continue;
        }

        // Uses the index's path rather than the file's own, so that errors show the folder.
        auto parsed = parseFactoryPreset ({path, found->second->text}, parameters, categories);
        if (! parsed.ok())
        {
            load.errors.add (parsed.error);
            continue;
        }

        // Refers into `parsed`, so it must not be read once the preset has been moved into the
        // list below.
        const auto& preset = parsed.preset;
        const auto folder = preset.category.isEmpty() ? juce::String() : factorySlug (preset.category);
        // "Midnight Haze" in "Atmospheric Pads" must be listed as
        // "atmospheric-pads/midnight-haze.preset". The comparison is exact, case included.
        const auto expected = (folder.isEmpty() ? "" : folder + "/") + factorySlug (preset.name) + ".preset";
        if (path != expected)
            load.errors.add (where + "\"" + preset.name + "\" in \"" + preset.category + "\" belongs in " + expected);
        else
            load.presets.push_back (std::move (parsed.preset));
    }

    for (auto& f : files)
        if (! listed.count (fileName (f.path)))
            load.errors.add (fileName (f.path) + " is not listed in " + index.path);
    return load;
}
} // namespace caldrith
