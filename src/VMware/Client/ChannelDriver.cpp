#include "VMware/Client/ChannelDriver.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cwchar>
#include <locale>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>

#include <QLocale>
#include <QString>

#include "BvLogV2/Log.h"
#include "BvLogV2/LogInstance.h"
#include "BvNet/NetThread.h"
#include "ESS/ErrorsSubsystem.h"
#include "Utils/IBasicInterface.h"
#include "VMware/Client/DriverCore.h"
#include "iCore/CurrentMsgThread.h"

namespace VMware::Client
{
    namespace
    {
        std::unique_ptr<DriverCore> g_core;

        // Exit order. Exit handlers and the destructors of statics run newest first, so the driver's
        // clean-up, which stops the module's threads (the client objects hold them), must be newer
        // than every static those threads touch; otherwise such a static is destroyed while a
        // thread still runs in it. So:
        // - the library statics the threads make lazily (the locale's conversion facet,
        //   Boost.Filesystem's path locale, Qt's default locale, the network thread's registry and
        //   its SSL factory) are made first thing in the entry (PrepareThreadStatics), and the
        //   handler is registered right after them (ArmExitCleanup), before anything else of the
        //   entry: an exit on another thread while the entry runs finds it and waits (bounded) for
        //   the entry before the driver goes. The module's own process-wide objects that the entry
        //   and the threads reach are never destroyed (holders that construct once), so what the
        //   entry makes after the handler is not freed under it;
        // - the handler is registered again (a fresh registration; whichever runs first does the
        //   clean-up, the older ones find it done) at each point after which the module's threads
        //   may have made statics of their own: when the entry has started the framework and the
        //   bridge (AppInitializing), and each time the bridge has launched the media module (the
        //   first start, a restart after a lost module, a reconnect);
        // - a static first made later on a thread path (a restart or a reconnect runs the launch
        //   path again; the log's file outputs keep their file, they are not rolled) is one of
        //   those made first, one of our never-destroyed objects, or is covered from the next
        //   registration on. Paths make their statics on their first run, so the registrations
        //   are bounded (c_maxExitRegistrations; later points register no more).
        // The handler itself never waits for the thread it runs on (DestroyDriverInstance).
        constexpr int c_maxExitRegistrations = 32;
        std::atomic<int> g_exitRegistrations{0};
        std::atomic<bool> g_exitCleanupDone{false};

        void RunExitCleanupOnce()
        {
            if (g_exitCleanupDone.exchange(true))
                return;
            using Adapter = VdiCommon::WtsEntryAdapter;
            const auto start = std::chrono::steady_clock::now();
            // An entry under way on another thread may still be making the driver: it ends first.
            if (!Adapter::WaitForEntries(Adapter::c_closeWaitLimit))
                return;  // the driver, if any, stays: the entry may still use it
            using std::chrono::milliseconds;
            const auto spent = std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - start);
            DestroyDriverInstance(std::max(Adapter::c_closeWaitLimit - spent, milliseconds(0)));
        }

        void RegisterExitCleanup()
        {
            if (g_exitRegistrations.fetch_add(1) >= c_maxExitRegistrations)
                return;
            std::atexit(&RunExitCleanupOnce);
        }

        void PrepareThreadStatics()
        {
            // The conversion facets of the global locale and of Boost.Filesystem's path locale (a
            // wide path's conversion, as the media module's launch does).
            (void)std::use_facet<std::codecvt<wchar_t, char, std::mbstate_t>>(std::locale());
            (void)boost::filesystem::path(std::wstring(L"prepare")).string();
            // Qt's default locale (QString::arg and QString::number use it).
            (void)QString("%1").arg(QLocale().toString(1));
            // The network thread's registry (the bridge shuts the thread down as it goes) and its
            // SSL factory.
            BvNet::NetThread::PrepareRegistry();
            (void)BvNet::NetThread::GetCreatesSslFnInstance();
        }

        // Running on one of the module's message threads (the bridge's, whose destruction joins
        // it) or inside a host call on this thread (a callback holding the driver's locks).
        bool ExitOnOwnThread()
        {
            return iCore::CurrentMsgThreadPtr() != nullptr || VdiCommon::WtsEntryAdapter::InHostCallOnThisThread();
        }

        // Kept, reachable, for the rest of the process: a host call or a thread may still run in it.
        void LetGo(std::unique_ptr<DriverCore> core)
        {
            static std::vector<std::unique_ptr<DriverCore>>* const g_letGo =
                new std::vector<std::unique_ptr<DriverCore>>;
            g_letGo->push_back(std::move(core));
        }
    }

    void ArmExitCleanup()
    {
        PrepareThreadStatics();
        RegisterExitCleanup();
    }

    void RegisterExitCleanupAgain()
    {
        // Only once the entry or a driver registered it first (g_core belongs to the entry's thread).
        if (g_exitRegistrations.load() > 0)
            RegisterExitCleanup();
    }

    bool InitDriverInstance(const VdiCommon::WtsEntry& entry)
    {
        try
        {
            auto core = std::make_unique<DriverCore>(entry);
            g_core = std::move(core);
            ArmExitCleanup();  // again when the entry did already: newer than the driver
            return true;
        }
        catch (const ESS::Exception& e)
        {
            BvLogV2::RootNode().Add(*BvLogV2::g_error, L"InitDriverInstance cannot create Core: {}",
                                    e.getTextMessage());
            return false;
        }
    }

    void AddClientObject(std::unique_ptr<Utils::IVirtualDestroy> object)
    {
        ESS_ASSERT(g_core);
        g_core->Objects().Add(std::move(object));
    }

    std::unique_ptr<VdiCommon::ILowLevelTransport> CreateLowLevelTransport(iCore::MsgThread& thread, BvLogV2::Log& log,
                                                                           VdiCommon::ILowLevelTransportEvents& events)
    {
        ESS_ASSERT(g_core);
        return g_core->CreateTransport(thread, log, events);
    }

    bool DriverInstanceExists()
    {
        return g_core != nullptr;
    }

    void DestroyDriverInstance(std::chrono::milliseconds limit)
    {
        if (!g_core)
            return;
        // On a thread the driver's destruction would join or whose locks it would take: what can
        // stop stops (later host calls are refused, the others waited for), the rest stays.
        if (ExitOnOwnThread())
        {
            g_core->Close(limit);
            BvLogV2::RootNode().Add(*BvLogV2::g_warning,
                                    "Closing on a thread of the module or inside a host call: the driver is left "
                                    "as it is");
            LetGo(std::move(g_core));
            return;
        }
        if (g_core->Close(limit))
        {
            g_core.reset();
            return;
        }
        LetGo(std::move(g_core));
    }

    void DestroyDriverInstance()
    {
        DestroyDriverInstance(VdiCommon::WtsEntryAdapter::c_closeWaitLimit);
    }
}
