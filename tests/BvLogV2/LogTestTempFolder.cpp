// The process-wide log root writes its early log file into the system temporary folder: for the
// whole test run that folder is one of our own, removed at the end.

#include <cstdlib>
#include <memory>

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace
{
    class TempFolderEnvironment : public ::testing::Environment
    {
    public:
        void SetUp() override
        {
            m_dir = std::make_unique<QTemporaryDir>();
            ASSERT_TRUE(m_dir->isValid());
            ::setenv("TMPDIR", m_dir->path().toLocal8Bit().constData(), 1);
        }

        void TearDown() override { m_dir.reset(); }

    private:
        std::unique_ptr<QTemporaryDir> m_dir;
    };

    ::testing::Environment* const g_tempFolder = ::testing::AddGlobalTestEnvironment(new TempFolderEnvironment);
}
