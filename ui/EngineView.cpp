/*
 * Draws one layer's sound source as a waveform, a wavetable with its spectrum, a sample with its
 * grains or a set of partials. paint and getCaption each call gather, which copies the layer's
 * settings and the voice monitor into a Scene. paint then hands that Scene to one drawing function
 * and to captionOf, so picture and text come from the same values. collectInputs lists the monitor
 * and sample values that gather reads, and both leave out the modulation while no voice is active.
 */
#include "ui/EngineView.h"

#include "core/CaldrithProcessor.h"
#include "core/ParameterLayout.h"
#include "dsp/common/Random.h"
#include "dsp/engines/EtherEngine.h"
#include "dsp/engines/GrainSources.h"
#include "dsp/engines/TableBank.h"
#include "ui/PanelDrawing.h"
#include "ui/kit/Palette.h"

#include <algorithm>
#include <cmath>

namespace caldrith::ui
{
namespace vela = qnk::vela;

namespace
{
// gather casts the layer's engine index straight to one of these values, so their order has to
// follow the engine numbering.
enum Drawing
{
    analogDrawing = 0,
    spectralDrawing = 1,
    grainDrawing = 2,
    etherDrawing = 3
};

constexpr int kAnalogPoints = 400, kSpectralPoints = 300, kSpectrumBars = 48;
// Scales a 0 to 1 position so that 1 lands exactly on the last frame, not one past it.
constexpr float kLastFrame = (float) (kTableFrames - 1);
constexpr int kUserSampleSource = kNumBuiltInSources; // "User Sample" and above
// Compared with the layer's engine, not with the drawing: in grainSource mode the grain picture
// appears whatever engine the layer plays.
constexpr int kGrainEngine = 2;

// Rounds down rather than towards zero, so negative input wraps upwards: -0.25 gives 0.75.
float frac (float x) noexcept { return x - std::floor (x); }

// h is the place within one cycle, 0 to 1; callers wrap it first. Only the pulse uses pulseWidth.
float waveValue (int wave, float h, float pulseWidth) noexcept
{
    switch (wave)
    {
    case 0:
        return fastSine (h);
    case 1:
        return std::abs (h - 0.5f) * 4.0f - 1.0f;
    case 2:
        return 2.0f * h - 1.0f;
    case 3:
        return h < 0.5f ? 1.0f : -1.0f;
    case 4:
        // Subtracting the mean keeps the pulse centred at any width. At 0.25 the levels are 1.5
        // and -0.5, and 0.25 * 1.5 - 0.75 * 0.5 is 0.
        return (h < pulseWidth ? 1.0f : -1.0f) - (2.0f * pulseWidth - 1.0f);
    default:
        // A fixed pattern standing for noise, so the picture does not flicker.
        return fastSine (frac (11.0f * h)) * fastSine (frac (37.0f * h)) * 0.6f;
    }
}

// An index outside the list adds nothing to the caption instead of reading past the choices.
juce::String choiceText (const juce::StringArray& list, int index)
{
    return juce::isPositiveAndBelow (index, list.size()) ? list[index] : juce::String();
}

// The plot inside the panel: 14 px each side, 20 px above for the caption and 20 below.
struct Plot
{
    // A 200 x 140 view gives v = 172, u = 100 and cy = 70, so the plot spans y 20 to 120. A view
    // smaller than its margins gets a size of 0, never a negative one.
    explicit Plot (juce::Rectangle<int> bounds)
        : v (juce::jmax ((float) bounds.getWidth() - 28.0f, 0.0f)),
          u (juce::jmax ((float) bounds.getHeight() - 40.0f, 0.0f)), cy (20.0f + u * 0.5f)
    {
    }

