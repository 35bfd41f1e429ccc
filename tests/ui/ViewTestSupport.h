#pragma once

// A processor the live views read from, driven as a host would: parameters set through the tree, notes
// played through processBlock so that the engine's monitor moves, and what a view paints.

#include "core/CaldrithProcessor.h"
#include "tests/presets/PresetTestSupport.h"
#include "tests/ui/UiTestSupport.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace caldrith::test
{
struct ViewFixture
{
    ViewFixture() : processor (folder.folder)
    {
        processor.setPlayConfigDetails (0, 2, 48000.0, kBlock);
        processor.prepareToPlay (48000.0, kBlock);
    }
    ~ViewFixture() { processor.releaseResources(); }

    void set (const juce::String& id, float plain)
    {
        auto* p = processor.getParameterTree().getParameter (id);
        ASSERT_NE (p, nullptr) << id;
        p->setValueNotifyingHost (p->convertTo0to1 (plain));
    }

    // Renders the given time with the messages at its start.
    void play (std::initializer_list<juce::MidiMessage> messages, double seconds = 0.05)
    {
        juce::MidiBuffer midi;
        for (const auto& m : messages)
            midi.addEvent (m, 0);
        const int blocks = juce::jmax (1, (int) std::ceil (seconds * 48000.0 / kBlock));
        for (int b = 0; b < blocks; ++b)
        {
            buffer.clear();
            processor.processBlock (buffer, midi);
            midi.clear();
        }
    }

    void noteOn (int note, double seconds = 0.05)
    {
        play ({juce::MidiMessage::noteOn (1, note, (juce::uint8) 100)}, seconds);
    }

    static constexpr int kBlock = 256;
    presets_test::TempFolder folder;
    CaldrithProcessor processor;
    juce::AudioBuffer<float> buffer {2, kBlock};
};

// The colour a pixel shows over black: premultiplied channels of the painted image.
inline juce::Colour shownAt (const juce::Image& image, int x, int y)
{
    const auto c = image.getPixelAt (x, y);
    const float a = c.getFloatAlpha();
    return juce::Colour::fromFloatRGBA (c.getFloatRed() * a, c.getFloatGreen() * a, c.getFloatBlue() * a, 1.0f);
}

// A trace in the accent colour (or brighter) passes near the point: the glow alone stays far darker.
inline bool tracedNear (const juce::Image& image, int x, int y, int radius = 1)
{
    for (int dy = -radius; dy <= radius; ++dy)
        for (int dx = -radius; dx <= radius; ++dx)
            if (shownAt (image, x + dx, y + dy).getRed() > 110)
                return true;
    return false;
}
} // namespace caldrith::test
