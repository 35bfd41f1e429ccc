#pragma once

// The base of the editor's live views: a component that redraws itself on its own timer. The timer runs
// only while the view and every component above it are visible, so a view on a hidden page costs nothing;
// inside a window that is not showing (minimised) it keeps running but does not repaint. Message thread
// only.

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

    void timerCallback() override;
    void visibilityChanged() override;
    void parentHierarchyChanged() override;

private:
    void componentVisibilityChanged (juce::Component& component) override;
    void componentBeingDeleted (juce::Component& component) override;
    void watchParents();
    void forgetParents();
    void updateTimer();

    const int refreshMs;
    std::vector<juce::Component*> watchedParents;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LiveView)
};
} // namespace caldrith::ui
