/*
 * Tests the preset document from both ends: XML text read into a PresetData under the rules of an
 * Expectation, and a PresetData written back as XML. Most inputs are assembled from document() and
 * the constants ours, info and mixHalf, which together form a valid preset, and then spoiled in
 * one place. readText tests the rules on text in memory, while readPresetFile adds the checks on
 * the file, its encoding and its XML. The last tests cover the cleaning of names and the making of
 * file names.
 */
#include "PresetTestSupport.h"

#include "presets/PresetDocument.h"
#include "presets/PresetFiles.h"
#include "presets/XmlReading.h"

using namespace qnk::presets;
using presets_test::TempFolder;
using presets_test::TestProcessor;

namespace
{
// The expectation holds only a pointer to the processor, so the processor has to outlive it; the
// tests declare it first.
Expectation makeExpectation (TestProcessor& processor)
{
    Expectation e;
    e.productIdentifier = presets_test::kProductId;
    e.processor = &processor;
    // Keeps bypass out of the presets. The case "only bypass" depends on this: with its single
    // parameter filtered out, a document counts as having none.
    e.parameterFilter = [] (const juce::String& id) { return id != "bypass"; };
    return e;
}

// Attributes and body go in as they are, without escaping, which lets a test write broken XML on
// purpose. The line feed after the declaration is the spot where a later case inserts a document
// type.
juce::String document (const juce::String& rootAttributes, const juce::String& body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<VelmoraPreset " + rootAttributes + ">" + body +
           "</VelmoraPreset>";
}

// The attributes of a preset that belongs to this plugin. Cases about format or product write
// their own instead.
const juce::String ours =
    "format=\"1\" product=\"example.velmora.caldrith\" productName=\"Velmora Caldrith\" pluginVersion=\"1.0.0\"";
const juce::String info = "<Info name=\"Night Pad\" category=\"Pads\"/>";
const juce::String mixHalf = "<Parameters><Param id=\"mix\" value=\"0.5\"/></Parameters>";

// Hands over the UTF-8 bytes with their exact count, the terminating zero not included.
bool readText (const juce::String& text, const Expectation& expectation, PresetData& data, juce::String& message)
{
    return readPresetData (text.toRawUTF8(), text.getNumBytesAsUTF8(), expectation, data, message);
}

// The message is compared in full, so a change of wording in the reader has to be made here as
// well.
struct ParseCase
{
    const char* label;
    juce::String text;
    const char* message; // empty: accepted
};
} // namespace

