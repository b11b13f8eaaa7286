// The stuck-thread report: the queue dump written next to the executable.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <QDir>
#include <QTemporaryDir>

#include "iCore/MsgThread.h"
#include "iCore/MsgThreadMonitor.h"
#include "iCoreTestObjects.h"

using namespace iCoreTest;
using iCore::MsgThread;
using iCore::MsgThreadMonitor;

namespace
{
    // Reads in binary mode so that line ends are compared as written. A file that cannot be opened
    // gives an empty string and no error.
    std::string ReadFile(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    class MsgThreadMonitorTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE(m_dir.isValid());
            m_folder = m_dir.path().toStdString();
            m_file = m_folder + "/" + MsgThreadMonitor::c_fileName;
            OnThread(m_thread, [this]() { m_obj = new TestObject(m_thread); });
        }
        void TearDown() override
        {
            // Done on the object's thread and before m_thread goes, because an object still alive
            // at the end of the loop counts as a leak and ends the process.
            OnThread(m_thread, [this]() { delete m_obj; });
        }

        // Writes the report while count messages wait in the quick queue.
        void Report(int count, const std::string& folder)
        {
            // The posts and the report share one message, so the loop cannot handle any of the
            // posts in between and exactly count messages are waiting.
            OnThread(m_thread, [&]()
            {
                for (int i = 0; i < count; ++i)
                    m_obj->PutMsg(m_obj, &TestObject::OnInt, i);
                MsgThreadMonitor::OnMonitoringErrorIn(m_thread, folder);
            });
            Flush(m_thread);
        }

        // Declared before m_thread, and members go in reverse order, so the folder is removed only
        // after the thread has ended.
        QTemporaryDir m_dir;
        std::string m_folder;
        std::string m_file;
        MsgThread m_thread{"Monitored"};
        TestObject* m_obj = nullptr;
    };
}

TEST_F(MsgThreadMonitorTest, DumpOfFortyMessagesListsTheFirstAndLastSixteen)
{
    Report(40, m_folder);
    const std::string text = ReadFile(m_file);
    // Taken from typeid because the text of a type name depends on the compiler.
    const std::string name = typeid(iCore::MsgParam<TestObject*, void (TestObject::*)(int), int>).name();
    std::string expected = "Total messages in quick queue 40\nList, from head to tail:\n";
    for (int i = 0; i < 16; ++i)
        expected += std::to_string(i) + ": " + name + "\n";
    expected += "(...)\n";
    // The tail starts at 40 - 16 = 24, so entries 24 to 39 follow the gap mark and 16 to 23 are
    // left out.
    for (int i = 24; i < 40; ++i)
        expected += std::to_string(i) + ": " + name + "\n";
    // The file ends with one line break more than the queue dump itself.
    EXPECT_EQ(expected + "\n", text);
}

TEST_F(MsgThreadMonitorTest, ExistingReportIsOverwritten)
{
    {
        std::ofstream old(m_file);
        // Far longer than the new report, so a file that was written over without being cut would
        // still show some of these letters at its end.
        old << std::string(10000, 'x');
    }
    Report(1, m_folder);
    const std::string text = ReadFile(m_file);
    EXPECT_EQ(0u, text.find("Total messages in quick queue 1\n"));
    EXPECT_EQ(std::string::npos, text.find('x'));
}

TEST_F(MsgThreadMonitorTest, UnwritableFolderLeavesNoFileAndNoError)
{
    const std::string missing = m_folder + "/no/such/folder";
    Report(2, missing);
    EXPECT_FALSE(QDir(QString::fromStdString(missing)).exists());
    // Without a recorded executable name the report has nowhere to go.
    OnThread(m_thread, [&]() { MsgThreadMonitor::OnMonitoringError(m_thread); });
    iCore::DoFinalizeThreads();
    iCore::ThreadRunner::FinalizeThreads();
}
