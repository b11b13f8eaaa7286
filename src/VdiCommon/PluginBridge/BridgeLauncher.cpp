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
#include "RuvirIzedizControl/ModulePeer.h"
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

    BridgeLauncher::BridgeLauncher(BvLogV2::Log& log, const QString& hostPort,
                                   std::shared_ptr<RuvirIzedizControl::ModulePeer> modulePeer, EndedFn onEnded,
                                   StartFn start)
        : m_hostPort(hostPort), m_modulePeer(std::move(modulePeer)), m_onEnded(std::move(onEnded)),
          m_start(start ? std::move(start) : StartFn(&Platform::StartDetachedWatched)),
          m_log(log, "Exec_prcLouncher", true), m_relay(std::make_shared<EndRelay>())
    {
        m_relay->m_launcher = this;
        LaunchMediaExe();
    }

    BridgeLauncher::~BridgeLauncher()
    {
        const std::lock_guard<std::mutex> lock(m_relay->m_mutex);
        m_relay->m_launcher = nullptr;
    }

    // On the reaper's thread: posted to the launcher while it lives; its queued messages go with it.
    void BridgeLauncher::Relay(const std::shared_ptr<EndRelay>& relay, const Platform::ProgramEnd& end)
    {
        const std::lock_guard<std::mutex> lock(relay->m_mutex);
        BridgeLauncher* const launcher = relay->m_launcher;
        if (launcher == nullptr)
            return;
        try
        {
            launcher->PutFunctor([launcher, end]() {
                // The keeper has been reaped: its process id may be another process's from now on.
                if (launcher->m_modulePeer)
                    launcher->m_modulePeer->SetModule(0);
                if (launcher->m_onEnded)
                    launcher->m_onEnded(end);
            });
        }
        catch (...)
        {
            // The thread no longer runs: nobody is left to tell.
        }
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
        const std::shared_ptr<EndRelay> relay = m_relay;
        const Platform::DetachedStart start =
            m_start(program.string(), ToStd(args), folder.string(),
                    [relay](const Platform::ProgramEnd& end) { Relay(relay, end); });
        const int error = start.error;
        const int unwatched = start.unwatched;
        if (m_modulePeer && (error == 0 || error == ETIMEDOUT))
            m_modulePeer->SetModule(start.keeper);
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
