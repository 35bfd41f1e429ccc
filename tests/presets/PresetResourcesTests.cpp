/*
 * Checks how sample files travel inside presets. The first tests call the resource functions
 * directly on hand-built trees, and the fixture tests then send presets through two managers that
 * stand in for two machines. A node in the extras names its file by qvResourceId and
 * qvResourcePath. Embedding stores the bytes as a Resource child under the same id; unpacking
 * writes them into a folder, points the node at the new file and empties the resources. Tests that
 * touch the disk do so below a TempFolder and compare the exact names found there.
 */
#include "PresetTestSupport.h"

#include "presets/PresetDocument.h"
#include "presets/PresetResources.h"
#include "presets/XmlReading.h"

using namespace qnk::presets;
using namespace presets_test;

namespace
{
// The length comes from strlen, so the terminator is left out ("same" gives four bytes) and the
// text must not contain a zero byte.
juce::MemoryBlock bytesOf (const char* text) { return juce::MemoryBlock (text, std::strlen (text)); }

// The data text is stored exactly as given, so callers encode real bytes themselves and can also
// pass text that does not decode.
juce::ValueTree resource (const juce::String& id, const juce::String& fileName, const juce::String& data)
{
    juce::ValueTree r ("Resource");
    r.setProperty ("id", id, nullptr);
    r.setProperty ("fileName", fileName, nullptr);
    r.setProperty ("data", data, nullptr);
    return r;
}

// The starting path lies outside the test folders on purpose: after unpacking it must have been
// replaced or cleared, and a path left untouched cannot pass for either.
juce::ValueTree referringNode (const juce::String& id)
{
    juce::ValueTree node ("Sample");
    node.setProperty ("qvResourceId", id, nullptr);
    node.setProperty ("qvResourcePath", "/elsewhere/" + id, nullptr);
    return node;
}
} // namespace

TEST (PresetResources, ResourceNodesDepthFirst)
{
    // The root carries an id too, so the search has to include its starting node. Plain has no id
    // and must be left out, and a1 has to come before b, which separates depth-first from
    // breadth-first order.
    juce::ValueTree root ("Extras");
    root.setProperty ("qvResourceId", "root", nullptr);
    juce::ValueTree a ("A"), a1 ("A1"), b ("B");
    a.setProperty ("qvResourceId", "a", nullptr);
    a1.setProperty ("qvResourceId", "a1", nullptr);
    b.setProperty ("qvResourceId", "b", nullptr);
    a.appendChild (juce::ValueTree ("Plain"), nullptr);
    a.appendChild (a1, nullptr);
    root.appendChild (a, nullptr);
    root.appendChild (b, nullptr);

    juce::StringArray ids;
    for (auto& node : resourceNodes (root))
        ids.add (node.getProperty ("qvResourceId").toString());

    EXPECT_EQ (ids, (juce::StringArray {"root", "a", "a1", "b"}));
    EXPECT_TRUE (resourceNodes (juce::ValueTree()).isEmpty());
}

TEST (PresetResources, EmbedsWhatCanBeEmbedded)
{
    TempFolder temp;
    auto sample = temp.folder.getChildFile ("choir.wav");
    ASSERT_TRUE (sample.replaceWithData ("RIFF1234", 8));
    auto huge = temp.folder.getChildFile ("huge.wav");
    {
        // Seeking to the limit and writing one byte gives a file one byte over
        // kMaxResourceFileBytes without producing all its content. The inner scope closes the
        // stream, so the full size is on disk before embedding looks at it.
        juce::FileOutputStream out (huge);
        ASSERT_TRUE (out.setPosition (kMaxResourceFileBytes));
        out.writeByte (0);
    }

    PresetData data;
    auto add = [&data] (const juce::String& id, const juce::String& path)
    {
        juce::ValueTree node ("Sample");
        node.setProperty ("qvResourceId", id, nullptr);
        node.setProperty ("qvResourcePath", path, nullptr);
        data.extras.appendChild (node, nullptr);
    };

    add ("ok", sample.getFullPathName());
    add ("empty", "");
    add ("missing", temp.folder.getChildFile ("gone.wav").getFullPathName());
    add ("relative", "relative/dir\\take.wav");
    add ("folder", temp.folder.getFullPathName());
    add ("huge", huge.getFullPathName());
    // This leftover child has to disappear: embedding rebuilds the resources instead of adding to
    // them, which the count of one below confirms.
    data.resources.appendChild (juce::ValueTree ("Stale"), nullptr);

    auto notIncluded = embedResources (data);
    // The left-out files are listed in node order by bare name, with both kinds of slash ending a
    // folder part, so "relative/dir\\take.wav" becomes take.wav. A folder counts as left out,
    // while a node with an empty path had nothing to include and is not reported.
    EXPECT_EQ (notIncluded, (juce::StringArray {"gone.wav", "take.wav", temp.folder.getFileName(), "huge.wav"}));
    ASSERT_EQ (data.resources.getNumChildren(), 1);

    auto embedded = data.resources.getChild (0);
    EXPECT_TRUE (embedded.hasType ("Resource"));
    EXPECT_EQ (embedded.getProperty ("id").toString(), "ok");
    EXPECT_EQ (embedded.getProperty ("fileName").toString(), "choir.wav");
    EXPECT_EQ (embedded.getProperty ("data").toString(), juce::MemoryBlock ("RIFF1234", 8).toBase64Encoding());
    // JUCE's text form starts with the byte count in decimal and a dot, here 8 for the eight bytes
    // of the sample.
    EXPECT_TRUE (embedded.getProperty ("data").toString().startsWith ("8."));
}

