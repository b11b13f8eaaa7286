/*
 * Checks soft assertions, where a failed condition goes to a process-wide policy that either ends
 * the process or takes a report and lets the caller carry on with false. A policy can be set only
 * once per process, so the tests that recover share one through Policy(), while the self-test
 * installs its own in a fresh process. Cases that end the process run as death tests. A separate
 * test covers the per-thread switch that turns stack traces off.
 */
#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ESS/EssAssertElse.h"
#include "ESS/EssAssertElseSelfTest.h"
#include "TestSupport/FreshProcess.h"
#include "TestSupport/RootLogCapture.h"
#include "TestSupport/ErrorText.h"
#include "Utils/StringUtils.h"

namespace
{
    // Keeps only the latest report; m_need lets a test refuse the report before its text is made.
    class CollectingPolicy : public ESS::AssertElse::IHook
    {
    public:
        bool EnableAssertions() override { return false; }
        bool NeedInformation(const ESS::CppLocation&) override { return m_need; }
        void PutInformation(const std::wstring& text) override { m_text = text; }

        bool m_need = true;
        std::wstring m_text;
    };

    // Installs the policy on the first call and returns the same object afterwards, so tests can
    // call it in any order without setting the hook twice. The object is never deleted, because
    // the hook stays installed until the process ends.
    CollectingPolicy& Policy()
    {
        static CollectingPolicy* p = []() {
            auto* policy = new CollectingPolicy();
            ESS::AssertElse::SetHook(*policy);
            return policy;
        }();
        return *p;
    }
}

using SoftAssertDeathTest = ::testing::Test;

// googletest runs suites named *DeathTest before the others, so the Policy() calls of
// SoftAssertTest have not yet replaced the default here.
TEST_F(SoftAssertDeathTest, DefaultPolicyIsFatal)
{
    auto fail = []() {
        int x = 1;
        if (!ESS_ASSERT_ELSE(x == 2, "value {}", x))
            std::abort();
    };
    // Dying is not enough: had the check returned false, std::abort would also end the child, but
    // without this message.
    EXPECT_DEATH(fail(), "Assertion 'x == 2' failed at '.*SoftAssertTest.cpp:[0-9]+ in .*'; info 'value 1'");
}

TEST_F(SoftAssertDeathTest, PolicyCanBeSetOnlyOnce)
{
    auto twice = []() {
        Policy();
        // Policy() has already installed the hook by now, so this explicit call is the second one
        // and trips the check.
        ESS::AssertElse::SetHook(Policy());
    };
    EXPECT_DEATH(twice(), "\\(g_pHook == 0\\) && \"you can set hook only once\"");
}

TEST(SoftAssertTest, ReplacedPolicyCollectsTheReportAndTheCallerRecovers)
{
    CollectingPolicy& policy = Policy();
    // Set here because the policy object is shared and the next test turns the flag off.
    policy.m_need = true;
    const int value = 7;
    const bool ok = ESS_ASSERT_ELSE(value < 0, L"wide {}", value);
    EXPECT_FALSE(ok);
    const std::wstring head = L"Assertion 'value < 0' failed at '";
    // The head and the tail are compared separately, since the file path and line number between
    // them vary.
    EXPECT_EQ(policy.m_text.compare(0, head.size(), head), 0) << policy.m_text;
    EXPECT_NE(policy.m_text.find(L"'; info 'wide 7'; stack:\n0 "), std::wstring::npos) << policy.m_text;
    EXPECT_TRUE(ESS_ASSERT_ELSE(value > 0, "holds"));
}

TEST(SoftAssertTest, InformationIsNotMadeWhenNobodyWantsIt)
{
    CollectingPolicy& policy = Policy();
    policy.m_need = false;
    bool called = false;
    // The message comes from a callback, so its cost is paid only if the policy asks for it. The
    // check still returns false when the callback is skipped.
    EXPECT_FALSE(ESS::AssertElse::DoProcess("c", ESS_HERE, [&called]() {
        called = true;
        return std::wstring();
    }));
    EXPECT_FALSE(called);
}

TEST(StackTraceSwitchTest, NestedScopesRestoreAndThreadsAreIndependent)
{
    EXPECT_FALSE(ESS::ThreadStackTraceDisabled());
    {
        ESS::ExceptionStackTraceScopedDisabler outer;
        {
            ESS::ExceptionStackTraceScopedDisabler inner;
            EXPECT_TRUE(ESS::ThreadStackTraceDisabled());
        }
        // The end of the inner scope must bring back the outer scope's state, not simply turn
        // traces on again.
        EXPECT_TRUE(ESS::ThreadStackTraceDisabled());
        // Starts as true, so the later false can only have come from the new thread.
        bool other = true;
        std::thread([&other]() { other = ESS::ThreadStackTraceDisabled(); }).join();
        EXPECT_FALSE(other);
    }
    EXPECT_FALSE(ESS::ThreadStackTraceDisabled());
}

