#include <string>

#include <gtest/gtest.h>

#include "Platform/PlatformThread.h"
#include "Utils/ThreadNames.h"

namespace
{
    using ID = Utils::ThreadNames::ThreadID;
    ID FakeId(std::uintptr_t v) { return reinterpret_cast<ID>(v); }

    std::string Line(std::uintptr_t id, const std::string& name)
    {
        std::string s = std::to_string(id);
        if (s.size() < 8)
            s.insert(0, 8 - s.size(), ' ');
        return s + ": " + name + "\n";
    }
}

TEST(ThreadNamesTest, StartsWithTheCreatorAsMain)
{
    Utils::ThreadNames table;
    const auto self = reinterpret_cast<std::uintptr_t>(Platform::GetCurrentThreadID());
    EXPECT_EQ(table.OwnInfo(), Line(self, "main"));
    EXPECT_EQ(table.GetThreadsCount(), 1u);
    EXPECT_EQ(table.CurrentThreadName(), "main");
}

TEST(ThreadNamesTest, ListingsKeepOrderAndNameTheUnnamed)
{
    Utils::ThreadNames table;
    const auto self = reinterpret_cast<std::uintptr_t>(Platform::GetCurrentThreadID());
    table.Register(FakeId(7), "seven");
    table.Register(FakeId(123456789), "");
    table.Register(FakeId(9), "nine");
    table.Unregister(FakeId(7));
    EXPECT_EQ(table.OwnInfo(), Line(self, "main") + Line(123456789, "<unnamed>") + Line(9, "nine"));
    EXPECT_EQ(table.Info(false), table.OwnInfo());
    EXPECT_EQ(table.Info(true), Line(self, "main") + Line(9, "nine"));
    EXPECT_EQ(table.ThreadName(FakeId(9)), "nine");
    EXPECT_EQ(table.ThreadName(FakeId(7)), "");
}

using ThreadNamesDeathTest = ::testing::Test;

TEST_F(ThreadNamesDeathTest, DuplicateAndUnknownIdsAreFatal)
{
    Utils::ThreadNames table;
    table.Register(FakeId(42), "x");
    EXPECT_DEATH(table.Register(FakeId(42), "y"), "Duplicate thread ID 42");
    EXPECT_DEATH(table.Unregister(FakeId(43)), "No thread ID 43");
}
