#pragma once

namespace caldrith
{
struct TableBank
{
};

// Built on the first call, under a thread-safe one-time initialisation.
const TableBank& tableBank();
} // namespace caldrith
