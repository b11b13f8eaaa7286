// The hooks of the application start: Qt messages to "R.QtMsg" and raised exceptions to "R.ESS".
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <QMessageLogContext>
#include <QMessageLogger>

#include "BvLogV2/Log.h"
#include "BvLogV2/LogLevels.h"
#include "ESS/ErrorsSubsystem.h"
#include "TestSupport/RootLogCapture.h"
#include "Utils/QtMsgHandler.h"
#include "VMware/Client/Halbern/AppLogHooks.h"

namespace
{
    using Hook = Utils::QtMsgHandler;

    // Made before a capture starts: a new node logs its own creation.
    void MakeNodes()
    {
        libVMware::QtMsgLog();
        libVMware::EssLog();
    }

    // ---- the record of one Qt message -----------------------------------------------------------

    struct QtCase
    {
        const char* name;
        QtMsgType type;
        const char* file;
        int line;
        const char* function;
        const char* category;
        // The whole line as the capture gives it, so path, tag and text are checked in one
        // comparison.
        std::string record;  // "<path>|<tag>|<text>"
    };

    const QtCase c_qtCases[] = {
        {"WarningDefaultCategory", QtWarningMsg, nullptr, 0, nullptr, "default", "R.QtMsg|QtWarning|text"},
        {"DebugNoCategory", QtDebugMsg, nullptr, 0, nullptr, nullptr, "R.QtMsg|QtDebug|text"},
        {"InfoOwnCategory", QtInfoMsg, nullptr, 0, nullptr, "halbern.appstart", "R.QtMsg|QtInfo|[halbern.appstart] text"},
        {"CriticalWithLocation", QtCriticalMsg, "a.cpp", 12, "void f()", "default",
         "R.QtMsg|QtCritical|text @ a.cpp:12 void f()"},
        {"FatalLocationAndCategory", QtFatalMsg, "b.cpp", 7, nullptr, "qt.core",
         "R.QtMsg|QtFatal|[qt.core] text @ b.cpp:7"},
        // Only the exact word "default" is left out.
        {"CategoryDefaultInOtherCase", QtWarningMsg, nullptr, 0, nullptr, "Default", "R.QtMsg|QtWarning|[Default] text"},
        {"UnknownTypeTakesInfo", static_cast<QtMsgType>(5), nullptr, 0, nullptr, "", "R.QtMsg|Info|text"},
    };

    // Found by gtest through the argument's namespace, so a failing case is reported by its name
    // and not as raw bytes.
    void PrintTo(const QtCase& c, std::ostream* os) { *os << c.name; }

    class QtMsgHookTest : public ::testing::TestWithParam<QtCase>
    {
    };

    // The hook is called directly and not through Qt, which would end the process after a
    // QtFatalMsg; this way the fatal row is an ordinary case.
    TEST_P(QtMsgHookTest, WritesOneRecordAndPassesTheMessageOn)
    {
        const QtCase& c = GetParam();
        MakeNodes();
        TestSupport::RootLogCapture capture;
        // The context keeps only the pointers it is given; the table's literals outlive it.
        const QMessageLogContext context(c.file, c.line, c.function, c.category);

        EXPECT_EQ(Hook::Continue, libVMware::QtMsgHook(Hook::Msg(c.type, &context, "text")));

        // All captured lines are compared, so a second record would fail the case as surely as a
        // wrong one.
        EXPECT_EQ(std::vector<std::string>{c.record}, capture.Lines());
    }

    INSTANTIATE_TEST_SUITE_P(Types, QtMsgHookTest, ::testing::ValuesIn(c_qtCases),
                             [](const auto& info) { return std::string(info.param.name); });

    // Through Qt's own handler: the hook joins the chain and the next hook still sees each message.
    class QtMsgChainTest : public ::testing::Test
    {
    protected:
        static void SetUpTestSuite() { MakeNodes(); }
        // The node outlives the test, so a level set by one case would silence messages in the
        // next. This body runs before the members go, while the hooks are still in place.
        ~QtMsgChainTest() override { libVMware::QtMsgLog().SetLevel(BvLogV2::LevelToMask(32), false); }

