/*
 * Runs the snapshot command with its preset browser options and checks both outcomes: accepted
 * arguments print the listed presets and write a readable image, and refused ones throw a
 * UsageError that carries a message. Each test owns a ScratchFolder, and withOutput points the
 * image and the preset folder into it. The folder has to outlive the command and the checks that
 * read the image back.
 */
#include "tools/CliSupport.h"
#include "tools/Snapshot.h"

#include <gtest/gtest.h>

namespace
{
// The random name keeps parallel runs apart, and the destructor removes what was written there
// even when an assertion ends the test early.
struct ScratchFolder
{
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("snapshot-browser-" + juce::Uuid().toString());
    ScratchFolder() { folder.createDirectory(); }
    ~ScratchFolder() { folder.deleteRecursively(); }
    std::string path (const juce::String& child) const
    {
        return folder.getChildFile (child).getFullPathName().toStdString();
    }
};

std::vector<std::string> withOutput (const ScratchFolder& scratch, std::vector<std::string> args)
{
    args.insert (args.end(), {"--out", scratch.path ("browser.png"), "--user-dir", scratch.path ("presets")});
    return args;
}

TEST (SnapshotBrowser, PrintsWhatTheBrowserListsAfterItsOwnControls)
{
    ScratchFolder scratch;
    testing::internal::CaptureStdout();
    const int rc = caldrith::cli::commandSnapshot (
        withOutput (scratch, {"--browser", "--scope", "1", "--category", "Leads", "--search", "glass"}));
    // The capture ends before the ASSERT, which returns from the test on failure and would
    // otherwise leave stdout redirected.
    const auto printed = testing::internal::GetCapturedStdout();
    ASSERT_EQ (rc, 0);
    EXPECT_EQ (printed,
               "factory:Glass Lead\nfactory:Cinematic Whisper Lead\nwrote " + scratch.path ("browser.png") + "\n");
    EXPECT_TRUE (juce::ImageFileFormat::loadFrom (juce::File (scratch.path ("browser.png"))).isValid());
}

TEST (SnapshotBrowser, RefusesWhatTheBrowserWouldNotDo)
{
    ScratchFolder scratch;
    // Scope 1 with Leads is accepted in the test above; here the same category is refused under
    // scope 2.
    for (const auto& args : std::vector<std::vector<std::string>> {{"--search", "pad"},
                                                                   {"--browser", "--scope", "4"},
                                                                   {"--browser", "--category", "No Such Thing"},
                                                                   {"--browser", "--scope", "2", "--category", "Leads"},
                                                                   {"--browser", "--form", "rename"},
                                                                   {"--browser", "--form", "delete"},
                                                                   {"--browser", "--form", "edit"},
                                                                   {"--browser", "--name", "X"},
                                                                   {"--browser", "--confirm"}})
    {
        std::string joined;
        for (const auto& a : args)
            joined += a + ' ';
        try
        {
            // The output path is supplied for every case, so a missing --out cannot be the reason
            // for the refusal.
            caldrith::cli::commandSnapshot (withOutput (scratch, args));
            ADD_FAILURE() << "accepted: " << joined;
        }
        catch (const caldrith::cli::UsageError& e)
        {
            EXPECT_FALSE (e.message.empty()) << joined;
        }
    }
}
} // namespace
