// Cases for the check of the test main (TestMainCheck.cmake), not a test program of their own: one
// that passes, two that end the process in the middle of the run with status 0 (exit, quick_exit),
// and one whose death-test child ends with status 0 as it should.
#include <gtest/gtest.h>

#include <cstdlib>

TEST(TestMainProbe, Passes) { SUCCEED(); }

TEST(TestMainProbe, Exits) { std::exit(0); }

TEST(TestMainProbe, QuickExits) { std::quick_exit(0); }

TEST(TestMainProbe, ChildExits) { EXPECT_EXIT(std::exit(0), ::testing::ExitedWithCode(0), ""); }

TEST(TestMainProbe, Last) { SUCCEED(); }
