#pragma once

// Geometry the painted controls share.

#include <juce_graphics/juce_graphics.h>

#include <cmath>

namespace qnk::vela
{
// The box fills and 1-pixel outlines use, so outlines fall on whole pixels.
inline juce::Rectangle<float> insetBox (int width, int height)
{
    return {0.5f, 0.5f, (float) juce::jmax (width - 1, 0), (float) juce::jmax (height - 1, 0)};
}

// Curved joints and rounded ends, for every stroked line of the kit.
inline juce::PathStrokeType roundedStroke (float thickness)
{
    return {thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded};
}

// Width of one of `count` equal segments side by side.
inline float segmentWidth (int width, int count) { return (float) width / (float) juce::jmax (count, 1); }

// The segment under a point of a control divided into `count` equal segments, or -1 outside them.
inline int segmentAt (juce::Point<float> point, int width, int height, int count)
{
    if (count <= 0 || point.x < 0.0f || point.y < 0.0f || point.x >= (float) width || point.y >= (float) height)
        return -1;
    return juce::jlimit (0, count - 1, (int) std::floor (point.x / segmentWidth (width, count)));
}
} // namespace qnk::vela
