#pragma once
// An exit handler registered again and again (each registration runs it before the statics made
// until then), a bounded number of times in a process: past the bound a registration is taken as
// made, the handler being registered already.
// Owner: a namespace-scope object, constant-initialised and never destroyed. Any thread.

#include <atomic>
#include <cstdlib>

namespace Utils
{
    class BoundedExitRegistration
    {
    public:
        constexpr BoundedExitRegistration(void (*handler)(), int limit) : m_handler(handler), m_limit(limit) {}

        // false when the exit has run its whole list already (it takes no more).
        bool Register()
        {
            return m_count.fetch_add(1) >= m_limit || std::atexit(m_handler) == 0;
        }

        // Registrations asked for so far, those past the bound included.
        int Count() const { return m_count.load(); }

    private:
        void (*const m_handler)();
        const int m_limit;
        std::atomic<int> m_count{0};
    };
}