TEST (PresetDocument, ChecksAndMessagesInOrder)
{
    // The groups follow the order of the checks: root name, format, product, Info, then the
    // parameters. Where a document has two faults the earlier check must win, so format 7 is
    // reported although the product is wrong too. Cut to 32 bits, both 4294967297 and -4294967295
    // would become 1. The end of a range has a small tolerance: 1.00005 passes for a maximum of 1,
    // but 1.0002 does not. A missing value is reported even for an unknown parameter, which is
    // otherwise ignored.
    const ParseCase cases[] = {
        {"valid", document (ours, info + mixHalf), ""},
        {"root in other letter case", "<velmorapreset " + ours + ">" + info + mixHalf + "</velmorapreset>", ""},
        {"root of another name", "<OtherPreset " + ours + ">" + info + mixHalf + "</OtherPreset>",
         "Not a Velmora preset."},
        {"format missing", document ("product=\"example.velmora.caldrith\"", info + mixHalf),
         "The preset has no valid format version."},
        {"format 0", document ("format=\"0\" product=\"example.velmora.caldrith\"", info + mixHalf),
         "The preset has no valid format version."},
        {"format abc", document ("format=\"abc\" product=\"example.velmora.caldrith\"", info + mixHalf),
         "The preset has no valid format version."},
        {"format 1.5 reads as 1", document ("format=\"1.5\" product=\"example.velmora.caldrith\"", info + mixHalf), ""},
        {"format 2", document ("format=\"2\" product=\"example.velmora.caldrith\"", info + mixHalf),
         "The preset was saved by a newer version of the plugin (format 2)."},
        // Numbers too large for an int must not wrap round to format 1.
        {"format 2^32 + 1", document ("format=\"4294967297\" product=\"example.velmora.caldrith\"", info + mixHalf),
         "The preset was saved by a newer version of the plugin (format 4294967297)."},
        {"format -(2^32 - 1)", document ("format=\"-4294967295\" product=\"example.velmora.caldrith\"", info + mixHalf),
         "The preset has no valid format version."},
        {"format checked before product", document ("format=\"7\" product=\"other\"", info + mixHalf),
         "The preset was saved by a newer version of the plugin (format 7)."},
        {"other product named",
         document ("format=\"1\" product=\"example.other\" productName=\"Other Synth\"", info + mixHalf),
         "This preset belongs to Other Synth, not this plugin."},
        {"other product unnamed", document ("format=\"1\" product=\"example.other\"", info + mixHalf),
         "This preset belongs to example.other, not this plugin."},
        {"no product at all", document ("format=\"1\"", info + mixHalf),
         "This preset belongs to another product, not this plugin."},
        {"product compared with case", document ("format=\"1\" product=\"Example.Velmora.Caldrith\"", info + mixHalf),
         "This preset belongs to Example.Velmora.Caldrith, not this plugin."},
        {"no Info", document (ours, mixHalf), "The preset has no name or category (Info missing)."},
        {"Info in other letter case", document (ours, "<info name=\"A\"/>" + mixHalf), ""},
        {"name of spaces and controls", document (ours, "<Info name=\"  &#9; &#1;  \" category=\"Pads\"/>" + mixHalf),
         "The preset has no name."},
        {"empty category accepted", document (ours, "<Info name=\"A\" category=\"\"/>" + mixHalf), ""},
        {"no Parameters", document (ours, info), "The preset contains no parameters."},
        {"unknown parameter ignored",
         document (ours,
                   info +
                       "<Parameters><Param id=\"nothing\" value=\"3\"/><Param id=\"mix\" value=\"1\"/></Parameters>"),
         ""},
        {"unknown parameter without value",
         document (ours, info + "<Parameters><Param id=\"nothing\"/><Param id=\"mix\" value=\"1\"/></Parameters>"),
         "Parameter 'nothing' has no value."},
        {"only bypass", document (ours, info + "<Parameters><Param id=\"bypass\" value=\"1\"/></Parameters>"),
         "The preset contains no parameter of this plugin."},
        {"no parameter elements", document (ours, info + "<Parameters><Other id=\"mix\" value=\"1\"/></Parameters>"),
         "The preset contains no parameter of this plugin."},
        {"within tolerance", document (ours, info + "<Parameters><Param id=\"mix\" value=\"1.00005\"/></Parameters>"),
         ""},
        {"out of range", document (ours, info + "<Parameters><Param id=\"mix\" value=\" 1.0002 \"/></Parameters>"),
         "Parameter 'mix' is out of range (1.0002)."},
        {"below range", document (ours, info + "<Parameters><Param id=\"cutoff\" value=\"10\"/></Parameters>"),
         "Parameter 'cutoff' is out of range (10)."},
        {"minus only", document (ours, info + "<Parameters><Param id=\"mix\" value=\"-\"/></Parameters>"),
         "Parameter 'mix' has an invalid value."},
        {"nan", document (ours, info + "<Parameters><Param id=\"mix\" value=\"nan\"/></Parameters>"),
         "Parameter 'mix' has an invalid value."},
        {"infinite", document (ours, info + "<Parameters><Param id=\"mix\" value=\"1e999\"/></Parameters>"),
         "Parameter 'mix' has an invalid value."},
        {"first problem wins",
         document (ours, info + "<Parameters><Param id=\"mix\" value=\"x\"/><Param id=\"wave\"/></Parameters>"),
         "Parameter 'mix' has an invalid value."},
    };

    TestProcessor processor;
    auto expectation = makeExpectation (processor);

    for (auto& c : cases)
    {
        // A fresh record and message for each case, so nothing left from one document can hide a
        // fault in the next.
        PresetData data;
        juce::String message;
        auto ok = readText (c.text, expectation, data, message);

        EXPECT_EQ (ok, juce::String (c.message).isEmpty()) << c.label << ": " << message;
        // Also covers the accepted cases: their message must stay empty.
        EXPECT_EQ (message, juce::String (c.message)) << c.label;
    }
}

