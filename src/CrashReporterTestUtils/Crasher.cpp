/*
 * Turns a selector and a crash kind into a failure on the chosen thread. Crash picks the thread
 * and gets DoCrash to run there: directly, in a freshly started thread, or through RunSync on a
 * context from the registry. DoCrash logs the operating system's crash mode and then branches on
 * the kind into a throw, a trap or one of the helpers. The message thread is optional; once
 * AddMsgThread has made it, its context sits in the registry beside those added from outside.
 */
#include "CrashReporterTestUtils/Crasher.h"

#include <cstring>
#include <new>
#include <vector>

#include <QThread>

#include "BvLogV2/Log.h"
#include "BvLogV2/LogInstance.h"
#include "CrashReporter/CrPlatform.h"
#include "CrashReporterTestUtils/QtFaultSource.h"
#include "Platform/HostSignals.h"
#include "Platform/OsTryCatch.h"
#include "Utils/ExceptionMsg.h"
#include "Utils/QtSignalToFunc.h"
#include "Utils/StringUtils.h"
#include "Utils/ThreadContext.h"
#include "Utils/ThreadRunFn.h"
#include "iCore/MsgThread.h"
#include "iCore/ThreadRunnerFunc.h"

namespace CrashReporterTestUtils
{
    void (*g_pDoubleOutOfMem)(Crasher&) = nullptr;

    namespace
    {
        const wchar_t* const c_message = L"\u0420\u0443\u0441\u0441\u043a\u0438\u0439 Winter is coming...";
        constexpr std::size_t c_outOfMemBlock = 1048576;
        // With 7168 bytes for the buffer alone, a stack of 8 MiB lasts for at most 1170 levels of
        // Inner (8388608 / 7168).
        constexpr std::size_t c_stackFrameBytes = 7168;

        // Keeps a value observable, so a frame or a block is not optimised away.
        volatile unsigned char g_sink = 0;

        // run has no try block, so an exception thrown by the function leaves run and enters Qt's
        // own thread code.
        class RawThread : public QThread
        {
        public:
            explicit RawThread(std::function<void ()> fn) : m_fn(std::move(fn)) {}

        protected:
            void run() override { m_fn(); }

        private:
            std::function<void ()> m_fn;
        };
    }

    // ---- the own message thread ---------------------------------------------------------------

    class Crasher::iCoreThread
    {
    public:
        // The runner's constructor must have called the start function by the time it returns,
        // because the next initialiser already dereferences m_thread.
        iCoreThread()
            : m_runner(Profile(), [this](iCore::MsgThread& thread) { m_thread = &thread; }),
              m_context(m_thread->CreateContext())
        {
        }

        const Utils::ThreadContext& Context() const { return m_context; }

    private:
        static iCore::ThreadRunnerFuncProfile Profile()
        {
            iCore::ThreadRunnerFuncProfile profile;
            profile.name = "iCoreCrasherThread";
            profile.priority = Platform::Thread::LowPriority;
            return profile;
        }

        // Declared before m_runner because members are initialised in declaration order; placed
        // after it, the null initialiser would wipe the pointer that the runner's callback had
        // stored.
        iCore::MsgThread* m_thread = nullptr;
        iCore::ThreadRunnerFunc m_runner;
        Utils::ThreadContext m_context;  // goes before the runner stops the thread
    };

    // ---- stack exhaustion ---------------------------------------------------------------------

    class Crasher::StackOverflow
    {
    public:
        static void Do()
        {
            // fn captures itself by reference, so every call of it enters Inner with fn again and
            // the recursion has no exit. The lambda inside copy still refers to this local, which
            // stays alive because Do is waiting in Inner.
            boost::function<void ()> fn;
            fn = [&fn]() { Inner(fn); };
            const boost::function<void ()> copy = fn;
            Inner(copy);
        }

