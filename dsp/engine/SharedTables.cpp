#include "dsp/engine/SharedTables.h"

#include "dsp/common/Parallel.h"
#include "dsp/engines/GrainSources.h"
#include "dsp/engines/TableBank.h"

#include <atomic>
#include <system_error>

namespace caldrith
{
namespace
{
std::atomic<bool> built {false};
}

void buildSharedTables()
{
    if (built.load (std::memory_order_acquire))
        return; // no threads for a build long done
    runTogether (2,
                 [] (int task)
                 {
                     if (task == 0)
                         (void) tableBank();
                     else
                         (void) builtInSources();
                 });
    built.store (true, std::memory_order_release);
}

SharedTablesBuild::SharedTablesBuild() noexcept
{
    if (built.load (std::memory_order_acquire))
        return;
    try
    {
        thread = std::thread (buildSharedTables);
    }
    catch (const std::system_error&)
    {
        // No thread to spare: the first engine builds the tables itself.
    }
}

SharedTablesBuild::~SharedTablesBuild()
{
    if (thread.joinable())
        thread.join();
}
} // namespace caldrith