TEST (PresetDocument, ExtrasValidatorDecides)
{
    TestProcessor processor;
    auto expectation = makeExpectation (processor);
    // The document passes all the other checks, so the validator alone decides the outcome.
    auto text = document (ours, info + mixHalf + "<Extras><Samples><Sample layer=\"2\"/></Samples></Extras>");

    struct Case
    {
        const char* label;
        const char* validatorMessage;
        bool accept;
        const char* expected;
    };

    // In the last case the validator refuses without giving a reason, and the reader has to supply
    // a general message of its own.
    const Case cases[] = {
        {"accepted", "", true, ""},
        {"own message", "The preset's sample section is damaged.", false, "The preset's sample section is damaged."},
        {"no message", "", false, "The preset's module state is invalid."},
    };

    for (auto& c : cases)
    {
        // Starts out invalid, without a type, so the check for "Extras" below fails if the
        // validator was never called.
        juce::ValueTree seen;
        // Captures seen, and the case, by reference. Both last for one round only, and the
        // function is replaced at the start of the next, before the expectation is used again.
        expectation.extrasValidator = [&] (const juce::ValueTree& extras, juce::String& message)
        {
            seen = extras;
            message = c.validatorMessage;
            return c.accept;
        };

        PresetData data;
        juce::String message;
        EXPECT_EQ (readText (text, expectation, data, message), c.accept) << c.label;
        EXPECT_EQ (message, juce::String (c.expected)) << c.label;
        EXPECT_TRUE (seen.hasType ("Extras")) << c.label;
        // Attributes come out of the XML as text; the cast turns "2" into the number.
        EXPECT_EQ ((int) seen.getChildWithName ("Samples").getChild (0).getProperty ("layer"), 2) << c.label;
    }
}

TEST (PresetDocument, ReadsInfoValuesAndTreesIntoTheRecord)
{
    TestProcessor processor;
    auto expectation = makeExpectation (processor);
    // Both texts are longer than their fields allow: names end at 64 characters, descriptions at
    // 600 and intended uses at 300.
    auto longName = juce::String::repeatedString ("n", 70);
    auto longText = juce::String::repeatedString ("d", 700);
    // The parameter mix appears twice, first with a value just above its range, and bypass is
    // present although the filter rejects it.
    auto body = "<Info name=\"  A&#9;B  " + longName + "\" category=\"Big  Pads\" author=\" Me \" description=\" " +
                longText + "\" intendedUse=\"" + longText + "\"/>" +
                "<Parameters><Param id=\"mix\" value=\"1.00005\"/><Param id=\"wave\" value=\"2\"/><Param id=\"mix\" "
                "value=\"0.25\"/>" +
                "<Param id=\"bypass\" value=\"1\"/></Parameters>" + "<Extras><Sample path=\"/x.wav\"/></Extras>";

    PresetData data;
    juce::String message;
    ASSERT_TRUE (readText (document (ours, body), expectation, data, message)) << message;

    // The tab is dropped, not turned into a space, and the double space shrinks to one, which
    // leaves "AB " and 61 of the letters. Leading spaces do not count towards the 64 here, whereas
    // in the description below the leading space uses up one of the 600 places.
    EXPECT_EQ (data.info.name, ("AB " + longName).substring (0, 64));
    EXPECT_EQ (data.info.category, "Big Pads");
    EXPECT_EQ (data.info.author, "Me");
    EXPECT_EQ (data.info.description, longText.substring (0, 599)); // the leading space is cut first, then trimmed
    // No leading space this time, so the full length of 300 remains.
    EXPECT_EQ (data.info.intendedUse.length(), 300);
    // Four Param elements leave two values: the repeated mix counts once and bypass is filtered
    // out.
    EXPECT_EQ (data.values.size(), 2u);
    EXPECT_FLOAT_EQ (data.values["mix"], 0.25f); // a later element replaces an earlier one
    EXPECT_FLOAT_EQ (data.values["wave"], 2.0f);
    EXPECT_EQ (data.values.count ("bypass"), 0u);
    EXPECT_EQ (data.extras.getChildWithName ("Sample").getProperty ("path").toString(), "/x.wav");
    // Without a Resources element the record still gets a valid, empty tree of that type, so
    // callers can append to it without creating it first.
    EXPECT_TRUE (data.resources.hasType ("Resources"));
    EXPECT_EQ (data.resources.getNumChildren(), 0);
    EXPECT_EQ (data.product, presets_test::kProductId);
    EXPECT_EQ (data.productName, "Velmora Caldrith");
    EXPECT_EQ (data.pluginVersion, "1.0.0");
    EXPECT_EQ (data.format, 1);
}

