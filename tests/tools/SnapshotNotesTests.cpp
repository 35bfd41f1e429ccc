/*
 * Checks that notes given to the snapshot command are sounding when the editor is drawn, and that
 * malformed notes and hold times are refused. snapshotText runs the command with a component tree
 * written to a temporary file, and shownTextOf takes one class's text out of that tree. The views'
 * own text thus tells whether voices were running.
 */
#include "tools/CliSupport.h"
#include "tools/Snapshot.h"

#include <gtest/gtest.h>

namespace
{
// The shown text of the first listed component of a class.
juce::String shownTextOf (const juce::File& tree, const juce::String& cls)
{
    // The tab after the name stops a longer class name with the same beginning from matching; the
    // text is what follows the last tab.
    for (const auto& line : juce::StringArray::fromLines (tree.loadFileAsString()))
        if (line.startsWith (cls + "\t"))
            return line.fromLastOccurrenceOf ("\t", false, false);
    return "(not listed)";
}

juce::String snapshotText (std::vector<std::string> args, const juce::String& cls)
{
    // Both files are deleted with these objects, so the tree is read before the function returns.
    juce::TemporaryFile png (".png"), tsv (".tsv");
    args.insert (args.end(), {"--out", png.getFile().getFullPathName().toStdString(), "--tree",
                              tsv.getFile().getFullPathName().toStdString()});
    EXPECT_EQ (caldrith::cli::commandSnapshot (args), 0);
    return shownTextOf (tsv.getFile(), cls);
}

TEST (SnapshotCommand, HeldNotesSoundWhileTheEditorIsDrawn)
{
    EXPECT_EQ (snapshotText ({"--page", "4"}, "ExpressionView"), "Voices 0");
    // Four notes must give four voices; 55:90 counts as one of them.
    EXPECT_EQ (snapshotText ({"--page", "4", "--notes", "48,55:90,60,64"}, "ExpressionView"), "Voices 4");
    // Ether previews its partials without a voice and shows them live with one.
    EXPECT_TRUE (snapshotText ({"--set", "a_engine=Ether"}, "EngineView").endsWith ("preview"));
    EXPECT_TRUE (
        snapshotText ({"--set", "a_engine=Ether", "--notes", "60", "--hold", "0.2"}, "EngineView").endsWith ("live"));
}

TEST (SnapshotCommand, RefusesBadNotesAndHold)
{
    // 128 is one past the highest MIDI note, and a lone comma names no note at all.
    for (const auto& args : std::vector<std::vector<std::string>> {{"--out", "x.png", "--notes", "128"},
                                                                   {"--out", "x.png", "--notes", "60:0"},
                                                                   {"--out", "x.png", "--notes", ","},
                                                                   {"--out", "x.png", "--notes", "60", "--hold", "0"},
                                                                   {"--out", "x.png", "--hold", "soon"}})
        EXPECT_THROW (caldrith::cli::commandSnapshot (args), caldrith::cli::UsageError) << args.back();
}
} // namespace
