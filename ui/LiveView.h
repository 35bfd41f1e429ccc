#pragma once

// The base of the editor's live views: a component that redraws itself on its own timer. The timer runs
// only while the view and every component above it are visible, so a view on a hidden page costs nothing;
// inside a window that is not showing (minimised) it keeps running but does not repaint. A tick repaints
// only when what the picture is drawn from has changed, so an idle editor stays cheap. Message thread only.

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace caldrith::ui
{
class LiveView : public juce::Component, public juce::Timer, private juce::ComponentListener
{
public:
    explicit LiveView (int refreshIntervalMs);
    ~LiveView() override;

    int getRefreshInterval() const noexcept { return refreshMs; }
    // Visible itself and inside visible parents, whether or not they are in a window.
    bool isShownInHierarchy() const;

    // One tick: repaints if the inputs changed since the last repaint; true when it did.
    bool refreshIfChanged();

    void timerCallback() override;
    void visibilityChanged() override;
    void parentHierarchyChanged() override;

protected:
    // Appends everything the picture is drawn from, as numbers; a tick whose numbers equal the last
    // painted ones does not repaint. Appending nothing repaints on every tick.
    virtual void collectInputs (std::vector<float>& inputs) = 0;

    // Every parameter's value: what the views' settings snapshots are built from.
    static void appendParameters (const juce::AudioProcessor& processor, std::vector<float>& inputs);

private:
    void componentVisibilityChanged (juce::Component& component) override;
    void componentBeingDeleted (juce::Component& component) override;
    void watchParents();
    void forgetParents();
    void updateTimer();

    const int refreshMs;
    std::vector<juce::Component*> watchedParents;
    std::vector<float> inputs, paintedInputs;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LiveView)
};
} // namespace caldrith::ui
