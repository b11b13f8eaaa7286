#pragma once
// Helpers of the log output tests: a private folder, whole-file reads, the standard output
// captured, and the last alert of the platform stand-in.

#include <iostream>
#include <sstream>
#include <string>

#include <boost/filesystem/path.hpp>
#include <boost/optional.hpp>
#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "Platform/MacImpl/SystemServices.h"
#include "Platform/PlatformProcess.h"
#include "Utils/FileUtils.h"
#include "TestSupport/CoutCapture.h"

namespace BvLogTest
{
    inline std::string ReadBytes(const boost::filesystem::path& path) { return Utils::ReadWholeFile(path); }

    inline void WriteBytes(const boost::filesystem::path& path, const std::string& bytes)
    {
        QFile file(QString::fromStdString(path.string()));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(bytes.data(), static_cast<qint64>(bytes.size())), static_cast<qint64>(bytes.size()));
    }

    inline std::string Pid() { return std::to_string(Platform::GetOwnPID()); }

    // "log_yyMMdd_hhmmss_pid<pid>.log"
    inline bool IsAutoName(const std::string& name)
    {
        const QRegularExpression pattern(QString::fromStdString("^log_\\d{6}_\\d{6}_pid" + Pid() + "\\.log$"));
        return pattern.match(QString::fromStdString(name)).hasMatch();
    }

    using TestSupport::CoutCapture;

    // A private folder per test; the stand-in's last alert cleared.
    class FileTest : public ::testing::Test
    {
    protected:
        FileTest() { MacStandIn::ClearLastAlert(); }

        boost::filesystem::path Dir() const { return boost::filesystem::path(m_dir.path().toStdString()); }
        std::wstring WDir(const std::string& sub = std::string()) const
        {
            return (sub.empty() ? Dir() : Dir() / sub).wstring();
        }

        // The header of the alert a stop shows on its own thread, once shown.
        static std::string ShownAlertHeader()
        {
            const MacStandIn::ShownAlert alert = MacStandIn::WaitLastAlert();
            EXPECT_EQ(alert.message, L"Logging will be stopped.");
            return std::string(alert.header.begin(), alert.header.end());
        }

        // The header of the last alert, or "none".
        static std::string LastAlertHeader()
        {
            const boost::optional<MacStandIn::ShownAlert> alert = MacStandIn::LastAlert();
            if (!alert)
                return "none";
            EXPECT_EQ(alert->message, L"Logging will be stopped.");
            return std::string(alert->header.begin(), alert->header.end());
        }

        QTemporaryDir m_dir;
    };
}