TEST (PresetDocument, ClampsToleratedValues)
{
    TestProcessor processor;
    PresetData data;
    juce::String message;
    ASSERT_TRUE (readText (document (ours, info + "<Parameters><Param id=\"mix\" value=\"1.00005\"/></Parameters>"),
                           makeExpectation (processor), data, message));
    // The tolerance only decides whether a value is accepted. What gets stored is the end of the
    // range, so 1.00005 becomes exactly 1 and no parameter receives a value outside its range.
    EXPECT_EQ (data.values["mix"], 1.0f);
}

TEST (PresetDocument, FailureLeavesTheRecordUntouched)
{
    TestProcessor processor;
    PresetData data;
    data.info.name = "Before";
    data.values["mix"] = 0.75f;
    juce::String message;

    // The valid mix comes before the faulty wave on purpose. A reader that filled the record as it
    // went along would already have replaced 0.75 with 0.5 when it reached the fault.
    EXPECT_FALSE (readText (
        document (ours,
                  info + "<Parameters><Param id=\"mix\" value=\"0.5\"/><Param id=\"wave\" value=\"9\"/></Parameters>"),
        makeExpectation (processor), data, message));
    EXPECT_EQ (data.info.name, "Before");
    EXPECT_EQ (data.values.size(), 1u);
    EXPECT_EQ (data.values["mix"], 0.75f);
}

TEST (PresetDocument, WriterLayout)
{
    PresetData data;
    // Two fields are empty to show the difference between them: the category is written even when
    // empty, while the empty fourth text gets no attribute. That gives the four attributes counted
    // below.
    data.info = {"Night Pad", "", "Soft & \"warm\"", "", "Me"};
    // Listed out of order, so the order of the written elements cannot simply come from here.
    data.values = {{"wave", 2.0f}, {"cutoff", 1234.5f}, {"mix", 0.1f}};
    data.product = presets_test::kProductId;
    data.productName = "Velmora Caldrith";
    data.pluginVersion = "1.0.0";

    auto xml = createPresetXml (data);
    EXPECT_EQ (xml->getTagName(), "VelmoraPreset");
    ASSERT_EQ (xml->getNumAttributes(), 4);
    // Attributes are checked by position, not by name alone, because the writer has to keep a
    // fixed order.
    EXPECT_EQ (xml->getAttributeName (0), "format");
    EXPECT_EQ (xml->getAttributeValue (0), "1");
    EXPECT_EQ (xml->getAttributeName (1), "product");
    EXPECT_EQ (xml->getAttributeName (2), "productName");
    EXPECT_EQ (xml->getAttributeName (3), "pluginVersion");

    ASSERT_EQ (xml->getNumChildElements(), 2); // empty extras and resources are left out
    auto* infoElement = xml->getChildElement (0);
    EXPECT_EQ (infoElement->getTagName(), "Info");
    ASSERT_EQ (infoElement->getNumAttributes(), 4);
    EXPECT_EQ (infoElement->getAttributeName (0), "name");
    EXPECT_EQ (infoElement->getAttributeName (1), "category");
    EXPECT_EQ (infoElement->getAttributeValue (1), "");
    EXPECT_EQ (infoElement->getAttributeName (2), "description");
    EXPECT_EQ (infoElement->getAttributeName (3), "author");

    auto* params = xml->getChildElement (1);
    ASSERT_EQ (params->getNumChildElements(), 3);
    EXPECT_EQ (params->getChildElement (0)->getStringAttribute ("id"), "cutoff"); // ordered by identifier
    EXPECT_EQ (params->getChildElement (1)->getStringAttribute ("id"), "mix");
    EXPECT_EQ (params->getChildElement (2)->getStringAttribute ("id"), "wave");

    // With a child in each, both sections now have to appear, after the parameters and in this
    // order.
    data.extras.appendChild (juce::ValueTree ("Sample"), nullptr);
    juce::ValueTree resource ("Resource");
    resource.setProperty ("id", "sample.0", nullptr);
    data.resources.appendChild (resource, nullptr);
    xml = createPresetXml (data);
    ASSERT_EQ (xml->getNumChildElements(), 4);
    EXPECT_EQ (xml->getChildElement (2)->getTagName(), "Extras");
    EXPECT_EQ (xml->getChildElement (3)->getTagName(), "Resources");
}

