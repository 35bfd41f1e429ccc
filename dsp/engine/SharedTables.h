#pragma once

#include <thread>

namespace caldrith
{
// Builds the read-only tables every engine shares (the wavetable bank and the built-in grain
// sources), once per process, side by side; returns when both are built.
void buildSharedTables();

// Starts that build on a thread of its own, so that whoever creates the first engine can do other
// work meanwhile; an engine created before the build ends waits for it. Joins on destruction; starts
// nothing once the tables are built.
class SharedTablesBuild
{
public:
    SharedTablesBuild() noexcept;
    ~SharedTablesBuild();

    SharedTablesBuild (const SharedTablesBuild&) = delete;
    SharedTablesBuild& operator= (const SharedTablesBuild&) = delete;

private:
    std::thread thread;
};
} // namespace caldrith
