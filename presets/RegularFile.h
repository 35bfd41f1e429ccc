#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace qnk::presets
{
// Every path that comes from a user, a preset or a host state is read through these, so a FIFO,
// a device, a folder or a symlink loop is refused at once instead of blocking or never ending,
// and a file is never read past the size it had when it was opened. Any thread.

enum class FileProblem
{
    none,
    notFound, // nothing there, a dangling link or a symlink loop
    folder,
    notRegular, // a FIFO, socket or device
    tooLarge,
    unreadable
};

// What stat() says, following links; never opens the file.
FileProblem checkRegularFile (const juce::File& file, juce::int64 maxBytes);
bool isRegularFile (const juce::File& file);
// Whether anything at all is at the path, a dangling or looping link included.
bool anythingAt (const juce::File& file);

// A read-only stream over a regular file, checked again on the open descriptor.
class RegularFileInputStream : public juce::InputStream
{
public:
    // Null with `problem` set unless the file is regular and at most `maxBytes` long.
    static std::unique_ptr<RegularFileInputStream> open (const juce::File& file, juce::int64 maxBytes,
                                                         FileProblem& problem);
    ~RegularFileInputStream() override;

    juce::int64 getTotalLength() override { return size; }
    bool isExhausted() override { return position >= size; }
    int read (void* destBuffer, int maxBytesToRead) override;
    juce::int64 getPosition() override { return position; }
    bool setPosition (juce::int64 newPosition) override;

private:
    RegularFileInputStream (int fd, juce::int64 size);

    int fd;
    juce::int64 size;
    juce::int64 position = 0;
};

// The whole file, if it is regular and at most `maxBytes` long.
FileProblem loadRegularFile (const juce::File& file, juce::int64 maxBytes, juce::MemoryBlock& result);
} // namespace qnk::presets
