/*
 * Runs the command-line tool: main sets up JUCE, run picks the command, and each command returns
 * the exit status. Three commands take their raw arguments and leave early; the others share one
 * option parser and one processor built in run. A saved state is restored first, then a preset is
 * loaded, and the commands that take --set apply it last, so the later source wins. Results go to
 * standard output and warnings to standard error. Bad usage travels as UsageError to main, which
 * turns it into status 2.
 */
#include "Analyse.h"
#include "CliSupport.h"
#include "PresetCommands.h"
#include "ReferenceWorkload.h"
#include "Render.h"
#include "RenderAll.h"
#include "Snapshot.h"

#include "core/CaldrithProcessor.h"
#include "core/ParameterLayout.h"
#include "core/PluginState.h"
#include "presets/PresetDocument.h"
#include "presets/RegularFile.h"

#include <juce_events/juce_events.h>

#include <chrono>
#include <cstdio>
#include <iostream>

using namespace caldrith;
using namespace caldrith::cli;

namespace
{
// Printed with fputs, not printf, because the text holds percent signs. An option described here
// must also be listed in the parser that reads it; for the commands sharing a processor that is
// the Arguments call in run.
const char* usageText = R"(caldrith-cli: the Velmora Caldrith instrument on the command line

  params                         every parameter: index, id, name, kind, min, max, step, skew,
                                 default, default text, group (tab-separated)
  text ID VALUE                  the text the parameter shows for the plain VALUE
  parse ID TEXT                  the plain value the parameter takes from TEXT
  programs                       the host program list: index, name
  state [--set ID=VALUE]... [--sample-a FILE] [--sample-b FILE] [--out FILE]
                                 the saved state as XML, after the settings and user samples
                                 given; --out also writes the raw block as a host stores it
                                 (edit or damage it, then try it with state-load). Each slot's
                                 state goes to standard error
  state-load FILE                restores a raw state block into a fresh instance and prints the
                                 resulting state as XML; each slot's state goes to standard error.
                                 Exit status 1 when the block is refused (nothing changes then)
  render --out FILE.wav [--set ID=VALUE]... [--notes N[:VEL][,N...]] [--midi FILE.mid]
         [--seconds S] [--release-at S] [--rate HZ] [--block N] [--channels 1|2]
         [--bpm X] [--playing] [--ppq P] [--sample-a FILE] [--sample-b FILE]
                                 plays notes through the processor and writes a 32-bit float WAV.
                                 User samples load before rendering starts; each slot's state
                                 (Empty, Loading, Loaded, Missing or Failed) and message is
                                 printed first. A layer plays its sample with
                                 --set a_engine=Grain --set "a_gSource=User Sample"
  bench [--preset KEY] [--voices N] [--seconds S] [--set ID=VALUE]...
                                 the standard load: N held notes (default 16) spread over four
                                 octaves from note 36, both layers on (with --preset, the
                                 preset's layers as it has them), 48 kHz, 512-sample blocks;
                                 prints the real-time factor and CPU microseconds per voice per
                                 audio second
  render-all --out DIR [--phrase chord|bass|arp|lead] [--spectrograms] [--only NAME]...
             [--set ID=VALUE]...
                                 renders every factory preset (or only those named) with a phrase
                                 suited to its category into DIR, one WAV each (and a spectrogram
                                 PNG each, with contact-sheet.png of them all), and writes
                                 DIR/report.tsv with integrated loudness, sample peak, DC, level
                                 and spectral figures and prints the loudness spread; --set
                                 changes each preset after it loads, to audition edits
  analyse FILE.wav... [--partials-at S] [--hold FROM:TO]
                                 loudness, peak, DC, sub-bass share, spectral centroid per 0.5 s,
                                 onsets and their intervals, the strongest partials (one 0.68 s
                                 frame from S, default 0.1) as ratios of the lowest, and the depth
                                 and rate of amplitude modulation between FROM and TO (default
                                 1.0:4.0 s)
  snapshot --out FILE.png [--size I] [--page N] [--layer L] [--set ID=VALUE]... [--preset KEY]
           [--tree FILE.tsv] [--notes N[:VEL][,N...]] [--hold S] [--sample-a FILE] [--sample-b FILE]
                                 renders the editor into a PNG without a window, at UI size I
                                 (0..3 = 85, 100, 125, 150 %; default 1), on page N (0..4 =
                                 Synth, Mod, Grain, FX, Perform) with layer L (0 A, 1 B) shown
                                 on Mod and Grain, after the settings;
                                 --tree also lists every showing component: class, title,
                                 parameter, x, y, w, h (in 1200 x 820 editor units), text;
                                 --notes are held while S seconds of audio (default 0.5) are
                                 rendered first, so the live views show sounding voices
           [--browser [--scope N] [--category C] [--search TEXT] [--form save-as|rename|delete]
            [--name TEXT] [--confirm]]
                                 opens the preset browser and sets its scope (0 all, 1 factory,
                                 2 user, 3 favourites), category, search and form through its
                                 own controls (--name fills the form's name, --confirm presses
                                 its confirm button); prints the listed preset keys in order
  preset check FILE              reads and validates a preset document
  preset list                    every preset: key, name, category, in browser order
  preset save-as NAME [--category C] [--set ID=VALUE]... [--overwrite]
  preset export KEY FILE         writes a preset with its samples embedded
  preset import FILE             imports a preset document into the user folder
  preset favourite KEY on|off
                                 each preset command prints the result code and message

  --set ID=VALUE takes a plain value (for a choice, its index) or a choice's name;
  --set ID=@TEXT reads TEXT as the parameter's own field does: --set voices=@4, --set "a_fType=@LP 24".
  Every command takes --user-dir DIR for the user preset folder (default: the user's own), and
  render and state take --state FILE (a raw state block, as state --out writes and hosts store)
  restored first, then --preset KEY ("factory:NAME", "user:FILE", or a factory preset's bare
  NAME), then --set. Exported presets get the extension .qvpreset.
)";

// Tests the concrete JUCE class, and "float" is also the answer for a type that matches none of
// the three tests.
std::string kindOf (juce::AudioProcessorParameter& p)
{
    if (dynamic_cast<juce::AudioParameterBool*> (&p) != nullptr)
        return "bool";
    if (dynamic_cast<juce::AudioParameterChoice*> (&p) != nullptr)
        return "choice";
    if (dynamic_cast<juce::AudioParameterInt*> (&p) != nullptr)
        return "int";
    return "float";
}

// Walks the direct subgroups of the root but searches each one to its full depth, so a parameter
// in a nested group reports the outermost group. A parameter outside every subgroup gives an empty
// string.
juce::String groupOf (CaldrithProcessor& proc, juce::AudioProcessorParameter& p)
{
    // The processor's own getParameterTree returns the value tree state; going through its
    // processor reference reaches the JUCE group tree of the same name.
    for (auto* group : proc.getParameterTree().processor.getParameterTree().getSubgroups (false))
        for (auto* param : group->getParameters (true))
            if (param == &p)
                return group->getID();
    return {};
}

int commandParams (CaldrithProcessor& proc)
{
    // Counts printed rows, so it falls behind the host's parameter position once a parameter
    // without a range has been skipped.
    int index = 0;
    for (auto* base : proc.getParameters())
    {
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (base);
        if (p == nullptr)
            continue;
        const auto& r = p->getNormalisableRange();
        // getDefaultValue is on the 0 to 1 scale; for a linear range of 0 to 10, a default of 0.5
        // is printed as 5.
        const float def = r.convertFrom0to1 (p->getDefaultValue());
        // The raw text pointers belong to temporary strings that live until this whole statement
        // ends, so they must not be stored in variables beforehand.
        std::printf ("%d\t%s\t%s\t%s\t%g\t%g\t%g\t%.6f\t%g\t%s\t%s\n", index++, p->getParameterID().toRawUTF8(),
                     p->getName (1024).toRawUTF8(), kindOf (*p).c_str(), (double) r.start, (double) r.end,
                     (double) r.interval, (double) r.skew, (double) def,
                     p->getText (p->getDefaultValue(), 1024).toRawUTF8(), groupOf (proc, *p).toRawUTF8());
    }
    return 0;
}

// Goes from plain value to displayed text; commandParse goes the other way.
int commandText (CaldrithProcessor& proc, const Arguments& args)
{
    if (args.positional().size() != 2)
        throw UsageError {"usage: caldrith-cli text ID VALUE"};
    auto& p = findParameter (proc, args.positional()[0]);
    const double value = parseNumber (args.positional()[1], "VALUE");
    const auto& r = p.getNormalisableRange();
    // A value beyond the range shows the text of the nearest end and raises no error, because
    // convertTo0to1 expects a value inside the range.
    const float clamped = juce::jlimit (r.start, r.end, (float) value);
    std::printf ("%s\n", p.getText (r.convertTo0to1 (clamped), 1024).toRawUTF8());
    return 0;
}

int commandParse (CaldrithProcessor& proc, const Arguments& args)
{
    if (args.positional().size() != 2)
        throw UsageError {"usage: caldrith-cli parse ID TEXT"};
    auto& p = findParameter (proc, args.positional()[0]);
    // The parameter answers on the 0 to 1 scale, so the result is converted back to a plain value
    // before printing.
    const float normalised = p.getValueForText (juce::String (args.positional()[1]));
    std::printf ("%g\n", (double) p.convertFrom0to1 (normalised));
    return 0;
}

int commandPrograms (CaldrithProcessor& proc)
{
    for (int i = 0; i < proc.getNumPrograms(); ++i)
        std::printf ("%d\t%s\n", i, proc.getProgramName (i).toRawUTF8());
    return 0;
}

// Works in command-line order, so the last setting of a repeated ID stands. A bad assignment
// throws at its own turn, after the earlier ones have taken effect.
void applySets (CaldrithProcessor& proc, const Arguments& args)
{
    for (const auto& s : args.all ("set"))
        applySet (proc, s);
}

// Reads the options and the notes or MIDI before changing the processor, then applies settings,
// loads samples and renders. Each number is checked against its limits by Arguments::number.
int commandRender (CaldrithProcessor& proc, const Arguments& args)
{
    const auto out = args.get ("out");
    if (! out)
        throw UsageError {"render needs --out FILE.wav"};
    if (! args.positional().empty())
        throw UsageError {"render: unexpected argument '" + args.positional().front() + "'"};

    RenderOptions o;
    o.seconds = args.number ("seconds", 4.0, 0.0, 3600.0);
    // Without --release-at the notes are released halfway: --seconds 6 gives 3.0.
    o.releaseAt = args.number ("release-at", o.seconds * 0.5, 0.0, 3600.0);
    o.sampleRate = args.number ("rate", 48000.0, 8000.0, 384000.0);
    // The cast drops a fraction, so 512.9 becomes 512; the limits are checked before that.
    o.blockSize = (int) args.number ("block", 512, 1, 65536);
    o.channels = (int) args.number ("channels", 2, 1, 2);
    o.bpm = args.number ("bpm", 120.0, 1.0, 1000.0);
    o.ppq = args.number ("ppq", 0.0, -1.0e6, 1.0e9);
    o.playing = args.has ("playing");
    if (auto notes = args.get ("notes"))
        o.notes = parseNotes (*notes);
    if (auto midi = args.get ("midi"))
        o.midi = readMidiFile (*midi);

    // Only a warning: the silent file is still rendered and the exit status does not change.
    if (o.notes.empty() && o.midi.getNumEvents() == 0)
        std::fprintf (stderr, "caldrith-cli: render: no --notes or --midi given (or the MIDI file holds no events); "
                              "the output is silent\n");

    applySets (proc, args);
    loadSamples (proc, args.get ("sample-a"), args.get ("sample-b"));
    printSampleSlots (proc, stdout);
    const auto result = renderProcessor (proc, o);
    writeWav (result.audio, o.sampleRate, *out);
    std::printf ("wrote %s\npeak %.6f\nrms %.6f\nrealtime %.1fx\n", out->c_str(), (double) result.peak,
                 (double) result.rms, result.realTimeFactor);
    // Status 1 reports a sample that was not finite. The WAV has been written and the figures
    // printed by then.
    return result.allFinite ? 0 : 1;
}

// `creationSeconds`: the wall time the processor took to construct, the first in this process.
int commandBench (CaldrithProcessor& proc, const Arguments& args, double creationSeconds)
{
    if (! args.positional().empty())
        throw UsageError {"bench: unexpected argument '" + args.positional().front() + "'"};
    // The upper limit of 32 also keeps the notes chosen below distinct.
    const int voices = (int) args.number ("voices", 16, 1, 32);
    RenderOptions o;
    o.seconds = args.number ("seconds", 10.0, 0.1, 3600.0);
    // Puts the release a second past the end, so the notes stay held for the whole measured time.
    o.releaseAt = o.seconds + 1.0;
    // Steps by 7 within 48 notes: 36, 43, 50 and so on up to 78, then 37. As 7 and 48 share no
    // factor, no note repeats before the 49th, and all lie from 36 to 83.
    for (int i = 0; i < voices; ++i)
        o.notes.push_back ({36 + (i * 7) % 48, 100});

    // Replaces the voices value a preset loaded in run may have set, while a --set on the command
    // line still comes later and can change it.
    applySet (proc, "voices=3");
    const auto preset = args.get ("preset");
    // A preset decides for itself which layers sound; without one both are switched on to give the
    // standard load.
    if (! preset)
    {
        applySet (proc, "a_on=1");
        applySet (proc, "b_on=1");
    }
    applySets (proc, args);

    const auto result = renderProcessor (proc, o);
    // Divides by the notes requested times the audio length: 0.8 s of CPU for 16 voices over 10 s
    // gives 5000.
    const double usPerVoiceSecond = result.cpuSeconds * 1.0e6 / (voices * o.seconds);
    // Ratios against a fixed workload timed in this run, comparable between machines and runs.
    const double reference = bench::referenceSeconds();
    if (preset)
        std::printf ("preset %s\n", preset->c_str());
    std::printf ("voices %d\nseconds %.1f\nrealtime %.1fx\nus_per_voice_second %.1f\npeak %.6f\n", voices, o.seconds,
                 result.realTimeFactor, usPerVoiceSecond, (double) result.peak);
    // The two ratios divide by the same reference time, so 0.8 s of CPU against a 50 ms reference
    // prints 16.00.
    std::printf ("reference_ms %.3f\ncpu_x_reference %.2f\nfirst_instance_ms %.1f\nfirst_instance_x_reference %.2f\n",
                 reference * 1.0e3, result.cpuSeconds / reference, creationSeconds * 1.0e3,
                 creationSeconds / reference);
    return result.allFinite ? 0 : 1;
}

// Keeps standard output pure XML by sending the slot report to standard error, so the output can
// be piped to a file.
int commandState (CaldrithProcessor& proc, const Arguments& args)
{
    if (! args.positional().empty())
        throw UsageError {"state: unexpected argument '" + args.positional().front() + "'"};
    applySets (proc, args);
    loadSamples (proc, args.get ("sample-a"), args.get ("sample-b"));
    printSampleSlots (proc, stderr);

    juce::MemoryBlock block;
    proc.getStateInformation (block);
    if (auto out = args.get ("out"))
    {
        // getChildFile resolves a relative path against the working directory and takes an
        // absolute path as it is.
        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (*out));
        // A failed write throws before any XML is printed, so the caller sees status 2 and an
        // empty standard output.
        if (! file.replaceWithData (block.getData(), block.getSize()))
            throw UsageError {"cannot write '" + *out + "'"};
    }
    std::printf ("%s\n", stateXml (proc).toRawUTF8());
    return 0;
}

// Reads the whole file into memory or throws. The limit in the message is written out by hand and
// must change together with kMaxPresetFileBytes.
juce::MemoryBlock readBlock (const std::string& path)
{
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (path));
    juce::MemoryBlock block;
    // A FIFO or device would block or never end; a host's block is far below this bound.
    if (qnk::presets::loadRegularFile (file, qnk::presets::kMaxPresetFileBytes, block) !=
        qnk::presets::FileProblem::none)
        throw UsageError {"cannot read '" + path + "' (not a regular file of at most 160 MiB)"};
    return block;
}

