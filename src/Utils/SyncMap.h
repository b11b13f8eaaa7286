#pragma once
// A registry of pointers under opaque keys, for callbacks that carry a key instead of a pointer
// (a key whose entry was removed is simply not found).
//
// Keys are pointer-sized; their low 32 bits hold 0xA3 in bits 24..31 and a 24-bit counter, so a key
// is never 0 and never repeats while its entry is registered. All operations take the registry's
// mutex; GetValue is reached through a ValueLocker, which holds the mutex while the caller uses the
// value. Broken contracts are fatal: "KeyIsValid(key)", "i != m_map.end()",
// "m_map.size() < *m_maxSize", "!Empty()".

#include <cstdint>
#include <map>
#include <mutex>

#include <boost/noncopyable.hpp>
#include <boost/optional.hpp>

#include "ESS/ErrorsSubsystem.h"
#include "Platform/PlatformMutex.h"

namespace Utils
{
    template<class T>  // T: a pointer type
    class SyncMap : boost::noncopyable
    {
    public:
        using KeyValue = std::uintptr_t;

        explicit SyncMap(boost::optional<std::size_t> maxSize = boost::none) : m_maxSize(maxSize) {}

        KeyValue AddValue(T value)
        {
            std::lock_guard<Platform::Mutex> lock(m_mutex);
            if (m_maxSize)
                ESS_ASSERT(m_map.size() < *m_maxSize);
            ESS_ASSERT(m_map.size() < c_counterMask);  // a free key exists
            for (;;)
            {
                ++m_counter;
                const KeyValue key = c_keyTag | (m_counter & c_counterMask);
                if (m_map.count(key) != 0)
                    continue;
                m_map.emplace(key, value);
                return key;
            }
        }

        void RemoveKeyValue(KeyValue key)
        {
            std::lock_guard<Platform::Mutex> lock(m_mutex);
            ESS_ASSERT(KeyIsValid(key));
            auto i = m_map.find(key);
            ESS_ASSERT(i != m_map.end());
            m_map.erase(i);
        }

        std::size_t Size()
        {
            std::lock_guard<Platform::Mutex> lock(m_mutex);
            return m_map.size();
        }

        // The next key is made from counter + 1 (tests reach the 24-bit wrap with it).
        void SetCounterForTests(std::uint32_t counter)
        {
            std::lock_guard<Platform::Mutex> lock(m_mutex);
            m_counter = counter;
        }

        static bool KeyIsValid(KeyValue key) { return ((key >> 24) & 0xFF) == 0xA3; }

        // Holds the registry's mutex and the value found under a key (null when none).
        class ValueLocker : boost::noncopyable
        {
        public:
            ValueLocker(SyncMap& map, KeyValue key) : m_lock(map.m_mutex), m_value(map.GetValue(key)) {}

            bool Empty() const { return m_value == nullptr; }
            T Value() const { return m_value; }

            T operator->() const
            {
                ESS_ASSERT(!Empty());
                return m_value;
            }

            decltype(*T()) operator*() const { return *operator->(); }

        private:
            std::lock_guard<Platform::Mutex> m_lock;
            T m_value;
        };

        // Registers a value for its own lifetime.
        class Key : boost::noncopyable
        {
        public:
            Key(SyncMap& map, T value) : m_map(map), m_value(value), m_key(map.AddValue(value)) {}
            ~Key() { m_map.RemoveKeyValue(m_key); }

            KeyValue Value() const { return m_key; }
            T Registered() const { return m_value; }

        private:
            SyncMap& m_map;
            T m_value;
            KeyValue m_key;
        };

    private:
        static constexpr KeyValue c_keyTag = 0xA3000000u;
        static constexpr KeyValue c_counterMask = 0x00FFFFFFu;

        // The caller holds the mutex (ValueLocker).
        T GetValue(KeyValue key)
        {
            ESS_ASSERT(KeyIsValid(key));
            auto i = m_map.find(key);
            return i == m_map.end() ? T() : i->second;
        }

        Platform::Mutex m_mutex;
        std::map<KeyValue, T> m_map;
        std::uint32_t m_counter = 0;
        const boost::optional<std::size_t> m_maxSize;
    };
}
