#pragma once
#include <atomic>

namespace Utils
{
    // A 32-bit int read and written indivisibly (acquire loads, release stores).
    class AtomicInt
    {
    public:
        explicit AtomicInt(int value = 0) : m_value(value) {}
        AtomicInt(const AtomicInt&) = delete;
        AtomicInt& operator=(const AtomicInt&) = delete;

        int AtomicLoad() const { return m_value.load(std::memory_order_acquire); }
        void AtomicStore(int value) { m_value.store(value, std::memory_order_release); }
        int Get() const { return AtomicLoad(); }
        void Set(int value) { AtomicStore(value); }

        // For owners of counters that several threads change.
        int FetchAdd(int delta) { return m_value.fetch_add(delta, std::memory_order_acq_rel); }

    private:
        std::atomic<int> m_value;
    };
}
