#pragma once

namespace caldrith::test
{
// Counts lock and wait calls made on the calling thread while an instance is alive: pthread mutexes
// (lock, trylock, timedlock), rwlocks, spin locks and semaphore waits. Works by
// interposing those symbols in the test binary, so std::mutex and juce::CriticalSection are seen too.
class LockCounter
{
public:
    LockCounter();
    ~LockCounter();

    long locks() const;
};
} // namespace caldrith::test
