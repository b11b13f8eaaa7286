#include <gtest/gtest.h>

#include <QTextCodec>

#include "TestSupport/TempFolders.h"

namespace
{
    // The folders the test's death-test children made go when the test ends.
    class ChildFolderSweeper : public ::testing::EmptyTestEventListener
    {
        void OnTestEnd(const ::testing::TestInfo&) override { TestSupport::RemoveChildFolders("bv-utils"); }
    };
}

int main(int argc, char** argv)
{
    // Fatal assertions end the process: death tests re-run the binary for each one.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Narrow text in tests is UTF-8 whatever the machine's locale is.
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new ChildFolderSweeper);
    return RUN_ALL_TESTS();
}
