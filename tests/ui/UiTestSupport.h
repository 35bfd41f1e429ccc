/*
 * Lets a test act as user and host at once: Mouse calls a component's handlers, GestureRecorder
 * listens to the parameter behind it, and paintToImage shows the resulting look. Mouse carries the
 * press point and the dragged flag from one call to the next, so drags and releases have to follow
 * a press.
 */
#pragma once

// Drives components without a window: synthetic mouse events in the order JUCE delivers them, and a
// recorder of the gestures and values a parameter sees.

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace caldrith::test
{
// Calls the handlers directly, without JUCE's hit test or its check for disabled components, so
// the target itself must refuse what it should not react to. Points are in the target's own
// coordinates, and the target must outlive this object.
class Mouse
{
public:
    explicit Mouse (juce::Component& targetIn) : target (targetIn) {}

    void press (juce::Point<float> p, int clicks = 1)
    {
        // Set before the event is built, because event() reads both; clearing the flag keeps an
        // earlier drag from marking this press.
        downAt = p;
        dragged = false;
        target.mouseDown (event (p, clicks));
    }
    void drag (juce::Point<float> p)
    {
        dragged = true;
        target.mouseDrag (event (p, 1));
    }
    void release (juce::Point<float> p, int clicks = 1) { target.mouseUp (event (p, clicks)); }
    void move (juce::Point<float> p) { target.mouseMove (event (p, 0)); }

    void click (juce::Point<float> p)
    {
        press (p);
        release (p);
    }
    // down, up, down, double-click, up: the order JUCE sends a double-click in.
    void doubleClick (juce::Point<float> p)
    {
        click (p);
        press (p, 2);
        target.mouseDoubleClick (event (p, 2));
        release (p, 2);
    }
    // The last drag lands exactly on the end point: from x 0 to 80 in 8 steps the drags are at 10,
    // 20 ... 80. With 0 steps it is a press and a release without a drag.
    void dragFromTo (juce::Point<float> from, juce::Point<float> to, int steps = 8)
    {
        press (from);
        for (int i = 1; i <= steps; ++i)
            drag (from + (to - from) * ((float) i / (float) steps));
        release (to);
    }

private:
    juce::MouseEvent event (juce::Point<float> p, int clicks) const
    {
        // Also passed as the time of the press, so the press seems to last 0 ms.
        const auto now = juce::Time::getCurrentTime();
        return {juce::Desktop::getInstance().getMainMouseSource(),
                p,
                juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                juce::MouseInputSource::defaultPressure,
                juce::MouseInputSource::defaultOrientation,
                juce::MouseInputSource::defaultRotation,
                juce::MouseInputSource::defaultTiltX,
                juce::MouseInputSource::defaultTiltY,
                &target,
                &target,
                now,
                downAt,
                now,
                clicks,
                dragged};
    }

    juce::Component& target;
    juce::Point<float> downAt;
    bool dragged = false;
};

// What a host would see of one parameter: its gestures and the plain values set.
class GestureRecorder : private juce::AudioProcessorParameter::Listener
{
public:
    // The parameter must outlive the recorder, which removes itself as a listener when destroyed.
    explicit GestureRecorder (juce::RangedAudioParameter& p) : parameter (p) { parameter.addListener (this); }
    ~GestureRecorder() override { parameter.removeListener (this); }

    int completedGestures = 0;
    // Back at 0 once each begun gesture has ended.
    int depth = 0;
    int deepestNesting = 0;
    int changesOutsideGestures = 0;
    std::vector<float> values;

private:
    void parameterValueChanged (int, float normalised) override
    {
        values.push_back (parameter.convertFrom0to1 (normalised));
        if (depth == 0)
            ++changesOutsideGestures;
    }

    void parameterGestureChanged (int, bool starting) override
    {
        if (starting)
        {
            // Begin, begin, end, end leaves a deepest nesting of 2, two completed gestures and a
            // depth of 0.
            deepestNesting = juce::jmax (deepestNesting, ++depth);
        }
        else
        {
            --depth;
            ++completedGestures;
        }
    }

    juce::RangedAudioParameter& parameter;
};

// The component painted into an image of its size, at a scale.
inline juce::Image paintToImage (juce::Component& c, float scale = 1.0f)
{
    // Starts out transparent, so alpha 0 means that nothing was painted there.
    juce::Image image (juce::Image::ARGB, juce::roundToInt ((float) c.getWidth() * scale),
                       juce::roundToInt ((float) c.getHeight() * scale), true);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    // Paints the visible children too; true ignores the component's own alpha level.
    c.paintEntireComponent (g, true);
    return image;
}
} // namespace caldrith::test
