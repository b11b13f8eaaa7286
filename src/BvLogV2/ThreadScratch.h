#pragma once
// A per-thread object that keeps its memory from one use to the next (the texts of log records):
// a scope takes it and gives it back; a scope nested in another on the same thread (a record
// logged while one is being built or written) gets a fresh object. Texts grown past c_keepChars
// are not kept. Private to the log; each thread its own, no lock.

#include <cstddef>
#include <memory>
#include <string>

namespace BvLogV2
{
    template<class T>
    class ThreadScratch
    {
    public:
        static constexpr std::size_t c_keepChars = 16 * 1024;

        ThreadScratch() : m_value(std::move(Slot()))
        {
            if (!m_value)
                m_value = std::make_unique<T>();
        }
        ~ThreadScratch() { Slot() = std::move(m_value); }
        ThreadScratch(const ThreadScratch&) = delete;
        ThreadScratch& operator=(const ThreadScratch&) = delete;

        T& operator*() const { return *m_value; }
        T* operator->() const { return m_value.get(); }

        // Drops the memory of a text that grew too large to keep.
        template<class TString>
        static void Limit(TString& text)
        {
            if (text.capacity() > c_keepChars)
                TString().swap(text);
        }

    private:
        static std::unique_ptr<T>& Slot()
        {
            thread_local std::unique_ptr<T> t_slot;
            return t_slot;
        }

        std::unique_ptr<T> m_value;
    };
}
