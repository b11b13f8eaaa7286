/*
 * Checks that a server's count follows the references held to it, and what happens when the server
 * is destroyed while some remain. References are built, copied, assigned and cleared, on one
 * thread and on several, and the count is read after each stage. A leak ends the process with a
 * report, unless the server was given a result flag, which then turns false instead. A debug
 * callback hears references come and go, and hears of the failure before the process dies. The
 * fatal cases run in child processes.
 */
#include <atomic>
#include <iostream>
#include <new>
#include <thread>
#include <typeinfo>
#include <vector>

#include <boost/variant.hpp>
#include <gtest/gtest.h>

#include "FatalText.h"
#include "Utils/SafeRef.h"

using TestUtils::Fatal;

namespace
{
    class IFoo
    {
    public:
        virtual ~IFoo() = default;
        virtual int Foo() = 0;
    };

    // A FooRef knows only IFoo but is built from a FooServer pointer, which supplies both the
    // interface to call and the server to count in.
    class FooServer : public Utils::SafeRefServer, public IFoo
    {
    public:
        explicit FooServer(bool* result = nullptr) : SafeRefServer(result) {}
        FooServer(const std::string& name, bool* result) : SafeRefServer(name, result) {}
        int Foo() override { return 7; }
    };

    using FooRef = Utils::SafeRef<IFoo>;

    // A reference that is never destroyed (its server is gone before it).
    FooRef* Orphan(std::aligned_storage_t<sizeof(FooRef), alignof(FooRef)>& storage, FooServer* server)
    {
        // Placement new leaves the destructor call to the caller, and the test makes none, so the
        // server's count stays at 1.
        return new (&storage) FooRef(server);
    }
}

TEST(SafeRefTest, CopiesCountInAndOut)
{
    FooServer server;
    EXPECT_EQ(0, server.SafeRefCount());
    {
        FooRef ref(&server);
        EXPECT_EQ(1, server.SafeRefCount());
        EXPECT_EQ(7, ref->Foo());
        EXPECT_EQ(7, (*ref).Foo());
        {
            FooRef copy(ref);
            EXPECT_EQ(2, server.SafeRefCount());
        }
        EXPECT_EQ(1, server.SafeRefCount());

        ref = *&ref;  // self-assignment
        EXPECT_EQ(1, server.SafeRefCount());

        FooRef empty;
        EXPECT_TRUE(empty.IsEmpty());
        // The empty target has no server to release, so this only adds one: 1 becomes 2.
        empty = ref;
        EXPECT_EQ(2, server.SafeRefCount());
        empty.Clear();
        EXPECT_EQ(1, server.SafeRefCount());
    }
    EXPECT_EQ(0, server.SafeRefCount());
}

TEST(SafeRefTest, AssignmentMovesTheCountBetweenServers)
{
    FooServer a, b;
    FooRef ref(&a);
    // The temporary dies at the end of this statement, so b keeps one reference, not two, and a
    // drops to 0.
    ref = FooRef(&b);
    EXPECT_EQ(0, a.SafeRefCount());
    EXPECT_EQ(1, b.SafeRefCount());
    FooRef fromNull(static_cast<FooServer*>(nullptr));
    EXPECT_TRUE(fromNull.IsEmpty());
}

TEST(SafeRefTest, ServerWithoutReferencesLeavesQuietly)
{
    bool result = false;
    {
        FooServer server(&result);
        // The flag began as false, so the server's constructor has set it to true.
        EXPECT_TRUE(result);
        // Declared after the server, hence destroyed before it: the count is 0 again when the
        // server's destructor looks.
        FooRef ref(&server);
    }
    EXPECT_TRUE(result);
}

TEST(SafeRefTest, ResultFlagTakesTheLeakReportAndTheProcessGoesOn)
{
    bool result = false;
    // Lives outside the inner block so that the reference's memory outlasts the server.
    std::aligned_storage_t<sizeof(FooRef), alignof(FooRef)> storage;
    {
        FooServer server(&result);
        Orphan(storage, &server);
    }
    EXPECT_FALSE(result);
}

TEST(SafeRefTest, DebugCallbackHearsEveryReference)
{
    FooServer server;
    std::vector<std::pair<Utils::BaseSafeRef*, bool>> events;
    server.SetDebug([&events](const Utils::SafeRefDebug::Event& ev)
        {
            // This form of boost::get throws on another kind of event, so the test also fails if
            // anything but EvRef arrives here.
            const auto& ref = boost::get<Utils::SafeRefDebug::EvRef>(ev);
            events.emplace_back(ref.ref, ref.added);
        });
    {
        FooRef a(&server);
        FooRef b(a);
        EXPECT_EQ(2u, events.size());
        EXPECT_EQ(&a, events[0].first);
        EXPECT_EQ(&b, events[1].first);
    }
    // Two additions, then two removals as a and b leave the block.
    ASSERT_EQ(4u, events.size());
    EXPECT_TRUE(events[0].second);
    EXPECT_FALSE(events[2].second);
    EXPECT_FALSE(events[3].second);

    // An empty function is accepted here because a callback is set; on a server without one the
    // same call is fatal, as ContractBreaches shows.
    server.SetDebug({});  // callback off, tracking stays
    FooRef c(&server);
    EXPECT_EQ(4u, events.size());
}

