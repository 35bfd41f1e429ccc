/*
 * Gives the preset tests a silent processor with a parameter tree, a temporary folder and a set of
 * hooks that save and restore one sample path. makeManager joins these with a small factory list
 * into a PresetManager. A test then changes parameters through setPlain or edits the module's
 * path, and reads the outcome through plain and fileNamesIn. The hooks hold a reference to the
 * SampleModule, so it must outlive them and whatever keeps them.
 */
#pragma once

#include "core/SilentProcessor.h"
#include "presets/PresetManager.h"

#include <gtest/gtest.h>

#include <memory>

namespace presets_test
{
inline const char* const kProductId = "example.velmora.caldrith";

// A processor with one parameter of each kind the presets deal with.
class TestProcessor : public caldrith::SilentProcessor
{
public:
    // No undo manager is passed, so parameter changes made here cannot be undone.
    TestProcessor() : state (*this, nullptr, "TestState", createLayout()) {}

    // Static because it runs while state is still being initialised, so it must not depend on the
    // object.
    static juce::AudioProcessorValueTreeState::ParameterLayout createLayout()
    {
        juce::AudioProcessorValueTreeState::ParameterLayout layout;
        // An interval of 0 means no snapping, and the skew of 0.3 gives low values more of the
        // normalised range: the default 1000 sits near 0.40, since (980 / 19980) to the power 0.3
        // is about 0.40.
        layout.add (std::make_unique<juce::AudioParameterFloat> (
            juce::ParameterID {"cutoff", 1}, "Cutoff", juce::NormalisableRange<float> (20.0f, 20000.0f, 0.0f, 0.3f),
            1000.0f));
        layout.add (
            std::make_unique<juce::AudioParameterFloat> (juce::ParameterID {"mix", 1}, "Mix", 0.0f, 1.0f, 0.5f));
        layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID {"wave", 1}, "Wave",
                                                                  juce::StringArray {"Sine", "Saw", "Square"}, 0));
        layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID {"mono", 1}, "Mono", false));
        layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID {"bypass", 1}, "Bypass", false));
        return layout;
    }

    // Reads in the parameter's own units; the id must be one that createLayout registers, because
    // the pointer is used directly.
    float plain (const juce::String& id) const
    {
        auto* p = state.getParameter (id);
        // getValue is normalised to 0..1, so it is mapped back: wave reads as index 0, 1 or 2, and
        // mono as 0 or 1.
        return p->convertFrom0to1 (p->getValue());
    }

    void setPlain (const juce::String& id, float value)
    {
        auto* p = state.getParameter (id);
        // The setter takes a normalised value, so index 1 of the three waves goes in as 0.5;
        // listeners are told, as for a change made by a user.
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    }

    juce::AudioProcessorValueTreeState state;
};

// A folder under the system's temporary folder, removed with everything in it.
struct TempFolder
{
    TempFolder()
        // A unique name: test processes running in parallel must never share a folder.
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getChildFile ("qvpresets-test-" + juce::Uuid().toString()))
    {
        folder.createDirectory();
    }

    ~TempFolder() { folder.deleteRecursively(); }

    juce::File folder;
};

// The module state the test hooks put into "Extras": one sample file, like a product's user sample.
struct SampleModule
{
    juce::String path;
};

// The lambdas see later changes to the path, because they capture the module itself and not a copy
// of it.
inline qnk::presets::Hooks makeHooks (SampleModule& module)
{
    qnk::presets::Hooks hooks;

    hooks.captureExtras = [&module]
    {
        juce::ValueTree extras ("Extras");
        juce::ValueTree sample ("Sample");
        sample.setProperty ("path", module.path, nullptr);

        // With an empty path the Sample child is still written, holding just that empty path, so
        // applying it later clears the module instead of leaving an older sample in place.
        if (module.path.isNotEmpty())
        {
            sample.setProperty ("qvResourceId", "sample.0", nullptr);
            sample.setProperty ("qvResourcePath", module.path, nullptr);
        }

        extras.appendChild (sample, nullptr);
        return extras;
    };

    hooks.validateExtras = [] (const juce::ValueTree& extras, juce::String& message)
    {
        // One child of another type rejects the whole section, while an Extras tree without
        // children passes.
        for (const auto& child : extras)
        {
            if (! child.hasType ("Sample"))
            {
                message = "The sample section is damaged.";
                return false;
            }
        }

        return true;
    };

    hooks.applyExtras = [&module] (const juce::ValueTree& extras)
    {
        // Without a Sample child the tree found is invalid and the module keeps its path.
        auto sample = extras.getChildWithName ("Sample");

        if (sample.isValid())
            module.path =
                sample.getProperty (sample.hasProperty ("qvResourcePath") ? "qvResourcePath" : "path").toString();
    };

    // The path alone decides the fingerprint, so new contents in the same file do not change it.
    hooks.extrasFingerprint = [&module] { return module.path; };

    hooks.loadNotes = [&module]
    {
        juce::StringArray notes;

        // An empty path means that no sample is in use, which is not the same as a missing one.
        if (module.path.isNotEmpty() && ! juce::File (module.path).existsAsFile())
            notes.add ("Sample missing.");

        return notes;
    };

    // Oddities is left out although a factory preset uses it, so tests also cover a category
    // without a listed place.
    hooks.categoryOrder = {"Pads", "Basses"};
    return hooks;
}

// Values are in plain units, as the cutoff of 800 shows, and a preset may list only some of the
// parameters, or none as Init does.
inline std::vector<qnk::presets::FactoryPreset> makeFactory()
{
    return {
        {"Init", "", "", "", {}},
        {"Warm Pad", "Pads", "A soft pad", "Mod wheel opens the filter", {{"cutoff", 800.0f}, {"mix", 0.25f}}},
        {"Deep Bass", "Basses", "Low and round", "", {{"wave", 1.0f}, {"mono", 1.0f}}},
        {"Glass Pad", "Pads", "Bright shimmer", "", {{"cutoff", 5000.0f}}},
        {"Odd One", "Oddities", "", "", {{"mix", 0.9f}}},
    };
}

inline qnk::presets::ProductInfo makeProduct() { return {kProductId, "Caldrith", "Velmora Caldrith"}; }

inline std::unique_ptr<qnk::presets::PresetManager>
makeManager (TestProcessor& processor, SampleModule& module, const juce::File& folder,
             std::vector<qnk::presets::FactoryPreset> factory = makeFactory())
{
    return std::make_unique<qnk::presets::PresetManager> (processor, processor.state, makeProduct(),
                                                          std::move (factory), makeHooks (module), folder);
}

inline juce::StringArray fileNamesIn (const juce::File& folder)
{
    juce::StringArray names;

    for (auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
        names.add (f.getFileName());

    // The search promises no order, so a case-sensitive sort makes the list comparable.
    names.sort (false);
    return names;
}
} // namespace presets_test
