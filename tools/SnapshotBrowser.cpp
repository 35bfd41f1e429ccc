/*
 * Drives the preset browser inside an editor as a user would, for a picture or a list of preset
 * keys. The browser is looked up in the component tree, opened, and then worked through its
 * buttons, list rows and text fields. A step that cannot be carried out throws UsageError instead
 * of being skipped, so a wrong option does not end in a misleading picture. The caller must have
 * made the editor first, and printing the keys makes sense only after the options have been
 * applied.
 */
#include "SnapshotBrowser.h"

#include "ui/kit/VelmoraPresetUi.h"

#include <cstdio>

namespace caldrith::cli
{
namespace
{
using qnk::vela::VelmoraPresetBrowser;

// Depth first, and hidden components are searched too, so the browser need not be open to be
// found.
VelmoraPresetBrowser* findBrowser (juce::Component& c)
{
    if (auto* browser = dynamic_cast<VelmoraPresetBrowser*> (&c))
        return browser;
    for (auto* child : c.getChildren())
        if (auto* browser = findBrowser (*child))
            return browser;
    return nullptr;
}

VelmoraPresetBrowser& browserOf (juce::AudioProcessorEditor& editor)
{
    auto* browser = findBrowser (editor);
    if (browser == nullptr)
        throw UsageError {"the editor has no preset browser"};
    return *browser;
}

// Calling onClick directly would work on a hidden or disabled button as well, so both states are
// refused first. The caller supplies the message because only it knows which option led here.
void press (qnk::vela::VelmoraTextButton& button, const std::string& what)
{
    if (! button.isVisible() || ! button.isEnabled() || ! button.onClick)
        throw UsageError {what};
    button.onClick();
}

// A click on a list row as the list itself receives it.
void clickRow (juce::ListBox& list, int row)
{
    // A juce::ListBox keeps components only for the rows around its visible part, so the row is
    // scrolled into view before it is searched for.
    list.scrollToEnsureRowIsOnscreen (row);
    for (auto* c : list.getViewport()->getViewedComponent()->getChildren())
        if (list.getRowNumberOfComponent (c) == row)
        {
            const auto now = juce::Time::getCurrentTime();
            const juce::Point<float> at (40.0f, (float) c->getHeight() / 2.0f);
            // Press and release share one position and time, with a click count of 1 and no drag,
            // which makes this a plain left click.
            const juce::MouseEvent e (juce::Desktop::getInstance().getMainMouseSource(), at,
                                      juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                                      juce::MouseInputSource::defaultPressure,
                                      juce::MouseInputSource::defaultOrientation,
                                      juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                                      juce::MouseInputSource::defaultTiltY, c, c, now, at, now, 1, false);
            c->mouseDown (e);
            c->mouseUp (e);
            return;
        }
    throw UsageError {"cannot reach row " + std::to_string (row)};
}
} // namespace

bool wantsBrowser (const Arguments& args)
{
    for (const auto& name : browserSnapshotOptions)
        if (args.has (name))
            return true;
    return args.has ("confirm");
}

void openBrowserForSnapshot (juce::AudioProcessorEditor& editor, const Arguments& args)
{
    auto& browser = browserOf (editor);
    browser.open();

    // The scope comes before the category because the category is looked up among the rows listed
    // under that scope.
    if (args.has ("scope"))
    {
        const double scope = args.number ("scope", 0, 0, 3);
        // The cast truncates, so 1.5 becomes 1, differs from the input and is refused.
        if (scope != (int) scope)
            throw UsageError {"--scope must be 0 (all), 1 (factory), 2 (user) or 3 (favourites)"};
        press (browser.getScopeButton ((int) scope), "no scope button");
    }

    if (auto category = args.get ("category"))
    {
        auto& list = browser.getCategoryList();
        // Stays -1 when no row has the name. The loop runs to the end, so the last of several
        // equal names wins.
        int row = -1;
        for (int i = 0; i < list.getModel()->getNumRows(); ++i)
            if (list.getModel()->getNameForRow (i) == juce::String (*category))
                row = i;
        if (row < 0)
            throw UsageError {"no category '" + *category + "' in this scope"};
        clickRow (list, row);
    }

    if (auto search = args.get ("search"))
    {
        auto& field = browser.getSearchField();
        field.setText (juce::String (*search), juce::sendNotification);
    }

    if (auto form = args.get ("form"))
    {
        // Save-as opens its form directly; rename and delete go through their buttons, so an
        // unavailable button is reported.
        if (*form == "save-as")
            browser.openForm (VelmoraPresetBrowser::saveAsForm);
        else if (*form == "rename")
            press (browser.getRenameButton(), "--form rename needs a user preset (--preset user:FILE)");
        else if (*form == "delete")
            press (browser.getDeleteButton(), "--form delete needs a user preset (--preset user:FILE)");
        else
            throw UsageError {"--form must be save-as, rename or delete"};
    }

    if (auto name = args.get ("name"))
    {
        if (! browser.getNameField().isVisible())
            throw UsageError {"--name needs --form save-as or rename"};
        browser.getNameField().setText (juce::String (*name), false);
    }

    if (args.has ("confirm"))
        press (browser.getConfirmButton(), "--confirm needs --form");

    // The search text reaches the list through the field's change message.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
}

void printListedKeys (juce::AudioProcessorEditor& editor)
{
    for (const auto& key : browserOf (editor).listedKeys())
        std::printf ("%s\n", key.toRawUTF8());
}
} // namespace caldrith::cli