TEST (PresetDocument, WrittenFileRoundTripsWithLineFeedsOnly)
{
    TempFolder temp;
    TestProcessor processor;
    PresetData data;
    // The long description makes the writer break the line inside a tag, so the check for carriage
    // returns covers those breaks as well as the ones between elements.
    data.info = {"Night Pad", "Pads", "A long description that makes the attribute list wrap across lines", "Pads",
                 "Me"};
    // Values that a few decimal places cannot hold. They come back equal only if the writer puts
    // out enough digits.
    data.values = {{"cutoff", 1234.567f}, {"mix", 0.123456789f}, {"wave", 2.0f}, {"mono", 1.0f}};
    data.product = presets_test::kProductId;
    data.extras.appendChild (juce::ValueTree ("Sample").setProperty ("path", "/tmp/a.wav", nullptr), nullptr);

    auto file = temp.folder.getChildFile ("Night Pad.qvpreset");
    juce::String message;
    ASSERT_TRUE (writeTextFile (file, createPresetText (data), message)) << message;

    // Loaded as raw bytes to see the line ends exactly as they are on disk.
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    auto raw = bytes.toString();
    // Shows that the next check means something: the text does contain carriage returns, and it is
    // writeTextFile that takes them out.
    EXPECT_TRUE (createPresetText (data).contains ("\r\n"));
    EXPECT_FALSE (raw.containsChar ('\r'));
    EXPECT_TRUE (raw.containsChar ('\n'));
    EXPECT_TRUE (raw.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));

    PresetData back;
    ASSERT_TRUE (readPresetFile (file, makeExpectation (processor), back, message)) << message;
    EXPECT_EQ (back.info.description, data.info.description);
    EXPECT_EQ (back.values, data.values); // exactly: saving must not round the values
    EXPECT_EQ (back.extras.getChildWithName ("Sample").getProperty ("path").toString(), "/tmp/a.wav");
}

