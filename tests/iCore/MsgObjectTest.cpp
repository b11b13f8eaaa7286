// Message objects: context rules, ownership modes, delayed runs (also one due while the object
// goes), destruction with queued messages, destruction from another thread and posting to an
// object under destruction.
#include <gtest/gtest.h>

#include "ESS/ErrorsSubsystem.h"
#include "Utils/StringUtils.h"
#include "iCore/CurrentMsgThread.h"
#include "iCore/MsgObject.h"
#include "iCore/MsgThread.h"
#include "iCore/MsgThreadFn.h"
#include "iCoreTestObjects.h"

using namespace iCoreTest;
using iCore::MsgObject;
using iCore::MsgThread;

// The objects live and die inside the posted function because the constructor asserts that it runs
// in the context of the object's own thread, as CreatedOffItsThread shows.
TEST(MsgObjectTest, BoundToItsThreadWithANonZeroSignature)
{
    MsgThread thread("Obj");
    OnThread(thread, [&]()
    {
        TestObject a(thread);
        TestObject b(thread);
        MsgObject onCurrent;  // made on the current message thread
        EXPECT_EQ(&thread, &a.getMsgThread());
        EXPECT_EQ(&thread, &onCurrent.getMsgThread());
        EXPECT_TRUE(a.IsYourThread(thread));
        EXPECT_NE(0, a.GetCheckSignature());
        EXPECT_NE(a.GetCheckSignature(), b.GetCheckSignature());
        // The cast turns the timer thread into its ITimerManager base, so that both sides of the
        // comparison have the same pointer type.
        EXPECT_EQ(static_cast<iCore::ITimerManager*>(&thread.GetTimerThread()), a.GetTimerManager());
    });
    // The objects a, b and onCurrent are gone once the function has returned, so the counts differ
    // by one and not by four.
    EXPECT_EQ(thread.CreatedCount(), thread.DestroyedCount() + 1);  // the async tasker still lives
}

TEST(MsgObjectTest, OwnedByThreadIsDestroyedAtTheEndAfterTheDeferredDeletions)
{
    // Declared outside the block because both destructor callbacks write to it while the loop of
    // the thread ends.
    Log log;
    {
        MsgThread thread("Owned");
        OnThread(thread, [&]()
        {
            new TestObject(thread, MsgObject::OwnedByThread, [&]() { log.Add("owned"); });
            // Owned by its creator, so here only the AsyncDelete below frees it. If the end of the
            // loop skipped pending deletions, the created and destroyed counts would differ and
            // the leak check would end the process.
            TestObject* deferred = new TestObject(thread, MsgObject::OwnedByCreator, [&]() { log.Add("deferred"); });
            thread.AsyncDelete(deferred);
            thread.Break();  // the deferred deletion's task never runs
        });
        thread.Wait();
    }
    EXPECT_EQ((std::vector<std::string>{"deferred", "owned"}), log.Items());
}

// A thread-owned object that is deleted early has to leave the thread's keeping, or the end of the
// loop would delete it again.
TEST(MsgObjectTest, OwnedByThreadButDestroyedByItsUserGoesOnce)
{
    std::atomic<int> destroyed{0};
    {
        MsgThread thread("OwnedGone");
        OnThread(thread, [&]()
        {
            TestObject* obj = new TestObject(thread, MsgObject::OwnedByThread, [&]() { destroyed.fetch_add(1); });
            delete obj;
        });
        EXPECT_EQ(1, destroyed.load());
    }
    // Read again once the thread is gone: a count still at 1 shows that the end of the loop did
    // not touch the object a second time.
    EXPECT_EQ(1, destroyed.load());
}

TEST(MsgObjectTest, OwnedObjectDestroyingAnotherOwnedObjectAtTheEnd)
{
    // The first owned object deletes the second while the end of the loop destroys the list.
    std::atomic<int> destroyed{0};
    {
        MsgThread thread("OwnedPair");
        OnThread(thread, [&]()
        {
            // The first object's callback needs the address of an object that is created after it,
            // so it shares this slot, which is filled in below once the second object exists.
            auto second = std::make_shared<TestObject*>(nullptr);
            new TestObject(thread, MsgObject::OwnedByThread, [&destroyed, second]()
            {
                destroyed.fetch_add(1);
                // Runs in the middle of the end-of-loop destruction and takes away an object that
                // the thread still had to destroy. The expected total of 2 is one for each object;
                // 3 would mean that the second went twice.
                delete *second;
            });
            *second = new TestObject(thread, MsgObject::OwnedByThread, [&]() { destroyed.fetch_add(1); });
        });
    }
    EXPECT_EQ(2, destroyed.load());
}

