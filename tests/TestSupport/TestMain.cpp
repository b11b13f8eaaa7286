#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    // Fatal assertions end the process: death tests re-run the binary for each one.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
