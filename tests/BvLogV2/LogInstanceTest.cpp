/*
 * Checks the one log root that the whole process shares, and how debug log texts are routed into
 * it as Info records of the node R.UtilsDebugLog. The fixture hooks a capturing formatter and
 * device into that root and takes them out again, since the root outlives each test. The debug log
 * tests then write through Utils::DebugLogFile and read the captured records, while level options
 * on the root decide whether such a text arrives at all.
 */
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include "BvLogV2/Log.h"
#include "BvLogV2/LogDirections.h"
#include "BvLogV2/LogInstance.h"
#include "BvLogV2/LogRoot.h"
#include "LogTestHelpers.h"
#include "Utils/DebugLogFile.h"
#include "Utils/DelayInit.h"
#include "Utils/ExeName.h"

namespace
{
    using BvLogTest::CaptureDevice;
    using BvLogTest::CaptureFormatter;

    // Captures what the process-wide root writes while it lives.
    class ProcessLogTest : public ::testing::Test
    {
    protected:
        ProcessLogTest()
        {
            BvLogV2::Instance().ChangeDirections([this](BvLogV2::LogDirections& d) {
                d.Add({"test-capture", formatter, device});
            });
            // Adding the direction already writes the switch record to it, so the captures are
            // emptied before the test body counts records.
            device->m_texts.clear();
            formatter->m_records.clear();
        }

        ~ProcessLogTest() override
        {
            BvLogV2::Instance().SetLogLevels("");
            BvLogV2::Instance().ChangeDirections([](BvLogV2::LogDirections& d) {
                // The function returns straight after the erase, because the erased iterator must
                // not be advanced by the loop. The cast to void lets the call stand in a return of
                // a callback without a result.
                for (auto it = d.m_list.begin(); it != d.m_list.end(); ++it)
                    if (it->m_id == "test-capture")
                        return void(d.m_list.erase(it));
            });
        }

        boost::shared_ptr<CaptureFormatter> formatter = boost::make_shared<CaptureFormatter>();
        boost::shared_ptr<CaptureDevice> device = boost::make_shared<CaptureDevice>();
    };
}

TEST(LogInstanceTest, FirstUseBuildsTheRootAndTheDebugLogNode)
{
    BvLogV2::Log& r = BvLogV2::RootNode();
    BvLogV2::LogRoot* root = &BvLogV2::Instance();
    EXPECT_EQ(&root->RootNode(), &r);
    EXPECT_EQ(r.FullName(), "R");
    const std::wstring info = root->FullInfo();
    // A search and not a full comparison: the directions and trace-once sections before the nodes
    // depend on what ran earlier in the process.
    EXPECT_NE(info.find(L"* Nodes *\nR                    = 32]\nR.UtilsDebugLog      = 32]\n"), std::wstring::npos)
        << info;

    // The delayed initialiser finds the instance and leaves it alone.
    if (!Utils::DelayInitHost::Inst().InitDone())
        Utils::DelayInitHost::Inst().DoInit();
    EXPECT_EQ(&BvLogV2::Instance(), root);
    EXPECT_EQ(root->FullInfo(), info);
}

TEST_F(ProcessLogTest, DebugLogTextsBecomeInfoRecords)
{
    if (!Utils::ExeName::IsInited())
    {
        // Init takes a writable argv, so the path is held in a string whose buffer can be passed,
        // with the usual null pointer at the end.
        std::string exe = boost::filesystem::read_symlink("/proc/self/exe").string();
        char* argv[] = {&exe[0], nullptr};
        Utils::ExeName::Init(1, argv, "{", "}");
    }
    const boost::filesystem::path file = Utils::DebugLogFile::FilePath();
    boost::system::error_code ec;
    // For a missing file this overload sets ec and returns the largest value of its type, so the
    // two sizes also compare equal when the file exists neither before nor after.
    const auto sizeBefore = boost::filesystem::file_size(file, ec);

    Utils::DebugLogFile::Write(std::wstring(L"text {} kept"), true);
    Utils::DebugLogFile::Write(std::string("narrow"), false);
    ASSERT_EQ(formatter->m_records.size(), 2u);
    EXPECT_EQ(formatter->m_records[0].m_path, "R.UtilsDebugLog");
    EXPECT_EQ(formatter->m_records[0].m_tag, "Info");
    // The braces come through unchanged: the text is passed on as data and not as a format.
    EXPECT_EQ(formatter->m_records[0].m_text, L"text {} kept");
    EXPECT_EQ(formatter->m_records[1].m_text, L"narrow");

    boost::system::error_code ec2;
    EXPECT_EQ(boost::filesystem::file_size(file, ec2), sizeBefore);  // nothing appended (or still no file)
    EXPECT_EQ(!ec, !ec2);
}

TEST_F(ProcessLogTest, LevelOptionsCanSilenceTheDebugLog)
{
    // 0x3f has the bits of levels 1 to 6, and Info is level 7, so the text is dropped.
    ASSERT_TRUE(BvLogV2::Instance().SetLogLevels("R.UtilsDebugLog = 0x3f"));
    device->m_texts.clear();
    Utils::DebugLogFile::Write(std::wstring(L"silenced"), false);
    EXPECT_TRUE(device->m_texts.empty());

    // The pattern matches R.UtilsDebugLog, and 7] switches on levels 1 to 7, which brings Info
    // back.
    ASSERT_TRUE(BvLogV2::Instance().SetLogLevels("R.Utils* = 7]"));
    Utils::DebugLogFile::Write(std::wstring(L"heard"), false);
    ASSERT_FALSE(device->m_texts.empty());
    // The last text is checked because setting the levels writes a record of its own first.
    EXPECT_EQ(device->m_texts.back(), L"R.UtilsDebugLog|Info|heard");
}