TEST(MsgObjectTest, PutFunctorWithoutDelayRunsOnceAtOnce)
{
    MsgThread thread("Functor");
    std::atomic<int> runs{0};
    TestObject* obj = nullptr;
    OnThread(thread, [&]() { obj = new TestObject(thread); });
    // A delay of 0, or a negative one as in the next call, means no delay at all: both functions
    // run as plain messages, with no tick or timer pass. The repeat flag of the second call has no
    // effect then, so the total is 2.
    obj->PutFunctor([&]() { runs.fetch_add(1); }, 0, false);
    obj->PutFunctor([&]() { runs.fetch_add(1); }, -5, true);
    Flush(thread);
    EXPECT_EQ(2, runs.load());
    OnThread(thread, [&]() { delete obj; });
}

TEST(MsgObjectTest, DelayedRunFiresOnceOnTheObjectsThread)
{
    // The tick moves only by the Advance calls below, so the 100 ms delay can be checked at its
    // exact edge: after 99 nothing may run, after 99 + 1 = 100 the run is due.
    FakeTick tick(1000000);
    MsgThread thread("Delayed");
    std::atomic<int> runs{0};
    std::atomic<bool> onThread{false};
    TestObject* obj = nullptr;
    OnThread(thread, [&]()
    {
        obj = new TestObject(thread);
        obj->RunDelayed([&]() { onThread = thread.InCurrentThreadContext(); runs.fetch_add(1); }, 100, false);
    });
    tick.Advance(99);
    ASSERT_TRUE(TimerPass(thread));
    // Gives a run that was wrongly posted by the timer pass the chance to show up before the count
    // is checked.
    Flush(thread);
    EXPECT_EQ(0, runs.load());

    tick.Advance(1);
    ASSERT_TRUE(TimerPass(thread));
    // The due run reaches the object's thread as a message posted by the timer thread, so the
    // count is waited for and not read straight after the pass.
    ASSERT_TRUE(WaitFor([&]() { return runs.load() == 1; }));
    EXPECT_TRUE(onThread.load());

    tick.Advance(1000);
    ASSERT_TRUE(TimerPass(thread));
    Flush(thread);
    Flush(thread);
    EXPECT_EQ(1, runs.load());
    OnThread(thread, [&]() { delete obj; });
}

TEST(MsgObjectTest, RepeatingDelayedRunFiresEachIntervalUntilTheObjectGoes)
{
    FakeTick tick(5000);
    MsgThread thread("Repeat");
    std::atomic<int> runs{0};
    TestObject* obj = nullptr;
    OnThread(thread, [&]()
    {
        obj = new TestObject(thread);
        obj->RunDelayed([&]() { runs.fetch_add(1); }, 100, true);
    });
    // Each turn moves the tick by one interval and waits for that run before the next step, so
    // turn i ends with exactly i runs: after the third turn the tick is 5300 and the count 3.
    for (int i = 1; i <= 3; ++i)
    {
        tick.Advance(100);
        ASSERT_TRUE(TimerPass(thread));
        ASSERT_TRUE(WaitFor([&]() { return runs.load() == i; }));
    }
    OnThread(thread, [&]() { delete obj; });
    // A fourth interval passes with the object gone. The count has to stay at 3, so deleting the
    // object also ends its repeating run.
    tick.Advance(100);
    ASSERT_TRUE(TimerPass(thread));
    Flush(thread);
    EXPECT_EQ(3, runs.load());
}