// ---- the self-test ------------------------------------------------------------------------------

namespace
{
    // Keeps every report; the self-test sets the process-wide policy, so it runs in a child.
    class ReportingPolicy : public ESS::AssertElse::IHook
    {
    public:
        bool EnableAssertions() override { return false; }
        bool NeedInformation(const ESS::CppLocation&) override { return true; }
        void PutInformation(const std::wstring& text) override { m_reports.push_back(text); }

        std::vector<std::wstring> m_reports;
    };

    // One expected report, matched in parts because the line number and the stack differ between
    // builds.
    struct Report
    {
        std::wstring condition;
        std::wstring function;  // a part of the check's function signature
        std::wstring message;

        // "Assertion '<condition>' failed at '<file>:<line> in <function>'; info '<message>'; stack:\n0 ..."
        bool Matches(const std::wstring& text) const
        {
            const std::wstring head = L"Assertion '" + condition + L"' failed at '";
            const std::wstring tail = L"'; info '" + message + L"'; stack:\n0 ";
            const std::size_t tailAt = text.find(tail);
            if (text.compare(0, head.size(), head) != 0 || tailAt == std::wstring::npos)
                return false;
            const std::wstring location = text.substr(head.size(), tailAt - head.size());
            // A quote inside the location would mean that the tail was found beyond the real end
            // of the location, in some later text.
            return location.find(L"EssAssertElseSelfTest.cpp:") != std::wstring::npos &&
                   location.find(L" in ") != std::wstring::npos && location.find(function) != std::wstring::npos &&
                   location.find(L'\'') == std::wstring::npos;
        }
    };

    void RunUnderReportingPolicy(TestSupport::FreshChecks& c)
    {
        TestSupport::RootLogCapture log;
        auto* policy = new ReportingPolicy();  // installed for the rest of the child's life
        ESS::AssertElse::SetHook(*policy);
        const std::string failure = TestSupport::ErrorOf<ESS::NoReturnException>([] {
            ESS::RunEssAssertElseTests();
        });
        c.Equal(failure, std::string("No return!"), "the self-test's end");

        const std::wstring index = L"index < m_list.size()";
        std::vector<Report> expected = {{index, L"GetAt(", L"bad index 1 for size 1"},
                                        {index, L"GetAt(", L"bad index 2 for size 1"},
                                        {index, L"GetAtThrow(", L""}};
        // Each run of Variations adds one report without a message and six with "42", so the total
        // is 3 + 2 * 7 = 17.
        for (int run = 0; run < 2; ++run)
        {
            expected.push_back({L"false", L"Variations(", L""});
            for (int form = 0; form < 6; ++form)
                expected.push_back({L"false", L"Variations(", L"42"});
        }
        c.Equal(policy->m_reports.size(), std::size_t(17), "reports");
        // Bounded by the shorter list, so a wrong number of reports cannot lead to an index past
        // the end. The report text is cut to 300 bytes in the failure message.
        for (std::size_t i = 0; i < std::min(expected.size(), policy->m_reports.size()); ++i)
            c.Expect(expected[i].Matches(policy->m_reports[i]),
                     "report " + std::to_string(i) + ": " + Utils::WstringToUtf8(policy->m_reports[i]).substr(0, 300));
        c.Equal(log.Count("RunEssAssertElseTests"), std::size_t(1), "trace records");
    }
}

TEST(SoftAssertSelfTest, ReportingPolicyGetsSeventeenReportsThenNoReturn)
{
    BV_EXPECT_IN_FRESH_PROCESS(&RunUnderReportingPolicy);
}

TEST(SoftAssertSelfTest, DefaultPolicyEndsTheProcessAtTheFirstFailure)
{
    // The [^']* parts cannot cross a quote, which ties the file and the function to the location
    // field of this one report.
    EXPECT_DEATH(ESS::RunEssAssertElseTests(),
                 "Assertion 'index < m_list\\.size\\(\\)' failed at '[^']*EssAssertElseSelfTest\\.cpp:[0-9]+ in [^']*"
                 "GetAt\\([^']*'; info 'bad index 1 for size 1'");
}