TEST (PresetResources, UnpackReusesIdenticalFilesAndNumbersOthers)
{
    TempFolder temp;
    auto folder = temp.folder.getChildFile ("Resources");
    ASSERT_TRUE (folder.createDirectory().wasOk());
    // pad.wav already holds the bytes about to be unpacked, so it is reused. lead.wav and lead
    // (2).wav hold other bytes and must survive, which leaves lead (3).wav as the first free name
    // for the new lead.
    ASSERT_TRUE (folder.getChildFile ("pad.wav").replaceWithText ("same"));
    ASSERT_TRUE (folder.getChildFile ("lead.wav").replaceWithText ("old lead"));
    ASSERT_TRUE (folder.getChildFile ("lead (2).wav").replaceWithText ("older lead"));

    PresetData data;
    data.resources.appendChild (resource ("pad", "pad.wav", bytesOf ("same").toBase64Encoding()), nullptr);
    data.resources.appendChild (resource ("lead", "C:\\Samples\\lead.wav", bytesOf ("new lead").toBase64Encoding()),
                                nullptr);
    data.resources.appendChild (resource ("plain", "noext", bytesOf ("x").toBase64Encoding()), nullptr);
    // The order here fixes the indices used by pathOf below. No resource has the id "unknown", so
    // that node ends up with an empty path instead of keeping its old one.
    for (auto id : {"pad", "lead", "plain", "unknown"})
        data.extras.appendChild (referringNode (id), nullptr);

    juce::String message;
    ASSERT_TRUE (unpackResources (data, folder, message)) << message;

    auto pathOf = [&data] (int i) { return data.extras.getChild (i).getProperty ("qvResourcePath").toString(); };
    EXPECT_EQ (pathOf (0), folder.getChildFile ("pad.wav").getFullPathName());
    EXPECT_EQ (pathOf (1), folder.getChildFile ("lead (3).wav").getFullPathName());
    EXPECT_EQ (pathOf (2), folder.getChildFile ("noext").getFullPathName());
    EXPECT_EQ (pathOf (3), "");
    EXPECT_EQ (folder.getChildFile ("lead (3).wav").loadFileAsString(), "new lead");
    EXPECT_EQ (folder.getChildFile ("lead.wav").loadFileAsString(), "old lead");
    EXPECT_EQ (fileNamesIn (folder),
               (juce::StringArray {"lead (2).wav", "lead (3).wav", "lead.wav", "noext", "pad.wav"}));
    // The resources tree is emptied but stays a valid node of its type.
    EXPECT_TRUE (data.resources.hasType ("Resources"));
    EXPECT_EQ (data.resources.getNumChildren(), 0);
}