// The delay counts from the moment the posted registration runs on the thread, not from the
// PutFunctor call. Here the call is made at 7000 and registered at 7040, so the 50 ms end at 7090:
// nothing may run at 7080, and the run comes at 7090.
TEST(MsgObjectTest, DelayedPutFunctorStartsItsDelayWhenThePostRuns)
{
    FakeTick tick(7000);
    MsgThread thread("DelayedPost");
    std::atomic<int> runs{0};
    TestObject* obj = nullptr;
    OnThread(thread, [&]() { obj = new TestObject(thread); });
    Gate posted;
    Gate go;
    // Hold the thread so the posted registration runs only after the tick moved on.
    iCore::MsgThreadFn(thread, [&]() { posted.Open(); EXPECT_TRUE(go.Wait()); });
    ASSERT_TRUE(posted.Wait());
    obj->PutFunctor([&]() { runs.fetch_add(1); }, 50, false);
    tick.Advance(40);
    go.Open();
    // Makes sure that the registration has run at 7040 before the tick moves again. Without it the
    // registration could see 7080 as its start, and the run would be due only at 7130.
    Flush(thread);
    tick.Advance(40);  // 80 ms after the call, 40 after the registration
    ASSERT_TRUE(TimerPass(thread));
    Flush(thread);
    EXPECT_EQ(0, runs.load());
    tick.Advance(10);
    ASSERT_TRUE(TimerPass(thread));
    ASSERT_TRUE(WaitFor([&]() { return runs.load() == 1; }));
    OnThread(thread, [&]() { delete obj; });
}

namespace
{
    // Holds in its destructor until let go, and counts the posts made into it meanwhile (a due
    // delayed run that the timer thread posts into the object being destroyed).
    class HeldInItsDestructor : public MsgObject
    {
    public:
        // The gates and the counter belong to the test and are kept by reference, so they must
        // outlive the object, whose destructor still uses them.
        HeldInItsDestructor(MsgThread& thread, ThreadOwnershipMode mode, Gate& entered, Gate& leave,
                            std::atomic<int>& postsWhileGoing)
            : MsgObject(thread, mode), m_entered(entered), m_leave(leave), m_postsWhileGoing(postsWhileGoing)
        {
        }
        ~HeldInItsDestructor() override
        {
            // Set before the gate opens, so every post made after the test has learned of the
            // destruction is counted.
            m_going.store(true);
            m_entered.Open();
            // Waiting in this destructor body keeps the object's dynamic type as it is: the
            // override below is still the one called, and neither the members nor the base have
            // started to go.
            EXPECT_TRUE(m_leave.Wait());
        }

        // Counts and then passes the message on, so the test observes a post without changing what
        // it does.
        void PutMsgInQueue(iCore::MsgBase* msg) override
        {
            if (m_going.load())
                m_postsWhileGoing.fetch_add(1);
            MsgObject::PutMsgInQueue(msg);
        }

    private:
        Gate& m_entered;
        Gate& m_leave;
        std::atomic<int>& m_postsWhileGoing;
        // Atomic because the destructor sets it on the object's thread while the timer thread may
        // be reading it through PutMsgInQueue.
        std::atomic<bool> m_going{false};
    };

    struct DueWhileGoingCase
    {
        const char* name;
        bool repeat;
        bool atLoopEnd;  // destroyed by its thread at the end of the loop, not by its creator
    };

    // gtest finds this overload by argument-dependent lookup and prints the case name in its
    // messages in place of the raw bytes of the struct.
    void PrintTo(const DueWhileGoingCase& c, std::ostream* os) { *os << c.name; }

    // Carries nothing but the parameter type; each test sets up its own thread and object from the
    // case it is given.
    class DelayedRunDueWhileTheObjectGoes : public ::testing::TestWithParam<DueWhileGoingCase>
    {
    };
}

// The run comes due while the object's own destructor runs: the timer thread fires it then, and
// neither posts into the object nor gets its function run.
TEST_P(DelayedRunDueWhileTheObjectGoes, NeitherPostsIntoItNorRuns)
{
    const DueWhileGoingCase& c = GetParam();
    FakeTick tick(3000);
    MsgThread thread("DueWhileGoing");
    Gate entered;
    Gate leave;
    std::atomic<int> postsWhileGoing{0};
    std::atomic<int> runs{0};
    HeldInItsDestructor* obj = nullptr;
    const MsgObject::ThreadOwnershipMode mode = c.atLoopEnd ? MsgObject::OwnedByThread : MsgObject::OwnedByCreator;
    OnThread(thread, [&]()
    {
        obj = new HeldInItsDestructor(thread, mode, entered, leave, postsWhileGoing);
        obj->RunDelayed([&]() { runs.fetch_add(1); }, 100, c.repeat);
    });

    // Both ways start the destruction without waiting for it. The destructor holds the object's
    // thread until the leave gate opens further down, so a call that waited here would keep back
    // the very step it depends on.
    if (c.atLoopEnd)
        thread.Break();
    else
        iCore::MsgThreadFn(thread, [obj]() { delete obj; });
    ASSERT_TRUE(entered.Wait());
    tick.Advance(100);
    const bool fired = TimerPass(thread);  // the pass saw the run due while the destructor holds
    // Opened before the result of the pass is asserted: a failed ASSERT returns from the test at
    // once and would leave the destructor, and the thread with it, held.
    leave.Open();
    ASSERT_TRUE(fired);
    // Lets the destructor finish, and a message that was wrongly posted come through, before the
    // counts are read.
    if (c.atLoopEnd)
        thread.Wait();
    else
        Flush(thread);

    EXPECT_EQ(0, postsWhileGoing.load());
    EXPECT_EQ(0, runs.load());
}

