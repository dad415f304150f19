// The one main of every test program: a box root exists and VX_ROOT names it before the first
// test runs, so that no test reaches the host's own commands or files, even one that forgot
// its fixture.
#include "BoxRoot.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    vxtest::BoxRoot processRoot;
    return RUN_ALL_TESTS();
}
