/*
 * Runs a function in a forked child under time and memory limits and reports how it ended. The
 * child sets its limits, runs the body and exits with its result, which the parent collects and
 * times.
 */
#include "support/BoundedRun.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Sanitizers reserve huge address ranges, which an address space limit would break.
#define CALDRITH_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define CALDRITH_SANITIZED 1
#endif
#endif

namespace caldrith::test
{
namespace
{
std::size_t currentAddressSpace()
{
    unsigned long pages = 0;
    if (auto* statm = std::fopen ("/proc/self/statm", "r"))
    {
        if (std::fscanf (statm, "%lu", &pages) != 1)
            pages = 0;
        std::fclose (statm);
    }
    return (std::size_t) pages * (std::size_t) sysconf (_SC_PAGESIZE);
}
} // namespace

BoundedResult runBounded (const std::function<int()>& body, int timeLimitMs, std::size_t extraBytes)
{
    const auto start = std::chrono::steady_clock::now();
    // Text still buffered would be copied into the child and could appear twice.
    std::fflush (nullptr);
    const pid_t child = fork();
    if (child == 0)
    {
#ifndef CALDRITH_SANITIZED
        const rlimit limit {currentAddressSpace() + extraBytes, currentAddressSpace() + extraBytes};
        setrlimit (RLIMIT_AS, &limit);
#else
        (void) extraBytes;
#endif
        itimerval timer {};
        timer.it_value.tv_sec = timeLimitMs / 1000;
        timer.it_value.tv_usec = (timeLimitMs % 1000) * 1000;
        // The default action ends the process, whatever handler was inherited.
        signal (SIGALRM, SIG_DFL);
        setitimer (ITIMER_REAL, &timer, nullptr);
        // _exit skips the parent's exit handlers and static destructors; only eight bits survive,
        // so 256 reads as 0.
        _exit (body() & 0xff);
    }

    BoundedResult result;
    int status = 0;
    if (child > 0 && waitpid (child, &status, 0) == child && WIFEXITED (status))
    {
        result.finished = true;
        result.exitCode = WEXITSTATUS (status);
    }
    result.milliseconds = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
    return result;
}
} // namespace caldrith::test