// The case names become part of the test names, so they must be unique and consist of letters,
// digits and underscores only.
INSTANTIATE_TEST_SUITE_P(MsgObjectTest, DelayedRunDueWhileTheObjectGoes,
                         ::testing::Values(DueWhileGoingCase{"OneShotDeletedByItsCreator", false, false},
                                           DueWhileGoingCase{"RepeatingDeletedByItsCreator", true, false},
                                           DueWhileGoingCase{"OneShotOwnedByTheThreadAtItsEnd", false, true},
                                           DueWhileGoingCase{"RepeatingOwnedByTheThreadAtItsEnd", true, true}),
                         [](const ::testing::TestParamInfo<DueWhileGoingCase>& info) { return info.param.name; });

TEST(MsgObjectTest, DestroyingAnObjectDropsItsQueuedMessagesAndTheirParameters)
{
    MsgThread thread("Drop");
    std::atomic<int> deleted{0};
    TestObject* victim = nullptr;
    TestObject* other = nullptr;
    int handledBeforeDeath = -1;
    OnThread(thread, [&]()
    {
        victim = new TestObject(thread);
        other = new TestObject(thread);
    });
    // All four posts and the delete happen inside one message. The loop cannot handle any of them
    // in between, so the victim is sure to die with both of its messages still queued.
    OnThread(thread, [&]()
    {
        victim->PutMsg(victim, &TestObject::OnTracked, new Tracked(deleted), false);
        other->PutMsg(other, &TestObject::OnInt, 1);
        victim->PutMsg(victim, &TestObject::OnInt, 5);
        other->PutMsg(other, &TestObject::OnInt, 2);
        handledBeforeDeath = victim->m_handled.load();
        delete victim;
        // Checked before another message can run: the parameter is freed by the object's
        // destruction itself, not later when the queue gets to it.
        EXPECT_EQ(1, deleted.load());
    });
    Flush(thread);
    EXPECT_EQ(0, handledBeforeDeath);
    // The other object's messages were queued in between the victim's and must all survive: 1 + 2
    // = 3 from two messages, with nothing of the victim's 5.
    EXPECT_EQ(3, other->m_sum.load());
    EXPECT_EQ(2, other->m_handled.load());
    OnThread(thread, [&]() { delete other; });
}

TEST(MsgObjectTest, PostRefusedByAStoppedThreadFreesTheMessageAndRaises)
{
    std::atomic<int> deleted{0};
    MsgThread thread("Refuse", Platform::Thread::NormalPriority, true, iCore::MsgThreadModelFree);
    TestObject obj(thread);  // a free-model object may be built and destroyed anywhere
    thread.BreakAndWait();
    // Posting through the object hands the message over even when the post fails, so it is freed
    // here. MsgThread::PutMsg differs: after a refusal the message still belongs to the caller.
    EXPECT_THROW(obj.PutMsg(&obj, &TestObject::OnTracked, new Tracked(deleted), false), ESS::Exception);
    EXPECT_EQ(1, deleted.load());
    EXPECT_THROW(obj.PutFunctor([]() {}), ESS::Exception);
}

TEST(MsgObjectTest, DestructionFromAnotherThreadIsFinishedOnTheObjectsThread)
{
    MsgThread thread("Free", Platform::Thread::NormalPriority, true, iCore::MsgThreadModelFree);
    TestObject* obj = new TestObject(thread);
    obj->PutMsg(obj, &TestObject::OnInt, 3);
    // The message has to be handled before the delete: one that is still queued when another
    // thread destroys the object trips an assertion, as
    // MessageStillQueuedWhenDestroyedFromAnotherThread shows.
    Flush(thread);
    EXPECT_EQ(3, obj->m_sum.load());
    // Taken with the object alive, so the check at the end sees just the one destruction that the
    // delete adds.
    const int destroyedBefore = thread.DestroyedCount();
    delete obj;  // waits for the object's thread to do the bookkeeping
    Flush(thread);
    EXPECT_EQ(destroyedBefore + 1, thread.DestroyedCount());
}

