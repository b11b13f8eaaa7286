/*
 * Raises ESS exceptions with recording hooks in place and checks the order in which hooks run,
 * what a hook changes by throwing, and which misuse ends the process. Hooks register themselves
 * when built and write their names to a log shared by reference, which the tests then compare with
 * the expected calls. The log has to be declared before the hooks, so that it outlives them.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ESS/ErrorsSubsystem.h"

namespace
{
    ESS_TYPEDEF(TestError);
    // Based on HookRethrow, so a hook can throw it through to the raiser; a std::runtime_error
    // from a hook ends the process instead.
    ESS_TYPEDEF_FULL(Replacement, ESS::HookRethrow);

    // Records the hooks' calls; optionally throws something from Hook.
    class RecordingHook : public ESS::ExceptionHook
    {
    public:
        enum class Action { None, Break, Rethrow, Std };

        RecordingHook(std::vector<std::string>& log, std::string name, Action action = Action::None)
            : m_log(log), m_name(std::move(name)), m_action(action)
        {
            // The chain gets this object's address, so the hook must stay in place until its
            // destructor unregisters it.
            ESS::RegisterHook(this);
        }
        ~RecordingHook() override { ESS::UnregisterHook(this); }

        void Hook(const ESS::BaseException* e) override
        {
            // Logged before the action, so a hook that throws still leaves its name.
            m_log.push_back(m_name);
            m_lastTrace = e->StackTrace();
            switch (m_action)
            {
            case Action::None: return;
            case Action::Break: throw ESS::BreakHookChain(L"stop", ESS_HERE);
            case Action::Rethrow: throw Replacement(L"replaced", ESS_HERE);
            case Action::Std: throw std::runtime_error("hook broke");
            }
        }

        std::string m_lastTrace;

    private:
        std::vector<std::string>& m_log;
        std::string m_name;
        Action m_action;
    };

    void Raise() { ESS_THROW(TestError, "raised"); }
}

TEST(HookChainTest, NewestHookRunsFirstAndTheExceptionIsThrownWithItsTrace)
{
    std::vector<std::string> log;
    RecordingHook a(log, "A");
    RecordingHook b(log, "B");
    try
    {
        Raise();
        FAIL() << "no throw";
    }
    catch (const TestError& e)
    {
        EXPECT_EQ(e.getTextMessage(), L"raised");
        EXPECT_FALSE(e.StackTrace().empty());
        EXPECT_EQ(e.StackTrace(), a.m_lastTrace);  // hooks saw the recorded trace
        EXPECT_NE(std::string(e.what()).find("\n* Stack trace *\n" + e.StackTrace()), std::string::npos);
    }
    EXPECT_EQ(log, (std::vector<std::string>{"B", "A"}));
}

TEST(HookChainTest, BreakSkipsOlderHooksAndTheRaiseGoesOn)
{
    std::vector<std::string> log;
    RecordingHook older(log, "older");
    RecordingHook breaker(log, "breaker", RecordingHook::Action::Break);
    EXPECT_THROW(Raise(), TestError);
    // The breaker is the newer hook and runs first; "older" is missing because the chain stopped,
    // while the TestError still reached the caller.
    EXPECT_EQ(log, (std::vector<std::string>{"breaker"}));
}

TEST(HookChainTest, RethrowReplacesTheRaisedException)
{
    std::vector<std::string> log;
    RecordingHook older(log, "older");
    RecordingHook replacer(log, "replacer", RecordingHook::Action::Rethrow);
    try
    {
        Raise();
        FAIL() << "no throw";
    }
    catch (const Replacement& e)
    {
        EXPECT_EQ(e.getTextMessage(), L"replaced");
    }
    EXPECT_EQ(log, (std::vector<std::string>{"replacer"}));
}

TEST(HookChainTest, PayloadTravelsWithTheThrownCopy)
{
    try
    {
        ESS_THROW_PAYLOAD(TestError, L"with payload", std::string("data"));
    }
    catch (const TestError& e)
    {
        // any_cast by value throws unless the stored type matches, which is why the raise passes a
        // std::string and not a bare literal.
        EXPECT_EQ(boost::any_cast<std::string>(e.Payload()), "data");
    }
}

TEST(HookChainTest, RethrowFromAHookLeavesAnAssertionAlive)
{
    std::vector<std::string> log;
    RecordingHook replacer(log, "replacer", RecordingHook::Action::Rethrow);
    EXPECT_THROW(ESS_HALT("survivable"), Replacement);
    // The error mutex was released while unwinding: another raise works normally.
    EXPECT_THROW(Raise(), Replacement);
}

using HookChainDeathTest = ::testing::Test;

TEST_F(HookChainDeathTest, MisuseIsFatal)
{
    std::vector<std::string> log;
    RecordingHook a(log, "A");
    // Each death statement runs in a child process, so the parent's hook chain stays as it was for
    // the next one.
    EXPECT_DEATH(ESS::RegisterHook(&a), "p == m_list.end\\(\\)");
    EXPECT_DEATH(ESS::RegisterHook(nullptr), ">>>\npHook\n<<<");
    EXPECT_DEATH(ESS::UnregisterHook(nullptr), ">>>\npHook\n<<<");
    RecordingHook* stranger = reinterpret_cast<RecordingHook*>(&log);
    EXPECT_DEATH(ESS::UnregisterHook(stranger), "p != m_list.end\\(\\)");
    EXPECT_DEATH(ESS::ProcessHook(nullptr), ">>>\npE\n<<<");
}

TEST_F(HookChainDeathTest, AHookThatThrowsEndsTheProcess)
{
    std::vector<std::string> log;
    RecordingHook thrower(log, "thrower", RecordingHook::Action::Std);
    // The pattern also wants the text of the hook's own exception after the abort message.
    EXPECT_DEATH(Raise(), "Exception in exception hook, aborted\nhook broke");
}