TEST (PresetResources, FileNamesNeverLeaveTheResourceFolder)
{
    TempFolder temp;
    // Neither Presets nor Resources exists yet, so unpacking has to create both levels.
    auto folder = temp.folder.getChildFile ("Presets").getChildFile ("Resources");

    // The order of the rows matters, because all cases write into one folder. Names that start
    // with a dot or have nothing after the last slash fall back to resource.bin, and since each
    // content differs, the later ones are numbered (2), (3) and (4). On Unix-like systems
    // juce::File reads a leading ~ as a home directory, so those two names must still land in the
    // folder as plain files.
    const std::pair<const char*, const char*> cases[] = {
        {"../../evil.wav", "evil.wav"},
        {"..\\..\\evil2.wav", "evil2.wav"},
        {"/etc/evil3.wav", "evil3.wav"},
        {"C:\\Windows\\evil4.wav", "evil4.wav"},
        {"sub/dir\\mixed/evil5.wav", "evil5.wav"},
        {"..", "resource.bin"},
        {".hidden", "resource (2).bin"},
        {"", "resource (3).bin"},
        {"dir/", "resource (4).bin"},
        {"~root", "~root"},
        {"~", "~"},
        {"a:b*c?.wav", "abc.wav"},
    };

    // The id reads n first and the content expression then advances it, so both carry the same
    // number within a case.
    int n = 0;
    for (auto& [fileName, expected] : cases)
    {
        PresetData data;
        auto id = "r" + juce::String (n);
        // Different content each time, so that no case reuses another's file.
        data.resources.appendChild (
            resource (id, fileName, bytesOf (("content " + std::to_string (n++)).c_str()).toBase64Encoding()), nullptr);
        data.extras.appendChild (referringNode (id), nullptr);

        juce::String message;
        ASSERT_TRUE (unpackResources (data, folder, message)) << fileName << ": " << message;
        juce::File written (data.extras.getChild (0).getProperty ("qvResourcePath").toString());
        EXPECT_EQ (written.getParentDirectory(), folder) << fileName;
        EXPECT_EQ (written.getFileName(), juce::String (expected)) << fileName;
    }

    // Nothing appeared beside or above the resource folder.
    EXPECT_EQ (fileNamesIn (temp.folder), juce::StringArray {"Presets"});
    // The listing of each level must show just the one expected child, so a file that climbed out
    // by one or two steps would be noticed.
    EXPECT_EQ (fileNamesIn (temp.folder.getChildFile ("Presets")), juce::StringArray {"Resources"});
    EXPECT_TRUE (folder.getChildFile ("evil.wav").existsAsFile());
    EXPECT_TRUE (folder.getChildFile ("resource.bin").existsAsFile());
}

TEST (PresetResources, UndecodableDataIsSkipped)
{
    TempFolder temp;
    // The cases cover a missing dot, no text, a zero count, a negative count, and counts larger
    // than the data: four characters of six bits hold only 3 bytes, not 100. The last two have the
    // right length, since 4 bytes are 32 bits and need 6 characters, so only the space or letter
    // beside the count rules them out.
    const char* cases[] = {"AAAA", "", "0.", "-1.AAAA", "4294967295.AAAA", "100.AAAA", " 4.AAAAAA", "4x.AAAAAA"};

    for (auto data : cases)
    {
        PresetData record;
        record.resources.appendChild (resource ("s", "s.wav", data), nullptr);
        record.extras.appendChild (referringNode ("s"), nullptr);

        juce::String message;
        // Data that does not decode is no failure: the call still succeeds, writes nothing for it
        // and clears the path of the node that referred to it.
        ASSERT_TRUE (unpackResources (record, temp.folder, message));
        EXPECT_EQ (record.extras.getChild (0).getProperty ("qvResourcePath").toString(), "") << data;
        EXPECT_FALSE (temp.folder.getChildFile ("s.wav").exists()) << data;
    }

    // An empty id skips the resource as well.
    PresetData record;
    record.resources.appendChild (resource ("", "s.wav", bytesOf ("abc").toBase64Encoding()), nullptr);
    juce::String message;
    ASSERT_TRUE (unpackResources (record, temp.folder, message));
    EXPECT_FALSE (temp.folder.getChildFile ("s.wav").exists());
}

