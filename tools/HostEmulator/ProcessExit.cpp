#include "ProcessExit.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <streambuf>
#include <thread>

namespace HostEmu
{
    namespace
    {
        enum Claim { c_none, c_main, c_other };
        std::atomic<int> g_claim{c_none};

        std::mutex& OutputMutex()
        {
            static auto* mutex = new std::mutex();
            return *mutex;
        }

        // Unbuffered: every write goes to the target's buffer under the output's lock.
        class LockedBuffer : public std::streambuf
        {
        public:
            explicit LockedBuffer(std::streambuf* target) : m_target(target) {}

        protected:
            int_type overflow(int_type c) override
            {
                if (traits_type::eq_int_type(c, traits_type::eof()))
                    return traits_type::not_eof(c);
                std::lock_guard<std::mutex> lock(OutputMutex());
                return m_target->sputc(traits_type::to_char_type(c));
            }

            std::streamsize xsputn(const char* text, std::streamsize count) override
            {
                std::lock_guard<std::mutex> lock(OutputMutex());
                return m_target->sputn(text, count);
            }

            int sync() override
            {
                std::lock_guard<std::mutex> lock(OutputMutex());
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
        static auto* output = new std::ostream(new LockedBuffer(std::cout.rdbuf()));
        return *output;
    }

    void ExitFromAnotherThread(int code)
    {
        int none = c_none;
        if (!g_claim.compare_exchange_strong(none, c_other))
            return;
        OutputMutex().lock();  // for good: the exit flushes the output
        std::exit(code);
    }

    void ClaimExit()
    {
        int none = c_none;
        if (!g_claim.compare_exchange_strong(none, c_main))
            WaitForGood();
        OutputMutex().lock();
    }

    void WaitForExitUnderWay()
    {
        if (g_claim.load() == c_other)
            WaitForGood();
    }
}
