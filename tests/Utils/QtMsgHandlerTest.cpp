/*
 * Exercises the chain of hooks that stands in front of Qt's previous message handler. Hooks see a
 * message in registration order until one answers Stop, and the previous handler receives messages
 * only while no hook is registered. To observe both sides, a recording handler is installed before
 * the chain exists, and its list is compared with what the hooks logged. That list is global, so
 * it is guarded by a mutex and emptied before each test, while the hooks' log belongs to the
 * fixture.
 */
#include <atomic>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <QMessageLogContext>
#include <QString>
#include <QtGlobal>

#include "Utils/QtMsgHandler.h"
#include "UtilsTestHelpers.h"

using UtilsTest::AssertText;
using Utils::QtMsgHandler;

namespace
{
    // Qt's handler before the chain: installed while this binary loads, so the chain, created
    // later by whichever test comes first, keeps it as the previous handler.
    std::mutex g_prevMutex;
    // Guarded by g_prevMutex, because messages may be emitted from several threads at once.
    std::vector<std::string> g_prevSeen;

    void PreviousHandler(QtMsgType, const QMessageLogContext&, const QString& text)
    {
        std::lock_guard<std::mutex> lock(g_prevMutex);
        g_prevSeen.push_back(text.toStdString());
    }

    // The comma expression installs the handler and yields true, so the initialiser of a constant
    // does the work before main runs and before a test can create the chain. SetUp checks the
    // flag.
    const bool g_prevInstalled = (qInstallMessageHandler(&PreviousHandler), true);

    // Reads and empties the list in one step under the lock, so no message can slip in between the
    // copy and the clearing. A second call in a row therefore returns nothing new.
    std::vector<std::string> TakePrevSeen()
    {
        std::lock_guard<std::mutex> lock(g_prevMutex);
        std::vector<std::string> res;
        res.swap(g_prevSeen);
        return res;
    }

    // A hook that logs "<name>:<text>" into a shared list and answers as told.
    struct Hook
    {
        // The callback captures this, so a Hook has to stay at its address while it is registered;
        // the tests keep them as locals or behind a unique_ptr. The log is held by reference and
        // must outlive the Hook.
        Hook(std::string name, std::vector<std::string>& log, QtMsgHandler::HookResult answer = QtMsgHandler::Continue)
            : m_handler([this](const QtMsgHandler::Msg& m) {
                  m_log.push_back(m_name + ":" + m.Text().toStdString());
                  return m_answer;
              }),
              m_name(std::move(name)), m_log(log), m_answer(answer)
        {
        }

        QtMsgHandler m_handler;
        std::string m_name;
        std::vector<std::string>& m_log;
        QtMsgHandler::HookResult m_answer;
    };

    // The text goes through "%s" so that a percent sign in it is not read as a format.
    void Emit(const char* text) { qWarning("%s", text); }

    class QtMsgHandlerTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE(g_prevInstalled);
            // Drops whatever was recorded before this test, so the comparisons start from an empty
            // list.
            TakePrevSeen();
        }
        std::vector<std::string> m_log;
    };

    using QtMsgHandlerDeathTest = QtMsgHandlerTest;
}

TEST_F(QtMsgHandlerTest, WithoutHooksThePreviousHandlerGetsEverything)
{
    {
        Hook once("once", m_log);  // makes sure the chain exists
    }
    Emit("m1");
    Emit("m2");
    EXPECT_EQ(TakePrevSeen(), (std::vector<std::string>{"m1", "m2"}));
    EXPECT_TRUE(m_log.empty());
}

TEST_F(QtMsgHandlerTest, HooksRunInRegistrationOrderUntilOneStops)
{
    {
        Hook a("A", m_log);
        Hook b("B", m_log);
        Emit("x");
    }
    EXPECT_EQ(m_log, (std::vector<std::string>{"A:x", "B:x"}));
    m_log.clear();
    {
        // A answers Stop, so B is skipped although it is registered. Stop does not hand the
        // message on to the previous handler either.
        Hook a("A", m_log, QtMsgHandler::Stop);
        Hook b("B", m_log);
        Emit("y");
    }
    EXPECT_EQ(m_log, (std::vector<std::string>{"A:y"}));
    // Whatever the hooks answered, the previous handler saw nothing.
    EXPECT_TRUE(TakePrevSeen().empty());
}

TEST_F(QtMsgHandlerTest, HooksLeaveInAnyOrder)
{
    // The chain goes A B C, then A C, C, C D, D and finally empty. Middle, first and last entries
    // are thus removed in turn, a new hook joins at the end, and message "5" finds no hook and
    // reaches the previous handler.
    auto a = std::make_unique<Hook>("A", m_log);
    auto b = std::make_unique<Hook>("B", m_log);
    auto c = std::make_unique<Hook>("C", m_log);
    b.reset();
    Emit("1");
    a.reset();
    Emit("2");
    auto d = std::make_unique<Hook>("D", m_log);
    Emit("3");
    c.reset();
    Emit("4");
    d.reset();
    Emit("5");
    EXPECT_EQ(m_log, (std::vector<std::string>{"A:1", "C:1", "C:2", "C:3", "D:3", "D:4"}));
    EXPECT_EQ(TakePrevSeen(), (std::vector<std::string>{"5"}));
}

