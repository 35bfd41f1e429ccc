#include "core/SampleSlot.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace caldrith
{
namespace
{
constexpr int kReadChunkFrames = 1 << 16;

DecodeResult failure (const char* message) { return {nullptr, message}; }

DecodeResult decodeFromReader (juce::AudioFormatReader& reader, const juce::String& name, const ShouldStop& shouldStop)
{
    const double rate = reader.sampleRate;
    // Written as a range test so that a NaN rate is refused too.
    if (! (rate >= 8000.0 && rate <= 384000.0) || reader.lengthInSamples < 64)
        return failure (sampleMessages::unsupported);

    const auto limit = (int64_t) std::trunc (rate * kMaxUserSampleSeconds);
    auto available = reader.lengthInSamples;
    // An uncompressed file holds no more frames than its bytes allow; a damaged header that claims
    // more would have the reader make up silence for frames (and channels) that are not there.
    const auto format = reader.getFormatName();
    if (reader.input != nullptr && (format == "WAV file" || format == "AIFF file"))
    {
        const auto bytes = reader.input->getTotalLength();
        const auto frameBytes = (int64_t) reader.numChannels * std::max (1, (int) reader.bitsPerSample / 8);
        if (bytes > 0 && frameBytes > 0)
            available = std::min<int64_t> (available, bytes / frameBytes);
    }
    if (available < 64)
        return failure (sampleMessages::unsupported);
    const auto frames = (int) std::min<int64_t> (limit, available);

    auto data = std::make_unique<SampleData>();
    data->name = name.toStdString();
    data->sampleRate = rate;
    data->length = frames;
    data->channels = reader.numChannels < 2 ? 1 : 2;
    for (int c = 0; c < data->channels; ++c)
        data->channelData[(size_t) c].assign ((size_t) frames, 0.0f);

    // Only the channels kept are read, so a file claiming many channels costs no more memory.
    for (int offset = 0; offset < frames; offset += kReadChunkFrames)
    {
        if (shouldStop && shouldStop())
            return {};
        const int n = std::min (kReadChunkFrames, frames - offset);
        float* dest[2] = {data->channelData[0].data() + offset,
                          data->channels > 1 ? data->channelData[1].data() + offset : nullptr};
        reader.read (dest, data->channels, offset, n);
    }

    for (int c = 0; c < data->channels; ++c)
        for (auto& x : data->channelData[(size_t) c])
            if (! std::isfinite (x))
                x = 0.0f;

    computeOverview (*data);

    DecodeResult result;
    result.data = std::move (data);
    if (reader.lengthInSamples > limit)
        result.message = sampleMessages::shortened;
    return result;
}

std::unique_ptr<juce::AudioFormatReader> createReader (std::unique_ptr<juce::InputStream> stream)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    return std::unique_ptr<juce::AudioFormatReader> (formats.createReaderFor (std::move (stream)));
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

void SampleSlot::publish (std::unique_ptr<SampleData> data, const juce::String& fromPath, uint64_t processedBlocks)
{
    if (owned != nullptr)
        retired.push_back ({std::move (owned), processedBlocks});
    owned = std::move (data);
    ownedPath = fromPath;
    live.store (owned.get());
}

void SampleSlot::release (uint64_t processedBlocks)
{
    live.store (nullptr);
    if (owned != nullptr)
        retired.push_back ({std::move (owned), processedBlocks});
    ownedPath.clear();
}

void SampleSlot::markMissing (const juce::String& fullPath, const juce::String& shownPath, uint64_t processedBlocks)
{
    release (processedBlocks);
    path = fullPath;
    message = sampleMessages::missingPrefix + shownPath;
    state = SampleSlotState::Missing;
}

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
    return std::filesystem::is_regular_file (std::filesystem::path (juce::File (path).getFullPathName().toStdString()),
                                             error);
}

juce::String fileNameOfPath (const juce::String& path)
{
    const int cut = std::max (path.lastIndexOfChar ('/'), path.lastIndexOfChar ('\\'));
    return path.substring (cut + 1);
}

DecodeResult decodeUserSample (const juce::String& path, const ShouldStop& shouldStop)
{
    if (! isRegularFileAt (path))
        return failure (sampleMessages::fileNotFound);

    const juce::File file (path);
    auto reader = createReader (file.createInputStream());
    if (reader == nullptr)
        return failure (sampleMessages::notReadable);
    return decodeFromReader (*reader, file.getFileNameWithoutExtension(), shouldStop);
}

DecodeResult decodeUserSample (std::unique_ptr<juce::InputStream> stream, const juce::String& name,
                               const ShouldStop& shouldStop)
{
    if (stream == nullptr)
        return failure (sampleMessages::fileNotFound);
    auto reader = createReader (std::move (stream));
    if (reader == nullptr)
        return failure (sampleMessages::notReadable);
    return decodeFromReader (*reader, name, shouldStop);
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
    deliver (std::move (result));
    return jobHasFinished;
}
} // namespace caldrith
