/*
 * Drives the processor offline the way a host would, and holds the note, MIDI file, WAV and sample
 * loading helpers around that. parseNotes and readMidiFile produce the input that RenderOptions
 * carries, renderProcessor turns it into audio with level and CPU figures, and writeWav stores the
 * audio. Samples load asynchronously, so loadSamples has to finish before a render that should
 * contain them. Bad input and failed file operations are thrown as UsageError.
 */
#include "Render.h"

#include "CliSupport.h"

#include "presets/RegularFile.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <ctime>

namespace caldrith::cli
{
namespace
{
// 64 << 20 is 67,108,864 bytes, the 64 MiB named in readMidiFile's error text; change both
// together.
constexpr juce::int64 kMaxMidiFileBytes = 64 << 20;
// A host transport that moves forward block by block while playing.
class TransportHead : public juce::AudioPlayHead
{
public:
    explicit TransportHead (const RenderOptions& o) : bpm (o.bpm), playing (o.playing), ppq (o.ppq) {}

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (bpm);
        info.setPpqPosition (ppq);
        info.setIsPlaying (playing);
        info.setTimeSignature (TimeSignature {});
        return info;
    }

    void advance (int samples, double sampleRate)
    {
        // Samples to seconds to quarter notes: 512 samples at 48 kHz and 120 BPM move ppq by 512 /
        // 48000 * 120 / 60 = 0.0213. A stopped transport keeps its start position for the whole
        // render.
        if (playing)
            ppq += samples / sampleRate * bpm / 60.0;
    }

private:
    double bpm;
    bool playing;
    double ppq;
};
} // namespace

double threadCpuSeconds()
{
    timespec ts {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &ts);
    // Counts only the calling thread, so time the processor spends on other threads is not in the
    // figure.
    return (double) ts.tv_sec + (double) ts.tv_nsec * 1e-9;
}

// "60,64:90" gives note 60 with the default velocity 100 and note 64 with velocity 90. Empty
// items, as in "60,,64", are skipped, but a text without a single note is an error.
std::vector<HeldNote> parseNotes (const std::string& text)
{
    std::vector<HeldNote> notes;
    for (const auto& item : juce::StringArray::fromTokens (juce::String (text), ",", ""))
    {
        const auto token = item.trim();
        if (token.isEmpty())
            continue;
        HeldNote n;
        const auto noteText = token.upToFirstOccurrenceOf (":", false, false).toStdString();
        n.note = (int) parseNumber (noteText, "--notes");
        if (token.containsChar (':'))
            n.velocity =
                (int) parseNumber (token.fromFirstOccurrenceOf (":", false, false).toStdString(), "--notes velocity");
        if (n.note < 0 || n.note > 127)
            throw UsageError {"--notes: note " + std::to_string (n.note) + " is outside 0 ... 127"};
        // Velocity 0 is excluded because MIDI reads a note-on with velocity 0 as a note-off.
        if (n.velocity < 1 || n.velocity > 127)
            throw UsageError {"--notes: velocity " + std::to_string (n.velocity) + " is outside 1 ... 127"};
        notes.push_back (n);
    }
    if (notes.empty())
        throw UsageError {"--notes: no notes in '" + text + "'"};
    return notes;
}

juce::MidiMessageSequence readMidiFile (const std::string& path)
{
    juce::File file (juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (path)));
    qnk::presets::FileProblem problem;
    // A FIFO or device would block or never end.
    auto in = qnk::presets::RegularFileInputStream::open (file, kMaxMidiFileBytes, problem);
    juce::MidiFile midiFile;
    if (in == nullptr)
        throw UsageError {"cannot open MIDI file '" + path + "' (not a regular file of at most 64 MiB)"};
    if (! midiFile.readFrom (*in))
        throw UsageError {"not a Standard MIDI File: '" + path + "'"};
    // renderProcessor multiplies timestamps by the sample rate, so they must be seconds, not
    // ticks.
    midiFile.convertTimestampTicksToSeconds();

    juce::MidiMessageSequence all;
    for (int t = 0; t < midiFile.getNumTracks(); ++t)
        all.addSequence (*midiFile.getTrack (t), 0.0);
    // Pairs note-ons with note-offs once the tracks have been merged, since each addSequence
    // brings in new events.
    all.updateMatchedPairs();
    return all;
}

