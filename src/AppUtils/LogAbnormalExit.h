#pragma once
// The abnormal-exit recorder: in debug mode it keeps the report of the latest fatal exit in a text
// file beside the recorded executable (for the plug-in, the module's folder), for the developer
// whose host swallows the standard error stream. Outside debug mode it does nothing at all.
//
// Made after the application start (it reads Utils::ExeName and the debug mode); the plug-in keeps
// one for the life of the process. The exit handle runs on the thread of the fatal exit, with the
// exit path held; it writes the file on the first notification (stage 0) only: UTF-8 with its
// byte-order mark, one line with the text writer's time prefix ("d.MM hh:mm:ss: "), replacing what
// was there whole or not at all (Platform/FileReplace.h: on a full disk or past a file-size limit
// the earlier report stays as it was). Its own failures go to the standard error stream
// ("LogAbnormalExit: can't write <path>: <the system's reason>") and never stop the exit.

#include <string>

#include <boost/filesystem/path.hpp>
#include <boost/noncopyable.hpp>

#include "Utils/NotificationHandle.h"

namespace Platform { struct ExitInformation; }

namespace AppUtils
{
    class LogAbnormalExit : boost::noncopyable
    {
    public:
        explicit LogAbnormalExit(const std::string& fileName);

        void Handle(const Platform::ExitInformation& info);
        // "\nLogAbnormalExit: <text>" and a line feed on std::cerr, flushed.
        static void Err(const std::string& text);
        // The report's file replaced whole; false with errno.
        static bool WriteReport(const boost::filesystem::path& path, const std::wstring& report);

        // Empty outside debug mode.
        const boost::filesystem::path& FilePath() const { return m_filePath; }

    private:
        boost::filesystem::path m_filePath;
        Utils::NotificationHandle m_exitHandle;
    };
}
