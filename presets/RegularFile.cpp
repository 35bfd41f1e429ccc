/*
 * Decides from stat() data whether a path may be read, then reads it through a stream that owns
 * its descriptor. open() runs classify() twice, first on the path and then on the opened
 * descriptor, and keeps the size found the second time as the stream's length. loadRegularFile()
 * drains such a stream into memory and changes the caller's block only on success.
 */
#include "presets/RegularFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qnk::presets
{
namespace
{
// The first match decides, so the size counts only for regular files. The limit is inclusive: a
// file of exactly maxBytes passes.
FileProblem classify (const struct stat& info, juce::int64 maxBytes)
{
    if (S_ISDIR (info.st_mode))
        return FileProblem::folder;
    if (! S_ISREG (info.st_mode))
        return FileProblem::notRegular;
    if ((juce::int64) info.st_size > maxBytes)
        return FileProblem::tooLarge;
    return FileProblem::none;
}
} // namespace

FileProblem checkRegularFile (const juce::File& file, juce::int64 maxBytes)
{
    const auto path = file.getFullPathName();
    struct stat info
    {
    };
    // Any stat() failure counts as notFound, a parent folder without search permission included.
    if (path.isEmpty() || ::stat (path.toRawUTF8(), &info) != 0)
        return FileProblem::notFound;
    return classify (info, maxBytes);
}

bool isRegularFile (const juce::File& file)
{
    return checkRegularFile (file, std::numeric_limits<juce::int64>::max()) == FileProblem::none;
}

bool anythingAt (const juce::File& file)
{
    struct stat info
    {
    };
    return file.getFullPathName().isNotEmpty() && ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0;
}

std::unique_ptr<RegularFileInputStream> RegularFileInputStream::open (const juce::File& file, juce::int64 maxBytes,
                                                                      FileProblem& problem)
{
    // Checked before opening too: opening some devices has effects of its own.
    problem = checkRegularFile (file, maxBytes);
    if (problem != FileProblem::none)
        return nullptr;

    // Non-blocking, so that a path swapped for a FIFO after the check cannot stall the open.
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
    {
        problem = errno == ENOENT || errno == ELOOP ? FileProblem::notFound : FileProblem::unreadable;
        return nullptr;
    }

    struct stat info
    {
    };
    // fstat() describes what was really opened, even if the path was swapped after the first
    // check.
    if (::fstat (fd, &info) != 0)
        problem = FileProblem::unreadable;
    else
        problem = classify (info, maxBytes);

    // No stream owns the descriptor yet, so it has to be closed here.
    if (problem != FileProblem::none)
    {
        ::close (fd);
        return nullptr;
    }

    return std::unique_ptr<RegularFileInputStream> (new RegularFileInputStream (fd, (juce::int64) info.st_size));
}

RegularFileInputStream::RegularFileInputStream (int fdIn, juce::int64 sizeIn) : fd (fdIn), size (sizeIn) {}

RegularFileInputStream::~RegularFileInputStream() { ::close (fd); }

int RegularFileInputStream::read (void* destBuffer, int maxBytesToRead)
{
    // A negative request counts as zero. With size 100 and position 90, a request for 64 bytes is
    // cut to 10.
    const auto wanted = juce::jmin ((juce::int64) juce::jmax (0, maxBytesToRead), size - position);
    auto* dest = static_cast<char*> (destBuffer);
    juce::int64 done = 0;

    while (done < wanted)
    {
        // pread() takes its offset as an argument, so position is the only read position to keep
        // right.
        const auto n = ::pread (fd, dest + done, (size_t) (wanted - done), (off_t) (position + done));
        if (n < 0 && errno == EINTR)
            continue;
        // Zero means the file has shrunk since it was opened. The bytes read so far are still
        // returned.
        if (n <= 0)
            break;
        done += n;
    }

    position += done;
    return (int) done;
}

bool RegularFileInputStream::setPosition (juce::int64 newPosition)
{
    // An offset outside the file is clamped to its start or end and still reported as success.
    position = juce::jlimit ((juce::int64) 0, size, newPosition);
    return true;
}

FileProblem loadRegularFile (const juce::File& file, juce::int64 maxBytes, juce::MemoryBlock& result)
{
    FileProblem problem;
    auto stream = RegularFileInputStream::open (file, maxBytes, problem);
    if (stream == nullptr)
        return problem;

    juce::MemoryBlock bytes ((size_t) stream->getTotalLength());
    auto* dest = static_cast<char*> (bytes.getData());
    for (size_t done = 0; done < bytes.getSize();)
    {
        // read() counts in int, so large files are fetched in steps of at most 1 GiB.
        const int n = stream->read (dest + done, (int) juce::jmin<size_t> (bytes.getSize() - done, 1 << 30));
        if (n <= 0)
            return FileProblem::unreadable;
        done += (size_t) n;
    }

    result = std::move (bytes);
    return FileProblem::none;
}
} // namespace qnk::presets
