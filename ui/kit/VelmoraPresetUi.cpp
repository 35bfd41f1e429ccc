/*
 * Opens or closes the browser at the bar's request and refreshes the bar once the browser closes;
 * both work on one manager and view.
 */
#include "ui/kit/VelmoraPresetUi.h"

namespace qnk::vela
{
VelmoraPresetUi::VelmoraPresetUi (presets::PresetManager& manager) : bar (manager, view), browser (manager, view)
{
    bar.onOpen = [this]
    {
        if (browser.isVisible())
            browser.close();
        else
            browser.open();
    };
    browser.onClose = [this] { bar.refreshDisplay(); };
}

void VelmoraPresetUi::openSaveForm()
{
    browser.open();
    browser.openForm (VelmoraPresetBrowser::saveAsForm);
}
} // namespace qnk::vela
