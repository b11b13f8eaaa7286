/*
 * Builds a text report on a message thread and saves it as one file. The public entry takes the
 * folder from the executable's path and passes it on; the second function asks ReportBody for the
 * queue dump and the profiler's text and writes them out.
 */
#include "iCore/MsgThreadMonitor.h"

#include <QString>

#include "Utils/ExeName.h"
#include "Utils/StringList.h"
#include "iCore/IMsgProcessorProfiler.h"
#include "iCore/MsgThread.h"

const char* const iCore::MsgThreadMonitor::c_fileName = "ThreadMonitorCrushInfo.txt";

namespace
{
    constexpr int c_dumpLimit = 32;

    std::string ReportBody(iCore::MsgThread& thread)
    {
        std::string text;
        thread.GetMsgQueueDebugInfo(text, c_dumpLimit);
        // The profiler part is optional twice over: without an owned profiler, or with an empty
        // report, the queue dump stands alone.
        if (iCore::IMsgProcessorProfiler* profiler = thread.GetOwnedProfiler())
        {
            const std::string report = profiler->GetReport();
            if (!report.empty())
                return text + "\n\n" + report;
        }
        return text;
    }
}

void iCore::MsgThreadMonitor::OnMonitoringError(MsgThread& thread)
{
    try
    {
        // Instance() is asked only once the name has been set up; before that no report is
        // written.
        if (!Utils::ExeName::IsInited())
            return;
        const std::string folder = Utils::ExeName::Instance().GetExeName().parent_path().string();
        OnMonitoringErrorIn(thread, folder);
    }
    catch (...)
    {
    }
}

void iCore::MsgThreadMonitor::OnMonitoringErrorIn(MsgThread& thread, const std::string& folder)
{
    // Has its own catch-all because it can also be called directly, not just through
    // OnMonitoringError.
    try
    {
        const std::string path = folder + "/" + c_fileName;
        Utils::StringList lines;
        lines.append(QString::fromLocal8Bit(ReportBody(thread).c_str()));
        lines.SaveToFile(QString::fromLocal8Bit(path.c_str()), "Windows-1251");
    }
    catch (...)
    {
    }
}

void iCore::DoFinalizeThreads() {}

void iCore::ThreadRunner::FinalizeThreads() {}
