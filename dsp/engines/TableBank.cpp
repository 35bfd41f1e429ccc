#include "dsp/engines/TableBank.h"

namespace caldrith
{
const TableBank& tableBank()
{
    static const TableBank bank;
    return bank;
}
} // namespace caldrith
