#include "dsp/engine/SharedTables.h"

#include "dsp/common/Parallel.h"
#include "dsp/engines/GrainSources.h"
#include "dsp/engines/TableBank.h"

#include <system_error>

namespace caldrith
{
void buildSharedTables()
{
    runTogether (2,
                 [] (int task)
                 {
                     if (task == 0)
                         (void) tableBank();
                     else
                         (void) builtInSources();
                 });
}

SharedTablesBuild::SharedTablesBuild() noexcept
{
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
