#pragma once
// Starts the local media module "RuvirIzediz" from the plug-in's folder and tells it where to
// connect. The whole work happens in the constructor; the object only stands for the module
// started for one server and is dropped when that server goes. The module runs detached
// (Platform::StartDetachedWatched: the child of a keeper process of the plug-in's, never of the
// host's process nor the host's orphan, with the standard streams and no other descriptor of it):
// nothing here stops it; it ends when its connection ends, and its keeper stops it (SIGTERM) when
// the host's process has ended. Once the start has returned, the server's ModulePeer is told the
// keeper (whom the server may serve); when the module's process ends while this object lives, the
// ModulePeer is told that no module runs (the reaped keeper's process id may come back as
// another's) and the end is handed to 'onEnded' on this thread (the reaper's report is posted
// here; after this object is gone nothing comes).
//
// The module folder is the canonical parent folder of the recorded executable (Utils::ExeName; in
// the plug-in the module's own path); a folder moved or removed since the load cannot be made
// canonical and is a missing file, named as recorded. The module gets three arguments: the VDI mode's name
// ("VMware"), the plug-in's process id in decimal and the address text ("127.0.0.1:<port>"), and
// the module folder as its working folder. A missing file ("LaunchMediaExe: cannot find MediaExe
// file by path '<path>'") or a refused start ("LaunchMediaExe: cannot launch MediaExe", followed
// by a line with the system's reason and its error number) breaks the loop of the calling message
// thread, which ends the bridge. A start that has not reported within the start limit
// (ETIMEDOUT) is no refusal: it goes on by itself, a warning says so and the bridge keeps its
// server for the module to connect to.
//
// Made, used and destroyed on a message thread.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <QString>

#include "BvLogV2/Log.h"
#include "Platform/DetachedProcess.h"
#include "iCore/MsgObject.h"

namespace RuvirIzedizControl { class ModulePeer; }

namespace VdiCommon::PluginBridge
{
    class BridgeLauncher : public iCore::MsgObject
    {
    public:
        // Starts a program as Platform::StartDetachedWatched does (path, arguments, working
        // folder, the call for its end), with its result.
        using StartFn = std::function<Platform::DetachedStart (const std::string& path,
                                                               const std::vector<std::string>& arguments,
                                                               const std::string& workDir, Platform::ProgramEndFn onEnd)>;
        using EndedFn = std::function<void (const Platform::ProgramEnd&)>;

        // The log is "Exec_prcLouncher-<n>" under 'log'. 'modulePeer' (may be null) is told the
        // module's keeper. 'start' starts the module; empty (the plug-in's case):
        // Platform::StartDetachedWatched.
        BridgeLauncher(BvLogV2::Log& log, const QString& hostPort,
                       std::shared_ptr<RuvirIzedizControl::ModulePeer> modulePeer = nullptr, EndedFn onEnded = {},
                       StartFn start = {});
        ~BridgeLauncher() override;

    private:
        // Shared with the reaper's call: the launcher to post the end to, null once it is gone.
        struct EndRelay
        {
            std::mutex m_mutex;
            BridgeLauncher* m_launcher = nullptr;
        };

        void LaunchMediaExe();
        static void Relay(const std::shared_ptr<EndRelay>& relay, const Platform::ProgramEnd& end);

        QString m_hostPort;
        std::shared_ptr<RuvirIzedizControl::ModulePeer> m_modulePeer;
        EndedFn m_onEnded;
        StartFn m_start;
        BvLogV2::Log m_log;
        const std::shared_ptr<EndRelay> m_relay;
    };
}
