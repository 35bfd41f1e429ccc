#pragma once

#include "core/CaldrithProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <string>
#include <vector>

namespace caldrith::cli
{
// The scales of the editor's UI size items 0..3.
constexpr float uiScales[] {0.85f, 1.0f, 1.25f, 1.5f};

// The class name of a component without its namespaces ("VelmoraRotaryKnob", "CaldrithEditor").
juce::String componentClassName (const juce::Component& component);

// One tab-separated line per showing component of the editor, itself first, depth first in child order:
// class, title, bound parameter id, x, y, w, h (in the editor's own coordinates), shown text.
juce::String componentTree (juce::Component& editor);

// Deletes an editor as a host does: the processor first drops it as its active editor, which JUCE
// checks when the editor is destroyed.
struct EditorDeleter
{
    void operator() (juce::AudioProcessorEditor* editor) const;
};
using EditorPtr = std::unique_ptr<juce::AudioProcessorEditor, EditorDeleter>;

// A test page of the shell holding one of each kit control, bound to the processor's parameters.
std::unique_ptr<juce::AudioProcessorEditor> createKitDemo (CaldrithProcessor& processor);

// caldrith-cli snapshot --out FILE.png [--size I] [--set ID=VALUE]... [--preset KEY] [--tree FILE.tsv]
//     [--notes N[:VEL],...] [--hold SECONDS] [--sample-a FILE] [--sample-b FILE]
int commandSnapshot (const std::vector<std::string>& args);
} // namespace caldrith::cli
