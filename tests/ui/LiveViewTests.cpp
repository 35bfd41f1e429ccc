#include "tests/ui/ViewTestSupport.h"
#include "ui/EngineView.h"
#include "ui/EnvelopeView.h"
#include "ui/ExpressionView.h"
#include "ui/LfoView.h"

#include <memory>

using namespace caldrith;

namespace
{
TEST (LiveViews, TimerRunsAtItsRateOnlyWhileTheViewAndItsParentsAreVisible)
{
    test::ViewFixture f;
    std::vector<std::pair<std::unique_ptr<ui::LiveView>, int>> views;
    views.emplace_back (std::make_unique<ui::EngineView> (f.processor, 0, 0), 33);
    views.emplace_back (std::make_unique<ui::EngineView> (f.processor, 1, 1), 33);
    views.emplace_back (std::make_unique<ui::EnvelopeView> (f.processor, 2), 66);
    views.emplace_back (std::make_unique<ui::LfoView> (f.processor, 1), 33);
    views.emplace_back (std::make_unique<ui::ExpressionView> (f.processor), 50);

    for (auto& [view, rate] : views)
    {
        SCOPED_TRACE (rate);
        juce::Component page, editor;
        EXPECT_FALSE (view->isTimerRunning()) << "a view not yet shown";

        editor.addAndMakeVisible (page);
        page.addChildComponent (*view);
        EXPECT_FALSE (view->isTimerRunning()) << "added hidden";
        view->setVisible (true);
        EXPECT_FALSE (view->isTimerRunning()) << "inside a hidden editor";
        editor.setVisible (true);
        ASSERT_TRUE (view->isTimerRunning());
        EXPECT_EQ (view->getTimerInterval(), rate);

        page.setVisible (false);
        EXPECT_FALSE (view->isTimerRunning()) << "on a hidden page";
        page.setVisible (true);
        EXPECT_TRUE (view->isTimerRunning());
        view->setVisible (false);
        EXPECT_FALSE (view->isTimerRunning());
        view->setVisible (true);

        page.removeChildComponent (view.get());
        EXPECT_TRUE (view->isTimerRunning()) << "visible on its own";
        juce::Component otherPage;
        otherPage.setVisible (true);
        otherPage.addAndMakeVisible (*view);
        EXPECT_TRUE (view->isTimerRunning());
        otherPage.setVisible (false);
        EXPECT_FALSE (view->isTimerRunning()) << "a new parent is watched too";
        otherPage.removeChildComponent (view.get());
    }
}

TEST (LiveViews, ViewsTakeNoClicks)
{
    test::ViewFixture f;
    ui::EngineView engine (f.processor, 0, 0);
    ui::EnvelopeView envelope (f.processor, 0);
    ui::LfoView lfo (f.processor, 0);
    ui::ExpressionView expression (f.processor);
    for (juce::Component* c : std::initializer_list<juce::Component*> {&engine, &envelope, &lfo, &expression})
    {
        bool self = true, children = true;
        c->getInterceptsMouseClicks (self, children);
        EXPECT_FALSE (self);
        EXPECT_FALSE (children);
    }
}
} // namespace
