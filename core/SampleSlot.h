#pragma once

#include "core/SampleReader.h"
#include "dsp/engines/SampleData.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace caldrith
{
inline constexpr int kNumSampleSlots = 2;
inline constexpr double kMaxUserSampleSeconds = 60.0;

enum class SampleSlotState : int
{
    Empty = 0,
    Loading = 1,
    Loaded = 2,
    Missing = 3,
    Failed = 4
};

const char* stateName (SampleSlotState state) noexcept;

namespace sampleMessages
{
inline constexpr const char* fileNotFound = "File not found";
inline constexpr const char* notReadable = "Not a readable audio file (WAV, AIFF or FLAC)";
inline constexpr const char* unsupported = "Unsupported sample rate or empty file";
inline constexpr const char* shortened = "Longer than 60 s: the first 60 s are used";
inline constexpr const char* missingPrefix = "Missing: ";
} // namespace sampleMessages

// A layer's user sample. Everything but `live` belongs to the message thread;
// the audio thread only loads `live`.
struct SampleSlot
{
    struct Retired
    {
        std::unique_ptr<SampleData> data;
        uint64_t blockCount = 0;
    };

    SampleSlotState state = SampleSlotState::Empty;
    juce::String path;
    juce::String message;
    std::atomic<const SampleData*> live {nullptr};
    std::unique_ptr<SampleData> owned;
    juce::String ownedPath; // the file `owned` was decoded from
    std::vector<Retired> retired;

    // The reference a saved state or preset gets: what plays. A failed replacement keeps its path and message
    // for the editor, while the sample before it goes on playing and is what a reopened project must load.
    juce::String savedPath() const { return state == SampleSlotState::Failed && owned != nullptr ? ownedPath : path; }

    // Publishes new data; the old data waits in `retired` until no block can hold it.
    void publish (std::unique_ptr<SampleData> data, const juce::String& fromPath, uint64_t processedBlocks);
    // `live` goes to none first, so the audio thread stops using the data before it is retired.
    void release (uint64_t processedBlocks);
    void markMissing (const juce::String& fullPath, const juce::String& shownPath, uint64_t processedBlocks);
    // Frees retired data once two further blocks have completed, or at once when no block runs.
    void sweep (bool prepared, uint64_t processedBlocks);
};

struct SampleLoadResult
{
    int layer = 0;
    juce::String path;
    std::unique_ptr<SampleData> data;
    juce::String message;
};

struct DecodeResult
{
    std::unique_ptr<SampleData> data;
    juce::String message;
};

DecodeResult decodeUserSample (const juce::String& path, const ShouldStop& shouldStop = {});
// The same decoding from a stream; `name` becomes the sample's name.
DecodeResult decodeUserSample (std::unique_ptr<juce::InputStream> stream, const juce::String& name,
                               const ShouldStop& shouldStop = {});

// Absolute on this platform and naming an existing regular file (not a folder, device or pipe).
bool isRegularFileAt (const juce::String& path);

// The part after the last separator, '/' or '\\', whichever system wrote the path.
juce::String fileNameOfPath (const juce::String& path);

// Decodes one file on the loader pool and hands the result to `deliver`.
class SampleLoadJob : public juce::ThreadPoolJob
{
public:
    using Deliver = std::function<void (SampleLoadResult&&)>;

    SampleLoadJob (int layer, juce::String path, Deliver deliver);
    JobStatus runJob() override;

private:
    int layer;
    juce::String path;
    Deliver deliver;
};
} // namespace caldrith