TEST(MsgObjectTest, PostingToAnObjectUnderDestructionRaises)
{
    MsgThread thread("Dying", Platform::Thread::NormalPriority, true, iCore::MsgThreadModelFree);
    TestObject* obj = new TestObject(thread);
    std::wstring text;
    // Posted before the delete below, so it comes ahead of the bookkeeping that the destructor
    // waits for. That wait keeps the object in existence while this function still posts to it.
    iCore::MsgThreadFn(thread, [&]()
    {
        // Runs while another thread waits in the object's destructor. The flag is read without a
        // virtual call: the destroying thread is changing the object's dynamic type meanwhile.
        EXPECT_TRUE(WaitFor([&]() { return obj->MsgObject::getDestroyRequested(); }));
        iCore::MsgBase* msg = MsgObject::CreateMsg(obj, &TestObject::OnInt, 1);
        try
        {
            obj->PutMsgInQueue(msg);
        }
        catch (const ESS::Exception& e)
        {
            text = e.getTextMessage();
        }
        // The refused message was not taken over by the queue, so it is still this function's to
        // free.
        delete msg;
    });
    delete obj;
    // The string is written on the object's thread and read here without a lock. That works
    // because the delete returns only after the thread has got past the function above.
    EXPECT_EQ(L"Destroy requested", text);
}

using MsgObjectDeathTest = ::testing::Test;

TEST_F(MsgObjectDeathTest, CreatedOffItsThread)
{
    MsgThread thread("Ctx");
    // The pattern is the text of the failed assertion; its brackets are escaped because gtest
    // matches it as a regular expression.
    EXPECT_DEATH(TestObject obj(thread), "getMsgThread\\(\\).InCurrentThreadContext\\(\\)");
}

TEST_F(MsgObjectDeathTest, WithoutThreadOnAPlainThread)
{
    // The arrows and line breaks tie the match to an assertion whose whole expression is p. The
    // bare letter would match nearly any output.
    EXPECT_DEATH(MsgObject obj, ">>>\np\n<<<");
}

// RunDelayed insists on a delay above zero, whereas PutFunctor takes zero or less as a request to
// run without delay.
TEST_F(MsgObjectDeathTest, ZeroDelay)
{
    MsgThread thread("Zero");
    EXPECT_DEATH(OnThread(thread, [&]()
    {
        TestObject obj(thread);
        obj.RunDelayed([]() {}, 0, false);
    }), "delayMs > 0");
}

// PostingToAnObjectUnderDestructionRaises catches the refusal; nothing does so here, and the
// process has to end with the same text.
TEST_F(MsgObjectDeathTest, PlainPostToAnObjectUnderDestruction)
{
    MsgThread thread("DyingPost", Platform::Thread::NormalPriority, true, iCore::MsgThreadModelFree);
    EXPECT_DEATH(
        {
            TestObject* obj = new TestObject(thread);
            iCore::MsgThreadFn(thread, [&]()
            {
                WaitFor([&]() { return obj->MsgObject::getDestroyRequested(); });
                obj->PutMsgToThread(MsgObject::CreateMsg(obj, &TestObject::OnInt, 1), false);
            });
            delete obj;
        },
        "Destroy requested");
}

// An object destroyed on its own thread drops its queued messages. Destroyed from another thread
// it does not: the message is still delivered, and the delivery asserts that no destruction has
// been requested.
TEST_F(MsgObjectDeathTest, MessageStillQueuedWhenDestroyedFromAnotherThread)
{
    MsgThread thread("Pending", Platform::Thread::NormalPriority, true, iCore::MsgThreadModelFree);
    EXPECT_DEATH(
        {
            TestObject* obj = new TestObject(thread);
            // The first message holds the thread until the destruction has been requested; the
            // second then runs for an object under destruction.
            obj->PutFunctor([&]() { WaitFor([&]() { return obj->MsgObject::getDestroyRequested(); }); });
            obj->PutMsg(obj, &TestObject::OnInt, 1);
            delete obj;
        },
        "!m_destination->getDestroyRequested\\(\\)");
}
