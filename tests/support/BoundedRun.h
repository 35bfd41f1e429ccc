#pragma once

#include <cstddef>
#include <functional>

namespace caldrith::test
{
struct BoundedResult
{
    bool finished = false; // returned within the time limit (not killed, not crashed)
    int exitCode = -1;     // what the body returned
    double milliseconds = 0.0;
};

// Runs `body` in a forked child with a time limit and, outside sanitizer builds, an address
// space limit of `extraBytes` beyond what the process already has, so that a hang, a crash or
// a huge allocation fails one case instead of the whole run. The body must not need other threads.
BoundedResult runBounded (const std::function<int()>& body, int timeLimitMs, std::size_t extraBytes);
} // namespace caldrith::test
