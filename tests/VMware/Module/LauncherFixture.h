#pragma once
// The entry-mode launcher run as a user runs it: from a folder of the test's own (a link to the
// launcher, and "debug.mode" when the case wants debug mode), as that folder's current folder, in
// a fresh process; the checks read its output, its exit code and the files it writes.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "BvLogV2/Output/LogEncFileOutputV2.h"
#include "VMware/Module/EmulatorRun.h"

namespace ModuleTest
{
    const int c_unknownMode = 255;  // AppStart's -1

    class LauncherFixture : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE(m_dir.isValid());
            ASSERT_TRUE(QFile::link(BV_LAUNCHER, QString::fromStdString(Launcher())));
        }

        std::string Launcher() const { return Path("entry_launcher"); }
        std::string Path(const std::string& name) const
        {
            return m_dir.filePath(QString::fromStdString(name)).toStdString();
        }

        void DebugMode() { WriteFile("debug.mode", ""); }

        // Temporary files ("tmp") and data folders ("data", where crash reports go too) inside the
        // test's folder.
        void PrivateFolders()
        {
            for (const char* folder : {"tmp", "data"})
                ASSERT_TRUE(QDir().mkpath(QString::fromStdString(Path(folder))));
            m_env["TMPDIR"] = Path("tmp");
            m_env["XDG_DATA_HOME"] = Path("data");
        }

        void WriteFile(const std::string& name, const std::string& content) const
        {
            QFile file(QString::fromStdString(Path(name)));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            ASSERT_EQ(static_cast<qint64>(content.size()), file.write(content.data(), static_cast<qint64>(content.size())));
        }

        // A scrambled log file in the folder, written by the log's own output.
        std::string ScrambledLog(const std::string& folder, const std::vector<std::wstring>& records) const
        {
            const BvLogV2::FileOutputRes res =
                BvLogV2::CreateLogEncFileOutput(QString::fromStdString(Path(folder)).toStdWString());
            for (const std::wstring& record : records)
                res.m_device->Write(record);
            return res.m_fileName.string();
        }

        EmulatorRun Run(const std::vector<std::string>& args) const { return Start(args)->Finish(); }

        std::unique_ptr<RunningProgram> Start(const std::vector<std::string>& args) const
        {
            return std::make_unique<RunningProgram>(Launcher(), args, m_env, m_dir.path().toStdString());
        }

        QTemporaryDir m_dir;
        std::map<std::string, std::string> m_env;  // added to the launcher's environment
    };
}
