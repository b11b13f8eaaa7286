#include "BvLogV2/DefaultCfg/DefaultLogConfig.h"

#include <algorithm>
#include <exception>
#include <iostream>

#include <boost/filesystem/operations.hpp>
#include <boost/make_shared.hpp>

#include <QDir>

#include "AppUtils/Base/AppDebugMode.h"
#include "BvLogV2/BvLogTagV2.h"
#include "BvLogV2/BvLogTraceV2.h"
#include "BvLogV2/DefaultCfg/DevNull.h"
#include "BvLogV2/DefaultCfg/FormatterCollector.h"
#include "BvLogV2/LogDirections.h"
#include "BvLogV2/LogFormatters.h"
#include "BvLogV2/LogInstance.h"
#include "BvLogV2/LogRoot.h"
#include "BvLogV2/Output/LogFileOutput.h"
#include "ESS/ErrorsSubsystem.h"
#include "Utils/DelayInit.h"
#include "Utils/ExeName.h"
#include "Utils/FileUtils.h"
#include "Utils/TextFileWriter.h"

namespace fs = boost::filesystem;

namespace BvLogV2
{
    namespace
    {
        const char* const c_tmpFileId = "tmp-file";
        const char* const c_memStoreId = "mem-store";
        const char* const c_noTmpFile = "BvLog: no early log file in '";

        // A process that recorded no executable (a test program) is not in debug mode.
        bool DebugMode()
        {
            return Utils::ExeName::IsInited() && AppUtils::AppDebugMode();
        }

        // The early log goes on without its file: the one place that can still hear it is told.
        void SayNoTmpFile(const QString& folder, const QString& reason)
        {
            std::cerr << c_noTmpFile << folder.toStdString() << "' (" << reason.toStdString()
                      << "); the early log is kept in memory only" << std::endl;
        }

        // The "tmp-file" direction, or the line saying why there is none.
        void AddTmpFileDirection(LogDirections& directions)
        {
            // Qt gives no folder for a TMPDIR that names none (its canonical path): the name as set.
            const QString folder = QDir::tempPath();
            if (folder.isEmpty())
            {
                SayNoTmpFile(QString::fromLocal8Bit(qgetenv("TMPDIR")), QStringLiteral("no such folder"));
                return;
            }
            try
            {
                const FileOutputRes res = CreateLogFileOutput(folder.toStdWString());
                ESS_ASSERT(res.m_device);
                directions.Add({c_tmpFileId, CreateCsvFormatter(), res.m_device});
            }
            catch (const Utils::TextFileWriter::Error& e)
            {
                SayNoTmpFile(folder, QString::fromStdWString(e.getTextMessage()));
            }
            catch (const std::exception& e)
            {
                SayNoTmpFile(folder, QString::fromUtf8(e.what()));
            }
        }

        const Utils::DelayInitFn g_debugModeInit([]() { Instance().SetFailOnDetachedChildren(DebugMode()); }, 0);
    }

    void AddDefaultDirections(LogDirections& directions)
    {
        AddTmpFileDirection(directions);
        directions.Add({c_memStoreId, boost::make_shared<FormatterCollector>(), boost::make_shared<DevNull>()});
    }

    void DefaultLogConfig(LogRoot& root)
    {
        root.ChangeDirections(&AddDefaultDirections);
    }

    void DeleteDefaultTmpFile()
    {
        fs::path fileName;
        Instance().ChangeDirections([&fileName](LogDirections& directions) {
            auto& list = directions.m_list;
            const auto it = std::find_if(list.begin(), list.end(),
                                         [](const LogDirections::Direction& d) { return d.m_id == c_tmpFileId; });
            if (it == list.end())
                return;
            const auto* file = dynamic_cast<const LogFileOutputBase*>(it->m_device.get());
            if (file == nullptr)
            {
                Tracer::Trace(ESS_HERE, false, RootNode(), *g_warning, "cast error");
                return;
            }
            fileName = file->FileName();
            list.erase(it);
        });
        // The directions no longer hold the device: its file is closed.
        if (!fileName.empty())
            Utils::RemoveFile(fileName, nullptr);
    }
}
