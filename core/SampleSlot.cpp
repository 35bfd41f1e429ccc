/*
 * Decodes a user's sample into one or two channels of float audio and manages the slot that
 * publishes it. SampleLoadJob runs the decode on a pool thread and hands the outcome to its
 * callback. Publishing swaps the slot's `live` pointer and puts the replaced audio on a retired
 * list, stamped with a block count, until sweep frees it. Input that cannot be used comes back as
 * a message without data, while an abandoned decode returns a default result.
 */
#include "core/SampleSlot.h"

#include "presets/RegularFile.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>

namespace caldrith
{
namespace
{
// 16384 frames, about a third of a second at 48 kHz, are decoded between two checks of the stop
// request.
constexpr int kReadChunkFrames = 1 << 14;

DecodeResult failure (juce::String message) { return {nullptr, std::move (message)}; }

DecodeResult decodeFromStream (juce::InputStream& stream, const juce::String& name, const ShouldStop& shouldStop)
{
    auto opened = createSampleReader (stream, shouldStop);
    if (opened.reader == nullptr)
        return failure (opened.message.isNotEmpty() ? opened.message : juce::String (sampleMessages::notReadable));

    auto& reader = *opened.reader;
    const double rate = reader.sampleRate;
    // Also catches a valid file whose audio chunk is empty, which the reader reports as zero
    // frames.
    if (opened.frames < 64)
        return failure (sampleMessages::unsupported);

    const auto limit = (int64_t) std::trunc (rate * kMaxUserSampleSeconds);
    // The minimum is taken in 64 bits before narrowing, so the file's own length never reaches the
    // int unclipped.
    const auto frames = (int) std::min<int64_t> (limit, opened.frames);

    auto data = std::make_unique<SampleData>();
    data->name = name.toStdString();
    data->sampleRate = rate;
    data->length = frames;
    data->channels = reader.numChannels < 2 ? 1 : 2;
    // Reserved, not filled: the pages are touched chunk by chunk, so even a minute of many
    // channels can be abandoned between chunks instead of after zeroing it all.
    for (int c = 0; c < data->channels; ++c)
        data->channelData[(size_t) c].reserve ((size_t) frames);

    // Only the channels kept are read, so a file claiming many channels costs no more memory.
    for (int offset = 0; offset < frames; offset += kReadChunkFrames)
    {
        if (shouldStop && shouldStop())
            return {};
        const int n = std::min (kReadChunkFrames, frames - offset);
        // Growth stays within the reserved capacity, so no chunk causes the earlier audio to be
        // reallocated and copied.
        for (int c = 0; c < data->channels; ++c)
            data->channelData[(size_t) c].resize ((size_t) (offset + n));
        float* dest[2] = {data->channelData[0].data() + offset,
                          data->channels > 1 ? data->channelData[1].data() + offset : nullptr};
        reader.read (dest, data->channels, offset, n);
        // Float files can hold NaN or infinity; these become silence before computeOverview or
        // playback can meet them.
        for (int c = 0; c < data->channels; ++c)
            for (int i = 0; i < n; ++i)
                if (! std::isfinite (dest[c][i]))
                    dest[c][i] = 0.0f;
    }
    // A stop during the last chunk makes the stream return no more bytes, so the audio may be
    // incomplete although the loop has finished. It is dropped here.
    if (shouldStop && shouldStop())
        return {};

    computeOverview (*data);

    DecodeResult result;
    result.data = std::move (data);
    // A shortened sample is still a success: the result carries both the data and this message. A
    // file exactly at the limit gets no message.
    if (opened.frames > limit)
        result.message = sampleMessages::shortened;
    return result;
}
} // namespace

const char* stateName (SampleSlotState state) noexcept
{
    switch (state)
    {
    case SampleSlotState::Empty:
        return "Empty";
    case SampleSlotState::Loading:
        return "Loading";
    case SampleSlotState::Loaded:
        return "Loaded";
    case SampleSlotState::Missing:
        return "Missing";
    case SampleSlotState::Failed:
        return "Failed";
    }
    return "Empty";
}

// Makes new audio live. The old data is retired, not deleted, because a reader that fetched `live`
// before the store may still be using it; moving the unique_ptr leaves the audio at the same
// address. `path`, `message` and `state` are left for the caller to set.
void SampleSlot::publish (std::unique_ptr<SampleData> data, const juce::String& fromPath, uint64_t processedBlocks)
{
    if (owned != nullptr)
        retired.push_back ({std::move (owned), processedBlocks});
    owned = std::move (data);
    ownedPath = fromPath;
    live.store (owned.get());
}

// Takes the audio out of use but keeps `path` and `state`. On a slot that holds nothing, no entry
// is added to the retired list.
void SampleSlot::release (uint64_t processedBlocks)
{
    live.store (nullptr);
    if (owned != nullptr)
        retired.push_back ({std::move (owned), processedBlocks});
    ownedPath.clear();
}

// Keeps the full path in the slot, so the reference survives while the file is absent; only the
// message uses the shown form.
void SampleSlot::markMissing (const juce::String& fullPath, const juce::String& shownPath, uint64_t processedBlocks)
{
    release (processedBlocks);
    path = fullPath;
    message = sampleMessages::missingPrefix + shownPath;
    state = SampleSlotState::Missing;
}

// Audio retired at block 100 is freed once the count reaches 102, which lets a block already
// running at the swap finish first. When not prepared, everything goes at once.
void SampleSlot::sweep (bool prepared, uint64_t processedBlocks)
{
    retired.erase (std::remove_if (retired.begin(), retired.end(),
                                   [&] (const Retired& r)
                                   { return ! prepared || processedBlocks >= r.blockCount + 2; }),
                   retired.end());
}

bool isRegularFileAt (const juce::String& path)
{
    // A relative path would be resolved against whatever the host's working folder is.
    if (path.isEmpty() || ! juce::File::isAbsolutePath (path))
        return false;
    std::error_code error;
    // The error_code overload turns a file system error into false instead of an exception.
    // Symbolic links are followed, so a link to a regular file counts.
    return std::filesystem::is_regular_file (std::filesystem::path (juce::File (path).getFullPathName().toStdString()),
                                             error);
}

juce::String fileNameOfPath (const juce::String& path)
{
    // Both separators are tried on every platform, because a saved path may come from another
    // system: "C:\kits\snare.wav" gives "snare.wav". With no separator `cut` is -1 and the whole
    // string is returned.
    const int cut = std::max (path.lastIndexOfChar ('/'), path.lastIndexOfChar ('\\'));
    return path.substring (cut + 1);
}

DecodeResult decodeUserSample (const juce::String& path, const ShouldStop& shouldStop)
{
    if (! isRegularFileAt (path))
        return failure (sampleMessages::fileNotFound);

    const juce::File file (path);
    qnk::presets::FileProblem problem;
    // The file can vanish after the check above, so opening reports its own problem and "not
    // found" is handled again.
    auto stream = qnk::presets::RegularFileInputStream::open (file, std::numeric_limits<juce::int64>::max(), problem);
    if (stream == nullptr)
        return failure (problem == qnk::presets::FileProblem::notFound ? sampleMessages::fileNotFound
                                                                       : sampleMessages::notReadable);
    return decodeFromStream (*stream, file.getFileNameWithoutExtension(), shouldStop);
}

DecodeResult decodeUserSample (std::unique_ptr<juce::InputStream> stream, const juce::String& name,
                               const ShouldStop& shouldStop)
{
    if (stream == nullptr)
        return failure (sampleMessages::fileNotFound);
    return decodeFromStream (*stream, name, shouldStop);
}

SampleLoadJob::SampleLoadJob (int layerIn, juce::String pathIn, Deliver deliverIn)
    : juce::ThreadPoolJob ("sample load"), layer (layerIn), path (std::move (pathIn)), deliver (std::move (deliverIn))
{
}

juce::ThreadPoolJob::JobStatus SampleLoadJob::runJob()
{
    auto decoded = decodeUserSample (path, [this] { return shouldExit(); });
    // Interrupted only when the processor is going away; nobody wants the result.
    if (shouldExit())
        return jobHasFinished;

    SampleLoadResult result;
    result.layer = layer;
    result.path = path;
    result.data = std::move (decoded.data);
    result.message = decoded.message;
    // Called on the pool thread, and for failed decodes too; then `data` is null and `message`
    // gives the reason.
    deliver (std::move (result));
    return jobHasFinished;
}
} // namespace caldrith