TEST (PresetResources, MemoryBlockTextForm)
{
    juce::MemoryBlock bytes;
    // The length is given explicitly because the first byte is zero, where strlen would stop at
    // once. The space after \xff also ends the hex escape.
    juce::MemoryBlock original ("\x00\x01\xfe\xff hello", 10);
    ASSERT_TRUE (decodeMemoryBlockText (original.toBase64Encoding(), bytes));
    EXPECT_EQ (bytes, original);

    // Not RFC 4648: "aGk=" is "hi" there, but not in this form.
    EXPECT_FALSE (decodeMemoryBlockText ("aGk=", bytes));
    // Two bytes are 16 bits, which take three characters of six bits; there is no padding, as the
    // count in front tells where the data ends.
    EXPECT_EQ (juce::MemoryBlock ("hi", 2).toBase64Encoding(), "2.nkF");
    ASSERT_TRUE (decodeMemoryBlockText ("2.nkF", bytes));
    EXPECT_EQ (bytes, juce::MemoryBlock ("hi", 2));
}

// A crafted document with thousands of resources of one name once took minutes and filled the
// folder; only what the preset refers to is written, once per id.
TEST (PresetResources, UnpackWritesOnlyReferencedResources)
{
    TempFolder temp;
    PresetData data;
    data.extras.appendChild (referringNode ("sample.0"), nullptr);
    // Even numbers share the id that is referred to, odd ones get ids nothing refers to. All have
    // one file name but different bytes, so any extra write would show up as a numbered copy. The
    // last even number below 3000 is 2998, the content expected further down.
    for (int i = 0; i < 3000; ++i)
        data.resources.appendChild (resource (i % 2 == 0 ? "sample.0" : "unused." + juce::String (i), "same.wav",
                                              bytesOf (juce::String (i).toRawUTF8()).toBase64Encoding()),
                                    nullptr);
    juce::String message;
    ASSERT_TRUE (unpackResources (data, temp.folder, message));
    EXPECT_EQ (fileNamesIn (temp.folder), juce::StringArray ("same.wav"));
    juce::MemoryBlock written;
    ASSERT_TRUE (temp.folder.getChildFile ("same.wav").loadFileAsData (written));
    EXPECT_EQ (written, bytesOf ("2998")) << "the last resource of an id wins";
    EXPECT_EQ (data.extras.getChild (0).getProperty ("qvResourcePath").toString(),
               temp.folder.getChildFile ("same.wav").getFullPathName());
}

TEST (PresetResources, DamagedResourceFailsTheWriteNotTheProcess)
{
    TempFolder temp;
    // A plain file occupies the path of the folder, so the folder cannot be created. Unlike data
    // that does not decode, this makes the whole call fail, with a message naming the path.
    auto blocker = temp.folder.getChildFile ("Resources");
    ASSERT_TRUE (blocker.replaceWithText ("a file where the folder should be"));

    PresetData data;
    data.extras.appendChild (referringNode ("s"), nullptr);
    data.resources.appendChild (resource ("s", "s.wav", bytesOf ("abc").toBase64Encoding()), nullptr);
    juce::String message;
    EXPECT_FALSE (unpackResources (data, blocker, message));
    EXPECT_EQ (message, "Cannot create the folder " + blocker.getFullPathName());
}

namespace
{
// Two managers, each with its own processor, module and folder, play the sending and receiving
// machine. The order of the members matters: they are built from top to bottom, so the paths,
// processor and module exist before the manager made from them, and they are destroyed in reverse,
// with the temporary folder going last.
class PresetExchangeTest : public ::testing::Test
{
protected:
    TempFolder temp;
    juce::File homeFolder = temp.folder.getChildFile ("home");
    juce::File otherFolder = temp.folder.getChildFile ("other");
    juce::File sample = temp.folder.getChildFile ("Choir Take.wav");

    TestProcessor processor;
    SampleModule module;
    std::unique_ptr<PresetManager> manager = makeManager (processor, module, homeFolder);

    TestProcessor otherProcessor;
    SampleModule otherModule;
    std::unique_ptr<PresetManager> other = makeManager (otherProcessor, otherModule, otherFolder);

    // The file is written here and not in a constructor because ASSERT_TRUE returns from the
    // function it is in, which needs a void return type.
    void SetUp() override { ASSERT_TRUE (sample.replaceWithData ("sample bytes", 12)); }
};
} // namespace

