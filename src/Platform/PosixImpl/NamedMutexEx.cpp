// The POSIX side of Platform::NamedMutexEx: a named semaphore of initial count 1.

#include "Platform/NamedMutexEx.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <semaphore.h>

#include <fmt/format.h>

#include "ESS/ErrorsSubsystem.h"
#include "Utils/DebugLogFile.h"

namespace Platform
{
    namespace
    {
        std::string SystemErrorText(int error)
        {
            char buffer[256] = {};
            // The GNU form returns the text, which may or may not be in the buffer.
            return strerror_r(error, buffer, sizeof(buffer));
        }

        // Shared by the throwing and the logging path, so both report a failed step in the same
        // form: name, step, then the system's text for the error number.
        std::string ErrorText(const std::string& systemName, const char* step, int error)
        {
            return fmt::format("Error in NamedMutexEx '{}' {}: {}", systemName, step, SystemErrorText(error));
        }

        [[noreturn]] void Raise(const std::string& systemName, const char* step, int error)
        {
            ESS_THROW(ESS::Exception, ErrorText(systemName, step, error));
        }

        // For failures that are reported to the caller as a result, or that arise in the
        // destructor, where throwing is no option. It takes the error from errno, so it must
        // directly follow the failed call.
        void Diagnose(const std::string& systemName, const char* step)
        {
            // Copied first, since building the text and writing the log may change errno.
            const int error = errno;
            Utils::DebugLogFile::Write(ErrorText(systemName, step, error), true);
        }

        // Turns a relative limit into the absolute time that sem_clockwait expects, on the same
        // monotonic clock that LockFor names, so setting the wall clock doesn't shorten or stretch
        // a wait.
        timespec DeadlineAfter(Interval ms)
        {
            timespec t{};
            clock_gettime(CLOCK_MONOTONIC, &t);
            t.tv_sec += static_cast<time_t>(ms / 1000);
            t.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
            // Both parts are below one second, so one carry is enough: 2500 ms from 10.7 s gives
            // 12 s and 1200000000 ns, which becomes 13 s and 200000000 ns. A tv_nsec of a full
            // second or more would make the wait fail with EINVAL.
            if (t.tv_nsec >= 1000000000L)
            {
                ++t.tv_sec;
                t.tv_nsec -= 1000000000L;
            }
            return t;
        }

        // Owns one open semaphore handle. The count is 1 when free and 0 when held, so a second
        // Lock by the holder blocks as well.
        class Impl : public NamedMutexEx::IMtxLock
        {
        public:
            Impl(const std::string& systemName, NamedMutexMode mode, sem_t* sem)
                : m_name(systemName), m_mode(mode), m_sem(sem) {}

            ~Impl() override
            {
                ESS_ASSERT(m_sem != SEM_FAILED);
                if (sem_close(m_sem) != 0)
                {
                    Diagnose(m_name, "Cannot close");
                    return;
                }
                m_sem = SEM_FAILED;
                // Only the creating side removes the name. Processes that already have the
                // semaphore open keep using it, but the name can't be opened again until it is
                // created anew.
                if (m_mode == NamedMutexModeCreate && sem_unlink(m_name.c_str()) != 0)
                    Diagnose(m_name, "Cannot unlink");
            }

            bool Lock() override
            {
                ESS_ASSERT(m_sem != SEM_FAILED);
                // A signal handler can interrupt the wait without the lock being taken, so EINTR
                // just waits again.
                while (sem_wait(m_sem) != 0)
                {
                    if (errno != EINTR)
                    {
                        Diagnose(m_name, "can't lock");
                        return false;
                    }
                }
                return true;
            }

            NamedMutexEx::LockResult LockFor(Interval limitMs) override
            {
                using R = NamedMutexEx::LockResult;
                // Handled before the deadline is computed, which would otherwise count c_infinite
                // as a number of milliseconds.
                if (limitMs == c_infinite)
                    return Lock() ? R::Locked : R::Failed;
                ESS_ASSERT(m_sem != SEM_FAILED);
                const timespec deadline = DeadlineAfter(limitMs);
                // The deadline is absolute, so retries after EINTR don't extend the limit. With a
                // limit of 0, a free semaphore is still taken.
                while (sem_clockwait(m_sem, CLOCK_MONOTONIC, &deadline) != 0)
                {
                    if (errno == ETIMEDOUT)
                        return R::TimedOut;
                    if (errno != EINTR)
                    {
                        Diagnose(m_name, "can't lock");
                        return R::Failed;
                    }
                }
                return R::Locked;
            }

            // The semaphore records no owner: call this once per successful lock, as an extra post
            // would raise the count to 2 and admit two holders.
            bool Unlock() override
            {
                ESS_ASSERT(m_sem != SEM_FAILED);
                if (sem_post(m_sem) == 0)
                    return true;
                Diagnose(m_name, "can't unlock");
                return false;
            }

        private:
            const std::string m_name;
            const NamedMutexMode m_mode;
            // SEM_FAILED once closed.
            sem_t* m_sem;
        };
    }

    std::string NamedMutexEx::SystemName(const std::string& name)
    {
        ESS_ASSERT(!name.empty());
        // "jobs" and "/jobs" both give "/jobs"; "a/b" becomes "/a/b" and is refused for its second
        // slash.
        const std::string systemName = name[0] == '/' ? name : "/" + name;
        if (systemName.find('/', 1) != std::string::npos)
            Raise(systemName, "Name mustn't contain '/' character after leading one", errno);
        return systemName;
    }

    std::unique_ptr<NamedMutexEx::IMtxLock> NamedMutexEx::CreateNamedMutex(const std::string& name,
                                                                          NamedMutexMode mode)
    {
        const std::string systemName = SystemName(name);
        if (mode != NamedMutexModeCreate)
        {
            sem_t* sem = sem_open(systemName.c_str(), O_EXCL);
            if (sem == SEM_FAILED)
                Raise(systemName, "can't open", errno);
            return std::make_unique<Impl>(systemName, mode, sem);
        }
        // O_EXCL makes creation fail when the name exists, instead of joining a semaphore whose
        // count may be anything; the initial 1 lets the first lock through.
        sem_t* sem = sem_open(systemName.c_str(), O_CREAT | O_EXCL, 0644, 1);
        if (sem == SEM_FAILED)
        {
            const int error = errno;
            Raise(systemName, error == EEXIST ? "already created" : "can't create", error);
        }
        return std::make_unique<Impl>(systemName, mode, sem);
    }
}
