#include "AppUtils/LogAbnormalExit.h"

#include <exception>
#include <iostream>

#include <QString>

#include "AppUtils/Base/AppDebugMode.h"
#include "Platform/PlatformExit.h"
#include "Utils/ExeName.h"
#include "Utils/TextFileWriter.h"

namespace AppUtils
{
    LogAbnormalExit::LogAbnormalExit(const std::string& fileName)
    {
        if (!AppDebugMode())
            return;
        m_filePath = Utils::ExeName::Instance().GetExeName().parent_path() / fileName;
        m_exitHandle = Platform::SetExitHandle([this](const Platform::ExitInformation& info) { Handle(info); });
    }

    void LogAbnormalExit::Handle(const Platform::ExitInformation& info)
    {
        if (info.stage != 0)
            return;
        try
        {
            Utils::TextFileWriter file(QString::fromStdWString(m_filePath.wstring()), false, true, true, "utf-8");
            file.Write(QString::fromStdWString(info.report));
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

    void LogAbnormalExit::Err(const std::string& text)
    {
        std::cerr << "\nLogAbnormalExit: " << text << std::endl;
    }
}
