/*
 * Brings the framework up for one process and hands back an object whose lifetime keeps the Qt and
 * exception hooks installed. AppStartWithAsyncDest does the work in a fixed order, as later steps
 * read what earlier ones set. AppStart wraps it for executables: it turns a standard exception
 * from the start into an exit status, then holds the handle while the entry mode runs.
 */
#include "VMware/Client/Halbern/AppStart.h"

#include <exception>
#include <iostream>
#include <string>

#include <QByteArray>
#include <QLoggingCategory>
#include <QtGlobal>

#include "AppUtils/AppLoadingLog.h"
#include "AppUtils/Base/AppDebugMode.h"
#include "BvLogV2/BvLogTagV2.h"
#include "BvLogV2/Log.h"
#include "Platform/OsVersion.h"
#include "Utils/AppEntry.h"
#include "Utils/DebugLogFile.h"
#include "Utils/DelayInit.h"
#include "Utils/ExeName.h"
#include "Utils/QtMsgHandler.h"
#include "VMware/Client/Halbern/AppLogHooks.h"

namespace libVMware
{
    namespace
    {
        const char* const c_libraryPathVar = "DYLD_LIBRARY_PATH";

        // The handle of a started framework: the exception hook is registered first and goes last.
        class VirtDest : public Utils::IVirtualDestroy
        {
        private:
            AppExceptionHook m_essHook;
            Utils::QtMsgHandler m_qtHook{&QtMsgHook};
        };

        void RunDelayedInitialisers()
        {
            Utils::DelayInitHost& host = Utils::DelayInitHost::Inst();
            if (!host.InitDone())  // test programs run them before their tests
                host.DoInit();
        }

        // Needs Utils::ExeName::Init to have run, because the ARGS part reads the recorded command
        // line.
        void WriteStartBanner()
        {
            Utils::DebugLogFile::Write(std::string(), false);
            Utils::DebugLogFile::Write(std::string(36, '-'), false);
            Utils::DebugLogFile::Write(std::string(), false);
            Utils::DebugLogFile::Write(std::string(" Started..."), true);
            Utils::DebugLogFile::Write(L"ARGS:\n" + Utils::ExeName::Instance().Info(), false);
            Utils::DebugLogFile::Write(std::string(), false);
        }
    }

    void details::ExtendLibrarySearchPath(const boost::filesystem::path& exePath)
    {
        QByteArray value = qgetenv(c_libraryPathVar);
        if (!value.isEmpty())
            value += ':';
        // Two parents up from the executable: "/X.app/Contents/MacOS/x" gives "/X.app/Contents",
        // hence "/X.app/Contents/Frameworks".
        const std::string frameworks = (exePath.parent_path().parent_path() / "Frameworks").string();
        // The ":" was added to the local copy only, so returning here leaves the environment
        // untouched.
        if (value.contains(frameworks.c_str()))
            return;
        value += frameworks.c_str();
        qputenv(c_libraryPathVar, value);
        // Reads the variable back, so the log shows what the environment now holds.
        Utils::DebugLogFile::Write(std::string(c_libraryPathVar) + "=" + qgetenv(c_libraryPathVar).toStdString(),
                                   false);
    }
}

std::unique_ptr<Utils::IVirtualDestroy> AppStartWithAsyncDest(int argc, char** argv)
{
    // Comes first: the library path step and the banner both ask ExeName for what is recorded
    // here.
    Utils::ExeName::Init(argc, argv, "{", "}");
    AppUtils::AppLoadingLog().Add(*BvLogV2::g_info, "main()");
    if (Platform::OsVersion().IsOSX())
        libVMware::details::ExtendLibrarySearchPath(Utils::ExeName::Instance().GetExeName());
    qputenv("QT_BEARER_POLL_TIMEOUT", "-1");
    libVMware::RunDelayedInitialisers();
    // The hooks go in after the delayed initialisers, since QtMsgHook needs the tag table one of
    // them makes; a Qt message through the hook before that would be fatal.
    auto handle = std::make_unique<libVMware::VirtDest>();
    libVMware::WriteStartBanner();
    return handle;
}

int AppStart(int argc, char** argv)
{
    // An executable's main calls this: the framework's start that raises ends with a line and a
    // status. What the mode itself raises stays the mode's end (the crash hook's report).
    std::unique_ptr<Utils::IVirtualDestroy> handle;
    try
    {
        handle = AppStartWithAsyncDest(argc, argv);
    }
    catch (const std::exception& e)
    {
        std::cerr << "AppStart: the start failed: " << e.what() << std::endl;
        return libVMware::c_appStartFailed;
    }
    const int result = Utils::AppEntryRun("app", AppUtils::AppDebugMode());
    Utils::DebugLogFile::Write(std::string("main() completed"), true);
    // The hooks stay in through the whole mode and the closing log line, and are gone before the
    // caller gets the result.
    handle.reset();
    return result;
}

QLoggingCategory& g_qtLogCatergoryAppStart()
{
    // The language runs this initialisation once even when several threads make the first call
    // together.
    static QLoggingCategory* const g_category = new QLoggingCategory("halbern.appstart");  // never destroyed
    return *g_category;
}