        static void Inner(const boost::function<void ()>& fn)
        {
            volatile unsigned char buffer[c_stackFrameBytes];
            for (std::size_t i = 0; i < c_stackFrameBytes; ++i)
                buffer[i] = 0;
            // The loop has just zeroed the buffer, so the sum is 0 and the throw is not taken. As
            // the buffer is volatile, the compiler still has to perform the writes and these
            // reads.
            if (buffer[1] + buffer[3] > 1)
                ESS_THROW(ESS::Exception, "ESS::Exception");
            fn();
            g_sink = buffer[0];  // the frame stays in use across the call: no tail call
        }
    };

    // ---- the crasher --------------------------------------------------------------------------

    Crasher::Crasher() = default;

    Crasher::~Crasher()
    {
        // Destroys the context inside iCoreThread, then its runner. The registry's copy of that
        // context lasts until the clear below.
        m_thread.reset();
        m_threads.clear();
    }

    void Crasher::Add(const std::string& name, const Utils::ThreadContext& context)
    {
        // Checked first because emplace keeps an existing entry and would silently drop the new
        // context.
        ESS_ASSERT(m_threads.find(name) == m_threads.end());
        m_threads.emplace(name, std::make_shared<Utils::ThreadContext>(context));
    }

    void Crasher::AddMsgThread()
    {
        ESS_ASSERT(m_thread == 0);
        m_thread = std::make_unique<iCoreThread>();
        // The name shares the map with those passed to Add, so an "iCore" registered earlier makes
        // even the first call fatal.
        Add(c_msgThreadName, m_thread->Context());
    }

    void Crasher::Crash(const std::string& selector, CrashType kind)
    {
        // No return between the steps: a crash that comes back falls through to the look-up.
        if (selector.empty())
            DoCrash(kind);
        if (selector == "+u")
            CrashInPlatformThread(kind, false);
        if (selector == "+p")
            CrashInPlatformThread(kind, true);
        if (selector == "+r")
            CrashInRawThread(kind);
        const auto i = m_threads.find(selector);
        ESS_ASSERT(i != m_threads.end());
        // The lambda borrows this crasher, which therefore has to stay alive until the other
        // thread is done with it.
        i->second->RunSync([this, kind]() { DoCrash(kind); }, 0xFFFFFFFFu);
    }

    const char* const Crasher::c_msgThreadName = "iCore";

    bool Crasher::IsFixedSelector(const std::string& selector)
    {
        return selector.empty() || selector == "+u" || selector == "+p" || selector == "+r";
    }

    bool Crasher::HasThread(const std::string& selector) const
    {
        return IsFixedSelector(selector) || m_threads.count(selector) != 0;
    }

    std::string Crasher::Info() const
    {
        // The names come from a map, so they are listed in sorted order, not in the order of
        // registration.
        std::vector<std::string> names;
        for (const auto& [name, context] : m_threads)
            names.push_back(name);
        return Info(names);
    }

    std::string Crasher::Info(const std::vector<std::string>& threadNames)
    {
        std::string text = "threads:\n"
                           "  ''   -- for current thread\n"
                           "  '+u' -- for start new unprotected thread\n"
                           "  '+p' -- for start new protected   thread\n"
                           "  '+r' -- for start new raw thread (QThread)\n";
        for (const std::string& name : threadNames)
            text += "  '" + name + "'\n";
        text += "\ncrash types:\n";
        // The kinds are read from the enum, so a new one appears here by itself. A new fixed
        // selector has to be added by hand to the text above, to IsFixedSelector and to Crash.
        for (const std::string& name : BvMeta::SmartEnumValues(CrashType()))
            text += "  " + name + "\n";
        return text;
    }

    void Crasher::CrashInPlatformThread(CrashType kind, bool protect)
    {
        auto body = [this, kind, protect]() {
            if (protect)
                Platform::RunGuarded([this, kind]() { DoCrash(kind); }, L"Crasher");
            else
                DoCrash(kind);
        };
        Utils::CreateThreadRunFn(body, "CrashInRawThread").reset();  // waits for the thread's end
    }

