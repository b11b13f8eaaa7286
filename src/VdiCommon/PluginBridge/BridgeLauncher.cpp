#include "VdiCommon/PluginBridge/BridgeLauncher.h"

#include <boost/filesystem/operations.hpp>

#include <QProcess>
#include <QStringList>

#include "BvLogV2/LogInstance.h"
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
        QString ToQ(const boost::filesystem::path& path) { return QString::fromStdString(path.string()); }
    }

    BridgeLauncher::BridgeLauncher(BvLogV2::Log& log, const QString& hostPort)
        : m_hostPort(hostPort), m_log(log, "Exec_prcLouncher", true)
    {
        LaunchMediaExe();
    }

    void BridgeLauncher::LaunchMediaExe()
    {
        const boost::filesystem::path folder =
            boost::filesystem::canonical(Utils::ExeName::Instance().GetExeName().parent_path());
        const wchar_t* name =
            Platform::OsVersion().IsOSWin() ? Definitions::c_mediaExeNameWin : Definitions::c_mediaExeNameMac;
        const boost::filesystem::path program = folder / boost::filesystem::path(std::wstring(name));
        if (!Utils::PathExists(program))
        {
            m_log.Add(*BvLogV2::g_error, "LaunchMediaExe: cannot find MediaExe file by path '{}'", program.string());
            iCore::CurrentMsgThread().Break();
            return;
        }
        const QStringList args{QString::fromStdString(QuorelAppSetup::AppSetupInstance().Params().GetVdiMode().ToString()), QString::number(Platform::GetOwnPID()), m_hostPort};
        m_log.Add(*BvLogV2::g_info, "LaunchMediaExe: launching MediaExe '{} {}'", program.string(),
                  args.join(' ').toStdString());
        if (QProcess::startDetached(ToQ(program), args, ToQ(folder)))
        {
            m_log.Add(*BvLogV2::g_info, "LaunchMediaExe: success");
            return;
        }
        m_log.Add(*BvLogV2::g_error, "LaunchMediaExe: cannot launch MediaExe");
        iCore::CurrentMsgThread().Break();
    }
}
