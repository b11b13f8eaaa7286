/*
 * Gathers facts about the system, build, user and process into a single log stream, framed by a
 * pair of trace records. The frame comes from a local object that logs when it is constructed and
 * again when it is destroyed, so the closing record is also written when an exception leaves the
 * function.
 */
#include "AppUtils/ImportantInfo.h"

#include <string>

#include <QCoreApplication>
#include <QtGlobal>

#include "AppUtils/Base/AppBuildInfo.h"
#include "AppUtils/Base/AppDebugMode.h"
#include "BvLogV2/BvLogStreamV2.h"
#include "BvLogV2/BvLogTagV2.h"
#include "BvLogV2/BvLogTraceV2.h"
#include "BvLogV2/Log.h"
#include "BvLogV2/LogInstance.h"
#include "ESS/CppLocation.h"
#include "Platform/OsVersion.h"
#include "Platform/SystemInfo.h"
#include "Utils/ExeName.h"
#include "Utils/UtcOffset.h"

namespace AppUtils
{
    namespace
    {
        // "scope> <location>" now and "scope< <location>" on every way out.
        class Scope
        {
        public:
            explicit Scope(const std::string& location) : m_location(location)
            {
                BvLogV2::RootNode().Add(*BvLogV2::g_logTrace, "scope> {}", m_location);
            }
            ~Scope() { BvLogV2::RootNode().Add(*BvLogV2::g_logTrace, "scope< {}", m_location); }
            Scope(const Scope&) = delete;
            Scope& operator=(const Scope&) = delete;

        private:
            // An own copy, because the closing record needs the text after the constructor's
            // argument may be gone.
            std::string m_location;
        };
    }

    void LogImportantInfo()
    {
        const Scope scope(BvLogV2::Tracer::LocationToStr(ESS_HERE));
        // Declared after scope and therefore destroyed before it, so the stream's life ends before
        // the "scope< " record is written.
        BvLogV2::Stream out = BvLogV2::RootNode().Output(*BvLogV2::g_important);

        const AppBuildInfo build;
        const Platform::OsVersion os;
        out << L"OS: " << os.m_description << L" (ver " << os.VersionString() << L")\n";
        out << "Build Original: " << build.GetFullBuildInfo(false) << "\n";
        out << Utils::ExeName::Instance().Info() << "\n";
        out << Platform::GetComputerUserName(false) << L"@" << Platform::GetComputerName() << "\n";
        out << "UTC offset " << Utils::PosixDateTime::GetUtcOffsetString() << "\n";
        out << "PID: " << std::to_string(QCoreApplication::applicationPid()) << "\n";
        const std::string jenkins = build.JenkinsUrl();
        // The line is left out when the text is empty, so the banner gets no blank line.
        if (!jenkins.empty())
            out << jenkins << "\n";
        if (AppDebugMode())
            out << "debug mode is enabled!\n";
        out << "Qt version: " << qVersion() << "\n";
    }
}