    void Crasher::CrashInRawThread(CrashType kind)
    {
        RawThread thread([this, kind]() { DoCrash(kind); });
        {
            // The block covers only the start and ends before the wait. On POSIX systems a new
            // thread inherits its creator's signal mask as it is at that moment.
            const Platform::HostSignalsBlocked blocked;
            thread.start(QThread::InheritPriority);
        }
        // Qt treats destroying a QThread that is still running as fatal, so the local must not go
        // out of scope before its thread has ended.
        thread.wait();
    }

    void Crasher::DoCrash(CrashType kind)
    {
        BvLogV2::RootNode().Add(*BvLogV2::g_info, "OS crash mode before crash {}", CrashReporter::CurrOsCrashHandlingMode());
        switch (kind.Value())
        {
        case CrashType::Assert:
            // DoAssert either ends the process or lets a hook's HookRethrow pass through here, so
            // the abort is not reached.
            ESS::DoAssert(c_message, ESS_HERE, true);
            std::abort();
        case CrashType::AV:
            __builtin_trap();
        case CrashType::std:
            throw Utils::ExceptionMsg(Utils::WstringToUtf8(c_message));
        case CrashType::ESS:
        {
            // The same steps as ESS::RaiseException, written out: the stack trace is set first so
            // that the hooks can see it, then the hooks run, then a copy is thrown.
            CustomException e(c_message, ESS_HERE);
            ESS::SetExceptionStackTrace(e);
            ESS::ProcessHook(&e);
            throw CustomException(e);
        }
        case CrashType::UDT:
            // The type does not derive from std::exception, so a handler for that class misses it
            // and a catch-all is needed to stop it.
            throw UserDefinedType();
        case CrashType::InsideQt:
            InsideQtCrash();
            break;
        case CrashType::StackOverflow:
            StackOverflow::Do();
            break;
        case CrashType::LogAlive:
            LogAliveCrash();
            __builtin_trap();
        case CrashType::OutOfMem:
            SimulateOutOfMem();
            break;
        case CrashType::DoubleOutOfMem:
            TestDoubleOutOfMem();
            break;
        }
        // A helper that returns leads here, so DoCrash still raises NoReturnException and does not
        // return to its caller.
        ESS_NO_RETURN;
    }

    // A signal connected to a receiver that does nothing, queued: Qt copies the signal's
    // argument for the queued call while it activates the signal, and the copy faults there.
    void Crasher::InsideQtCrash()
    {
        // Made first because its constructor registers FaultOnCopy; Qt cannot queue an argument
        // whose type it does not know.
        QtFaultSource source;
        Utils::QtSignalToFunc receiver(source, "Fired", []() {});
        Q_EMIT source.Fired(FaultOnCopy());
    }

    // The node lives in storage of our own, so the dead handle's cleared marker is what the log's
    // check reads on the write; no freed memory is touched.
    void Crasher::LogAliveCrash()
    {
        // A byte array has an alignment of 1 by default, so alignas is what allows a Log to be
        // built in it.
        alignas(BvLogV2::Log) unsigned char storage[sizeof(BvLogV2::Log)];
        BvLogV2::Log* node = new (storage) BvLogV2::Log(BvLogV2::RootNode(), "LogAliveAssetion");
        node->~Log();
        node->Put("Crash...", *BvLogV2::g_info);
    }

    void Crasher::SimulateOutOfMem()
    {
        static auto* blocks = new std::vector<char*>();  // reachable: the leak checker stays quiet
        for (;;)
        {
            // Either the block or the growth of the vector may be the allocation that fails; both
            // throw std::bad_alloc, the way out of this loop.
            blocks->push_back(new char[c_outOfMemBlock]);
            g_sink = static_cast<unsigned char>(blocks->size());
        }
    }

    void Crasher::TestDoubleOutOfMem()
    {
        if (g_pDoubleOutOfMem != nullptr)
            g_pDoubleOutOfMem(*this);
        else
            SimulateOutOfMem();
    }
}