    float v, u, cy;
};
} // namespace

float analogPreview (const LayerSettings& layer, float phase, float pulseOffset, float mixOffset) noexcept
{
    // Modulation is added before the limits, so the pulse keeps at least a twentieth of the cycle
    // on either side however far it is pushed.
    const float d = juce::jlimit (0.05f, 0.95f, layer.pw + pulseOffset);
    const float e = juce::jlimit (0.0f, 1.0f, layer.oscMix + mixOffset);
    // osc2Pitch counts semitones: 12 gives a ratio of 2, so the second oscillator runs two cycles
    // for each one of the first.
    const float ratio = std::exp2 (layer.osc2Pitch / 12.0f);
    const float osc1 = waveValue ((int) layer.wave1, frac (phase), d);
    const float osc2 = waveValue ((int) layer.wave2, frac (ratio * phase), d);
    return (1.0f - e) * osc1 + e * osc2;
}

// Everything one paint needs, gathered once: the settings, the monitor and what the drawing derives.
struct EngineView::Scene
{
    LayerSettings settings;
    int drawing = analogDrawing;
    bool live = false;
    float pm = 0.0f, am = 0.0f, bm = 0.0f;

    float frame = 0.0f; // Spectral: frame position 0 ... 15
    float warp = 0.0f;

    // Borrowed and possibly null. A Scene is used only within the call that gathered it, so the
    // pointer is not kept between paints.
    const SampleData* source = nullptr; // Grain
    float position = 0.0f;              // playhead, 0 ... 1
    int grainCount = 0;
    std::array<float, kMaxGrains> grains {};

