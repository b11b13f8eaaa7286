/*
 * Keeps the flag as 0 or 1 in an AtomicInt, whose release store and acquire load show a reader of
 * true everything written before Set(true).
 */
#pragma once
// A boolean flag that one thread sets and another polls.

#include "Utils/AtomicInt.h"

namespace Utils
{
    class AtomicBool
    {
    public:
        explicit AtomicBool(bool value = false) : m_value(value ? 1 : 0) {}
        AtomicBool(const AtomicBool&) = delete;
        AtomicBool& operator=(const AtomicBool&) = delete;

        bool Get() const { return m_value.AtomicLoad() != 0; }
        void Set(bool value) { m_value.AtomicStore(value ? 1 : 0); }
        operator bool() const { return Get(); }

    private:
        AtomicInt m_value;
    };
}
