/*
 * Hands libFuzzer's bytes to the sample decoding check and aborts with its message when a property
 * fails.
 */
#include "fuzz/FuzzTargets.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto problem = caldrith::fuzz::checkDecodeInput (data, size);
    if (problem.isNotEmpty())
    {
        std::fprintf (stderr, "SampleDecodeFuzz: %s\n", problem.toRawUTF8());
        std::abort();
    }
    return 0;
}
