// The self-test of the Qt message hook: which road each of its messages takes, and the chain of
// hooks left as it was found.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <QLoggingCategory>
#include <QMessageLogger>

#include "TestSupport/FreshProcess.h"
#include "TestSupport/RootLogCapture.h"
#include "Utils/QtMsgHandler.h"
#include "VMware/Client/Halbern/AppLogHooks.h"
#include "VMware/Client/Halbern/QtLogHookSelfTest.h"

namespace
{
    using Hook = Utils::QtMsgHandler;

    // A hook registered before the self-test runs: it sees every message, first in the chain.
    class Recorder
    {
    public:
        std::vector<std::string> m_seen;  // "<category>|<text>"
        std::string m_throwOn;            // raise on the message of this text

    private:
        Hook m_hook{[this](const Hook::Msg& msg) {
            const std::string text = msg.Text().toStdString();
            m_seen.push_back(msg.Category().toStdString() + "|" + text);
            if (text == m_throwOn)
                throw std::runtime_error("recorder refuses " + text);
            return Hook::Continue;
        }};
    };

    class QtLogHookSelfTest : public ::testing::Test
    {
    protected:
        static void SetUpTestSuite() { libVMware::QtMsgLog(); }  // a new node logs its own creation
    };

    TEST_F(QtLogHookSelfTest, OnlyTheHookedMessageReachesTheLogAndTheChainIsRestored)
    {
        TestSupport::RootLogCapture capture;
        Recorder recorder;

        TestQtLogHook();
        QMessageLogger(nullptr, 0, nullptr).debug("after");

        EXPECT_EQ(recorder.m_seen,
                  (std::vector<std::string>{"default|debug...", "halbern.appstart|Hello world!", "default|to hook...",
                                            "default|to default handler...", "default|after"}));
        EXPECT_EQ(capture.Lines(), std::vector<std::string>{"R.QtMsg|QtDebug|to hook..."}) << capture.All();
    }

    TEST_F(QtLogHookSelfTest, CriticalMessagesOfItsCategorySwitchedOffAreNotEmitted)
    {
        QLoggingCategory::setFilterRules("halbern.appstart.critical=false");
        Recorder recorder;
        TestQtLogHook();
        QLoggingCategory::setFilterRules("");

        EXPECT_EQ(recorder.m_seen, (std::vector<std::string>{"default|debug...", "default|to hook...",
                                                             "default|to default handler..."}));
    }

    // Qt stops handing messages to the handler on a thread whose handler once raised: the check
    // runs in a child, and the message after the failure comes from another thread.
    void ExceptionLeavesTheChainAsItWas(TestSupport::FreshChecks& c)
    {
        libVMware::QtMsgLog();
        TestSupport::RootLogCapture capture;
        Recorder recorder;
        recorder.m_throwOn = "to hook...";
        bool raised = false;
        try
        {
            TestQtLogHook();
        }
        catch (const std::runtime_error&)
        {
            raised = true;
        }
        std::thread([] { QMessageLogger(nullptr, 0, nullptr).debug("after"); }).join();

        c.Expect(raised, "the recorder's exception left the self-test");
        c.Equal(recorder.m_seen.back(), std::string("default|after"), "the last message the recorder saw");
        c.Equal(capture.Count("R.QtMsg|"), std::size_t(0), "records of the hook");
    }

    TEST_F(QtLogHookSelfTest, AnExceptionInTheHookedStepLeavesTheChainAsItWas)
    {
        BV_EXPECT_IN_FRESH_PROCESS(&ExceptionLeavesTheChainAsItWas);
    }
}
