#include <gtest/gtest.h>
#include "core/CaldrithProcessor.h"
TEST (Smoke, ProcessorConstructs) { caldrith::CaldrithProcessor p; EXPECT_EQ (p.getName(), "Velmora Caldrith"); }
