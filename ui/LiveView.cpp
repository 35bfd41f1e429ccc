/*
 * Runs a timer that compares the numbers a view draws from with those last painted and repaints on
 * a difference. Visibility and parent changes, its own or reported by the watched parents, all end
 * in updateTimer, which starts or stops the timer.
 */
#include "ui/LiveView.h"

#include <algorithm>

namespace caldrith::ui
{
LiveView::LiveView (int refreshIntervalMs) : refreshMs (refreshIntervalMs)
{
    // The views show values; clicks go to whatever lies beneath.
    setInterceptsMouseClicks (false, false);
}

LiveView::~LiveView()
{
    // The parents hold a raw listener pointer to this view, so it must be removed before the view
    // goes.
    stopTimer();
    forgetParents();
}

bool LiveView::isShownInHierarchy() const
{
    for (auto* c = static_cast<const juce::Component*> (this); c != nullptr; c = c->getParentComponent())
        if (! c->isVisible())
            return false;
    return true;
}

void LiveView::timerCallback()
{
    // Without a window (tests, snapshots) there is nothing to miss; in one, only a showing view repaints.
    if (isShowing() || getTopLevelComponent()->getPeer() == nullptr)
        refreshIfChanged();
}

bool LiveView::refreshIfChanged()
{
    inputs.clear();
    collectInputs (inputs);
    if (! inputs.empty() && inputs == paintedInputs)
        return false;
    // Keeps the new numbers for the next comparison and reuses the old buffer, so ticks need no
    // fresh allocation once both have grown.
    std::swap (inputs, paintedInputs);
    repaint();
    return true;
}

void LiveView::appendParameters (const juce::AudioProcessor& processor, std::vector<float>& out)
{
    for (auto* parameter : processor.getParameters())
        out.push_back (parameter->getValue());
}

void LiveView::visibilityChanged() { updateTimer(); }

void LiveView::parentHierarchyChanged()
{
    watchParents();
    updateTimer();
}

void LiveView::componentVisibilityChanged (juce::Component&) { updateTimer(); }

void LiveView::componentBeingDeleted (juce::Component& component)
{
    // Drops the dying parent so that forgetParents does not later call into a deleted component.
    watchedParents.erase (std::remove (watchedParents.begin(), watchedParents.end(), &component), watchedParents.end());
}

void LiveView::watchParents()
{
    // Leaves the old chain first, since after a move some of those components may no longer be
    // above this view.
    forgetParents();
    for (auto* p = getParentComponent(); p != nullptr; p = p->getParentComponent())
    {
        p->addComponentListener (this);
        watchedParents.push_back (p);
    }
}

void LiveView::forgetParents()
{
    for (auto* p : watchedParents)
        p->removeComponentListener (this);
    watchedParents.clear();
}

void LiveView::updateTimer()
{
    const bool shown = isShownInHierarchy();
    if (shown && ! isTimerRunning())
    {
        startTimer (refreshMs);
        paintedInputs.clear();
        repaint(); // the picture may be stale after a hidden spell
    }
    else if (! shown && isTimerRunning())
        stopTimer();
}
} // namespace caldrith::ui
