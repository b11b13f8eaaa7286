// Records logged while the process exits, after Qt has freed its text codecs: the file outputs
// still write them, narrow texts included.

#include <cstdlib>
#include <string>

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include "BvLogV2/Log.h"
#include "BvLogV2/LogDirections.h"
#include "BvLogV2/LogFormatters.h"
#include "BvLogV2/LogInstance.h"
#include "BvLogV2/LogRoot.h"
#include "BvLogV2/Output/LogDecryptor.h"
#include "BvLogV2/Output/LogEncFileOutputV2.h"
#include "BvLogV2/Output/LogFileOutput.h"
#include "LogFileTestHelpers.h"
#include "TestSupport/ChildVisibleDir.h"

namespace
{
    const char* const c_lateText = "record at exit \xD0\x96 1";

    // Made before main, so destroyed after the statics Qt makes later (its codec registry).
    struct LateRecord
    {
        ~LateRecord()
        {
            if (m_armed)
                BvLogV2::RootNode().Add(*BvLogV2::g_info, "record at exit \xD0\x96 {}", 1);
        }
        bool m_armed = false;
    } g_lateRecord;

    // The file made for 'name' in the folder (its name ends in the process id of the child).
    boost::filesystem::path MadeFile(const boost::filesystem::path& folder, const std::string& name)
    {
        for (const auto& entry : boost::filesystem::directory_iterator(folder))
            if (entry.path().filename().string().rfind(name + "_pid", 0) == 0)
                return entry.path();
        return {};
    }
}

TEST(ExitRecordsDeathTest, FileOutputsWriteRecordsLoggedAfterQtsCleanUp)
{
    const TestSupport::ChildVisibleDir dir("BV_TEST_EXIT_RECORDS_DIR");
    const boost::filesystem::path plain = dir.Path() / "plain.log";
    const boost::filesystem::path scrambled = dir.Path() / "scrambled.log";
    EXPECT_EXIT(
        {
            const BvLogV2::FileOutputRes p = BvLogV2::CreateLogFileOutput(plain.wstring());
            const BvLogV2::FileOutputRes s = BvLogV2::CreateLogEncFileOutput(scrambled.wstring());
            BvLogV2::Instance().ChangeDirections([&](BvLogV2::LogDirections& d) {
                d.m_list.clear();
                d.Add({"plain", BvLogV2::CreateCsvFormatter(), p.m_device});
                d.Add({"scrambled", BvLogV2::CreateCsvFormatter(), s.m_device});
            });
            g_lateRecord.m_armed = true;
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");

    const std::string plainText = BvLogTest::ReadBytes(MadeFile(dir.Path(), "plain.log"));
    EXPECT_NE(plainText.find(c_lateText), std::string::npos) << plainText;
    const boost::filesystem::path decrypted = dir.Path() / "decrypted.txt";
    ASSERT_EQ(BvLogV2::DecryptLogFile(MadeFile(dir.Path(), "scrambled.log"), decrypted), "");
    const std::string scrambledText = BvLogTest::ReadBytes(decrypted);
    EXPECT_NE(scrambledText.find(c_lateText), std::string::npos) << scrambledText;
}
