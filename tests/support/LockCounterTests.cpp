/*
 * Checks LockCounter against real JUCE and standard library locks. One test takes each kind of
 * lock once under a new counter, then has another thread lock while this one counts, and finally
 * locks with no counter alive.
 */
#include "support/LockCounter.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <shared_mutex>
#include <thread>

using caldrith::test::LockCounter;

TEST (LockCounter, CountsTheLocksOfTheCallingThreadOnly)
{
    juce::CriticalSection section;
    std::mutex mutex;
    std::shared_mutex shared;
    juce::SpinLock spin; // atomics only: no call to count
    const struct
    {
        const char* what;
        std::function<void()> lock;
        // Try-locks are expected to count 1 like the blocking ones, since the call is counted
        // whatever its result.
        long expected;
    } cases[] = {
        {"CriticalSection", [&] { const juce::ScopedLock l (section); }, 1},
        {"CriticalSection try", [&] { const juce::ScopedTryLock l (section); }, 1},
        {"std::mutex", [&] { const std::lock_guard<std::mutex> l (mutex); }, 1},
        {"std::mutex try", [&] { std::unique_lock<std::mutex> l (mutex, std::try_to_lock); }, 1},
        {"shared read", [&] { const std::shared_lock<std::shared_mutex> l (shared); }, 1},
        {"shared write", [&] { const std::lock_guard<std::shared_mutex> l (shared); }, 1},
        {"juce::SpinLock", [&] { const juce::SpinLock::ScopedLockType l (spin); }, 0},
    };
    for (const auto& c : cases)
    {
        // A new counter per case starts from zero, and it is created after the std::function, so
        // only the lock inside the call falls within the count.
        LockCounter counter;
        c.lock();
        EXPECT_EQ (counter.locks(), c.expected) << c.what;
    }

    // Another thread locks while this one counts: started and joined outside the count, met by atomics.
    std::atomic<int> step {0};
    std::thread other (
        [&]
        {
            while (step.load() != 1)
                std::this_thread::yield();
            // A hundred locks, so a count shared between threads would show up clearly against the
            // expected 0.
            for (int i = 0; i < 100; ++i)
                const juce::ScopedLock l (section);
            step = 2;
        });
    {
        LockCounter counter;
        // Step goes from 0 to 1 to release the other thread, which sets 2 when its locks are done.
        // Yielding in a loop waits without a mutex or condition variable that could disturb the
        // count.
        step = 1;
        while (step.load() != 2)
            std::this_thread::yield();
        EXPECT_EQ (counter.locks(), 0) << "another thread's locks";
    }
    other.join();

    {
        // Taken while no counter is alive, so it must leave no trace in the next one.
        const std::lock_guard<std::mutex> uncounted (mutex);
    }
    LockCounter fresh;
    EXPECT_EQ (fresh.locks(), 0) << "a new counter starts from zero";
}