TEST (PresetDocument, DamagedFilesAreRefusedWithTheirMessage)
{
    TempFolder temp;
    TestProcessor processor;
    auto expectation = makeExpectation (processor);
    auto valid = document (ours, info + mixHalf);

    // Tags that are opened and never closed. The depth has to be refused on the way down, since a
    // recursive parser could use up its stack before it noticed the missing ends.
    auto nested = juce::String::repeatedString ("<a>", 200000);
    // The root and Extras enclose the repeated elements, so the real depth is two more than the
    // number given.
    auto manyLevels = [] (int levels)
    {
        return document (ours, info + mixHalf + "<Extras>" + juce::String::repeatedString ("<n>", levels) +
                                   juce::String::repeatedString ("</n>", levels) + "</Extras>");
    };
    // Levels hidden from a naive scanner by "</" inside attribute values.
    auto disguised = document (ours, info + mixHalf + juce::String::repeatedString ("<n v=\"</n>\">", 5000));

    struct Case
    {
        const char* label;
        juce::MemoryBlock bytes;
        const char* message;
    };

    auto utf8 = [] (const juce::String& s) { return juce::MemoryBlock (s.toRawUTF8(), s.getNumBytesAsUTF8()); };

    // The same document in Latin-1: the e with acute accent as one byte.
    auto accented = document (ours, juce::String (juce::CharPointer_UTF8 ("<Info name=\"Caf\xc3\xa9\"/>")) + mixHalf);
    // Worked on as plain bytes, because the result is no longer valid UTF-8. The two bytes of the
    // letter become one, so the text ends up one byte shorter.
    std::string latin1Text (accented.toRawUTF8());
    latin1Text.replace (latin1Text.find ("\xc3\xa9"), 2, "\xe9");
    juce::MemoryBlock latin1 (latin1Text.data(), latin1Text.size());

    // Writes the byte order mark first. The null pointer for the line ending leaves the line ends
    // as they are.
    auto utf16 = [] (const juce::String& s)
    {
        juce::MemoryOutputStream out;
        out.writeText (s, true, true, nullptr);
        return out.getMemoryBlock();
    };

    auto utf16WithoutBom = utf16 (valid);
    // The mark takes two bytes in UTF-16. Without it the content is taken for UTF-8 and fails at
    // the first tag name.
    utf16WithoutBom.removeSection (0, 2);

    auto withBom = juce::MemoryBlock ("\xef\xbb\xbf", 3);
    withBom.append (valid.toRawUTF8(), valid.getNumBytesAsUTF8());

    // An empty message means that the file must be accepted. The table mixes such cases with the
    // damaged ones, so a reader that refuses too much fails here too.
    std::vector<Case> cases;
    cases.push_back ({"valid", utf8 (valid), ""});
    cases.push_back ({"UTF-8 with byte order mark", withBom, ""});
    cases.push_back ({"UTF-16 with byte order mark", utf16 (valid), ""});
    // A file of no bytes and one of white space take different paths through the reader, hence the
    // two messages.
    cases.push_back ({"empty", {}, "The file is damaged or not a preset (not enough input)."});
    cases.push_back ({"white space only", utf8 (" \n\t "), "The file is empty or not a preset."});
    cases.push_back ({"plain text", utf8 ("hello"), "The file is empty or not a preset."});
    cases.push_back ({"truncated", utf8 (valid.upToLastOccurrenceOf ("</VelmoraPreset>", false, false)),
                      "The file is damaged or not a preset (unmatched tags)."});
    // The parser accepts an element cut off right after an attribute; the checks then find Info missing.
    cases.push_back ({"truncated after the root's attributes",
                      utf8 (valid.upToFirstOccurrenceOf ("<Info", false, false).dropLastCharacters (1)),
                      "The preset has no name or category (Info missing)."});
    cases.push_back ({"truncated inside a value", utf8 (valid.upToFirstOccurrenceOf ("Night", true, false)),
                      "The file is damaged or not a preset (unmatched tags)."});
    cases.push_back ({"not UTF-8", latin1, "The file is damaged or not a preset (the text is not valid UTF-8)."});
    cases.push_back (
        {"UTF-16 without byte order mark", utf16WithoutBom, "The file is damaged or not a preset (tag name missing)."});
    cases.push_back ({"accented name in UTF-8", utf8 (accented), ""});
    cases.push_back (
        {"deeply nested", utf8 (nested), "The file is damaged or not a preset (elements nested too deeply)."});
    cases.push_back ({"nested to the limit", utf8 (manyLevels (kMaxElementDepth - 3)), ""});
    cases.push_back ({"nested past the limit", utf8 (manyLevels (kMaxElementDepth)),
                      "The file is damaged or not a preset (elements nested too deeply)."});
    cases.push_back ({"nesting disguised by attribute values", utf8 (disguised),
                      "The file is damaged or not a preset (elements nested too deeply)."});
    // The entity refers to itself, so expanding it would never end. Refusing all document type
    // declarations means it is never defined in the first place.
    cases.push_back (
        {"recursive entity",
         utf8 (valid.replace ("?>\n", "?>\n<!DOCTYPE a [<!ENTITY e \"&e;\">]>\n").replace ("Night Pad", "&e;")),
         "The file is damaged or not a preset (document type declarations are not supported)."});
    cases.push_back ({"comments and processing instructions between elements",
                      utf8 (valid.replace ("<Parameters>", "<!-- note --><?app hint?> <Parameters>")), ""});
    // JUCE's parser would loop for ever on this one.
    cases.push_back ({"processing instruction before text",
                      utf8 (valid.replace ("<Parameters>", " <?app hint?>text<Parameters>")),
                      "The file is damaged or not a preset (misplaced processing instruction)."});
    // Replaces the closing tag, so the text breaks off in the middle of the escape and a scanner
    // looking for its end finds none.
    cases.push_back ({"escape running off the end", utf8 (valid.replace ("</VelmoraPreset>", "&#x")),
                      "The file is damaged or not a preset (illegal escape sequence)."});
    cases.push_back ({"entity parsed as markup",
                      utf8 (valid.replace ("</VelmoraPreset>",
                                           "&" + juce::String::repeatedString ("<a>", 3000) + ";</VelmoraPreset>")),
                      "The file is damaged or not a preset (unknown entity)."});
    // The number before the dot is the length in bytes, followed by the data. A negative length
    // has to be caught before anything is allocated with it.
    cases.push_back ({"binary attribute of negative length",
                      utf8 (document (ours, info + mixHalf + "<Extras><Sample base64:blob=\"-1.AAAA\"/></Extras>")),
                      "The file is damaged or not a preset (invalid binary attribute)."});
    // The escape &#46; is the dot, so the value reads "4.AAAAAA". Four bytes need 32 bits and six
    // characters carry 36, so the length is plausible. The second attribute has no length in front
    // and must not be refused for that.
    cases.push_back (
        {"binary attribute with an escaped character",
         utf8 (document (ours, info + mixHalf +
                                   "<Extras><Sample base64:blob=\"4&#46;AAAAAA\" base64:text=\"a&gt;b\"/></Extras>")),
         ""});
    // The escape &#45; is the minus sign. The check therefore has to look at the value after the
    // escapes are resolved, not at the raw text.
    cases.push_back ({"binary attribute made negative by an escape",
                      utf8 (document (ours, info + mixHalf + "<Extras><Sample base64:blob=\"&#45;1.AAAA\"/></Extras>")),
                      "The file is damaged or not a preset (invalid binary attribute)."});
    // Four characters hold three bytes at most, yet two thousand million are announced. The length
    // must be compared with the data before memory is set aside for it.
    cases.push_back (
        {"binary attribute longer than its data",
         utf8 (document (ours, info + mixHalf + "<Extras><Sample base64:blob=\"2000000000.AAAA\"/></Extras>")),
         "The file is damaged or not a preset (invalid binary attribute)."});

    for (auto& c : cases)
    {
        auto file = temp.folder.getChildFile ("case.qvpreset");
        ASSERT_TRUE (file.replaceWithData (c.bytes.getData(), c.bytes.getSize()) || c.bytes.isEmpty());

        // JUCE's replaceWithData deletes the file when it is given no bytes, so the empty file has
        // to be created separately. Without this the case would test a missing file instead.
        if (c.bytes.isEmpty())
            file.create();

        PresetData data;
        juce::String message;
        auto ok = readPresetFile (file, expectation, data, message);
        EXPECT_EQ (ok, juce::String (c.message).isEmpty()) << c.label << ": " << message;
        EXPECT_EQ (message, juce::String (c.message)) << c.label;
    }
}