        TestSupport::RootLogCapture m_capture;
        Hook m_hook{&libVMware::QtMsgHook};
        std::vector<std::string> m_next;
        // Declared after m_next because the lambda writes into it: members go in reverse order, so
        // the hook is gone before the vector is.
        Hook m_nextHook{[this](const Hook::Msg& msg) {
            m_next.push_back(msg.Text().toStdString());
            return Hook::Continue;
        }};
    };

    TEST_F(QtMsgChainTest, AWarningOfTheDefaultCategoryIsTheTextAlone)
    {
        QMessageLogger(nullptr, 0, nullptr, "default").warning("plain warning");

        EXPECT_EQ(1u, m_capture.Count("R.QtMsg|QtWarning|plain warning"));
        EXPECT_EQ(std::vector<std::string>{"plain warning"}, m_next);
    }

    TEST_F(QtMsgChainTest, AMessageBelowTheNodesLevelIsNotWrittenButGoesOn)
    {
        // At this level the node drops debug records and still writes warnings, which gives one
        // message for each side of the limit.
        libVMware::QtMsgLog().SetLevel(BvLogV2::LevelToMask(5), false);
        // The counts below then cover only the two messages that follow.
        m_capture.Clear();

        QMessageLogger("c.cpp", 3, "g()", "default").debug("quiet debug");
        QMessageLogger(nullptr, 0, nullptr, "default").warning("loud warning");

        EXPECT_EQ(0u, m_capture.Count("quiet debug")) << m_capture.All();
        EXPECT_EQ(1u, m_capture.Count("R.QtMsg|QtWarning|loud warning"));
        // The level holds back the record alone: the hook returns Continue for the quiet message
        // too, so both arrive here, in order.
        EXPECT_EQ((std::vector<std::string>{"quiet debug", "loud warning"}), m_next);
    }

    // ---- the exception hook -----------------------------------------------------------------------

    class QuietException : public ESS::Exception, public ESS::INonTraceable
    {
    public:
        using ESS::Exception::Exception;
    };

    // T must be named by the caller. Only an exception of type T or derived from it is caught;
    // another would leave the function and fail the test.
    template<class T>
    void Raise(const char* text)
    {
        try
        {
            ESS_THROW(T, text);
        }
        catch (const T&)
        {
        }
    }

    TEST(AppExceptionHookTest, TracesRaisedExceptionsWhileRegistered)
    {
        MakeNodes();
        TestSupport::RootLogCapture capture;
        {
            // The scope is the time of registration. Of the three raises, the first is traced, the
            // second is skipped for its INonTraceable base, and the third comes after the hook is
            // gone, so one line is left.
            libVMware::AppExceptionHook hook;
            Raise<ESS::Exception>("traced failure");
            Raise<QuietException>("quiet failure");
        }
        Raise<ESS::Exception>("after the hook");

        const std::vector<std::string> lines = capture.Lines();
        // An assertion and not an expectation, because lines[0] is read next and must exist.
        ASSERT_EQ(1u, lines.size()) << capture.All();
        // With start position 0, rfind can match only at the front, so a result of 0 means that
        // the line begins with this text.
        EXPECT_EQ(0u, lines[0].rfind("R.ESS|Error|Exception ", 0)) << lines[0];
        EXPECT_NE(std::string::npos, lines[0].find("traced failure"));
        EXPECT_NE(std::string::npos, lines[0].find("ESS::Exception"));
        EXPECT_NE(std::string::npos, lines[0].find("* Stack trace *"));
    }

    TEST(AppExceptionHookDeathTest, NullIsFatal)
    {
        libVMware::AppExceptionHook hook;
        // The statement runs in a child process, and its error output must contain the failed
        // condition, so a crash for another reason does not pass.
        EXPECT_DEATH(hook.Hook(nullptr), "pE != 0");
    }
}