TEST(SafeRefTest, ConcurrentReferencesKeepAnExactCount)
{
    FooServer server;
    FooRef shared(&server);
    std::vector<std::thread> threads;
    // Each of the 8 threads makes 5000 * 2 references, 80000 additions and as many removals in
    // all. One lost update would leave the final count different from the 1 held by 'shared'.
    for (int t = 0; t < 8; ++t)
    {
        threads.emplace_back([&shared]()
            {
                for (int i = 0; i < 5000; ++i)
                {
                    FooRef copy(shared);
                    FooRef second(copy);
                }
            });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(1, server.SafeRefCount());
}

TEST(SafeRefTest, FirstReferencesTakenByTwoThreadsAtOnce)
{
    // Each round starts from a fresh server whose type name is not captured yet.
    for (int round = 0; round < 200; ++round)
    {
        FooServer server;
        std::atomic<int> ready{0};
        auto take = [&]()
            {
                ready.fetch_add(1);
                // Both threads spin until the other has arrived, so that the two first references
                // are taken as close together as possible.
                while (ready.load() < 2)
                {
                }
                FooRef ref(&server);
            };
        std::thread a(take), b(take);
        a.join();
        b.join();
        ASSERT_EQ(0, server.SafeRefCount());
    }
}

TEST(SafeRefTest, DebugModeIsOff)
{
    // The "<unsupported>" text here and in the tracking report below depends on this mode being
    // off.
    EXPECT_FALSE(Utils::SafeRefDebugModeEnabled());
    FooRef ref;
    EXPECT_EQ("<unsupported>", ref.GetTypeInfo());
}

TEST(SafeRefDeathTest, LeakReportNamesCountAndType)
{
    // The name goes into a regular expression unescaped, so it must hold no character that is
    // special there.
    const std::string type = typeid(FooServer).name();
    EXPECT_DEATH(
        {
            auto* server = new FooServer();
            FooRef a(server);
            FooRef b(a);
            FooRef c(b);
            delete server;
        },
        Fatal("~SafeRefServer 3 TYPE \\{" + type + "\\}"));
}

TEST(SafeRefDeathTest, LeakReportNamesTheServer)
{
    const std::string type = typeid(FooServer).name();
    EXPECT_DEATH(
        {
            auto* server = new FooServer("the-server", nullptr);
            FooRef a(server);
            delete server;
        },
        Fatal("~SafeRefServer 1 TYPE \\{" + type + "\\} NAME the-server"));
}

TEST(SafeRefDeathTest, LeakReportWithTrackingListsReferencesAndTellsTheCallback)
{
    const std::string type = typeid(FooServer).name();
    // SetDebug is what adds the EXTRA list to the report. The pattern also fixes the order: the
    // callback's line first, the fatal text after it.
    EXPECT_DEATH(
        {
            auto* server = new FooServer();
            server->SetDebug([](const Utils::SafeRefDebug::Event& ev)
                {
                    // The pointer form yields null for other events, so the EvRef sent when 'a' is
                    // made is passed over without an exception.
                    if (const auto* failed = boost::get<Utils::SafeRefDebug::EvFailed>(&ev))
                        std::cerr << "callback: " << failed->report << std::endl;
                });
            FooRef a(server);
            delete server;
        },
        "callback: ~SafeRefServer 1 TYPE \\{" + type + "\\} EXTRA ~SafeRef list\nServer " + type +
            "; Ref <unsupported>\n(.|\n)*" +
            Fatal("~SafeRefServer 1 TYPE \\{" + type + "\\} EXTRA ~SafeRef list\nServer " + type +
                  "; Ref <unsupported>\n"));
}

TEST(SafeRefDeathTest, ContractBreaches)
{
    FooServer server;
    // Each breach happens in a child process, so this server still has count 0 and no callback
    // when the next one is tried.
    EXPECT_DEATH(server.DecSafeRef(nullptr), Fatal("prevVal > 0"));
    EXPECT_DEATH(FooRef()->Foo(), Fatal("m_pIntf"));
    EXPECT_DEATH(server.SetDebug({}), Fatal("fn"));
    // The first call is valid; the second is fatal because a callback is already set.
    EXPECT_DEATH(
        {
            server.SetDebug([](const Utils::SafeRefDebug::Event&) {});
            server.SetDebug([](const Utils::SafeRefDebug::Event&) {});
        },
        Fatal("!fn"));
}
