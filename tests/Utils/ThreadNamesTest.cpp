#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "Platform/PlatformThread.h"
#include "Utils/ThreadNames.h"
#include "Utils/ThreadRunFn.h"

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

    std::uintptr_t Number(ID id) { return reinterpret_cast<std::uintptr_t>(id); }

    // A table made on a thread that has ended since (as the host's entry thread that made the
    // plug-in's), and that thread's id, which the C library may give the next thread it creates.
    struct EndedCreator
    {
        ID id = nullptr;
        std::unique_ptr<Utils::ThreadNames> table;
    };

    EndedCreator MadeOnAnEndedThread()
    {
        EndedCreator made;
        std::thread([&made]() {
            made.id = Platform::GetCurrentThreadID();
            made.table = std::make_unique<Utils::ThreadNames>();
        }).join();
        return made;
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

TEST(ThreadNamesTest, AThreadOfOursWithTheIdOfTheEndedCreatorTakesItsEntry)
{
    EndedCreator made = MadeOnAnEndedThread();
    Utils::ThreadNames& table = *made.table;
    ASSERT_EQ(table.ThreadName(made.id), "main");
    table.Register(FakeId(7), "seven");

    table.Register(made.id, "NetThread/");
    EXPECT_EQ(table.OwnInfo(), Line(Number(made.id), "NetThread/") + Line(7, "seven"));
    // It leaves when it ends; the id may come back for another of ours.
    table.Unregister(made.id);
    EXPECT_EQ(table.OwnInfo(), Line(7, "seven"));
    table.Register(made.id, "Bridge/");
    EXPECT_EQ(table.ThreadName(made.id), "Bridge/");
}

namespace
{
    // In a process of its own (a death test's): the process-wide table is made by a thread that
    // then ends, and threads of ours start, one after another, until one has that thread's id.
    // Ends the process with 0 and "took the id as "<its name>", then "<name after its end>"", or
    // with 1 and the reason.
    [[noreturn]] void StartThreadsUntilOneHasTheEndedCreatorsId()
    {
        ID creator = nullptr;
        std::string creatorName;
        std::thread([&]() {
            creator = Platform::GetCurrentThreadID();
            creatorName = Utils::ThreadNames::Instance().CurrentThreadName();
        }).join();
        if (creatorName != "main")
        {
            std::fprintf(stderr, "the table was made before, by another thread\n");
            std::_Exit(1);
        }
        for (int started = 0; started < 100; ++started)
        {
            ID id = nullptr;
            std::string name;
            Utils::CreateThreadRunFn([&]() {
                id = Platform::GetCurrentThreadID();
                name = Platform::Thread::GetCurrentThreadName();
            }, "Reuser").reset();
            if (id == creator)
            {
                std::fprintf(stderr, "took the id as \"%s\", then \"%s\"\n", name.c_str(),
                             Utils::ThreadNames::Instance().ThreadName(creator).c_str());
                std::_Exit(0);
            }
        }
        std::fprintf(stderr, "no thread had the id\n");
        std::_Exit(1);
    }
}

TEST(ThreadNamesTest, ThreadsStartedAfterTheCreatorEndedUntilOneHasItsIdLiveOn)
{
    EXPECT_EXIT(StartThreadsUntilOneHasTheEndedCreatorsId(), ::testing::ExitedWithCode(0),
                "took the id as \"Reuser/\", then \"\"\n");
}

using ThreadNamesDeathTest = ::testing::Test;

TEST_F(ThreadNamesDeathTest, DuplicateAndUnknownIdsAreFatal)
{
    Utils::ThreadNames table;
    table.Register(FakeId(42), "x");
    EXPECT_DEATH(table.Register(FakeId(42), "y"), "Duplicate thread ID 42");
    EXPECT_DEATH(table.Unregister(FakeId(43)), "No thread ID 43");
}

// A thread of ours that took the ended creator's id is alive: a second registration of the id is
// the same broken contract as any other.
TEST_F(ThreadNamesDeathTest, TheCreatorsIdTakenByAThreadOfOursIsNotTakenAgain)
{
    EndedCreator made = MadeOnAnEndedThread();
    made.table->Register(made.id, "NetThread/");
    // The id is the one of the death test's own process, which this one cannot know.
    EXPECT_DEATH(made.table->Register(made.id, "Bridge/"), "Duplicate thread ID [1-9][0-9]*");
}
