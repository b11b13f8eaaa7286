#include <gtest/gtest.h>

#include <QTextCodec>

#include "TestSupport/TempFolders.h"

namespace
{
    // The folders the test's death-test children made go when the test ends.
    class ChildFolderSweeper : public ::testing::EmptyTestEventListener
    {
    public:
        explicit ChildFolderSweeper(const TestSupport::ChildFolders& folders) : m_folders(folders) {}

    private:
        void OnTestEnd(const ::testing::TestInfo&) override { m_folders.Empty(); }

        const TestSupport::ChildFolders& m_folders;
    };

    int RunTests()
    {
        // A death test's child runs in its parent's folder for children, which it inherits.
        if (!GTEST_FLAG_GET(internal_run_death_test).empty())
            return RUN_ALL_TESTS();
        const TestSupport::ChildFolders folders;
        ::testing::TestEventListeners& listeners = ::testing::UnitTest::GetInstance()->listeners();
        auto* sweeper = new ChildFolderSweeper(folders);
        listeners.Append(sweeper);
        const int result = RUN_ALL_TESTS();
        delete listeners.Release(sweeper);  // it must not outlive the folders it empties
        return result;
    }
}

int main(int argc, char** argv)
{
    // Fatal assertions end the process: death tests re-run the binary for each one.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Narrow text in tests is UTF-8 whatever the machine's locale is.
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
    ::testing::InitGoogleTest(&argc, argv);
    return RunTests();
}
