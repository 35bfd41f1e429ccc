#pragma once

// The controls of the editor's five pages and where they sit in the 1200 x 820 layout. The editor builds
// them once, owns them through these groups and only shows and hides them.

#include "ui/ActionButton.h"
#include "ui/BipolarBar.h"
#include "ui/EngineView.h"
#include "ui/EnvelopeView.h"
#include "ui/ExpressionView.h"
#include "ui/Frame.h"
#include "ui/LfoView.h"
#include "ui/SegmentPicker.h"
#include "ui/kit/VelmoraCaption.h"
#include "ui/kit/VelmoraModeSelector.h"
#include "ui/kit/VelmoraRotaryKnob.h"
#include "ui/kit/VelmoraTextButton.h"
#include "ui/kit/VelmoraToggleButton.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>
#include <vector>

namespace caldrith
{
class CaldrithProcessor;
}

namespace caldrith::ui
{
using Knob = qnk::vela::VelmoraRotaryKnob;
using Toggle = qnk::vela::VelmoraToggleButton;
using Selector = qnk::vela::VelmoraModeSelector;
using Caption = qnk::vela::VelmoraCaption;
using KnobList = std::vector<std::unique_ptr<Knob>>;
using ComponentList = std::vector<juce::Component*>;
using BoxAttachments = std::vector<std::unique_ptr<juce::ComboBoxParameterAttachment>>;

inline constexpr int kNumPages = 5;
inline constexpr int kNumEngines = 4;
inline constexpr int kNumMatrixRows = 12;

enum Page
{
    synthPage = 0,
    modPage = 1,
    grainPage = 2,
    fxPage = 3,
    performPage = 4
};

struct KnobLabel
{
    const char* id;
    const char* caption;
};

// Makes the bound controls. Every bound control carries its parameter id as its component id, so the
// component tree tells what each control edits.
class ControlFactory
{
public:
    ControlFactory (juce::AudioProcessorValueTreeState& tree, BoxAttachments& boxAttachments);

    std::unique_ptr<Knob> knob (const juce::String& id, const juce::String& caption) const;
    KnobList knobs (const juce::String& prefix, std::initializer_list<KnobLabel> labels) const;
    std::unique_ptr<Toggle> toggle (const juce::String& id, const juce::String& caption) const;
    std::unique_ptr<Selector> selector (const juce::String& id, float fontHeight) const;
    // A combo box with the parameter's choices; its attachment goes to the editor's list.
    std::unique_ptr<juce::ComboBox> box (const juce::String& id) const;
    std::unique_ptr<BipolarBar> bar (const juce::String& id) const;

private:
    juce::AudioProcessorValueTreeState& tree;
    BoxAttachments& boxAttachments;
};

std::unique_ptr<Caption> makeCaption (const juce::String& text, float fontHeight, float tracking);

// One engine's controls on the Synth page: its knobs and, in order, its boxes and toggles.
struct EngineGroup
{
    KnobList knobs;
    std::vector<std::unique_ptr<juce::Component>> controls;
};

struct EnvelopeControls
{
    std::unique_ptr<EnvelopeView> view;
    KnobList knobs;
};

struct LfoControls
{
    std::unique_ptr<Selector> shape;
    std::unique_ptr<LfoView> view;
    KnobList knobs;
    std::unique_ptr<Toggle> sync, retrig;
    std::unique_ptr<juce::ComboBox> division;
};

// Everything one layer shows: its column of the Synth page and its Mod and Grain page controls.
struct LayerGroup
{
    LayerGroup (CaldrithProcessor& processor, const ControlFactory& factory, int layer);

    ComponentList synthComponents() const;
    ComponentList engineComponents (int engine) const;
    ComponentList modComponents() const;
    ComponentList grainComponents() const;

    void layout();
    // The engine hint keeps clear of the knobs an engine adds on the second row.
    void placeHint (int engine);

    int layer;
    int hintEngine = 0;
    std::unique_ptr<Toggle> layerSwitch;
    std::unique_ptr<Caption> layerCaption;
    std::unique_ptr<Selector> engineSelector;
    std::unique_ptr<EngineView> engineView;
    std::array<EngineGroup, kNumEngines> engines;
    std::unique_ptr<Selector> filterSelector;
    KnobList filterKnobs, layerKnobs;
    std::unique_ptr<Caption> filterCaption, layerWordCaption, hintCaption;
    std::array<EnvelopeControls, 3> envelopes;
    std::array<LfoControls, 2> lfos;
    KnobList grainKnobs;
    std::unique_ptr<Toggle> freeze;
    std::unique_ptr<juce::ComboBox> source;
    std::unique_ptr<EngineView> largeView;
};

struct MatrixRow
{
    std::unique_ptr<Caption> number;
    std::unique_ptr<juce::ComboBox> source, destination;
    std::unique_ptr<Caption> hint;
    std::unique_ptr<juce::ComboBox> layer;
    std::unique_ptr<BipolarBar> amount;
};

// The Mod page's captions and the modulation matrix; the envelopes and LFOs belong to the layer groups.
struct ModPage
{
    explicit ModPage (const ControlFactory& factory);

    ComponentList components() const;
    void layout();

    std::unique_ptr<Caption> envelopesCaption, lfoCaption, matrixCaption;
    std::array<MatrixRow, kNumMatrixRows> rows;
};

// The Grain page's controls that do not belong to a layer.
struct GrainPage
{
    GrainPage();

    ComponentList components() const;
    void layout();

    std::unique_ptr<Caption> noteCaption;
    std::unique_ptr<ActionButton> load, clear;
    std::unique_ptr<Caption> status, rootNote;
};

// A page whose controls never change place: each control with its bounds, in painting order.
struct FixedPage
{
    ComponentList components() const;
    void layout();

    template <typename T> T& add (std::unique_ptr<T> component, juce::Rectangle<int> bounds)
    {
        auto& c = *component;
        placed.push_back ({std::move (component), bounds});
        return c;
    }

    struct Placed
    {
        std::unique_ptr<juce::Component> component;
        juce::Rectangle<int> bounds;
    };
    std::vector<Placed> placed;
};

void buildFxPage (FixedPage& page, const ControlFactory& factory);

struct PerformPage : FixedPage
{
    PerformPage (CaldrithProcessor& processor, const ControlFactory& factory);

    SegmentPicker* sizePicker = nullptr;
};

// "Engine A" on an Analog layer means the oscillator mix, and so on; empty for other destinations.
juce::String destinationMeaning (int destination, int engine);
// The hint under a matrix row: destination item index and layer item index (0 A, 1 B, 2 A+B).
juce::String matrixHint (int destination, int layerChoice, int engineA, int engineB);
// The caption under the Synth page's engine view.
const char* engineHint (int engine);
} // namespace caldrith::ui
