#pragma once
// Per-thread objects of the log's hot path.
//
// ThreadLocal<T>::Get() is the calling thread's T, or null once the thread's objects are being
// destroyed (records are still logged then: from other thread-exit work, and on the main thread
// from static destructors after its thread-local objects are gone).
//
// ThreadScratch<T> is a T that keeps its memory from one use to the next (the texts of log
// records): a scope takes the thread's object and gives it back; a scope nested in another on the
// same thread (a record logged while one is being built or written), or one after the thread's
// objects are gone, gets a fresh object. Texts grown past c_keepChars are not kept.
// Private to the log; each thread its own, no lock.

#include <cstddef>
#include <memory>
#include <string>

namespace BvLogV2
{
    template<class T>
    class ThreadLocal
    {
    public:
        static T* Get()
        {
            if (t_gone)  // trivially destructible: still readable when the holder is gone
                return nullptr;
            return &t_holder.m_value;
        }

    private:
        struct Holder
        {
            ~Holder() { t_gone = true; }
            T m_value{};
        };

        static thread_local bool t_gone;
        static thread_local Holder t_holder;
    };

    template<class T>
    thread_local bool ThreadLocal<T>::t_gone = false;
    template<class T>
    thread_local typename ThreadLocal<T>::Holder ThreadLocal<T>::t_holder;

    template<class T>
    class ThreadScratch
    {
    public:
        static constexpr std::size_t c_keepChars = 16 * 1024;

        ThreadScratch()
        {
            if (std::unique_ptr<T>* slot = Slot())
                m_value = std::move(*slot);
            if (!m_value)
                m_value = std::make_unique<T>();
        }
        ~ThreadScratch()
        {
            if (std::unique_ptr<T>* slot = Slot())
                *slot = std::move(m_value);
        }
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
        static std::unique_ptr<T>* Slot() { return ThreadLocal<std::unique_ptr<T>>::Get(); }

        std::unique_ptr<T> m_value;
    };
}
