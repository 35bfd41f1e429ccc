// Writes the catalogue built in code as one text file per preset plus the index, so the data files start as an
// exact copy of it. Run: caldrith_dump_catalogue <folder>  (the folder is presets/factory).

#include "core/ParameterLayout.h"
#include "presets/CodedFactoryCatalogue.h"
#include "presets/FactoryPresetText.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <charconv>
#include <cstdio>

namespace
{
// A silent processor that is here only because an AudioProcessorValueTreeState needs one to own
// its parameters. The state is what valueText() asks for the names of choices.
class LayoutHolder : public juce::AudioProcessor
{
public:
    LayoutHolder() : state (*this, nullptr, "Params", caldrith::createParameterLayout()) {}
    const juce::String getName() const override { return "Layout"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    using AudioProcessor::processBlock;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    juce::AudioProcessorValueTreeState state;
};

using Pairs = std::vector<std::pair<juce::String, float>>;

// One line form of the preset text, standing for a run of neighbouring pairs. The switches come
// first and must have exactly the given values, so the keyword alone implies them. The fields
// follow in this order and are printed with their values. The prefix goes in front of the names in
// both lists.
struct Op
{
    const char* keyword;
    bool layerArgument;
    juce::String prefix;
    std::vector<std::pair<const char*, float>> switches;
    std::vector<juce::String> fields;
};

// Lists the forms in the order they are tried; presetText() takes the first that matches. It is
// rebuilt for each position because the modulation prefix depends on nextSlot.
std::vector<Op> candidates (int nextSlot)
{
    std::vector<Op> ops;
    for (const char* layer : {"A", "B"})
    {
        const juce::String p = juce::String (layer) == "A" ? "a_" : "b_";
        ops.push_back ({"filter", true, p, {}, {"fType", "fCut", "fRes", "fEnv", "fKey"}});
        ops.push_back ({"ampEnvelope", true, p, {}, {"ampA", "ampD", "ampS", "ampR"}});
        ops.push_back ({"modEnvelope", true, p, {}, {"modA", "modD", "modS", "modR"}});
        for (const char* lfo : {"l1", "l2"})
        {
            const juce::String l (lfo);
            // Two forms for each LFO, with and without the division. Sync must stay third in both,
            // since match() reads it by index.
            ops.push_back (
                {"lfo", true, p, {}, {l + "Shape", l + "Rate", l + "Sync", l + "Div", l + "Depth", l + "Retrig"}});
            ops.push_back ({"lfo", true, p, {}, {l + "Shape", l + "Rate", l + "Sync", l + "Depth", l + "Retrig"}});
        }
    }
    ops.push_back ({"layerBOn", false, "b_", {{"on", 1.0f}}, {"engine", "level"}});
    ops.push_back ({"filterEnvelope", false, "a_", {}, {"fltA", "fltD", "fltS", "fltR"}});
    // Only the next slot in sequence is offered: at first "m1_src" matches, while "m2_src" is
    // written as a plain line.
    ops.push_back ({"modulation", false, "m" + juce::String (nextSlot) + "_", {}, {"src", "dst", "lay", "amt"}});
    ops.push_back ({"mono", false, "", {{"mono", 1.0f}}, {"glide", "legato"}});
    ops.push_back (
        {"arpeggiator", false, "", {{"arpOn", 1.0f}}, {"arpMode", "arpRate", "arpGate", "arpOct", "arpSwing"}});
    ops.push_back ({"saturation", false, "", {{"satOn", 1.0f}}, {"satDrive", "satMix"}});
    ops.push_back ({"chorus", false, "", {{"choOn", 1.0f}}, {"choDepth", "choMix", "choRate"}});
    ops.push_back ({"delay", false, "", {{"dlyOn", 1.0f}}, {"dlyDiv", "dlyFb", "dlyMix", "dlyTone"}});
    ops.push_back ({"reverb", false, "", {{"revOn", 1.0f}}, {"revSize", "revMix", "revDamp"}});
    ops.push_back ({"reverbOff", false, "", {{"revOn", 0.0f}}, {}});
    ops.push_back ({"masterVolume", false, "", {}, {"masterVol"}});
    return ops;
}

// to_chars() without a precision gives the shortest text that reads back as the same float,
// whatever the locale: 0.1f becomes "0.1".
juce::String number (float v)
{
    char buffer[32];
    const auto r = std::to_chars (buffer, buffer + sizeof (buffer), v);
    return juce::String (buffer, (size_t) (r.ptr - buffer));
}

juce::String valueText (const juce::AudioProcessorValueTreeState& state, const juce::String& id, float v)
{
    // A choice value is taken as an index into the list of names, not as a normalised 0 to 1
    // value.
    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (state.getParameter (id)))
        return choice->choices[(int) v];
    return number (v);
}

// Does `op` write exactly pairs[at ...]? Returns the number of pairs it covers, 0 if not.
size_t match (const Op& op, const Pairs& pairs, size_t at)
{
    const size_t n = op.switches.size() + op.fields.size();
    // Checked first, so that the indexing below stays inside the list.
    if (at + n > pairs.size())
        return 0;
    size_t k = at;
    for (auto& [name, value] : op.switches)
    {
        if (pairs[k].first != op.prefix + name || pairs[k].second != value)
            return 0;
        ++k;
    }
    for (auto& f : op.fields)
        if (pairs[k++].first != op.prefix + f)
            return 0;
    // An LFO lists its division exactly when it is synced.
    if (juce::String (op.keyword) == "lfo")
    {
        // With sync at 1 only the six-field form fits, with sync at 0 only the five-field one. If
        // a synced LFO has no division in the list, neither fits and its pairs are written one by
        // one.
        const float sync = pairs[at + 2].second;
        if ((sync >= 0.5f) != (op.fields.size() == 6))
            return 0;
    }
    // Each form has at least one switch or field, so a match is never mistaken for the 0 that
    // means no match.
    return n;
}

juce::String presetText (const qnk::presets::FactoryPreset& preset, const juce::AudioProcessorValueTreeState& state)
{
    juce::String out;
    out << "name: " << preset.name << "\n";
    if (preset.category.isNotEmpty())
        out << "category: " << preset.category << "\n";
    if (preset.description.isNotEmpty())
        out << "description: " << preset.description << "\n";
    if (preset.intendedUse.isNotEmpty())
        out << "intendedUse: " << preset.intendedUse << "\n";
    if (! preset.values.empty())
        out << "\n";

    const auto& pairs = preset.values;
    int nextSlot = 1;
    // Walks the pairs once in their stored order. Each round consumes at least one pair, through a
    // matching form or the plain line at the end, so no value is lost and the loop ends.
    for (size_t i = 0; i < pairs.size();)
    {
        bool done = false;
        for (auto& op : candidates (nextSlot))
        {
            const size_t n = match (op, pairs, i);
            if (n == 0)
                continue;
            out << op.keyword;
            if (op.layerArgument)
                out << (op.prefix == "a_" ? " A" : " B");
            juce::StringArray fields;
            for (size_t f = 0; f < op.fields.size(); ++f)
            {
                // The switches are skipped because the keyword already says them. Fields are named
                // without their prefix, so a_fCut appears as fCut on the "filter A" line.
                const auto& pair = pairs[i + op.switches.size() + f];
                fields.add (op.fields[f] + "=" + valueText (state, pair.first, pair.second));
            }
            if (! fields.isEmpty())
                out << ": " << fields.joinIntoString (", ");
            out << "\n";
            // The slot moves on only when a modulation line was written, which keeps the line
            // order equal to the slot numbers.
            if (juce::String (op.keyword) == "modulation")
                ++nextSlot;
            i += n;
            done = true;
            break;
        }
        if (! done)
        {
            // The fallback uses the full parameter ID, as there is no keyword to supply the
            // prefix.
            out << pairs[i].first << " = " << valueText (state, pairs[i].first, pairs[i].second) << "\n";
            ++i;
        }
    }
    return out;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: caldrith_dump_catalogue <presets/factory folder>\n");
        return 2;
    }
    // Declared before the holder, so that JUCE's message handling is up before the parameter state
    // is built and goes away after it.
    juce::ScopedJuceInitialiser_GUI juce;
    const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    LayoutHolder holder;

    juce::String index = "# Program order: one preset file per line, relative to this folder.\n";
    for (const auto& preset : caldrith::codedFactoryCatalogue())
    {
        const auto category = caldrith::factorySlug (preset.category);
        // A preset without a category goes straight into the folder, the others into a subfolder
        // named after the category's slug.
        const auto path = (category.isEmpty() ? "" : category + "/") + caldrith::factorySlug (preset.name) + ".preset";
        const auto file = folder.getChildFile (path);
        file.getParentDirectory().createDirectory();
        // Written without a byte order mark and with "\n" line ends, so the files come out the
        // same on every platform.
        if (! file.replaceWithText (presetText (preset, holder.state), false, false, "\n"))
        {
            std::fprintf (stderr, "cannot write %s\n", file.getFullPathName().toRawUTF8());
            return 1;
        }
        index << path << "\n";
    }
    // Written last: if a preset fails to write, the run stops with status 1 and an existing index
    // is left as it was.
    if (! folder.getChildFile ("catalogue.txt").replaceWithText (index, false, false, "\n"))
        return 1;
    std::printf ("wrote %d presets to %s\n", (int) caldrith::codedFactoryCatalogue().size(),
                 folder.getFullPathName().toRawUTF8());
    return 0;
}
