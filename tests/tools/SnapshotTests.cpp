#include "tools/Snapshot.h"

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
    for (const auto& line : juce::StringArray::fromLines (tree.trimCharactersAtEnd ("\n")))
    {
        TreeLine l;
        for (int start = 0;;)
        {
            const int tab = line.indexOfChar (start, '\t');
            l.fields.add (line.substring (start, tab < 0 ? line.length() : tab));
            if (tab < 0)
                break;
            start = tab + 1;
        }
        EXPECT_EQ (l.fields.size(), 8) << line;
        lines.push_back (l);
    }
    return lines;
}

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
    caption.setTitle ("Caption");
    group.addAndMakeVisible (button);
    button.setBounds (10, 40, 60, 20);
    root.addChildComponent (hiddenGroup); // hidden: it and its children are left out
    hiddenGroup.addAndMakeVisible (insideHidden);
    root.addAndMakeVisible (list);
    list.setBounds (0, 260, 400, 40);

    const auto lines = parse (componentTree (root));
    ASSERT_GE (lines.size(), 5u);
    EXPECT_EQ (lines[0].bounds(), juce::Rectangle<int> (0, 0, 400, 300));
    EXPECT_EQ (lines[1].bounds(), juce::Rectangle<int> (100, 50, 200, 200));
    EXPECT_EQ (lines[2].cls(), "Label");
    EXPECT_EQ (lines[2].fields[1], "Caption");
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
    caldrith::CaldrithProcessor processor;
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

    processor.getParameterTree().state.setProperty ("uiSize", 3, nullptr);
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    editor->setVisible (true);
    const auto lines = parse (componentTree (*editor));
    EXPECT_EQ (lines.front().cls(), "CaldrithEditor");
    EXPECT_EQ (lines.front().bounds(), juce::Rectangle<int> (0, 0, 1200, 820));
    const auto* header = findLine (lines, "VelmoraHeader", "");
    ASSERT_NE (header, nullptr);
    EXPECT_EQ (header->bounds(), juce::Rectangle<int> (0, 0, 1200, 76));
}
} // namespace
