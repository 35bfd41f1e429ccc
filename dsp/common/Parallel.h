#pragma once

#include <system_error>
#include <thread>
#include <vector>

namespace caldrith
{
// Runs task (0) ... task (count - 1) on threads of their own and returns when all are done; a task
// that cannot get a thread runs on the caller's. For the one-time builds before audio starts: each
// task writes only its own output, so the result does not depend on the order the tasks finish in.
template <typename Task> void runTogether (int count, const Task& task)
{
    std::vector<std::thread> threads;
    threads.reserve ((size_t) count);
    for (int i = 0; i < count; ++i)
    {
        try
        {
            threads.emplace_back ([&task, i] { task (i); });
        }
        catch (const std::system_error&)
        {
            task (i);
        }
    }
    for (auto& t : threads)
        t.join();
}
} // namespace caldrith