    EtherPartialSet partials;
};

// layer indexes the settings and monitor arrays without further checks, so it is limited here
// once. Any mode other than grainSource becomes followEngine.
EngineView::EngineView (CaldrithProcessor& p, int layerIndex, int viewMode)
    : LiveView (refreshMs), processor (p), layer (juce::jlimit (0, 1, layerIndex)),
      mode (viewMode == grainSource ? grainSource : followEngine)
{
}

void EngineView::collectInputs (std::vector<float>& inputs)
{
    appendParameters (processor, inputs);
    const auto slot = processor.viewSampleSlot (layer);
    // An address does not fit reliably in a float list, so a change of sample is turned into a
    // counter that moves by one.
    if (const void* source = slot.data; source != lastSource)
    {
        lastSource = source;
        ++sourceChanges;
    }
    inputs.push_back (sourceChanges);
    inputs.push_back ((float) slot.state);

    const auto& monitor = processor.getEngineMonitor();
    const auto& m = monitor.layers[(size_t) layer];
    const bool live = monitor.activeVoices.load (std::memory_order_relaxed) >= 1;
    inputs.push_back (live ? 1.0f : 0.0f);
    // gather ignores the modulation while nothing sounds, so leftover monitor values are kept out
    // of the list as well.
    if (! live)
        return; // the settings alone
    for (const auto* value : {&m.positionMod, &m.engineAMod, &m.engineBMod, &m.noteAge, &m.grainPlayhead})
        inputs.push_back (value->load (std::memory_order_relaxed));
    // The limit keeps the loop inside grainPositions whatever count is read, and the list grows
    // and shrinks with the number of grains.
    const int grains = juce::jlimit (0, kMaxGrains, m.grainCount.load (std::memory_order_relaxed));
    inputs.push_back ((float) grains);
    for (int k = 0; k < grains; ++k)
        inputs.push_back (m.grainPositions[(size_t) k].load (std::memory_order_relaxed));
}

EngineView::Scene EngineView::gather() const
{
    Scene s;
    s.settings = processor.currentSettings().layers[(size_t) layer];
    // Refers to the copy inside the Scene, so everything derived below rests on one set of
    // settings.
    const auto& L = s.settings;
    s.drawing = mode == grainSource ? grainDrawing : juce::jlimit (0, 3, (int) L.engine);

    // The monitor's values are separate atomics; mixing sub-blocks costs at most a frame of accuracy.
    const auto& monitor = processor.getEngineMonitor();
    const auto& m = monitor.layers[(size_t) layer];
    // The voice count covers the whole monitor, not this layer alone.
    s.live = monitor.activeVoices.load (std::memory_order_relaxed) >= 1;
    if (s.live)
    {
        s.pm = m.positionMod.load (std::memory_order_relaxed);
        s.am = m.engineAMod.load (std::memory_order_relaxed);
        s.bm = m.engineBMod.load (std::memory_order_relaxed);
    }

    // Only the fields of the chosen drawing are derived; the others keep their defaults and must
    // not be read by another drawing.
    switch (s.drawing)
    {
    case spectralDrawing:
        // Half the modulation is added before scaling: position 0.5 with pm 0.4 gives 0.7, which
        // is frame 10.5 of 0 to 15.
        s.frame = juce::jlimit (0.0f, 1.0f, L.position + 0.5f * s.pm) * kLastFrame;
        s.warp = juce::jlimit (0.0f, 1.0f, L.warp + 0.5f * s.am);
        break;
    case grainDrawing:
    {
        if ((int) L.gSource >= kUserSampleSource)
            s.source = processor.viewSampleSlot (layer).data;
        else
            s.source = &builtInSources()[(size_t) juce::jmax (0, (int) L.gSource)];

        // The grain state moves only while the layer plays Grain; otherwise the settings tell where it sits.
        const bool grainsRun = s.live && (int) L.engine == kGrainEngine;
        // A running playhead wraps round the sample, while a set or frozen position stops at the
        // ends. With pm 0.4, a playhead at 0.9 shows at 0.1, but gPos 0.9 shows at 1.
        if (grainsRun && ! L.gFreeze)
            s.position = frac (0.5f * s.pm + m.grainPlayhead.load (std::memory_order_relaxed));
        else
            s.position = juce::jlimit (0.0f, 1.0f, L.gPos + 0.5f * s.pm);
        if (grainsRun)
        {
            s.grainCount = juce::jlimit (0, kMaxGrains, m.grainCount.load (std::memory_order_relaxed));
            for (int k = 0; k < s.grainCount; ++k)
                s.grains[(size_t) k] = m.grainPositions[(size_t) k].load (std::memory_order_relaxed);
        }
        break;
    }
    case etherDrawing:
    {
        // With no voice active the partials are worked out for age 0, and the caption says
        // preview.
        const float age = s.live ? m.noteAge.load (std::memory_order_relaxed) : 0.0f;
        s.partials = etherPartials (L, s.am, s.bm, s.pm, age);
        break;
    }
    default:
        break;
    }
    return s;
}

namespace
{
// Guards both the caption and drawGrain, which takes the sample by reference and so must not be
// reached with a null source.
bool hasOverview (const SampleData* source) { return source != nullptr && source->length > 0; }

} // namespace

juce::String EngineView::captionOf (const Scene& s)
{
    const auto& L = s.settings;
    switch (s.drawing)
    {
    case analogDrawing:
        return "Analog  /  " + choiceText (choices::waves(), (int) L.wave1) + " + " +
               choiceText (choices::waves(), (int) L.wave2) + "  /  " + juce::String (L.unison) +
               (L.unison >= 2 ? " voices" : " voice");
    case spectralDrawing:
        // Frames count from 0 inside and from 1 in the caption: 7.5 reads as 8.5.
        return "Spectral  /  " + choiceText (choices::tables(), (int) L.table) + "  /  frame " +
               juce::String (s.frame + 1.0f, 1) + " of " + juce::String (kTableFrames);
    case grainDrawing:
        if (! hasOverview (s.source))
            return "Grain  /  no sample loaded";
        return "Grain  /  " + s.source->name + (L.gFreeze ? "  /  freeze" : "");
    default:
        return "Ether  /  " + juce::String (s.partials.count) + " partials" + (s.live ? "  /  live" : "  /  preview");
    }
}

namespace
{

void drawAnalog (juce::Graphics& g, const Plot& p, const LayerSettings& L, float pm, float am, juce::Colour c)
{
    // Offsets are halved here because analogPreview adds them unscaled to the pulse width and the
    // mix.
    const float po = 0.5f * pm, ao = 0.5f * am;
    juce::Path path;
    for (int i = 0; i <= kAnalogPoints; ++i)
    {
        const float phase = 2.0f * (float) i / (float) kAnalogPoints; // two cycles
        const juce::Point<float> point (14.0f + (float) i * p.v / (float) kAnalogPoints,
                                        p.cy - p.u * 0.42f * analogPreview (L, phase, po, ao));
        if (i == 0)
            path.startNewSubPath (point);
        else
            path.lineTo (point);
    }
    strokeGlow (g, path, c, 1.6f, 1.0f);
}

// The left 58 percent of the plot shows one cycle of the blended frame; the bars start at 62
// percent and show the same frame's harmonics.
void drawSpectral (juce::Graphics& g, const Plot& p, const LayerSettings& L, float frame, float warp, float bm,
                   juce::Colour c)
{
    juce::Path path;
    const float waveWidth = juce::jmax (0.58f * p.v, 0.0f);
    for (int i = 0; i <= kSpectralPoints; ++i)
    {
        const float q = (float) i / (float) kSpectralPoints;
        const juce::Point<float> point (14.0f + q * waveWidth,
                                        (p.u * 0.5f + 20.0f) -
                                            p.u * 0.45f * tableSample ((int) L.table, 0, frame, warpCurve (q, warp)));
        if (i == 0)
            path.startNewSubPath (point);
        else
            path.lineTo (point);
    }
    strokeGlow (g, path, c, 1.5f, 1.0f);

    const float start = 14.0f + 0.62f * p.v;
    const float pitch = juce::jmax (14.0f + p.v - start, 0.0f) / (float) kSpectrumBars;
    const float barWidth = juce::jmax (pitch - 2.0f, 1.0f);
    // Stopping one frame short keeps f + 1 valid. At frame 15, f is 14 and x is 1, so the blend
    // yields the last frame in full.
    const int f = juce::jmin ((int) frame, kTableFrames - 2);
    const float x = frame - (float) f;
    // The full Engine B sum tilts the picture, as it tilts the sound.
    const float slope = juce::jlimit (-1.0f, 1.0f, L.tilt + bm) * 0.45f;
    const auto& preview = tableBank().tables[(size_t) juce::jlimit (0, kNumTables - 1, (int) L.table)].preview;

    std::array<float, kSpectrumBars> amplitude {};
    // Starts just above zero so that a silent table does not divide by zero.
    float peak = 1.0e-6f;
    // The tallest bar must be known before any is drawn, hence two passes. Harmonic 1 is never
    // tilted, since log2 (1) is 0; at full slope 0.45, harmonic 2 is raised about 1.37 times.
    for (int k = 1; k <= kSpectrumBars; ++k)
    {
        const float a0 = preview[(size_t) (f * kPreviewHarmonics + k - 1)];
        const float a1 = preview[(size_t) ((f + 1) * kPreviewHarmonics + k - 1)];
        const float a = std::pow (10.0f, std::log2 ((float) k) * slope / 3.3f) * (a0 + (a1 - a0) * x);
        amplitude[(size_t) k - 1] = a;
        peak = juce::jmax (peak, a);
    }
    for (int j = 0; j < kSpectrumBars; ++j)
    {
        // Maps decibels below the peak to height: 0 dB gives 1, -24 dB gives 0.5, and -48 dB or
        // less gives 0. The small addend keeps the logarithm finite for an empty harmonic.
        const float level =
            juce::jmax (20.0f * std::log10 (amplitude[(size_t) j] / peak + 1.0e-6f), -48.0f) / 48.0f + 1.0f;
        g.setColour (c.withAlpha (juce::jlimit (0.0f, 1.0f, 0.5f * level + 0.35f)));
        g.fillRect (start + (float) j * pitch + 1.0f, (p.u + 20.0f) - p.u * level, barWidth, p.u * level);
    }
}

void drawGrain (juce::Graphics& g, const Plot& p, const LayerSettings& L, const SampleData& source, float position,
                int grainCount, const std::array<float, kMaxGrains>& grains, juce::Colour c)
{
    // One path, so that neighbouring bars wider than their pitch do not darken each other.
    juce::Path peaks;
    const float n = (float) source.overview.size();
    // With more bins than pixels each bar still gets a full pixel, so neighbours overlap rather
    // than fade.
    const float binWidth = juce::jmax (p.v / n, 1.0f);
    for (size_t j = 0; j < source.overview.size(); ++j)
    {
        const float h = p.u * juce::jlimit (0.0f, 1.0f, source.overview[j]) * 0.48f;
        if (h > 0.0f)
            peaks.addRectangle (14.0f + (float) j * p.v / n, p.cy - h, binWidth, 2.0f * h);
    }
    g.setColour (vela::withAlphaByte (c, 115));
    g.fillPath (peaks);

    // Grains start within half the position randomness either side of the playhead.
    const float spread = 0.5f * juce::jlimit (0.0f, 1.0f, L.gPosRand);
    // The band is cut at the sample's ends, not wrapped: position 0.1 with gPosRand 0.4 covers 0
    // to 0.3.
    const float left = 14.0f + juce::jmax (position - spread, 0.0f) * p.v;
    const float right = 14.0f + juce::jmin (position + spread, 1.0f) * p.v;
    g.setColour (vela::withAlphaByte (vela::accent, 31));
    g.fillRect (left, 20.0f, right - left, p.u);

    g.setColour (vela::accentLight);
    g.fillRect (14.0f + position * p.v - 0.75f, 20.0f, 1.5f, p.u);

    g.setColour (vela::withAlphaByte (vela::ink, 217));
    for (int k = 0; k < grainCount; ++k)
    {
        const float x = 14.0f + juce::jlimit (0.0f, 1.0f, grains[(size_t) k]) * p.v;
        const float y = p.cy + std::sin (2.4f * (float) k) * p.u * 0.3f; // a fixed vertical spread
        g.fillEllipse (x - 2.5f, y - 2.5f, 5.0f, 5.0f);
    }
}

void drawEther (juce::Graphics& g, const Plot& p, const EtherPartialSet& set, juce::Colour c)
{
    const int n = juce::jlimit (0, kMaxPartials, set.count);
    float peak = 1.0e-6f;
    for (int i = 0; i < n; ++i)
        peak = juce::jmax (peak, set.weight[(size_t) i]);

    // The axis is logarithmic: ratio 1 sits at 0.02 of the width, ratio 2 near 0.19 and ratio 48
    // at 0.97. Ratios beyond the axis collect at the edges.
    const float octaves = std::log2 (48.0f);
    for (int i = 0; i < n; ++i)
    {
        const float ratio = juce::jmax (set.ratio[(size_t) i], 1.0e-6f);
        const float share = juce::jmax (set.weight[(size_t) i], 0.0f) / peak;
        const float x = 14.0f + juce::jlimit (0.0f, 1.0f, std::log2 (ratio) / octaves * 0.95f + 0.02f) * p.v;
        // The square root lifts weak partials into view: a quarter of the strongest weight still
        // gets half the height.
        const float b = std::sqrt (share) * p.u;
        g.setColour (c.withAlpha (juce::jlimit (0.0f, 1.0f, 0.65f * share + 0.25f)));
        g.fillRoundedRectangle (x - 1.5f, (p.u + 20.0f) - b, 3.0f, b, 1.5f);
    }
}
} // namespace

juce::String EngineView::getCaption() const
{
    const auto s = gather();
    return captionOf (s);
}

void EngineView::paint (juce::Graphics& g)
{
    drawPanel (g, getLocalBounds().toFloat(), 1.0f);

    const auto s = gather();
    const auto& L = s.settings;
    const Plot p (getLocalBounds());
    // A layer that is switched off is still drawn, only in the dim colour.
    const auto trace = L.on ? vela::accent : vela::inkDim;

    switch (s.drawing)
    {
    case analogDrawing:
        drawAnalog (g, p, L, s.pm, s.am, trace);
        break;
    case spectralDrawing:
        drawSpectral (g, p, L, s.frame, s.warp, s.bm, trace);
        break;
    case grainDrawing:
        if (hasOverview (s.source))
            drawGrain (g, p, L, *s.source, s.position, s.grainCount, s.grains, trace);
        break;
    default:
        drawEther (g, p, s.partials, trace);
        break;
    }

    drawSectionLabel (g, captionOf (s), {12.0f, 4.0f, (float) getWidth() - 24.0f, 13.0f},
                      juce::Justification::centredLeft, 0.7f, 9.0f);
}
} // namespace caldrith::ui
