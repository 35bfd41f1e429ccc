/*
 * Runs the preset subcommands of the command line against the processor's preset manager and turns
 * their outcomes into one tab-separated line and an exit status. commandPreset picks the branch by
 * the first positional argument and checks the argument count before it touches files or the
 * manager. Mistakes in how a command is written leave as UsageError, while failures of the
 * operation itself are printed by report and give status 1. loadPresetKey is the separate route
 * for --preset: there a failed load is a UsageError too.
 */
#include "PresetCommands.h"

#include "presets/PresetDocument.h"

#include <cstdio>

namespace caldrith::cli
{
namespace
{
using qnk::presets::PresetResult;

// Whatever the numeric code, the exit status is only 0 or 1; a script that needs the exact reason
// reads the number before the tab.
int report (const PresetResult& r)
{
    std::printf ("%d\t%s\n", (int) r.code, r.message.toRawUTF8());
    return r.code == PresetResult::ok ? 0 : 1;
}

int report (int code, const juce::String& message)
{
    std::printf ("%d\t%s\n", code, message.toRawUTF8());
    return code == 0 ? 0 : 1;
}

juce::File fileArgument (const std::string& path)
{
    // A relative path is resolved against the working directory; getChildFile returns an absolute
    // path unchanged, so both forms work.
    return juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (path));
}

void expectPositional (const Arguments& args, size_t count, const char* usage)
{
    // The count includes the subcommand itself: "check FILE" is 2 and "export KEY FILE" is 3.
    // Options such as --overwrite are not positional and do not count.
    if (args.positional().size() != count)
        throw UsageError {std::string ("usage: caldrith-cli preset ") + usage};
}
} // namespace

void loadPresetKey (CaldrithProcessor& processor, const std::string& key)
{
    auto& manager = processor.getPresetManager();
    juce::String fullKey (key);
    // A bare name is taken as a factory preset's, the common case on the command line.
    if (! fullKey.startsWith (qnk::presets::kFactoryKeyPrefix) && ! fullKey.startsWith (qnk::presets::kUserKeyPrefix))
    {
        // The key is looked up here only when the prefix was added, so that the error can explain
        // the two key forms. A key that already carries a prefix goes straight to loadPreset and
        // fails with the manager's own message.
        fullKey = qnk::presets::kFactoryKeyPrefix + fullKey;
        if (manager.entryForKey (fullKey) == nullptr)
            throw UsageError {"--preset " + key +
                              ": no factory preset of that name; a key is factory:NAME or user:FILE"};
    }
    const auto result = manager.loadPreset (fullKey);
    if (result.code != PresetResult::ok)
        throw UsageError {"--preset " + key + ": " + result.message.toStdString()};
    // A load can succeed and still carry a message. It goes to stderr so that it does not mix with
    // what the command prints on stdout.
    if (result.message.isNotEmpty())
        std::fprintf (stderr, "%s\n", result.message.toRawUTF8());
}

int commandPreset (CaldrithProcessor& processor, const Arguments& args)
{
    // Must come before positional()[0] is read below, which needs at least one element.
    if (args.positional().empty())
        throw UsageError {"usage: caldrith-cli preset check|list|save-as|export|import|favourite ... [--user-dir DIR]"};

    auto& manager = processor.getPresetManager();
    const auto& sub = args.positional()[0];

    if (sub == "check")
    {
        expectPositional (args, 2, "check FILE");
        qnk::presets::PresetData data;
        juce::String message;
        // The file is only read and checked against the manager's expectation; the parsed data
        // stays in this local and is not handed to the processor.
        if (! qnk::presets::readPresetFile (fileArgument (args.positional()[1]), manager.expectation(), data, message))
            return report (PresetResult::invalidInput, message);
        return report (PresetResult::ok, "Valid preset \"" + data.info.name + "\" with " +
                                             juce::String ((int) data.values.size()) + " values.");
    }
    if (sub == "list")
    {
        expectPositional (args, 1, "list");
        const auto& entries = manager.entries();
        // filter yields positions into entries(), not entries, so the listing follows the order of
        // those positions.
        for (int position : manager.filter ({}, {}, 0))
        {
            const auto& e = entries[(size_t) position];
            std::printf ("%s\t%s\t%s\n", e.key.toRawUTF8(), e.info.name.toRawUTF8(), e.info.category.toRawUTF8());
        }
        return 0;
    }
    if (sub == "save-as")
    {
        expectPositional (args, 2, "save-as NAME [--category C] [--set ID=VALUE]... [--overwrite]");
        // The assignments reach the processor before saveAs is called; a later call would come too
        // late for the saved preset.
        for (const auto& s : args.all ("set"))
            applySet (processor, s);
        qnk::presets::PresetInfo info;
        info.name = juce::String (args.positional()[1]);
        info.category = juce::String (args.get ("category").value_or (""));
        return report (manager.saveAs (info, args.has ("overwrite")));
    }
    if (sub == "export")
    {
        expectPositional (args, 3, "export KEY FILE");
        return report (manager.exportPreset (juce::String (args.positional()[1]), fileArgument (args.positional()[2])));
    }
    if (sub == "import")
    {
        expectPositional (args, 2, "import FILE");
        return report (manager.importPreset (fileArgument (args.positional()[1])));
    }
    if (sub == "favourite")
    {
        expectPositional (args, 3, "favourite KEY on|off");
        const juce::String key (args.positional()[1]);
        const auto& state = args.positional()[2];
        if (state != "on" && state != "off")
            throw UsageError {"preset favourite: the last argument is on or off, got '" + state + "'"};
        // Checked first so that an unknown key reports notFound, and a false from setFavourite
        // below can be reported as fileFailure.
        if (manager.entryForKey (key) == nullptr)
            return report (PresetResult::notFound, "No preset with the key \"" + key + "\".");
        if (! manager.setFavourite (key, state == "on"))
            return report (PresetResult::fileFailure, manager.getLastMessage());
        return report (PresetResult::ok,
                       juce::String (state == "on" ? "Added to" : "Removed from") + " favourites: " + key + ".");
    }
    throw UsageError {"unknown preset command '" + sub + "'"};
}
} // namespace caldrith::cli