// --state: a project's saved block, restored before anything else the command line sets.
void restoreStateFile (CaldrithProcessor& proc, const std::string& path)
{
    const auto block = readBlock (path);
    // setStateInformation returns nothing, so the block is decoded here first; otherwise a refused
    // block would go unnoticed and the command would carry on from the default state.
    if (! state::readStateBlock (block.getData(), (int) block.getSize()))
        throw UsageError {"'" + path + "' is not a complete Caldrith state"};
    proc.setStateInformation (block.getData(), (int) block.getSize());
    waitForSamples (proc);
}

// Unlike restoreStateFile, hands the block over even when the check fails, then prints the state
// that results, so a damaged block can be seen to have had no effect.
int commandStateLoad (CaldrithProcessor& proc, const Arguments& args)
{
    if (args.positional().size() != 1)
        throw UsageError {"usage: caldrith-cli state-load FILE"};
    const auto block = readBlock (args.positional()[0]);

    // The verdict comes from this separate decoding, because the restoring call below gives none.
    const bool accepted = state::readStateBlock (block.getData(), (int) block.getSize()).has_value();
    proc.setStateInformation (block.getData(), (int) block.getSize());
    waitForSamples (proc);
    if (! accepted)
        std::fprintf (stderr, "caldrith-cli: the block was refused (not a complete Caldrith state); nothing changed\n");
    printSampleSlots (proc, stderr);
    std::printf ("%s\n", stateXml (proc).toRawUTF8());
    return accepted ? 0 : 1;
}

