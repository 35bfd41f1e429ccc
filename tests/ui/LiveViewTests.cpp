/*
 * Pins down when live views work: the timer runs only while a view and its parents are visible,
 * and a tick asks for a repaint only after a change in what the view draws from. The first test
 * moves single views through bare parent components, the second switches pages and layers in the
 * real editor. The later ones hold a view of each kind on one processor and call the tick by hand,
 * so the results don't depend on timing.
 */
#include "tests/support/AudioFixtures.h"
#include "tests/ui/ViewTestSupport.h"
#include "ui/CaldrithEditor.h"
#include "ui/EngineView.h"
#include "ui/EnvelopeView.h"
#include "ui/ExpressionView.h"
#include "ui/LfoView.h"

#include <memory>
#include <set>
#include <string>

using namespace caldrith;

namespace
{
TEST (LiveViews, TimerRunsAtItsRateOnlyWhileTheViewAndItsParentsAreVisible)
{
    test::ViewFixture f;
    // Each view is paired with its expected timer interval in milliseconds: 33 is about 30 ticks a
    // second, 66 about 15 and 50 exactly 20.
    std::vector<std::pair<std::unique_ptr<ui::LiveView>, int>> views;
    views.emplace_back (std::make_unique<ui::EngineView> (f.processor, 0, 0), 33);
    views.emplace_back (std::make_unique<ui::EngineView> (f.processor, 1, 1), 33);
    views.emplace_back (std::make_unique<ui::EnvelopeView> (f.processor, 2), 66);
    views.emplace_back (std::make_unique<ui::LfoView> (f.processor, 1), 33);
    views.emplace_back (std::make_unique<ui::ExpressionView> (f.processor), 50);

    for (auto& [view, rate] : views)
    {
        SCOPED_TRACE (rate);
        // Neither component is put on the desktop, so isShowing() would be false throughout: the
        // views have to go by the visible flags of their parents. Both start hidden, as JUCE
        // components do.
        juce::Component page, editor;
        EXPECT_FALSE (view->isTimerRunning()) << "a view not yet shown";

        editor.addAndMakeVisible (page);
        page.addChildComponent (*view);
        EXPECT_FALSE (view->isTimerRunning()) << "added hidden";
        view->setVisible (true);
        EXPECT_FALSE (view->isTimerRunning()) << "inside a hidden editor";
        editor.setVisible (true);
        // A stopped timer reports an interval of 0, so the rate means something only once it runs.
        ASSERT_TRUE (view->isTimerRunning());
        EXPECT_EQ (view->getTimerInterval(), rate);

        page.setVisible (false);
        EXPECT_FALSE (view->isTimerRunning()) << "on a hidden page";
        page.setVisible (true);
        EXPECT_TRUE (view->isTimerRunning());
        view->setVisible (false);
        EXPECT_FALSE (view->isTimerRunning());
        view->setVisible (true);

        // Without a parent, the view's own visible flag decides alone.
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

TEST (LiveViews, OnlyTheViewsOfTheShownPageAndLayerRunTheirTimers)
{
    test::ViewFixture f;
    CaldrithEditor editor (f.processor);
    editor.setVisible (true);

    // Collects the kinds of the running views among the editor's direct children. A multiset keeps
    // duplicates, so the number of views per kind is compared while their order is not. A live
    // view that is none of the three tested types is reported as "expression".
    const auto running = [&editor]
    {
        std::multiset<std::string> names;
        for (auto* c : editor.getChildren())
            if (auto* view = dynamic_cast<ui::LiveView*> (c); view != nullptr && view->isTimerRunning())
                names.insert (dynamic_cast<ui::EngineView*> (view) != nullptr     ? "engine"
                              : dynamic_cast<ui::EnvelopeView*> (view) != nullptr ? "envelope"
                              : dynamic_cast<ui::LfoView*> (view) != nullptr      ? "lfo"
                                                                                  : "expression");
        return names;
    };
    using Names = std::multiset<std::string>;

    editor.showPage (ui::synthPage);
    EXPECT_EQ (running(), (Names {"engine", "engine"}));
    editor.showPage (ui::fxPage);
    EXPECT_EQ (running(), Names {});
    editor.showPage (ui::performPage);
    EXPECT_EQ (running(), Names {"expression"});
    editor.showPage (ui::grainPage);
    EXPECT_EQ (running(), Names {"engine"});

    // The Mod page shows the chosen layer's three envelopes and two LFOs.
    editor.showPage (ui::modPage);
    EXPECT_EQ (running(), (Names {"envelope", "envelope", "envelope", "lfo", "lfo"}));
    editor.selectLayer (1);
    for (auto* c : editor.getChildren())
        if (auto* lfo = dynamic_cast<ui::LfoView*> (c); lfo != nullptr && lfo->isTimerRunning())
        {
            EXPECT_EQ (lfo->layer, 1);
        }
    editor.setVisible (false);
    EXPECT_EQ (running(), Names {});
}

// One view of each kind on one processor.
struct EachView : test::ViewFixture
{
    // The base class prepares the processor before these members are built on it, and it outlives
    // them. The order in the views list is the order of the digits in the repaint strings below.
    ui::EngineView engine {processor, 0, 1};
    ui::EnvelopeView envelope {processor, 1};
    ui::LfoView lfo {processor, 0};
    ui::ExpressionView expression {processor};
    std::vector<ui::LiveView*> views {&engine, &envelope, &lfo, &expression};
};

TEST (LiveViews, TicksRepaintOnlyWhenWhatTheViewDrawsFromChanged)
{
    EachView f;
    // Ticks each view once and gives one digit per view: engine, envelope, LFO, expression. A tick
    // uses up the change it reports, so calling this twice in a row tells a single change from a
    // continuing one.
    const auto repainted = [&f]
    {
        std::string which;
        for (auto* v : f.views)
            which += v->refreshIfChanged() ? "1" : "0";
        return which;
    };

    EXPECT_EQ (repainted(), "1111") << "the first tick";
    EXPECT_EQ (repainted(), "0000") << "nothing changed";
    f.set ("a_fltA", 2.0f);
    EXPECT_EQ (repainted(), "1110") << "a parameter";
    f.set ("a_gSource", 4.0f);
    EXPECT_EQ (repainted(), "1110");
    test::FixtureFolder files;
    f.processor.loadUserSample (0, test::writeAudioFile (files.file ("Tone.wav"), {}));
    // The load finishes in the background; ticking before it is done could miss the new sample.
    ASSERT_TRUE (test::waitForLoads (f.processor));
    EXPECT_EQ (repainted(), "1000") << "the layer's user sample";

    f.noteOn (60);
    EXPECT_EQ (repainted(), "1011") << "a voice: the live values, not the envelope";
    f.play ({});
    // Only the engine's digit is compared, as the others may or may not have moved in this
    // stretch.
    EXPECT_EQ (repainted().substr (0, 1), "1") << "the voice moves on";
    f.play ({juce::MidiMessage::allSoundOff (1)});
    f.play ({});
    EXPECT_EQ (repainted(), "1011") << "back to idle";
    EXPECT_EQ (repainted(), "0000");
}

TEST (LiveViews, ViewsTakeNoClicks)
{
    EachView f;
    for (auto* view : f.views)
    {
        // Both start as true, so a false can only have been written by the call.
        bool self = true, children = true;
        view->getInterceptsMouseClicks (self, children);
        EXPECT_FALSE (self);
        EXPECT_FALSE (children);
    }
}
} // namespace