RenderResult renderProcessor (CaldrithProcessor& processor, const RenderOptions& o)
{
    const auto layout = o.channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    // Rate, block size and channel layout are set before prepareToPlay, which may size its buffers
    // from them.
    processor.setPlayConfigDetails (0, o.channels, o.sampleRate, o.blockSize);
    processor.getBus (false, 0)->setCurrentLayout (layout);
    processor.prepareToPlay (o.sampleRate, o.blockSize);

    TransportHead head (o);
    // The processor keeps a bare pointer to this local, so it is reset to null after the loop,
    // before head goes out of scope.
    processor.setPlayHead (&head);

    const auto total = (int64_t) std::llround (o.seconds * o.sampleRate);
    const auto releaseSample = (int64_t) std::llround (o.releaseAt * o.sampleRate);

    RenderResult result;
    result.audio.setSize (o.channels, (int) total);
    result.audio.clear();

    juce::AudioBuffer<float> block (o.channels, o.blockSize);
    juce::MidiBuffer midi;
    int midiIndex = 0;

    const double cpuStart = threadCpuSeconds();
    for (int64_t pos = 0; pos < total; pos += o.blockSize)
    {
        // The last block may be shorter: 1000 samples in blocks of 512 run as 512 and 488.
        const int n = (int) std::min<int64_t> (o.blockSize, total - pos);
        midi.clear();
        if (pos == 0)
            for (const auto& note : o.notes)
                midi.addEvent (juce::MidiMessage::noteOn (1, note.note, (juce::uint8) note.velocity), 0);
        // Note-offs go into the one block that contains the release, at their offset in it. With
        // 48 kHz, blocks of 512 and a release at 2 s, sample 96000 falls in the block starting at
        // 95744, at offset 256. A releaseAt past the end sends none.
        if (releaseSample >= pos && releaseSample < pos + n)
            for (const auto& note : o.notes)
                midi.addEvent (juce::MidiMessage::noteOff (1, note.note), (int) (releaseSample - pos));

        // midiIndex carries on from block to block and the loop stops at the first event beyond
        // this block, so the sequence must be in time order; a late entry would hold back those
        // behind it.
        while (midiIndex < o.midi.getNumEvents())
        {
            const auto& m = o.midi.getEventPointer (midiIndex)->message;
            const auto at = (int64_t) std::llround (m.getTimeStamp() * o.sampleRate);
            if (at >= pos + n)
                break;
            // Meta and SysEx events are not sent, but the index still moves past them. An event
            // timed before the block start is clamped to offset 0.
            if (! m.isMetaEvent() && ! m.isSysEx())
                midi.addEvent (m, (int) std::max<int64_t> (0, at - pos));
            ++midiIndex;
        }

        // The final true avoids reallocation, so the shorter last block reuses the memory
        // allocated above.
        block.setSize (o.channels, n, false, false, true);
        block.clear();
        processor.processBlock (block, midi);
        for (int c = 0; c < o.channels; ++c)
            result.audio.copyFrom (c, (int) pos, block, c, 0, n);
        head.advance (n, o.sampleRate);
    }
    // Covers the block loop with its MIDI and copying work, but neither prepareToPlay nor the
    // level measurement below.
    result.cpuSeconds = threadCpuSeconds() - cpuStart;
    processor.setPlayHead (nullptr);
    processor.releaseResources();

    double sumSquares = 0.0;
    for (int c = 0; c < o.channels; ++c)
    {
        const float* d = result.audio.getReadPointer (c);
        for (int64_t i = 0; i < total; ++i)
        {
            const float x = d[i];
            result.allFinite = result.allFinite && std::isfinite (x);
            // A NaN fails the comparison and leaves peak as it was, so allFinite is what reveals
            // it.
            result.peak = std::max (result.peak, std::abs (x));
            sumSquares += (double) x * x;
        }
    }
    result.rms = total > 0 ? (float) std::sqrt (sumSquares / ((double) total * o.channels)) : 0.0f;
    // Seconds of audio per CPU second: 4 s rendered in 0.1 s gives 40. Zero means that no CPU time
    // was measured.
    result.realTimeFactor = result.cpuSeconds > 0.0 ? o.seconds / result.cpuSeconds : 0.0;
    return result;
}

void writeWav (const juce::AudioBuffer<float>& audio, double sampleRate, const std::string& path)
{
    const juce::File file (juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (path)));
    if (! file.getParentDirectory().createDirectory())
        throw UsageError {"cannot create the folder of '" + path + "'"};
    // FileOutputStream appends to an existing file, so the old one has to go first.
    file.deleteFile();
    std::unique_ptr<juce::OutputStream> stream = std::make_unique<juce::FileOutputStream> (file);
    if (! static_cast<juce::FileOutputStream&> (*stream).openedOk())
        throw UsageError {"cannot write '" + path + "'"};

    juce::WavAudioFormat wav;
    // 32 bits means float samples in JUCE's WAV writer, so peaks above 1.0 survive. The stream
    // stays with its unique_ptr until a writer exists, so the throw below still frees it.
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), sampleRate, (unsigned int) audio.getNumChannels(), 32, {}, 0));
    if (writer == nullptr)
        throw UsageError {"cannot write a WAV file at this rate or channel count"};
    stream.release(); // the writer owns it now
    if (! writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()))
        throw UsageError {"writing '" + path + "' failed"};
}
void waitForSamples (CaldrithProcessor& processor, int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    auto loading = [&]
    {
        return processor.hasLoadsInFlight() || processor.getSampleSlot (0).state == SampleSlotState::Loading ||
               processor.getSampleSlot (1).state == SampleSlotState::Loading;
    };
    // Delivers once before the first test, so loads that have already finished cost no sleep.
    processor.deliverSampleLoads();
    while (loading())
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            throw UsageError {"sample loading did not finish within " + std::to_string (timeoutMs / 1000) + " s"};
        juce::Thread::sleep (2);
        processor.deliverSampleLoads();
    }
}

void loadSamples (CaldrithProcessor& processor, const std::optional<std::string>& layerA,
                  const std::optional<std::string>& layerB)
{
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    // Both loads are started before the wait, so one timeout covers the two of them.
    if (layerA)
        processor.loadUserSample (0, cwd.getChildFile (juce::String (*layerA)));
    if (layerB)
        processor.loadUserSample (1, cwd.getChildFile (juce::String (*layerB)));
    waitForSamples (processor);
}

void printSampleSlots (CaldrithProcessor& processor, std::FILE* out)
{
    for (int layer = 0; layer < kNumSampleSlots; ++layer)
    {
        const auto& slot = processor.getSampleSlot (layer);
        std::fprintf (out, "sample %c\t%s\t%s\t%s\n", layer == 0 ? 'A' : 'B', stateName (slot.state),
                      slot.path.toRawUTF8(), slot.message.toRawUTF8());
    }
}
} // namespace caldrith::cli
