/*
 * Renders the factory catalogue to WAV files, with a table of measurements and, on request,
 * spectrograms and a contact sheet of them. For each selected preset commandRenderAll chooses a
 * phrase, builds a new processor, loads the preset, applies the --set values, renders and
 * analyses. The phrases are fixed note sequences in RenderOptions form, so presets of one category
 * are compared on the same notes. The spectral figures share averagePowerSpectrum; spectralProfile
 * and profileDistance compare the tone of two sounds apart from their level.
 */
#include "RenderAll.h"

#include "CliSupport.h"
#include "LoudnessMeter.h"

#include "presets/FactoryCatalogue.h"

#include <juce_dsp/juce_dsp.h>
#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace caldrith::cli
{
namespace
{
constexpr double kRate = 48000.0;
// 2048 points at 48 kHz give bins 23.4 Hz apart.
constexpr int kFftOrder = 11;
constexpr int kFftSize = 1 << kFftOrder;

// Both times are seconds from the start of the render; off is a point in time, not a length.
struct TimedNote
{
    int note;
    int velocity;
    double on;
    double off;
};

RenderOptions optionsFor (const std::vector<TimedNote>& notes, double seconds)
{
    RenderOptions o;
    o.sampleRate = kRate;
    o.seconds = seconds;
    o.releaseAt = seconds + 1.0; // no held notes: everything comes from the sequence
    for (const auto& n : notes)
    {
        o.midi.addEvent (juce::MidiMessage::noteOn (1, n.note, (juce::uint8) n.velocity).withTimeStamp (n.on));
        o.midi.addEvent (juce::MidiMessage::noteOff (1, n.note).withTimeStamp (n.off));
    }
    // renderProcessor reads the sequence front to back and stops at the first event beyond its
    // block, so time order is required. Phrases with overlapping notes are where on and off events
    // interleave.
    o.midi.sort();
    o.midi.updateMatchedPairs();
    return o;
}

// The notes start together at time 0 with velocity 100 and end together at off.
std::vector<TimedNote> heldChord (const std::vector<int>& notes, double off)
{
    std::vector<TimedNote> chord;
    for (int n : notes)
        chord.push_back ({n, 100, 0.0, off});
    return chord;
}

// Mid signal power spectra averaged over Hann-windowed frames.
std::vector<double> averagePowerSpectrum (const juce::AudioBuffer<float>& audio, int order = kFftOrder)
{
    // Returns size / 2 + 1 bins, from DC up to half the sample rate. Audio shorter than one frame
    // gives zeros, which callers have to expect before dividing by a total.
    const int size = 1 << order;
    std::vector<double> power ((size_t) size / 2 + 1, 0.0);
    const int length = audio.getNumSamples();
    if (length < size)
        return power;

    juce::dsp::FFT fft (order);
    juce::dsp::WindowingFunction<float> window ((size_t) size, juce::dsp::WindowingFunction<float>::hann, false);
    // JUCE's frequency-only transform works in place and needs twice the FFT size as room,
    // although only the first half is filled with samples.
    std::vector<float> frame ((size_t) size * 2);
    const int channels = audio.getNumChannels();
    int frames = 0;
    // Frames overlap by half and an incomplete last frame is dropped: 96000 samples with size 2048
    // give 92 frames.
    for (int start = 0; start + size <= length; start += size / 2)
    {
        std::fill (frame.begin(), frame.end(), 0.0f);
        for (int c = 0; c < channels; ++c)
        {
            const float* d = audio.getReadPointer (c, start);
            for (int i = 0; i < size; ++i)
                frame[(size_t) i] += d[i] / (float) channels;
        }
        window.multiplyWithWindowingTable (frame.data(), (size_t) size);
        // Overwrites the samples with magnitudes, which is why the frame is cleared and refilled
        // on each pass, and why the values are squared below to get power.
        fft.performFrequencyOnlyForwardTransform (frame.data(), true);
        for (size_t k = 0; k < power.size(); ++k)
            power[k] += (double) frame[k] * frame[k];
        ++frames;
    }
    // The early return above guarantees at least one frame, so this does not divide by zero.
    for (auto& p : power)
        p /= frames;
    return power;
}

juce::Image writeSpectrogram (const juce::AudioBuffer<float>& audio, const juce::File& file)
{
    constexpr int hop = 512;
    constexpr int height = 300;
    const int length = audio.getNumSamples();
    // One column per hop that holds a full frame: 240000 samples give 237952 / 512 + 1 = 465.
    // Shorter audio still gets one column, whose missing samples stay zero.
    const int columns = std::max (1, (length - kFftSize) / hop + 1);
    juce::dsp::FFT fft (kFftOrder);
    juce::dsp::WindowingFunction<float> window ((size_t) kFftSize, juce::dsp::WindowingFunction<float>::hann, false);
    std::vector<float> frame ((size_t) kFftSize * 2);
    // The levels are kept until all columns are done, because the colours depend on the loudest
    // value in the whole picture.
    std::vector<std::vector<float>> db ((size_t) columns, std::vector<float> (height, -200.0f));
    float top = -200.0f;

    // Rows on a log axis from 30 Hz to 20 kHz, the way the ear spaces pitch.
    auto rowHz = [] (int row) { return 30.0 * std::pow (20000.0 / 30.0, (double) row / (height - 1)); };
    for (int col = 0; col < columns; ++col)
    {
        std::fill (frame.begin(), frame.end(), 0.0f);
        for (int c = 0; c < audio.getNumChannels(); ++c)
        {
            const float* d = audio.getReadPointer (c);
            for (int i = 0; i < kFftSize && col * hop + i < length; ++i)
                frame[(size_t) i] += d[col * hop + i] * 0.5f;
        }
        window.multiplyWithWindowingTable (frame.data(), (size_t) kFftSize);
        fft.performFrequencyOnlyForwardTransform (frame.data(), true);
        for (int row = 0; row < height; ++row)
        {
            const double bin = rowHz (row) * kFftSize / kRate;
            // Takes the nearest bin: 30 Hz is 1.28, so bin 1, and 20 kHz is 853.3, so bin 853. The
            // lowest rows therefore share bins. The lower limit keeps DC out.
            const auto k = (size_t) juce::jlimit (1, kFftSize / 2, (int) std::lround (bin));
            // The small addend keeps silence at -180 dB instead of minus infinity.
            const float v = 20.0f * std::log10 (frame[k] + 1.0e-9f);
            db[(size_t) col][(size_t) row] = v;
            top = std::max (top, v);
        }
    }

    juce::Image image (juce::Image::RGB, columns, height, true);
    for (int col = 0; col < columns; ++col)
        for (int row = 0; row < height; ++row)
        {
            // 80 dB of range; dark blue through red to yellow.
            const float t = juce::jlimit (0.0f, 1.0f, (db[(size_t) col][(size_t) row] - top + 80.0f) / 80.0f);
            // t is 0 at 80 dB or more below the loudest point and 1 at that point. Hue falls from
            // 0.66 to 0.16 as t rises, and brightness reaches black at t = 0.
            const auto colour = juce::Colour::fromHSV (0.66f - 0.5f * t, 0.9f, std::pow (t, 0.7f), 1.0f);
            // Image rows count downwards, so the row is flipped to put low frequencies at the
            // bottom.
            image.setPixelAt (col, height - 1 - row, colour);
        }
    // Octave lines at 100 Hz, 1 kHz and 10 kHz.
    for (double hz : {100.0, 1000.0, 10000.0})
    {
        // The inverse of rowHz, so the two must use the same limits: 1000 Hz gives 0.539 * 299,
        // row 161. Painting only every fourth column makes the line dotted and leaves the picture
        // visible beneath.
        const int row = (int) std::lround (std::log (hz / 30.0) / std::log (20000.0 / 30.0) * (height - 1));
        for (int col = 0; col < columns; col += 4)
            image.setPixelAt (col, height - 1 - row, juce::Colours::white);
    }

    // Removed first because the output stream would otherwise write after the old contents.
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    if (! out.openedOk() || ! png.writeImageToStream (image, out))
        throw UsageError {"cannot write '" + file.getFullPathName().toStdString() + "'"};
    return image;
}

// Every spectrogram as a small tile with its index and name, eight to a row, to compare at a glance.
void writeContactSheet (const std::vector<std::pair<juce::String, juce::Image>>& tiles, const juce::File& file)
{
    constexpr int columns = 8, tileWidth = 220, tileHeight = 120, label = 16;
    // Rounds up, so nine tiles take two rows; the ninth, index 8, lands at x = 0, y = 136.
    const int rows = ((int) tiles.size() + columns - 1) / columns;
    juce::Image sheet (juce::Image::RGB, columns * tileWidth, rows * (tileHeight + label), true);
    juce::Graphics g (sheet);
    g.fillAll (juce::Colours::black);
    g.setFont (12.0f);
    for (size_t i = 0; i < tiles.size(); ++i)
    {
        const int x = (int) (i % columns) * tileWidth, y = (int) (i / columns) * (tileHeight + label);
        // The picture starts below its label strip. Stretching ignores the aspect ratio, so tiles
        // of different durations get the same width and their time axes differ in scale.
        g.drawImage (tiles[i].second,
                     juce::Rectangle<float> ((float) x + 2, (float) y + label, tileWidth - 4, tileHeight - 2),
                     juce::RectanglePlacement::stretchToFit);
        g.setColour (juce::Colours::white);
        g.drawText (tiles[i].first, x + 2, y, tileWidth - 4, label, juce::Justification::centredLeft, true);
    }
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    if (! out.openedOk() || ! png.writeImageToStream (sheet, out))
        throw UsageError {"cannot write '" + file.getFullPathName().toStdString() + "'"};
}
} // namespace

std::optional<Phrase> phraseFromName (const std::string& name)
{
    // Compares against phraseName, so the spellings live in one place. A new phrase has to be
    // added to this list too, or its name will not be recognised.
    for (auto p : {Phrase::chord, Phrase::bass, Phrase::arp, Phrase::lead})
        if (name == phraseName (p))
            return p;
    return std::nullopt;
}

const char* phraseName (Phrase phrase)
{
    // chord leaves the switch and shares the final return, so the function has a result for any
    // value.
    switch (phrase)
    {
    case Phrase::bass:
        return "bass";
    case Phrase::arp:
        return "arp";
    case Phrase::lead:
        return "lead";
    case Phrase::chord:
        break;
    }
    return "chord";
}

// The match is exact, including case. A category not named here, or an empty one, is played with
// the chord.
Phrase phraseForCategory (const juce::String& category)
{
    if (category == "Basses")
        return Phrase::bass;
    if (category == "Leads")
        return Phrase::lead;
    if (category == "Arpeggios & Sequences")
        return Phrase::arp;
    return Phrase::chord;
}

RenderOptions phraseOptions (Phrase phrase, bool brief)
{
    switch (phrase)
    {
    case Phrase::bass:
    {
        // Eighth notes at 120 BPM, slightly detached so mono presets retrigger.
        static const int riff[] = {36, 36, 48, 36, 39, 36, 43, 34};
        // Steps are 0.25 s apart and last 0.2 s. In the full version the last of 16 notes ends at
        // 3.95 s, which leaves about a second of tail in the 5 s render; the brief one ends at
        // 1.45 s of 2 s.
        const int steps = brief ? 6 : 16;
        std::vector<TimedNote> notes;
        for (int i = 0; i < steps; ++i)
            notes.push_back ({riff[i % 8], i % 2 == 0 ? 110 : 90, i * 0.25, i * 0.25 + 0.2});
        return optionsFor (notes, brief ? 2.0 : 5.0);
    }
    case Phrase::arp:
        // The notes are simply held; a rhythm can only come from the preset itself.
        return optionsFor (heldChord ({48, 55, 60, 63}, brief ? 1.6 : 4.0), brief ? 2.0 : 5.5);
    case Phrase::lead:
    {
        // Overlapping notes, so that legato and glide take part.
        std::vector<TimedNote> notes {{67, 100, 0.0, 0.5}, {70, 100, 0.45, 1.0}, {72, 110, 0.95, 1.5},
                                      {75, 100, 1.7, 2.1}, {74, 90, 2.05, 2.55}, {70, 100, 2.5, 3.0},
                                      {72, 110, 2.95, 4.0}};
        // The first three notes overlap and end at 1.5 s, inside the brief 2 s render.
        if (brief)
            notes.resize (3);
        return optionsFor (notes, brief ? 2.0 : 5.0);
    }
    case Phrase::chord:
        break;
    }
    // The full version holds for 4 s and leaves 2.5 s for the release and effects to die away.
    return optionsFor (heldChord ({48, 55, 60, 63, 67}, brief ? 1.5 : 4.0), brief ? 2.0 : 6.5);
}

void loadFactoryPreset (CaldrithProcessor& processor, int index)
{
    const auto result = processor.getPresetManager().loadFactoryPreset (index);
    if (result.code != qnk::presets::PresetResult::ok)
        throw UsageError {"factory preset " + std::to_string (index) + ": " + result.message.toStdString()};
}

// Measures level first, then spectrum, loudness and DC. The later steps are meaningful only for
// finite samples and run only then.
RenderStats analyseRender (const juce::AudioBuffer<float>& audio, double sampleRate)
{
    RenderStats s;
    double sumSquares = 0.0;
    for (int c = 0; c < audio.getNumChannels(); ++c)
    {
        const float* d = audio.getReadPointer (c);
        for (int i = 0; i < audio.getNumSamples(); ++i)
        {
            s.allFinite = s.allFinite && std::isfinite (d[i]);
            s.peak = std::max (s.peak, std::abs (d[i]));
            sumSquares += (double) d[i] * d[i];
        }
    }
    const double count = (double) audio.getNumSamples() * audio.getNumChannels();
    s.rms = count > 0 ? (float) std::sqrt (sumSquares / count) : 0.0f;
    // One NaN or infinity would spread through the transforms and sums, so the remaining fields
    // keep their defaults and the caller has to check allFinite.
    if (! s.allFinite)
        return s;

    const auto power = averagePowerSpectrum (audio);
    double total = 0.0, low = 0.0, weighted = 0.0, magnitudes = 0.0;
    // Starts at bin 1, so a constant offset affects neither the centroid nor the low share.
    for (size_t k = 1; k < power.size(); ++k)
    {
        const double hz = (double) k * sampleRate / kFftSize;
        const double magnitude = std::sqrt (power[k]);
        total += power[k];
        // At 48 kHz this takes bins 1 to 8; bin 8 is 187.5 Hz and bin 9 is already 210.9 Hz.
        if (hz < 200.0)
            low += power[k];
        // The centroid is weighted by magnitude while the shares use power, so quiet high partials
        // pull on it more than power weighting would let them.
        weighted += hz * magnitude;
        magnitudes += magnitude;
    }
    s.centroidHz = magnitudes > 0.0 ? weighted / magnitudes : 0.0;
    s.lowShare = total > 0.0 ? low / total : 0.0;

    // 2.9 Hz bins: fine enough to tell a 30 Hz fundamental from a 40 Hz one.
    constexpr int fineOrder = 14;
    const auto fine = averagePowerSpectrum (audio, fineOrder);
    double fineTotal = 0.0, sub = 0.0;
    for (size_t k = 0; k < fine.size(); ++k)
    {
        fineTotal += fine[k];
        // At 48 kHz bins up to 13 (38.1 Hz) count and bin 14 (41.0 Hz) does not. Audio shorter
        // than 16384 samples yields a zero spectrum, and the guard after the loop then gives a
        // share of 0.
        if ((double) k * sampleRate / (1 << fineOrder) < 40.0)
            sub += fine[k];
    }
    s.subShare = fineTotal > 0.0 ? sub / fineTotal : 0.0;

    s.loudness = integratedLoudness (audio, sampleRate);
    for (int c = 0; c < audio.getNumChannels(); ++c)
    {
        double sum = 0.0;
        const float* d = audio.getReadPointer (c);
        for (int i = 0; i < audio.getNumSamples(); ++i)
            sum += d[i];
        const double mean = audio.getNumSamples() > 0 ? sum / audio.getNumSamples() : 0.0;
        // Keeps the worse channel, measured against the RMS over all channels together: a mean of
        // 0.001 with an RMS of 0.1 gives 0.01, or -40 dB.
        s.dcRatio = std::max (s.dcRatio, s.rms > 0.0f ? std::abs (mean) / s.rms : 0.0);
    }
    return s;
}

// Describes tone as 40 band levels in dB, equally spaced in pitch from 40 Hz to 16 kHz, with the
// average taken off.
std::vector<float> spectralProfile (const juce::AudioBuffer<float>& audio, double sampleRate)
{
    constexpr int bands = 40;
    constexpr double lowHz = 40.0, highHz = 16000.0;
    const auto power = averagePowerSpectrum (audio);
    std::vector<double> energy (bands, 0.0);
    for (size_t k = 1; k < power.size(); ++k)
    {
        const double hz = (double) k * sampleRate / kFftSize;
        if (hz < lowHz || hz >= highHz)
            continue;
        // Each band is about 1.16 times as high as the one before. Bin 43, 1007.8 Hz, gives 0.5385
        // * 40 = 21.5 and goes into band 21.
        const auto band = (size_t) (std::log (hz / lowHz) / std::log (highHz / lowHz) * bands);
        // The minimum guards the index in case rounding lifts a frequency just below 16 kHz to
        // band 40.
        energy[std::min<size_t> (band, bands - 1)] += power[k];
    }

    std::vector<float> profile (bands);
    float top = -300.0f;
    for (int b = 0; b < bands; ++b)
    {
        // Energy is already power, hence the factor 10. An empty band becomes -200 dB, which is
        // above top's start value, so top is set even for silence.
        profile[(size_t) b] = 10.0f * (float) std::log10 (energy[(size_t) b] + 1.0e-20);
        top = std::max (top, profile[(size_t) b]);
    }
    // Bands far below the loudest one are floor, not character.
    float mean = 0.0f;
    for (auto& v : profile)
    {
        v = std::max (v, top - 70.0f);
        mean += v / bands;
    }
    // Removing the mean cancels overall gain: the same sound 6 dB louder gives nearly the same
    // profile.
    for (auto& v : profile)
        v -= mean;
    return profile;
}

// Root mean square of the band differences, in dB for spectralProfile's output. Differences of 3
// and 4 over two bands give sqrt (25 / 2) = 3.54. Extra entries in the longer vector are ignored,
// and an empty one gives 0.
float profileDistance (const std::vector<float>& a, const std::vector<float>& b)
{
    double sum = 0.0;
    const size_t n = std::min (a.size(), b.size());
    for (size_t i = 0; i < n; ++i)
        sum += (double) (a[i] - b[i]) * (a[i] - b[i]);
    return n > 0 ? (float) std::sqrt (sum / (double) n) : 0.0f;
}

// For amplitude ratios, so 0.5 is -6.0 dB. The floor turns zero into -180 dB instead of minus
// infinity.
double decibels (double ratio) { return 20.0 * std::log10 (std::max (1.0e-9, ratio)); }

// Index 7 becomes "007" and a space before the name, so files sort in catalogue order and presets
// whose names reduce to the same legal file name still get separate files.
std::string presetFileStem (int index, const juce::String& name)
{
    return (juce::String (index).paddedLeft ('0', 3) + " " + juce::File::createLegalFileName (name)).toStdString();
}

int commandRenderAll (const std::vector<std::string>& argv)
{
    const Arguments args (argv, {"spectrograms"}, {"out", "phrase", "only", "set", "user-dir"});
    if (! args.positional().empty())
        throw UsageError {"render-all: unexpected argument '" + args.positional().front() + "'"};
    const auto out = args.get ("out");
    if (! out)
        throw UsageError {"render-all needs --out DIR"};
    // Checked before the output folder is created, so a mistyped phrase leaves nothing behind on
    // disk.
    std::optional<Phrase> forced;
    if (auto name = args.get ("phrase"))
    {
        forced = phraseFromName (*name);
        if (! forced)
            throw UsageError {"--phrase must be chord, bass, arp or lead, not '" + *name + "'"};
    }

    const auto dir = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (*out));
    if (! dir.createDirectory())
        throw UsageError {"cannot create '" + *out + "'"};

    const auto userDir = args.get ("user-dir");
    const auto userFolder =
        userDir ? juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (*userDir)) : juce::File();

    juce::String report ("index\tname\tcategory\tpeak\trms\tcentroid_hz\tlow_share\tphrase\tlufs\tpeak_dbfs\tdc_"
                         "db\tsub40_share\n");
    std::vector<double> loudness;
    double worstDc = 0.0;
    std::vector<std::pair<juce::String, juce::Image>> tiles;
    const auto& catalogue = factoryCatalogue();
    bool allFinite = true;
    for (size_t i = 0; i < catalogue.size(); ++i)
    {
        const auto& preset = catalogue[i];
        // Names must match exactly and in full. Skipped presets do not shift the numbering, so
        // file names and report indices are the same in a filtered run.
        const auto only = args.all ("only");
        if (! only.empty() && std::find (only.begin(), only.end(), preset.name.toStdString()) == only.end())
            continue;
        const auto phrase = forced ? *forced : phraseForCategory (preset.category);
        const auto options = phraseOptions (phrase, false);

        // A new processor for each preset keeps voices, effect tails and --set changes from
        // leaking into the next render.
        CaldrithProcessor processor (userFolder);
        loadFactoryPreset (processor, (int) i);
        // Comes after the preset load, so that an assignment overrides the preset's value instead
        // of being replaced by it.
        for (const auto& assignment : args.all ("set"))
            applySet (processor, assignment);
        const auto result = renderProcessor (processor, options);
        const auto stats = analyseRender (result.audio, options.sampleRate);
        // A bad render does not stop the run; its files and report line are still written, and the
        // exit status tells at the end.
        allFinite = allFinite && stats.allFinite;

        const auto stem = presetFileStem ((int) i, preset.name);
        writeWav (result.audio, options.sampleRate, dir.getChildFile (stem + ".wav").getFullPathName().toStdString());
        if (args.has ("spectrograms"))
            tiles.emplace_back (stem, writeSpectrogram (result.audio, dir.getChildFile (stem + ".png")));

        const auto rmsDb = decibels (stats.rms);
        const auto peakDb = decibels (stats.peak);
        const auto dcDb = decibels (stats.dcRatio);
        // Index 0 is rendered and reported like the others but kept out of the loudness spread and
        // the worst DC figure.
        if (i > 0)
        {
            loudness.push_back (stats.loudness);
            worstDc = std::max (worstDc, stats.dcRatio);
        }
        std::printf ("%3d/%d  %-26s %-6s %6.1f LUFS  peak %5.1f dBFS  rms %.1f dB  dc %6.1f dB  centroid %5.0f Hz  "
                     "low %.2f  sub40 %.2f\n",
                     (int) i, (int) catalogue.size() - 1, preset.name.toRawUTF8(), phraseName (phrase), stats.loudness,
                     peakDb, rmsDb, dcDb, stats.centroidHz, stats.lowShare, stats.subShare);
        // A full run takes a while; flushing shows progress even when stdout is a pipe or a file.
        std::fflush (stdout);
        // The fields must stay in the order of the header line above, which names twelve columns;
        // change the two together.
        report << (int) i << "\t" << preset.name << "\t" << preset.category << "\t" << juce::String (stats.peak, 4)
               << "\t" << juce::String (stats.rms, 5) << "\t" << juce::String (stats.centroidHz, 1) << "\t"
               << juce::String (stats.lowShare, 4) << "\t" << phraseName (phrase) << "\t"
               << juce::String (stats.loudness, 2) << "\t" << juce::String (peakDb, 2) << "\t" << juce::String (dcDb, 1)
               << "\t" << juce::String (stats.subShare, 4) << "\n";
    }

    if (! dir.getChildFile ("report.tsv").replaceWithText (report, false, false, "\n"))
        throw UsageError {"cannot write the report in '" + *out + "'"};
    if (! tiles.empty())
        writeContactSheet (tiles, dir.getChildFile ("contact-sheet.png"));

    // Init is a starting point, not a sound; the spread is over the designed presets.
    if (! loudness.empty())
    {
        // The check above matters here: if --only selects just index 0 the list is empty, and
        // there would be no minimum or maximum to dereference.
        const auto [quietest, loudest] = std::minmax_element (loudness.begin(), loudness.end());
        std::printf ("loudness spread %.1f LU (%.1f to %.1f LUFS), worst DC %.1f dB below the RMS\n",
                     *loudest - *quietest, *quietest, *loudest, -decibels (worstDc));
    }
    std::printf ("wrote %d renders and report.tsv to %s\n", (int) catalogue.size(), dir.getFullPathName().toRawUTF8());
    // Status 1 means that at least one render held a NaN or infinity; a large loudness spread or
    // DC offset is only printed.
    return allFinite ? 0 : 1;
}
} // namespace caldrith::cli
