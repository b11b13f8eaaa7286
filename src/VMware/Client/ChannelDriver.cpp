#include "VMware/Client/ChannelDriver.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <vector>

#include "BvLogV2/Log.h"
#include "BvLogV2/LogInstance.h"
#include "BvNet/NetThread.h"
#include "ESS/ErrorsSubsystem.h"
#include "Utils/IBasicInterface.h"
#include "Utils/ExitGate.h"
#include "Utils/StartExitGate.h"
#include "VMware/Client/DriverCore.h"
#include "iCore/CurrentMsgThread.h"

namespace VMware::Client
{
    namespace
    {
        // The driver. Never destroyed with the process's statics (a holder made once): only the exit
        // clean-up closes and destroys it, and when that clean-up gives up the driver stays allocated.
        std::unique_ptr<DriverCore>& Core()
        {
            static std::unique_ptr<DriverCore>* const g_core = new std::unique_ptr<DriverCore>;
            return *g_core;
        }

        // The process's exit gate: its handler waits for the starts under way and then runs the
        // clean-up once, both until the exit's one deadline.
        Utils::ExitGate& Gate()
        {
            return Utils::ExitGate::Process();
        }

        // The entry has armed the clean-up: later start points register the gate's handler again.
        std::atomic<bool> g_armed{false};

        // The gate's clean-up, 'left' until the exit's deadline. Nothing may leave it (an exception
        // would cross the host's exit). A library the clean-up's log lines use may be gone already
        // (the host made its statics after the module's load and the exit destroyed them before
        // the handler ran).
        void CleanUpAtExit(std::chrono::milliseconds left)
        {
            try
            {
                using Adapter = VdiCommon::WtsEntryAdapter;
                const auto start = std::chrono::steady_clock::now();
                // An entry under way on another thread may still be making the driver: it ends first.
                if (!Adapter::WaitForEntries(left))
                    return;  // the driver, if any, stays: the entry may still use it
                using std::chrono::milliseconds;
                const auto spent =
                    std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - start);
                DestroyDriverInstance(std::max(left - spent, milliseconds(0)));
            }
            catch (...)
            {
            }
        }

        // Exit order. Exit handlers and the destructors of statics are one list, run newest first
        // by the exiting thread; a handler or a static registered while the list runs is run next
        // (it is the newest), once the handler running at the moment has returned. The handler is
        // the process's exit gate's (Utils::ExitGate), shared with the framework's start: its
        // first run sets the exit's one deadline, and the clean-up (CleanUpAtExit) runs once, after
        // the wait for the starts, until that deadline. So a registration of the handler, R, runs before the destructors of the statics made before
        // R, and after those of the statics made after R. Hence:
        // - the entry's first step, right after it counts itself as a host call under way, is a
        //   registration (ArmExitCleanup): an exit that begins from then on runs the handler,
        //   which waits (until the exit's deadline) for the entry, before the
        //   statics made before it go: the module's own statics made while it loaded, the
        //   libraries' (those the entry met made, by the host or an earlier entry) and the host's.
        //   An exit that began before it runs the handler as soon as it is registered (the
        //   newest), so it too waits for the entry before anything older goes (what it had
        //   destroyed by then, the statics newer than the point it had reached, is gone; once it
        //   has run the whole list the registration is refused and the process ends). Counting in
        //   comes first, so no handler can find the entry not yet counted;
        // - the module registers the handler once while it loads (M), as the load's last step
        //   (RegisterExitCleanupAtLoad): newer than every static the module made while it loaded,
        //   so an exit runs M before it destroys any of them; and every run of the handler first
        //   marks the exit as begun. The entry looks at that mark right after its registration
        //   (ArmExitCleanup): an exit that had reached M before (everything newer gone, the older
        //   statics going, perhaps the libraries' own clean-up under way) finds an entry that
        //   returns at once, touching no static; an exit that had not runs our handler, newer
        //   than M, before anything older than M goes, and the handler waits for the entry;
        // - what the entry makes after R is destroyed before R's handler runs, should the exit
        //   begin before the next registration: while it waits the entry would use it destroyed.
        //   So the entry's path makes no static that is ever destroyed: our process-wide objects
        //   it reaches are holders made once and never destroyed (the driver, the delayed
        //   initialisers' queue, the log's creation lock, the meta cache, the SSL factory, ...),
        //   and the library statics it and the module's threads would make lazily (the locale's
        //   conversion facet, Boost.Filesystem's path locale, used by the executable's path; Qt's
        //   default locale, its pattern cache, text codecs and meta-type registry; the network
        //   thread's registry, whose destructor stops the network threads at exit) are made by
        //   the entry right after R, a registration after each group (PrepareThreadStatics), then
        //   the entry registers again (a fresh registration; whichever runs first does the
        //   clean-up, the older ones find it done). The entry stops between groups, touching
        //   nothing more, once the exit has begun. Statics the host made before are older than
        //   every registration;
        // - the load makes none of them (RegisterExitCleanupAtLoad): what a library makes or uses
        //   then, an exit on another thread may destroy while the load goes on (one that had gone
        //   past the host's statics before the load began, or one that takes a static made a
        //   moment before, the newest), and it then waits in the loader's lock for the load;
        // - the handler is registered again at each point after which the module's threads may
        //   have made statics of their own: when the driver exists, when the entry has started the
        //   framework and the bridge (AppInitializing), and each time the bridge has launched the
        //   media module (the first start, a restart after a lost module, a reconnect);
        // - a static first made later on a thread path (a restart or a reconnect runs the launch
        //   path again; the log's file outputs keep their file, they are not rolled) is one of
        //   those made first, one of our never-destroyed objects, or is covered from the next
        //   registration on. Paths make their statics on their first run, so the registrations
        //   are bounded (the gate's registrations; later points register no more).
        // The handler itself never waits for the thread it runs on (DestroyDriverInstance); when its
        // wait for the entries gives up, the driver stays allocated for good (nothing else
        // destroys it).
        bool RegisterExitCleanupAndLook()
        {
            return Gate().RegisterAndLook();
        }

