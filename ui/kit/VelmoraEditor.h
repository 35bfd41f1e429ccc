#pragma once

// The kit's editor base: a painted backdrop, a header strip with the brand line, product name, subtitle and
// dividers, and a footer line with brand, maker and version. A product editor derives from it and places its
// own controls in layoutContent. Message thread only.

#include "ui/kit/VelmoraLookAndFeel.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace qnk::vela
{
// The generated backdrop, rendered into a cached image whenever the size or the display scale changes.
class VelmoraBackground : public juce::Component
{
public:
    explicit VelmoraBackground (int seed = 8);

    void setSeed (int newSeed);
    int getSeed() const noexcept { return seed; }

    // The image the last paint drew; null before the first paint. A new image means a new render.
    const juce::Image& getCachedImage() const noexcept { return cachedImage; }

    void paint (juce::Graphics& g) override;

    // One plant growing from the origin (direction +1 leans right, −1 left), its blossoms included.
    static void drawBotanical (juce::Graphics& g, juce::Point<float> origin, float size, float direction, int seed,
                               float alpha);

private:
    int seed;
    juce::Image cachedImage;
    float cachedScale = 0.0f;
    juce::Rectangle<int> cachedBounds;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VelmoraBackground)
};

class VelmoraHeader : public juce::Component
{
public:
    VelmoraHeader (const juce::String& title, const juce::String& subtitle);

    void setDividers (const juce::Array<float>& positions);
    const juce::Array<float>& getDividers() const noexcept { return dividers; }
    void setTitleWidth (float width);
    float getTitleWidth() const noexcept { return titleWidth; }
    const juce::String& getTitle() const noexcept { return title; }
    const juce::String& getSubtitle() const noexcept { return subtitle; }

    void paint (juce::Graphics& g) override;

private:
    juce::String title, subtitle;
    juce::Array<float> dividers;
    float titleWidth = 380.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VelmoraHeader)
};

class VelmoraFooter : public juce::Component
{
public:
    // The version without its leading "v".
    explicit VelmoraFooter (const juce::String& version);

    const juce::String& getVersion() const noexcept { return version; }

    void paint (juce::Graphics& g) override;

private:
    juce::String version;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VelmoraFooter)
};

class VelmoraEditor : public juce::AudioProcessorEditor
{
public:
    VelmoraEditor (juce::AudioProcessor& processor, const juce::String& title, const juce::String& subtitle,
                   const juce::String& version);
    ~VelmoraEditor() override;

    // Lays out the backdrop, header and footer, then calls layoutContent.
    void resized() override;

    // Scales the editor by its transform; a host wrapper that does not follow the transform is resized to
    // the scaled editor.
    void setScaleFactor (float newScale) override;

    // Where a derived editor places its own controls; called at the end of every resized.
    virtual void layoutContent() {}

    void setHeaderDividers (const juce::Array<float>& positions) { header.setDividers (positions); }
    void setHeaderTitleWidth (float width) { header.setTitleWidth (width); }

    VelmoraLookAndFeel& getVelmoraLookAndFeel() noexcept { return lookAndFeel; }
    VelmoraBackground& getBackground() noexcept { return background; }
    VelmoraHeader& getHeader() noexcept { return header; }
    VelmoraFooter& getFooter() noexcept { return footer; }

private:
    // First member: it must outlive every child that draws with it.
    VelmoraLookAndFeel lookAndFeel;
    VelmoraBackground background;
    VelmoraHeader header;
    VelmoraFooter footer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VelmoraEditor)
};
} // namespace qnk::vela