TEST_F (PresetExchangeTest, ExportedPresetCarriesItsSampleToAnotherMachine)
{
    processor.setPlain ("mix", 0.3f);
    module.path = sample.getFullPathName();
    ASSERT_EQ (manager->saveAs ({"Choir", "Pads", "", "", ""}, false).code, 0);

    // The exports folder does not exist and the name has no extension; the export has to supply
    // both.
    auto destination = temp.folder.getChildFile ("exports").getChildFile ("Choir");
    auto exported = manager->exportPreset ("user:Choir.qvpreset", destination);
    auto written = destination.withFileExtension (".qvpreset");
    EXPECT_EQ (exported.code, 0);
    EXPECT_EQ (exported.message, "Exported to " + written.getFullPathName());
    EXPECT_EQ (exported.key, "user:Choir.qvpreset");
    ASSERT_TRUE (written.existsAsFile());
    EXPECT_TRUE (written.loadFileAsString().contains ("<Resources>"));
    // Exporting must not change which preset is current.
    EXPECT_EQ (manager->getCurrentKey(), "user:Choir.qvpreset");

    ASSERT_TRUE (sample.deleteFile()); // the other machine does not have it
    auto imported = other->importPreset (written);
    EXPECT_EQ (imported.code, 0);
    EXPECT_EQ (imported.message, "Imported \"Choir\"");
    EXPECT_EQ (imported.key, "user:Choir.qvpreset");
    EXPECT_EQ (other->getCurrentKey(), "user:Choir.qvpreset");

    // The receiving manager unpacks into Resources below its own folder, under the original file
    // name.
    auto unpacked = otherFolder.getChildFile ("Resources").getChildFile ("Choir Take.wav");
    juce::MemoryBlock bytes;
    ASSERT_TRUE (unpacked.loadFileAsData (bytes));
    EXPECT_EQ (bytes, juce::MemoryBlock ("sample bytes", 12));
    // The module receives the new path, not the sender's, so the files must be unpacked before the
    // preset's extras reach the module.
    EXPECT_EQ (otherModule.path, unpacked.getFullPathName());
    EXPECT_NEAR (otherProcessor.plain ("mix"), 0.3f, 1e-6);

    // The stored document points at the unpacked file and carries no resources.
    auto stored = otherFolder.getChildFile ("Choir.qvpreset").loadFileAsString();
    EXPECT_TRUE (stored.contains (unpacked.getFullPathName()));
    // The closing bracket is left off so that an empty <Resources/> element would be caught as
    // well.
    EXPECT_FALSE (stored.contains ("<Resources"));

    // A second import reuses the unpacked file and numbers the name.
    auto again = other->importPreset (written);
    EXPECT_EQ (again.message, "Imported \"Choir (2)\"");
    EXPECT_EQ (again.key, "user:Choir (2).qvpreset");
    // The bytes match the file unpacked earlier, so only the preset gets a number and no second
    // copy of the sample appears.
    EXPECT_EQ (fileNamesIn (otherFolder.getChildFile ("Resources")), juce::StringArray {"Choir Take.wav"});
    EXPECT_EQ (other->importPreset (written).key, "user:Choir (3).qvpreset");
}

TEST_F (PresetExchangeTest, ExportListsWhatWasLeftOut)
{
    // This file is never created, so there is nothing to embed.
    module.path = temp.folder.getChildFile ("Moved.wav").getFullPathName();
    ASSERT_EQ (manager->saveAs ({"Lost", "", "", "", ""}, false).code, 0);

    // The extension is replaced, not appended: Lost.xml becomes Lost.qvpreset, and no file may
    // appear under the requested name.
    auto destination = temp.folder.getChildFile ("Lost.xml");
    auto exported = manager->exportPreset ("user:Lost.qvpreset", destination);
    auto written = temp.folder.getChildFile ("Lost.qvpreset");
    // A missing sample does not make the export fail; the code stays 0 and the message names what
    // was left out.
    EXPECT_EQ (exported.code, 0);
    EXPECT_EQ (exported.message,
               "Exported to " + written.getFullPathName() + ". Not included (missing or too large): Moved.wav");
    EXPECT_FALSE (destination.exists());

    // The old path makes the clearing visible: the imported preset refers to a sample it does not
    // carry, so the module must end up with an empty path rather than keep this one.
    otherModule.path = "/before/import.wav";
    auto imported = other->importPreset (written);
    EXPECT_EQ (imported.code, 0);
    EXPECT_EQ (otherModule.path, "");
}

