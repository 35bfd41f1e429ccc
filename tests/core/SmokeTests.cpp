/*
 * Checks that a processor can be constructed and reports its name.
 */
#include "core/CaldrithProcessor.h"
#include <gtest/gtest.h>
TEST (Smoke, ProcessorConstructs)
{
    caldrith::CaldrithProcessor p;
    EXPECT_EQ (p.getName(), "Velmora Caldrith");
}