// Qt 5 hands a message emitted from inside its handler to its own default output instead of
// calling the handler again; the chain's lock is recursive, so such a hook never blocks.
TEST_F(QtMsgHandlerTest, HookEmittingAMessageDoesNotBlock)
{
    int calls = 0;
    QtMsgHandler nested([&](const QtMsgHandler::Msg& m) {
        m_log.push_back(m.Text().toStdString());
        // Emitting on the first call alone keeps the nesting to one level, even if the inner
        // message came back to this hook.
        if (++calls == 1)
            Emit("inner");
        return QtMsgHandler::Continue;
    });
    Emit("outer");
    Emit("next");
    // Whether "inner" shows up in the log is left open; the checks fix just the first and last
    // entries.
    EXPECT_EQ(m_log.front(), "outer");
    EXPECT_EQ(m_log.back(), "next");
    EXPECT_TRUE(TakePrevSeen().empty());
}

TEST_F(QtMsgHandlerTest, HookMayAddAndRemoveHooksWhileDispatching)
{
    std::unique_ptr<Hook> late;
    // The walk over the hooks has to survive changes to the list made by a hook. On "a" the new
    // hook is appended and still reached in the same pass; on "b" the hook that would run next is
    // destroyed, and must not be called.
    QtMsgHandler adder([&](const QtMsgHandler::Msg&) {
        if (late)
            late.reset();
        else
            late = std::make_unique<Hook>("late", m_log);
        return QtMsgHandler::Continue;
    });
    Emit("a");  // adds "late", which sees this message too
    Emit("b");  // removes it
    Emit("c");  // adds it again
    late.reset();
    EXPECT_EQ(m_log, (std::vector<std::string>{"late:a", "late:c"}));
}

TEST_F(QtMsgHandlerTest, MessagesFromSeveralThreadsWhileHooksComeAndGo)
{
    std::atomic<int> seen{0};
    // This hook stays registered for the whole run, so the chain is never empty and the previous
    // handler must see none of the messages. The total is 3 threads times 100 messages, 300.
    QtMsgHandler counter([&seen](const QtMsgHandler::Msg&) {
        ++seen;
        return QtMsgHandler::Continue;
    });
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t)
    {
        threads.emplace_back([]() {
            for (int i = 0; i < 100; ++i)
                Emit("t");
        });
    }
    threads.emplace_back([]() {
        for (int i = 0; i < 100; ++i)
        {
            // Registered and removed again in every turn of the loop, so the list keeps changing
            // while the other threads dispatch.
            QtMsgHandler passing([](const QtMsgHandler::Msg&) { return QtMsgHandler::Continue; });
        }
    });
    for (std::thread& th : threads)
        th.join();
    EXPECT_EQ(seen.load(), 300);
    EXPECT_TRUE(TakePrevSeen().empty());
}

TEST_F(QtMsgHandlerTest, LocationAndCategoryOfTheContext)
{
    struct Case
    {
        const char* file;
        int line;
        const char* function;
        const char* location;
    };
    // The location is "file:line", then the function after a blank. Without a file the line number
    // is dropped too, as in the second case, where 12 does not appear; with neither part the text
    // is empty.
    const Case cases[] = {
        {"f.cpp", 12, nullptr, "f.cpp:12"},
        {nullptr, 12, "void g()", "void g()"},
        {"f.cpp", 7, "void g()", "f.cpp:7 void g()"},
        {nullptr, 0, nullptr, ""},
    };
    for (const Case& c : cases)
    {
        const QMessageLogContext context(c.file, c.line, c.function, "cat.x");
        const QtMsgHandler::Msg msg(QtWarningMsg, &context, "t");
        EXPECT_EQ(msg.Location().toStdString(), c.location);
        EXPECT_EQ(msg.Category().toStdString(), "cat.x");
    }
    const QMessageLogContext noCategory(nullptr, 0, nullptr, nullptr);
    EXPECT_TRUE(QtMsgHandler::Msg(QtWarningMsg, &noCategory, "t").Category().isEmpty());

    // Through the chain, with the logger's own context.
    QString location, category;
    QtMsgHandler grab([&](const QtMsgHandler::Msg& m) {
        location = m.Location();
        category = m.Category();
        return QtMsgHandler::Continue;
    });
    // The context is given explicitly, because what qWarning records for file, line and function
    // depends on how the build is configured.
    QMessageLogger("src.cpp", 42, "void h()", "my.cat").warning("w");
    EXPECT_EQ(location.toStdString(), "src.cpp:42 void h()");
    EXPECT_EQ(category.toStdString(), "my.cat");
}

TEST_F(QtMsgHandlerDeathTest, BrokenContractsAreFatal)
{
    // A message without a context can be created; the fatal check comes when its location or
    // category is asked for.
    const QtMsgHandler::Msg noContext(QtWarningMsg, nullptr, "t");
    EXPECT_DEATH(noContext.Location(), AssertText("m_pContext != 0"));
    EXPECT_DEATH(noContext.Category(), AssertText("m_pContext != 0"));
    EXPECT_DEATH(QtMsgHandler(QtMsgHandler::CallbackFn()), AssertText("pOwner && fn"));

    // The same handle address registered twice.
    {
        // Hooks are identified by address. Constructing twice in the same storage without
        // destroying the first object makes the second one register an address that is already in
        // the list. This happens in the child process, so the chain of the running tests is not
        // touched.
        const auto child = [&]()
        {
            alignas(QtMsgHandler) unsigned char storage[sizeof(QtMsgHandler)];
            auto fn = [](const QtMsgHandler::Msg&) { return QtMsgHandler::Continue; };
            new (storage) QtMsgHandler(fn);
            new (storage) QtMsgHandler(fn);
        };
        EXPECT_DEATH(child(), AssertText("i == m_list.end()"));
    }
}