TEST_F (PresetExchangeTest, ExportedFactoryPresetListsEveryParameter)
{
    auto destination = temp.folder.getChildFile ("Warm.qvpreset");
    auto exported = manager->exportPreset ("factory:Warm Pad", destination);
    ASSERT_EQ (exported.code, 0);
    EXPECT_EQ (exported.message, "Exported to " + destination.getFullPathName());

    auto xml = juce::parseXML (destination);
    ASSERT_NE (xml, nullptr);
    // The two children are Info and Parameters; with nothing to put in them, the other two
    // sections are left out entirely.
    EXPECT_EQ (xml->getNumChildElements(), 2);
    EXPECT_EQ (xml->getChildByName ("Extras"), nullptr);
    EXPECT_EQ (xml->getChildByName ("Resources"), nullptr);
    EXPECT_EQ (xml->getChildByName ("Info")->getStringAttribute ("author"), "Velmora");

    std::map<juce::String, juce::String> values;
    for (auto* p : xml->getChildByName ("Parameters")->getChildIterator())
        values[p->getStringAttribute ("id")] = p->getStringAttribute ("value");

    // The count is checked before the lookups because operator[] on a map inserts a missing key
    // with an empty string. That reads as 0, the very value expected for wave and mono.
    EXPECT_EQ (values.size(), 4u); // everything but "bypass"
    EXPECT_EQ (values["cutoff"].getFloatValue(), 800.0f);
    EXPECT_EQ (values["mix"].getFloatValue(), 0.25f);
    EXPECT_EQ (values["wave"].getFloatValue(), 0.0f);
    EXPECT_EQ (values["mono"].getFloatValue(), 0.0f);

    auto imported = other->importPreset (destination);
    // The key comes from the preset name inside the document, not from the name of the imported
    // file, which is Warm.qvpreset.
    EXPECT_EQ (imported.key, "user:Warm Pad.qvpreset");
    EXPECT_EQ (other->entryForKey (imported.key)->info.category, "Pads");
}

TEST_F (PresetExchangeTest, ImportRefusals)
{
    auto missing = other->importPreset (temp.folder.getChildFile ("none.qvpreset"));
    EXPECT_EQ (missing.code, 1);
    EXPECT_EQ (missing.message, "File not found: " + temp.folder.getChildFile ("none.qvpreset").getFullPathName());

    auto foreign = temp.folder.getChildFile ("foreign.qvpreset");
    // The message shown to the user takes the product's name from the productName attribute of the
    // file.
    ASSERT_TRUE (foreign.replaceWithText ("<VelmoraPreset format=\"1\" product=\"x\" productName=\"Other Synth\"/>"));
    EXPECT_EQ (other->importPreset (foreign).message, "This preset belongs to Other Synth, not this plugin.");

    // An unknown key is reported with its own code, 4, distinct from the 1 for a file that does
    // not exist.
    EXPECT_EQ (manager->exportPreset ("user:none.qvpreset", temp.folder.getChildFile ("x")).code, 4);
    // The refused imports must leave no trace in the receiving folder, so the search covers its
    // subfolders too.
    EXPECT_TRUE (otherFolder.findChildFiles (juce::File::findFilesAndDirectories, true).isEmpty());
}

TEST_F (PresetExchangeTest, NumberedImportNamesStayDistinct)
{
    // The name already has 64 characters, and the number has to fit within that same length.
    auto longName = juce::String::repeatedString ("L", 64);
    processor.setPlain ("mix", 0.1f);
    ASSERT_EQ (manager->saveAs ({longName, "", "", "", ""}, false).code, 0);
    auto destination = temp.folder.getChildFile ("long.qvpreset");
    ASSERT_EQ (manager->exportPreset ("user:" + longName + ".qvpreset", destination).code, 0);

    ASSERT_EQ (other->importPreset (destination).code, 0);
    auto second = other->importPreset (destination);
    ASSERT_EQ (second.code, 0);
    auto* entry = other->entryForKey (second.key);
    ASSERT_NE (entry, nullptr);
    // The suffix " (2)" takes four characters, so the base is cut to 60 before it is added and the
    // total stays 64. Cutting after adding it would drop the number and give both imports the same
    // name.
    EXPECT_EQ (entry->info.name, longName.substring (0, 60) + " (2)");
    EXPECT_EQ (entry->info.name.length(), 64);
    // Both imports must be listed as separate entries beside the five others.
    EXPECT_EQ (other->entries().size(), 5u + 2u);
}