        // The statics the module's threads would make lazily: the library statics (found made when
        // an earlier entry or the host made them; otherwise made here, a registration after each
        // group: 'goOn'), the network thread's registry (the bridge shuts the thread down as it
        // goes) and its SSL factory. false when 'goOn' stopped it (the exit has begun).
        bool PrepareThreadStatics(bool (*goOn)())
        {
            if (!Utils::PrepareLibraryStatics(goOn))
                return false;
            BvNet::NetThread::PrepareRegistry();
            (void)BvNet::NetThread::GetCreatesSslFnInstance();
            return true;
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

    bool ArmExitCleanup()
    {
        Gate().SetCleanup(&CleanUpAtExit);  // before the first registration
        g_armed.store(true);
        return RegisterExitCleanupAndLook() && PrepareThreadStatics(&RegisterExitCleanupAndLook) &&
               RegisterExitCleanupAndLook();
    }

    void RegisterExitCleanupAtLoad()
    {
        Utils::ExitGate::RegisterAtLoad();
    }

    void RegisterExitCleanupAgain()
    {
        // Only once the entry armed it (the driver is the entry thread's).
        if (g_armed.load())
            (void)Gate().RegisterAndLook();
    }

    bool InitDriverInstance(const VdiCommon::WtsEntry& entry)
    {
        try
        {
            auto core = std::make_unique<DriverCore>(entry);
            Core() = std::move(core);
            (void)ArmExitCleanup();  // again when the entry did already: newer than the driver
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
        if (!Core())
            ESS_HALT("g_core");
        Core()->Objects().Add(std::move(object));
    }

    std::unique_ptr<VdiCommon::ILowLevelTransport> CreateLowLevelTransport(iCore::MsgThread& thread, BvLogV2::Log& log,
                                                                           VdiCommon::ILowLevelTransportEvents& events)
    {
        if (!Core())
            ESS_HALT("g_core");
        return Core()->CreateTransport(thread, log, events);
    }

    bool DriverInstanceExists()
    {
        return Core() != nullptr;
    }

    void DestroyDriverInstance(std::chrono::milliseconds limit)
    {
        if (!Core())
            return;
        // On a thread the driver's destruction would join or whose locks it would take: what can
        // stop stops (later host calls are refused, the others waited for), the rest stays.
        if (ExitOnOwnThread())
        {
            Core()->Close(limit);
            BvLogV2::RootNode().Add(*BvLogV2::g_warning,
                                    "Closing on a thread of the module or inside a host call: the driver is left "
                                    "as it is");
            LetGo(std::move(Core()));
            return;
        }
        const auto start = std::chrono::steady_clock::now();
        if (!Core()->Close(limit))
        {
            LetGo(std::move(Core()));
            return;
        }
        // The client objects' threads stop in the time left; one let go (now, or at the host's
        // disconnect) may still use the driver, which then stays too.
        using std::chrono::milliseconds;
        const auto spent = std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - start);
        if (!Core()->Objects().DestroyAtExit(std::max(limit - spent, milliseconds(0))))
        {
            LetGo(std::move(Core()));
            return;
        }
        Core().reset();
    }

    void SetDisconnectStopLimit(std::chrono::milliseconds limit)
    {
        if (Core())
            Core()->SetClearLimit(limit);
    }

    void DestroyDriverInstance()
    {
        DestroyDriverInstance(VdiCommon::WtsEntryAdapter::c_closeWaitLimit);
    }
}
