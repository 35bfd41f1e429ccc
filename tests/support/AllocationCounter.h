#pragma once

#include <atomic>

namespace caldrith::test
{
// Counts heap allocations and frees made on the calling thread while an instance is alive.
class AllocationCounter
{
public:
    AllocationCounter();
    ~AllocationCounter();

    long allocations() const;
    long frees() const;
};
} // namespace caldrith::test
