#include "VdiCommon/PluginBridge/BridgeLauncher.h"

#include <cerrno>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <boost/filesystem/operations.hpp>

#include <QStringList>

#include "BvLogV2/LogInstance.h"
#include "Platform/DetachedProcess.h"
#include "Platform/OsVersion.h"
#include "Platform/PlatformProcess.h"
#include "QuorelAppSetup/AppSetup.h"
#include "QuorelAppSetup/AppSetupInstance.h"
#include "Utils/ExeName.h"
#include "Utils/FileUtils.h"
#include "Utils/StringUtils.h"
#include "VdiCommon/PluginBridge/Definitions.h"
#include "iCore/CurrentMsgThread.h"
#include "iCore/MsgThread.h"

namespace VdiCommon::PluginBridge
{
    namespace
    {
        std::vector<std::string> ToStd(const QStringList& list)
        {
            std::vector<std::string> out;
            for (const QString& item : list)
                out.push_back(item.toStdString());
            return out;
        }
    }

    BridgeLauncher::BridgeLauncher(BvLogV2::Log& log, const QString& hostPort, StartFn start)
        : m_hostPort(hostPort), m_start(start ? std::move(start) : StartFn(&Platform::StartDetached)),
          m_log(log, "Exec_prcLouncher", true)
    {
        LaunchMediaExe();
    }

    void BridgeLauncher::LaunchMediaExe()
    {
        // The module's folder may have been moved or removed since the load: the folder as it was
        // loaded is then named in the "cannot find" line, and no module starts.
        const boost::filesystem::path loaded = Utils::ExeName::Instance().GetExeName().parent_path();
        boost::system::error_code folderError;
        const boost::filesystem::path canonical = boost::filesystem::canonical(loaded, folderError);
        const boost::filesystem::path folder = folderError ? loaded : canonical;
        const wchar_t* name =
            Platform::OsVersion().IsOSWin() ? Definitions::c_mediaExeNameWin : Definitions::c_mediaExeNameMac;
        const boost::filesystem::path program = folder / boost::filesystem::path(std::wstring(name));
        if (folderError || !Utils::PathExists(program))
        {
            m_log.Add(*BvLogV2::g_error, "LaunchMediaExe: cannot find MediaExe file by path '{}'", program.string());
            iCore::CurrentMsgThread().Break();
            return;
        }
        const QStringList args{QString::fromStdString(QuorelAppSetup::AppSetupInstance().Params().GetVdiMode().ToString()), QString::number(Platform::GetOwnPID()), m_hostPort};
        m_log.Add(*BvLogV2::g_info, "LaunchMediaExe: launching MediaExe '{} {}'", program.string(),
                  args.join(' ').toStdString());
        int unwatched = 0;
        const int error = m_start(program.string(), ToStd(args), folder.string(), &unwatched);
        if (error == 0)
        {
            m_log.Add(*BvLogV2::g_info, "LaunchMediaExe: success");
            if (unwatched != 0)
                m_log.Add(*BvLogV2::g_warning,
                          "LaunchMediaExe: the program will not be told when this process ends: {} (error {})",
                          std::generic_category().message(unwatched), unwatched);
            return;
        }
        if (error == ETIMEDOUT)
        {
            // A slow start, not a refused one: it goes on by itself and the module connects when it
            // runs. Ending the bridge here would close the port it is about to connect to.
            m_log.Add(*BvLogV2::g_warning, "LaunchMediaExe: the start takes longer than {} ms; waiting for the module",
                      Platform::c_detachedStartLimitMs);
            return;
        }
        m_log.Add(*BvLogV2::g_error, "LaunchMediaExe: cannot launch MediaExe");
        m_log.Add(*BvLogV2::g_error, "LaunchMediaExe: the system refused the start: {} (error {})",
                  std::generic_category().message(error), error);
        iCore::CurrentMsgThread().Break();
    }
}
