#pragma once

// The plug-in's editor: the kit shell with the always-visible controls and five pages (Synth, Mod, Grain,
// FX, Perform) that replace each other. Everything it must remember lives in the processor; message
// thread only.

#include "ui/EditorPages.h"
#include "ui/Frame.h"
#include "ui/kit/VelmoraEditor.h"
#include "ui/kit/VelmoraPresetUi.h"

#include <array>
#include <atomic>
#include <memory>

namespace caldrith
{
class CaldrithProcessor;

class CaldrithEditor : public qnk::vela::VelmoraEditor, private juce::Timer
{
public:
    class Keyboard;
    using Frame = ui::Frame;

    explicit CaldrithEditor (CaldrithProcessor& processor);
    ~CaldrithEditor() override;

    void layoutContent() override;
    // The host's scale; the editor applies it times the chosen UI size.
    void setScaleFactor (float newScale) override;

    // Public so that tools can open any page and layer the way a click does.
    void showPage (int page);
    void selectLayer (int layer);
    // What each page shows, in painting order (the Synth page lists all four engine groups of each layer).
    ui::ComponentList pageComponents (int page) const;

    int getCurrentPage() const noexcept { return currentPage; }
    int getCurrentLayer() const noexcept { return currentLayer; }
    float getUiScale() const noexcept { return uiScale; }

private:
    void timerCallback() override;
    void setUiSize (int index);
    void refreshPageVisibility();
    void chooseSample (int layer);
    void toggleSustain();
    int engineOf (int layer) const;
    int readProperty (const juce::Identifier& name, int fallback, int maximum) const;
    void writeProperty (const juce::Identifier& name, int value);
    void updateSampleCaptions();
    void updateMatrixHints();

    CaldrithProcessor& processor;
    juce::AudioProcessorValueTreeState& tree;
    std::array<std::atomic<float>*, 2> engineValues {};

    int currentPage = 0;
    int currentLayer = 0;
    float hostScale = 1.0f;
    float uiScale = 1.0f;
    bool sustainLatched = false;
    std::array<int, 2> shownEngine {-1, -1};

    std::unique_ptr<qnk::vela::VelmoraPresetUi> presetUi;
    qnk::vela::VelmoraTextButton saveButton;
    qnk::vela::VelmoraRotaryKnob volumeKnob, tuneKnob;
    ui::SegmentPicker pagePicker, layerPicker;
    qnk::vela::VelmoraCaption editingCaption;
    std::unique_ptr<Keyboard> keyboard;
    ui::ActionButton sustainButton;

    // Attachments of the pages' combo boxes; cleared before the boxes go.
    ui::BoxAttachments boxAttachments;
    std::unique_ptr<ui::GrainPage> grain;
    std::array<std::unique_ptr<ui::LayerGroup>, 2> layers;
    std::unique_ptr<ui::ModPage> mod;
    std::unique_ptr<ui::FixedPage> fx;
    std::unique_ptr<ui::PerformPage> perform;

    std::unique_ptr<juce::FileChooser> fileChooser;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CaldrithEditor)
};
} // namespace caldrith
