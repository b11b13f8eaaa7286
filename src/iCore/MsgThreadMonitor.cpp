#include "iCore/MsgThreadMonitor.h"

#include <QFile>
#include <QString>
#include <QTextCodec>
#include <QTextStream>

#include "Utils/ExeName.h"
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
        if (iCore::IMsgProcessorProfiler* profiler = thread.GetOwnedProfiler())
        {
            const std::string report = profiler->GetReport();
            if (!report.empty())
                return text + "\n\n" + report;
        }
        return text;
    }

    // The body as the one line of a Windows-1251 text file, replacing what was there.
    bool SaveLine(const QString& path, const std::string& body)
    {
        QTextCodec* codec = QTextCodec::codecForName("Windows-1251");
        if (codec == nullptr)
            return false;
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
            return false;
        if (!file.resize(0))
            return false;
        QTextStream stream(&file);
        stream.setCodec(codec);
        stream << QString::fromLocal8Bit(body.c_str()) << '\n';
        stream.flush();
        return stream.status() == QTextStream::Ok;
    }
}

void iCore::MsgThreadMonitor::OnMonitoringError(MsgThread& thread)
{
    try
    {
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
    try
    {
        const std::string path = folder + "/" + c_fileName;
        SaveLine(QString::fromLocal8Bit(path.c_str()), ReportBody(thread));
    }
    catch (...)
    {
    }
}

void iCore::DoFinalizeThreads() {}

void iCore::ThreadRunner::FinalizeThreads() {}
