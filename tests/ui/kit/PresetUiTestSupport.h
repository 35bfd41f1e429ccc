#pragma once

// A preset manager over the small test product, with a scratch user folder, for the bar and browser tests.

#include "tests/presets/PresetTestSupport.h"
#include "tests/ui/UiTestSupport.h"

#include <juce_events/juce_events.h>

namespace presets_test
{
struct PresetUiFixture
{
    TestProcessor processor;
    SampleModule module;
    TempFolder temp;
    std::unique_ptr<qnk::presets::PresetManager> manager = makeManager (processor, module, temp.folder);

    // Timers and the text fields' change messages are delivered by the message loop.
    static void pump (int milliseconds = 20)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
    }

    // Pumps until the condition holds, for at most two seconds: a loaded machine delivers timers late.
    template <typename Condition> static bool pumpUntil (Condition condition)
    {
        for (int waited = 0; ! condition() && waited < 2000; waited += 10)
            pump (10);
        return condition();
    }

    juce::File userFile (const juce::String& name) const { return temp.folder.getChildFile (name + ".qvpreset"); }

    juce::String saveUserPreset (const juce::String& name)
    {
        qnk::presets::PresetInfo info;
        info.name = name;
        return manager->saveAs (info, false).key;
    }
};
} // namespace presets_test