TEST (PresetDocument, BinaryPropertiesOfExtrasSurvive)
{
    TestProcessor processor;
    PresetData data;
    // A name and one parameter are the least a document needs to be accepted; the test itself is
    // about the block below.
    data.info.name = "Blob";
    data.values["mix"] = 0.5f;
    data.product = presets_test::kProductId;
    // Contains control characters and a byte that is not valid UTF-8, so the block survives only
    // if it is encoded and not written as text.
    juce::MemoryBlock blob ("\x01\x02\x03\xff", 4);
    data.extras.appendChild (juce::ValueTree ("State").setProperty ("blob", blob, nullptr), nullptr);

    PresetData back;
    juce::String message;
    ASSERT_TRUE (readText (createPresetText (data), makeExpectation (processor), back, message)) << message;
    // Null unless the property is binary again. A block that came back as its encoded text would
    // be caught here.
    auto* read = back.extras.getChildWithName ("State").getProperty ("blob").getBinaryData();
    ASSERT_NE (read, nullptr);
    EXPECT_EQ (*read, blob);
}

TEST (PresetDocument, FileChecksBeforeParsing)
{
    TempFolder temp;
    TestProcessor processor;
    auto expectation = makeExpectation (processor);
    PresetData data;
    juce::String message;

    auto missing = temp.folder.getChildFile ("missing.qvpreset");
    EXPECT_FALSE (readPresetFile (missing, expectation, data, message));
    EXPECT_EQ (message, "File not found: " + missing.getFullPathName());

    // A folder exists but is no preset file, and it gets the same message as a missing one.
    EXPECT_FALSE (readPresetFile (temp.folder, expectation, data, message));
    EXPECT_EQ (message, "File not found: " + temp.folder.getFullPathName());

    // A default File has an empty path, so the message ends after the colon and space.
    EXPECT_FALSE (readPresetFile ({}, expectation, data, message));
    EXPECT_EQ (message, "File not found: ");

    // A sparse file: the size is checked before anything is read.
    auto huge = temp.folder.getChildFile ("huge.qvpreset");
    {
        // The inner scope closes the stream, so its buffer is written out before the size is
        // checked below.
        juce::FileOutputStream out (huge);
        ASSERT_TRUE (out.openedOk());
        // Moves past the end and writes a single byte there. The file is then exactly one byte
        // over the limit, the smallest size that must be refused.
        ASSERT_TRUE (out.setPosition (kMaxPresetFileBytes));
        out.writeByte (' ');
    }
    ASSERT_EQ (huge.getSize(), kMaxPresetFileBytes + 1);
    EXPECT_FALSE (readPresetFile (huge, expectation, data, message));
    EXPECT_EQ (message, "The file is too large to be a preset.");
}