int run (const std::vector<std::string>& argv)
{
    if (argv.empty() || argv[0] == "help" || argv[0] == "--help" || argv[0] == "-h")
    {
        // Asked-for help is a result, on standard output with status 0; a missing command is an
        // error, on standard error with status 2.
        std::fputs (usageText, argv.empty() ? stderr : stdout);
        return argv.empty() ? 2 : 0;
    }

    const auto& command = argv[0];
    const std::vector<std::string> rest (argv.begin() + 1, argv.end());
    // These three commands parse their own options, so they must branch off before the shared
    // parser, which would throw on names it does not know.
    if (command == "render-all")
        return commandRenderAll (rest);
    if (command == "analyse")
        return commandAnalyse (rest);
    if (command == "snapshot")
        return commandSnapshot (rest);
    // One option list serves all the remaining commands, so a name valid for one is accepted by
    // the others. Names outside it throw here, before a processor exists.
    const Arguments args (rest, {"playing", "overwrite"},
                          {"out", "set", "notes", "midi", "seconds", "release-at", "rate", "block", "channels", "bpm",
                           "ppq", "voices", "sample-a", "sample-b", "user-dir", "preset", "category", "state"});

    // The last line of run sends whatever is left to bench. A new command needs both an entry here
    // and its own branch below; with the entry alone it would run the benchmark.
    static const std::vector<std::string> known {"params",     "text",   "parse", "programs", "state",
                                                 "state-load", "render", "bench", "preset",   "render-all"};
    if (std::find (known.begin(), known.end(), command) == known.end())
        throw UsageError {"unknown command '" + command + "' (try caldrith-cli help)"};

    const auto userDir = args.get ("user-dir");
    // The steady clock is immune to changes of the system time. Nothing may build a processor
    // before this point, or the figure bench prints would no longer be that of the first instance.
    const auto created = std::chrono::steady_clock::now();
    CaldrithProcessor proc (userDir ? juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (*userDir))
                                    : juce::File());
    const std::chrono::duration<double> creation = std::chrono::steady_clock::now() - created;
    // Leaves before the --state and --preset steps, so neither has been applied when commandPreset
    // starts.
    if (command == "preset")
        return commandPreset (proc, args);
    // Must come before the preset step: a restored block would otherwise overwrite the preset just
    // loaded.
    if (auto stateFile = args.get ("state"))
    {
        if (command != "render" && command != "state")
            throw UsageError {"--state is for render and state"};
        restoreStateFile (proc, *stateFile);
    }
    if (auto key = args.get ("preset"))
        loadPresetKey (proc, *key);
    if (command == "params")
        return commandParams (proc);
    if (command == "text")
        return commandText (proc, args);
    if (command == "parse")
        return commandParse (proc, args);
    if (command == "programs")
        return commandPrograms (proc);
    if (command == "state")
        return commandState (proc, args);
    if (command == "state-load")
        return commandStateLoad (proc, args);
    if (command == "render")
        return commandRender (proc, args);
    return commandBench (proc, args, creation.count());
}
} // namespace

int main (int argc, char** argv)
{
    // Declared outside the try block so that JUCE outlives the processor in run, including when an
    // exception unwinds it.
    juce::ScopedJuceInitialiser_GUI juceInit;
    try
    {
        // Skips the program name, so the command is element 0.
        return run (std::vector<std::string> (argv + 1, argv + argc));
    }
    catch (const UsageError& e)
    {
        // Status 2 stays distinct from 1, which the commands here return for a refused block or
        // output that is not finite.
        std::fprintf (stderr, "caldrith-cli: %s\n", e.message.c_str());
        return 2;
    }
}
