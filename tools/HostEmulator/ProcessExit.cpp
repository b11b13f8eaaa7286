/*
 * Guards the standard output with one mutex and the end of the process with one atomic claim.
 * Ordinary writes go through LockedBuffer, which takes the mutex for the length of one call. An
 * exit runs in a fixed order: win the claim, lock the mutex without ever releasing it, then flush.
 * A thread that finds the claim taken returns from ExitFromAnotherThread but sleeps for good in
 * ClaimExit.
 */
#include "ProcessExit.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <mutex>
#include <streambuf>
#include <string>
#include <thread>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace HostEmu
{
    namespace
    {
        enum Claim { c_none, c_main, c_other };
        // Leaves c_none once, by compare-and-exchange, and is never set back.
        std::atomic<int> g_claim{c_none};
        int g_outputError = 0;  // the reason of the first failed flush of the output; under its lock

        std::mutex& OutputMutex()
        {
            // Never destroyed, as an exit leaves it locked and other threads may still be waiting
            // on it while static destructors run.
            static auto* mutex = new std::mutex();
            return *mutex;
        }

        // Unbuffered: every write goes to the target's buffer under the output's lock, with
        // SIGXFSZ held off (FileSizeHeld).
        class LockedBuffer : public std::streambuf
        {
        public:
            explicit LockedBuffer(std::streambuf* target) : m_target(target) {}

        protected:
            int_type overflow(int_type c) override
            {
                // An end-of-file value carries no character: success is reported and nothing is
                // written.
                if (traits_type::eq_int_type(c, traits_type::eof()))
                    return traits_type::not_eof(c);
                std::lock_guard<std::mutex> lock(OutputMutex());
                const FileSizeHeld held;
                return m_target->sputc(traits_type::to_char_type(c));
            }

            std::streamsize xsputn(const char* text, std::streamsize count) override
            {
                std::lock_guard<std::mutex> lock(OutputMutex());
                const FileSizeHeld held;
                return m_target->sputn(text, count);
            }

            int sync() override
            {
                std::lock_guard<std::mutex> lock(OutputMutex());
                const FileSizeHeld held;
                return m_target->pubsync();
            }

        private:
            std::streambuf* const m_target;
        };

        [[noreturn]] void WaitForGood()
        {
            for (;;)
                std::this_thread::sleep_for(std::chrono::hours(1));
        }
    }

    std::ostream& Output()
    {
        // Wraps std::cout's own buffer. FlushOutput flushes the C stream stdout, so the two must
        // stay synchronised for the text to be written there.
        static auto* output = new std::ostream(new LockedBuffer(std::cout.rdbuf()));
        return *output;
    }

    // The old mask doubles as a marker: when SIGXFSZ is already in it, as with a nested holder,
    // the destructor does nothing.
    FileSizeHeld::FileSizeHeld()
    {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGXFSZ);
        if (pthread_sigmask(SIG_BLOCK, &set, &m_previous) != 0)
            sigaddset(&m_previous, SIGXFSZ);  // nothing changed: nothing to restore
    }

    FileSizeHeld::~FileSizeHeld()
    {
        if (sigismember(&m_previous, SIGXFSZ) == 1)
            return;
        // sigtimedwait sets errno when no signal is pending, which would hide the reason of a
        // failed write from the caller.
        const int saved = errno;
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGXFSZ);
        const timespec now{0, 0};
        // A zero timeout makes this a poll. It must come before the mask is restored: a SIGXFSZ
        // still pending would then be delivered, and its default action ends the process.
        while (sigtimedwait(&set, nullptr, &now) == SIGXFSZ)
        {
        }
        pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
        errno = saved;
    }

    void ExitFromAnotherThread(int code)
    {
        int none = c_none;
        if (!g_claim.compare_exchange_strong(none, c_other))
            return;
        OutputMutex().lock();  // for good: the exit flushes the output
        FlushOutput();
        std::exit(code);
    }

    // Takes no lock itself; both exits call it with the output's mutex held. The stream's error
    // flag stays set, so an earlier failed write gives false even when this flush succeeds.
    bool FlushOutput()
    {
        const FileSizeHeld held;
        errno = 0;
        // The first reason is kept, as later failures may only follow from it.
        if (std::fflush(stdout) != 0 && g_outputError == 0)
            g_outputError = errno;
        return !std::ferror(stdout);
    }

    std::string OutputFailure()
    {
        // A closed output ("close-std") is the host's choice: what it would have said goes nowhere.
        struct stat st{};
        if (!std::ferror(stdout) || g_outputError == EBADF || ::fstat(STDOUT_FILENO, &st) != 0)
            return std::string();
        char target[4096];
        // readlink adds no terminating zero, so the text is built from the returned length; a
        // failure shows as "?".
        const ssize_t n = ::readlink("/proc/self/fd/1", target, sizeof target);
        std::string text = "can't write the standard output (" +
                           (n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string("?")) + ")";
        rlimit limit{};
        // A failure in an ordinary write leaves g_outputError at 0, as only a flush records it.
        // The reason is then worked out: a regular file of 4096 bytes under a limit of 4096 gives
        // EFBIG.
        const bool atLimit = S_ISREG(st.st_mode) &&
                             ::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
                             static_cast<rlim_t>(st.st_size) >= limit.rlim_cur;
        const int error = g_outputError != 0 ? g_outputError : (atLimit ? EFBIG : 0);
        return error == 0 ? text : text + ": " + std::strerror(error);
    }

    // To be called once: a second call would find the claim taken and sleep for ever. It returns
    // with the mutex still locked.
    void ClaimExit()
    {
        int none = c_none;
        if (!g_claim.compare_exchange_strong(none, c_main))
            WaitForGood();
        OutputMutex().lock();
        FlushOutput();
    }

    void WaitForExitUnderWay()
    {
        // A claim by the main thread does not block here, as that thread is itself on its way out.
        if (g_claim.load() == c_other)
            WaitForGood();
    }
}