TEST (PresetDocument, CleanPresetText)
{
    // Control characters vanish without leaving a space, and runs of spaces shrink to one.
    // Trimming has to happen after the cut as well: 63 letters, a space and a "y" make 65
    // characters, the cut at 64 leaves the space at the end, and trimming brings it to 63. Letters
    // outside ASCII pass unchanged.
    const std::pair<juce::String, juce::String> cases[] = {
        {"Night Pad", "Night Pad"},
        {"  padded  ", "padded"},
        {"A  B   C", "A B C"},
        {"Tab\there", "Tabhere"},
        {"Line\nBreak\r", "LineBreak"},
        {juce::String ("Del") + juce::String::charToString (127) + "ete", "Delete"},
        {" \t \x01 ", ""},
        {juce::String::repeatedString ("x", 70), juce::String::repeatedString ("x", 64)},
        {juce::String::repeatedString ("x", 63) + " y", juce::String::repeatedString ("x", 63)},
        {juce::String (juce::CharPointer_UTF8 ("Caf\xc3\xa9  \xe2\x80\x94 Nuit")),
         juce::String (juce::CharPointer_UTF8 ("Caf\xc3\xa9 \xe2\x80\x94 Nuit"))},
    };

    for (auto& [input, expected] : cases)
        EXPECT_EQ (cleanPresetText (input), expected) << input;
}

TEST (PresetDocument, PresetFileName)
{
    // Windows reserves names such as CON, NUL, COM1 and LPT9 in any letter case and with any
    // extension, so the part before the first dot decides: "nul.tar.gz" gets an underscore,
    // "COM10" and "Console" do not. Characters not allowed in file names are dropped, so "Lead:
    // 1/2" becomes "Lead 12", and dots and spaces go from the ends. If nothing is left, the name
    // is "Preset".
    const std::pair<juce::String, juce::String> cases[] = {
        {"Night Pad", "Night Pad"},
        {"con", "_con"},
        {"CON", "_CON"},
        {"Com1.mid", "_Com1.mid"},
        {"lpt9", "_lpt9"},
        {"COM10", "COM10"},
        {"Console", "Console"},
        {"nul.tar.gz", "_nul.tar.gz"},
        {"...Pad..", "Pad"},
        {"Pad. . .", "Pad"},
        {"Lead: 1/2", "Lead 12"},
        {"a\\b*c?d\"e<f>g|h", "abcdefgh"},
        {"????", "Preset"},
        {"", "Preset"},
        {"...", "Preset"},
        {"~Pad", "~Pad"},
        {juce::String::repeatedString ("y", 90), juce::String::repeatedString ("y", 64)},
    };

    for (auto& [input, expected] : cases)
        EXPECT_EQ (presetFileName (input), expected) << input;
}
