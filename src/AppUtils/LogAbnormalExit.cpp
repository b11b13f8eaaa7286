/*
 * In debug mode, registers an exit handler that writes the exit report, with a time prefix, to a
 * file in the executable's folder. Outside debug mode nothing is registered. Failures while
 * writing are reported on standard error.
 */
#include "AppUtils/LogAbnormalExit.h"

#include <cerrno>
#include <exception>
#include <iostream>
#include <system_error>

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include "AppUtils/Base/AppDebugMode.h"
#include "Platform/CloseOnExecFile.h"
#include "Platform/PlatformExit.h"
#include "Utils/ExeName.h"

namespace AppUtils
{
    namespace
    {
        const char* const c_timeFormat = "d.MM hh:mm:ss";  // the text writer's time prefix
        const char* const c_utf8Bom = "\xEF\xBB\xBF";
    }

    LogAbnormalExit::LogAbnormalExit(const std::string& fileName)
    {
        if (!AppDebugMode())
            return;
        m_filePath = Utils::ExeName::Instance().GetExeName().parent_path() / fileName;
        // The handler captures this, so the object must outlive the registration. The path is set
        // first so that the handler finds it ready.
        m_exitHandle = Platform::SetExitHandle([this](const Platform::ExitInformation& info) { Handle(info); });
    }

    void LogAbnormalExit::Handle(const Platform::ExitInformation& info)
    {
        // Calls for other stages return before the file is touched.
        if (info.stage != 0)
            return;
        try
        {
            if (!WriteReport(m_filePath, info.report))
            {
                // Copied first, because building the message may change errno.
                const int error = errno;
                Err("can't write " + m_filePath.string() + ": " + std::generic_category().message(error));
            }
        }
        catch (const std::exception& e)
        {
            Err(std::string("exception ") + e.what());
        }
        catch (...)
        {
            Err("unknown exception");
        }
    }

    bool LogAbnormalExit::WriteReport(const boost::filesystem::path& path, const std::wstring& report)
    {
        // A report on 5 March reads "5.03 14:07:09: " followed by its text.
        const QString line = QDateTime::currentDateTime().toString(c_timeFormat) + ": " +
                             QString::fromStdWString(report) + "\n";
        // The mark is already encoded as bytes, so it is joined after the conversion to UTF-8.
        const QByteArray bytes = QByteArray(c_utf8Bom) + line.toUtf8();
        return Platform::WriteFileBytes(path.string(), bytes.constData(), static_cast<std::size_t>(bytes.size()));
    }

    void LogAbnormalExit::Err(const std::string& text)
    {
        std::cerr << "\nLogAbnormalExit: " << text << std::endl;
    }
}
