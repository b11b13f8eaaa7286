#pragma once
// Makes the process fail in one of the ten ways of CrashType, on a chosen thread, so that every
// road into the fatal exit, the crash reports and the operating system's fault handling can be
// exercised. Every kind is expected to end the process; nothing here recovers from one.
//
// Thread selectors of Crash: "" the calling thread; "+u" a new system thread without a guard of
// its own (the thread body's guard only); "+p" a new system thread whose code runs guarded, an
// escaping exception ending in ESS::HaltOnUnexpected naming "Crasher"; "+r" a plain QThread with
// no guard of the system; any other name a thread registered with Add (AddMsgThread registers
// "iCore"), run there synchronously. A name that is not registered is the fatal assertion
// "i != m_threads.end()" -- also reached after "+u", "+p" or "+r" should their crash thread end
// without ending the process.
//
// A crasher belongs to the thread that made it; Crash blocks that thread until the crash happens.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "CrashReporterTestUtils/CrashType.h"
#include "ESS/ErrorsSubsystem.h"

namespace iCore
{
    class MsgThread;
    class ThreadRunnerFunc;
}
namespace Utils { class ThreadContext; }

namespace CrashReporterTestUtils
{
    class Crasher;

    // Called by DoubleOutOfMem when set (a host may set it); null at load.
    extern void (*g_pDoubleOutOfMem)(Crasher&);

    class Crasher
    {
    public:
        ESS_TYPEDEF(CustomException);
        class UserDefinedType
        {
        };

        Crasher();
        ~Crasher();  // the own thread first, then the registry
        Crasher(const Crasher&) = delete;
        Crasher& operator=(const Crasher&) = delete;

        // A name already present is fatal "m_threads.find(name) == m_threads.end()".
        void Add(const std::string& name, const Utils::ThreadContext& context);
        // Starts the own message thread "iCoreCrasherThread" and registers it as "iCore"; a second
        // call is fatal "m_thread == 0".
        void AddMsgThread();
        void Crash(const std::string& selector, CrashType kind);
        // Whether Crash knows the selector: a fixed one or a registered thread's name.
        bool HasThread(const std::string& selector) const;
        // The help text of the selectors and the kinds.
        std::string Info() const;

        // The name AddMsgThread registers, "iCore".
        static const char* const c_msgThreadName;
        // Whether the selector is one of the fixed ones ("", "+u", "+p", "+r").
        static bool IsFixedSelector(const std::string& selector);
        // Info() of a crasher whose registered threads have these names (in the order given).
        static std::string Info(const std::vector<std::string>& threadNames);

        // Allocates 1 MiB blocks, never freed, until the allocation fails (std::bad_alloc escapes).
        void SimulateOutOfMem();

    private:
        class iCoreThread;
        class StackOverflow;

        void DoCrash(CrashType kind);
        void CrashInPlatformThread(CrashType kind, bool protect);
        void CrashInRawThread(CrashType kind);
        static void InsideQtCrash();
        static void LogAliveCrash();
        void TestDoubleOutOfMem();

        std::map<std::string, std::shared_ptr<Utils::ThreadContext>> m_threads;
        std::unique_ptr<iCoreThread> m_thread;
    };
}
