#pragma once
// The system tick, driven by the test while a FakeTick lives: Platform's tick and steady clock
// read its value. One at a time per process; any thread may read or move it.

#include <atomic>
#include <cstdint>

#include "Platform/PlatformTime.h"

namespace TestSupport
{
    class FakeTick
    {
    public:
        explicit FakeTick(std::uint32_t start)
        {
            Value().store(start);
            Platform::SetTickSourceForTests(&FakeTick::Source);
        }
        ~FakeTick() { Platform::SetTickSourceForTests(nullptr); }
        FakeTick(const FakeTick&) = delete;
        FakeTick& operator=(const FakeTick&) = delete;

        void Set(std::uint32_t value) { Value().store(value); }
        void Advance(std::uint32_t ms) { Value().fetch_add(ms); }
        std::uint32_t Get() const { return Value().load(); }

    private:
        static std::atomic<std::uint32_t>& Value()
        {
            static std::atomic<std::uint32_t> value{0};
            return value;
        }
        static std::uint32_t Source() { return Value().load(); }
    };
}
