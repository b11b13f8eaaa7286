// Weak references and their host.

#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "TestSupport/ErrorText.h"
#include "UtilsTestHelpers.h"
#include "Utils/WeakRef.h"
#include "Utils/WeakRefSelfTest.h"

namespace
{
    class ITarget
    {
    public:
        virtual ~ITarget() = default;
        virtual int Id() const = 0;
    };

    class Target : public ITarget
    {
    public:
        int Id() const override { return 42; }
    };
}

TEST(WeakRefTest, ReferencesGiveTheirValueWhileTheHostLives)
{
    Target target;
    // Held by pointer so that the test can end the host's life while the references are still in
    // scope.
    auto host = std::make_unique<Utils::WeakRefHost>();
    // The type is spelled out to store the pointer as the interface; deduction would give Target*
    // instead.
    Utils::WeakRef<ITarget*> byPointer = host->Create<ITarget*>(&target);
    Utils::WeakRef<std::string> text = host->Create<std::string>("text");
    Utils::WeakRef<int> number = host->Create(7);
    const Utils::WeakRef<int> copy = number;

    EXPECT_EQ(42, byPointer.Value()->Id());
    EXPECT_EQ("text", text.Value());
    EXPECT_EQ(7, copy.Value());
    EXPECT_FALSE(copy.Empty());
    EXPECT_FALSE(host->Empty());

    // Destroying the host empties its references and their copies, even though the target object
    // itself is still alive.
    host.reset();
    for (bool empty : {byPointer.Empty(), text.Empty(), number.Empty(), copy.Empty()})
        EXPECT_TRUE(empty);
}

TEST(WeakRefTest, DroppedReferencesLeaveTheHostEmpty)
{
    Utils::WeakRefHost host;
    {
        auto a = host.Create(1);
        auto b = host.Create(2);
        auto aCopy = a;
    }
    // The host does not keep its references alive: once the last copy of each is gone, it counts
    // as empty again.
    EXPECT_TRUE(host.Empty());
    EXPECT_TRUE(Utils::WeakRef<int>().Empty());
}

TEST(WeakRefTest, EmptinessMayBeAskedOnAnotherThread)
{
    auto host = std::make_unique<Utils::WeakRefHost>();
    const Utils::WeakRef<int> ref = host->Create(1);
    // Starts as the opposite of the expected answer, so the check cannot pass unless the thread
    // wrote it. Joining before the read keeps the plain bool free of a data race.
    bool emptyBefore = true;
    std::thread([&]() { emptyBefore = ref.Empty(); }).join();
    host.reset();
    bool emptyAfter = false;
    std::thread([&]() { emptyAfter = ref.Empty(); }).join();
    EXPECT_FALSE(emptyBefore);
    EXPECT_TRUE(emptyAfter);
}

TEST(WeakRefTest, ReferencesCompareAsTheirValues)
{
    Utils::WeakRefHost host;
    const Utils::WeakRef<int> one = host.Create(1);
    // A separate reference with an equal value, so equality cannot come from shared identity.
    const Utils::WeakRef<int> otherOne = host.Create(1);
    const Utils::WeakRef<int> two = host.Create(2);
    const Utils::WeakRef<int> none;
    EXPECT_TRUE(one == otherOne);
    EXPECT_TRUE(one != two);
    // An empty reference can be compared from either side, although asking for its value is fatal.
    EXPECT_TRUE(one != none);
    EXPECT_TRUE(none != one);
    EXPECT_TRUE(none == Utils::WeakRef<int>());
}

TEST(WeakRefTest, EmptiedReferencesAreEqual)
{
    auto host = std::make_unique<Utils::WeakRefHost>();
    const Utils::WeakRef<int> one = host->Create(1);
    const Utils::WeakRef<int> two = host->Create(2);
    host.reset();
    // The values 1 and 2 no longer count once the host is gone: both equal each other and a
    // default-made reference.
    EXPECT_TRUE(one == two);
    EXPECT_TRUE(one == Utils::WeakRef<int>());
}

TEST(WeakRefTest, SelfTestPassesAndFailsWhenTheHostOutlivesItsCycle)
{
    EXPECT_EQ(TestSupport::ErrorOf<ESS::TutException>([] { Utils::WeakRefTest(); }), "<none>");
    // The callback is handed the owning pointer of the host. This one does nothing, so the host
    // stays alive, its reference is not empty and the self-test reports that condition.
    EXPECT_EQ(TestSupport::ErrorOf<ESS::TutException>([] { Utils::WeakRefTest([](std::unique_ptr<Utils::WeakRefHost>&) {}); }),
              "refDoom.Empty()");
}

TEST(WeakRefDeathTest, EmptyReferencesAndForeignThreadsAreFatal)
{
    // Each death statement runs in a child process, so the abort does not end the test run. A
    // reference that has lost its host fails a different assertion from one that never had a host.
    EXPECT_DEATH(
        {
            auto host = std::make_unique<Utils::WeakRefHost>();
            auto ref = host->Create(1);
            host.reset();
            ref.Value();
        },
        UtilsTest::AssertText("Valid()"));
    EXPECT_DEATH(Utils::WeakRef<int>().Value(), UtilsTest::AssertText("m_body != 0"));
    // Creating a reference is tied to the host's own thread, unlike asking whether one is empty.
    EXPECT_DEATH(
        {
            Utils::WeakRefHost host;
            std::thread([&host]() { host.Create(1); }).join();
        },
        UtilsTest::AssertText("Current()"));
    // Destruction is bound to that thread too, so a host must not be handed to another thread for
    // its release.
    EXPECT_DEATH(
        {
            auto host = std::make_unique<Utils::WeakRefHost>();
            std::thread([&host]() { host.reset(); }).join();
        },
        UtilsTest::AssertText("Current()"));
}
