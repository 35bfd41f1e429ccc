/*
 * Checks the component tree as text and the snapshot command that writes it beside a PNG. The tree
 * has one line per component with eight tab-separated fields; parse splits it into TreeLine
 * records, and findLine picks one by class and parameter id. The first tests build small component
 * trees by hand, the next ones use the real kit page and editor, and the last ones go through the
 * command line. The expected positions are in the editor's unscaled coordinates, while the PNG has
 * the scaled size.
 */
#include "tools/Snapshot.h"

#include "tools/CliSupport.h"
#include "ui/PluginEntry.h"

#include <gtest/gtest.h>

#include <map>

namespace caldrith::test
{
struct Outer
{
    struct Inner : juce::Component
    {
    };
};
} // namespace caldrith::test

namespace
{
using caldrith::cli::componentClassName;
using caldrith::cli::componentTree;

// The fields in order are class, title, parameter id, x, y, width, height and text. JUCE returns
// an empty string for an index past the end, so the accessors also work on a line that came out
// too short.
struct TreeLine
{
    juce::StringArray fields;
    juce::String cls() const { return fields[0]; }
    juce::String param() const { return fields[2]; }
    juce::Rectangle<int> bounds() const
    {
        return {fields[3].getIntValue(), fields[4].getIntValue(), fields[5].getIntValue(), fields[6].getIntValue()};
    }
    juce::String text() const { return fields[7]; }
};

std::vector<TreeLine> parse (const juce::String& tree)
{
    std::vector<TreeLine> lines;
    // The trailing newline is trimmed first, since it would otherwise yield an empty last line
    // that fails the field count.
    for (const auto& line : juce::StringArray::fromLines (tree.trimCharactersAtEnd ("\n")))
    {
        TreeLine l;
        // Cuts at each tab and keeps empty fields, so later ones hold their index: "a", tab, tab,
        // "b" gives "a", "" and "b".
        for (int start = 0;;)
        {
            const int tab = line.indexOfChar (start, '\t');
            l.fields.add (line.substring (start, tab < 0 ? line.length() : tab));
            if (tab < 0)
                break;
            start = tab + 1;
        }
        // A wrong count is reported but the line is still kept, so the caller's checks go on.
        EXPECT_EQ (l.fields.size(), 8) << line;
        lines.push_back (l);
    }
    return lines;
}

// The result points into the vector that was passed in, so the caller has to keep that vector
// alive and unchanged; null means no line has both the class and the parameter.
const TreeLine* findLine (const std::vector<TreeLine>& lines, const juce::String& cls, const juce::String& param)
{
    for (const auto& l : lines)
        if (l.cls() == cls && l.param() == param)
            return &l;
    return nullptr;
}

TEST (SnapshotTree, ClassNamesDropNamespacesButKeepNesting)
{
    juce::Label label;
    caldrith::test::Outer::Inner inner;
    juce::Component plain;
    EXPECT_EQ (componentClassName (label), "Label");
    EXPECT_EQ (componentClassName (inner), "Outer::Inner");
    EXPECT_EQ (componentClassName (plain), "Component");
}

struct RowModel : juce::ListBoxModel
{
    int getNumRows() override { return 7; }
    void paintListBoxItem (int, juce::Graphics&, int, int, bool) override {}
};

TEST (SnapshotTree, ListsShowingComponentsDepthFirstInEditorCoordinates)
{
    juce::Component root, group, hiddenGroup;
    // The tab inside the text must come out as a space, or it would split the line into a ninth
    // field.
    juce::Label caption ("caption", "Two\twords");
    juce::Label insideHidden ("inside", "never listed");
    juce::TextButton button ("Go");
    RowModel model;
    juce::ListBox list ("presets", &model);

    root.setBounds (0, 0, 400, 300);
    root.addAndMakeVisible (group);
    group.setBounds (100, 50, 200, 200);
    group.addAndMakeVisible (caption);
    caption.setBounds (10, 20, 80, 16);
    // The title differs from the component name only in its capital letter, which shows that field
    // 1 is taken from the title.
    caption.setTitle ("Caption");
    group.addAndMakeVisible (button);
    button.setBounds (10, 40, 60, 20);
    root.addChildComponent (hiddenGroup); // hidden: it and its children are left out
    hiddenGroup.addAndMakeVisible (insideHidden);
    root.addAndMakeVisible (list);
    list.setBounds (0, 260, 400, 40);

    const auto lines = parse (componentTree (root));
    // A list box brings child components of its own, so more than five lines are allowed; the
    // indexing below needs at least five.
    ASSERT_GE (lines.size(), 5u);
    EXPECT_EQ (lines[0].bounds(), juce::Rectangle<int> (0, 0, 400, 300));
    EXPECT_EQ (lines[1].bounds(), juce::Rectangle<int> (100, 50, 200, 200));
    EXPECT_EQ (lines[2].cls(), "Label");
    EXPECT_EQ (lines[2].fields[1], "Caption");
    // Positions add up along the parents: 100 + 10 and 50 + 20 give 110, 70.
    EXPECT_EQ (lines[2].bounds(), juce::Rectangle<int> (110, 70, 80, 16));
    EXPECT_EQ (lines[2].text(), "Two words");
    EXPECT_EQ (lines[3].cls(), "TextButton");
    EXPECT_EQ (lines[3].text(), "Go");
    EXPECT_EQ (lines[4].cls(), "ListBox");
    EXPECT_EQ (lines[4].text(), "rows=7");
    for (const auto& l : lines)
        EXPECT_NE (l.text(), "never listed");
}

TEST (SnapshotTree, KitPageReportsBindingsAndScaledEditorsInUnscaledUnits)
{
    caldrith::CaldrithProcessor processor ({}, &caldrith::buildEditor);
    auto kit = caldrith::cli::createKitDemo (processor);
    kit->setVisible (true);
    const auto kitLines = parse (componentTree (*kit));
    EXPECT_EQ (kitLines.front().cls(), "KitDemoEditor");

    const std::map<juce::String, juce::String> bound {{"VelmoraRotaryKnob", "masterVol"},
                                                      {"VelmoraModeSelector", "a_engine"},
                                                      {"VelmoraToggleButton", "a_on"},
                                                      {"BipolarBar", "m1_amt"}};
    for (const auto& [cls, param] : bound)
        EXPECT_NE (findLine (kitLines, cls, param), nullptr) << cls;

    // Size 3 is the 150 % scale, which would make the editor 1800 by 1230; the tree must still
    // report 1200 by 820.
    processor.setEditorProperty ("uiSize", 3);
    caldrith::cli::EditorPtr editor (processor.createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    editor->setVisible (true);
    const auto lines = parse (componentTree (*editor));
    EXPECT_EQ (lines.front().cls(), "CaldrithEditor");
    EXPECT_EQ (lines.front().bounds(), juce::Rectangle<int> (0, 0, 1200, 820));
    const auto* header = findLine (lines, "VelmoraHeader", "");
    ASSERT_NE (header, nullptr);
    EXPECT_EQ (header->bounds(), juce::Rectangle<int> (0, 0, 1200, 76));

    // Deleted as a host deletes it, so the processor no longer names it its editor.
    editor.reset();
    EXPECT_EQ (processor.getActiveEditor(), nullptr);
}
TEST (SnapshotCommand, WritesThePngAtTheUiScaleAndTheTree)
{
    juce::TemporaryFile png (".png"), tsv (".tsv");
    const std::vector<std::string> args {
        "--out",  png.getFile().getFullPathName().toStdString(), "--size", "0", "--page", "3",
        "--tree", tsv.getFile().getFullPathName().toStdString()};
    ASSERT_EQ (caldrith::cli::commandSnapshot (args), 0);

    const auto image = juce::ImageFileFormat::loadFrom (png.getFile());
    EXPECT_EQ (image.getWidth(), 1020); // 85 % of 1200 × 820
    EXPECT_EQ (image.getHeight(), 697);
    const auto lines = parse (tsv.getFile().loadFileAsString());
    ASSERT_FALSE (lines.empty());
    EXPECT_EQ (lines.front().cls(), "CaldrithEditor");
    const auto* picker = findLine (lines, "SegmentPicker", "");
    ASSERT_NE (picker, nullptr);
    EXPECT_EQ (picker->text(), "FX");
}

TEST (SnapshotCommand, RefusesBadArgumentsWithOneLine)
{
    // The empty case lacks --out, and the others add something wrong to a valid one: an index out
    // of range, a fraction, an unknown option or parameter, a stray word, or two options that
    // exclude each other.
    const std::vector<std::vector<std::string>> cases {
        {},
        {"--out", "x.png", "--size", "4"},
        {"--out", "x.png", "--size", "1.5"},
        {"--out", "x.png", "--page", "5"},
        {"--out", "x.png", "--layer", "-1"},
        {"--out", "x.png", "--bogus"},
        {"--out", "x.png", "extra"},
        {"--out", "x.png", "--set", "noSuchParameter=1"},
        {"--out", "x.png", "--kit-demo", "--page", "1"},
    };
    for (const auto& args : cases)
    {
        juce::String joined;
        for (const auto& a : args)
            joined << a << ' ';
        try
        {
            caldrith::cli::commandSnapshot (args);
            ADD_FAILURE() << "accepted: " << joined;
        }
        catch (const caldrith::cli::UsageError& e)
        {
            EXPECT_FALSE (e.message.empty()) << joined;
            // The message is meant to be printed as one line, so it must not contain a line break.
            EXPECT_EQ (e.message.find ('\n'), std::string::npos) << joined;
        }
    }
}
} // namespace
