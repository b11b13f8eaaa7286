#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "ESS/EssAssertElse.h"

namespace
{
    class CollectingPolicy : public ESS::AssertElse::IHook
    {
    public:
        bool EnableAssertions() override { return false; }
        bool NeedInformation(const ESS::CppLocation&) override { return m_need; }
        void PutInformation(const std::wstring& text) override { m_text = text; }

        bool m_need = true;
        std::wstring m_text;
    };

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

TEST_F(SoftAssertDeathTest, DefaultPolicyIsFatal)
{
    auto fail = []() {
        int x = 1;
        if (!ESS_ASSERT_ELSE(x == 2, "value {}", x))
            std::abort();
    };
    EXPECT_DEATH(fail(), "Assertion 'x == 2' failed at '.*SoftAssertTest.cpp:[0-9]+ in .*'; info 'value 1'");
}

TEST_F(SoftAssertDeathTest, PolicyCanBeSetOnlyOnce)
{
    auto twice = []() {
        Policy();
        ESS::AssertElse::SetHook(Policy());
    };
    EXPECT_DEATH(twice(), "\\(g_pHook == 0\\) && \"you can set hook only once\"");
}

TEST(SoftAssertTest, ReplacedPolicyCollectsTheReportAndTheCallerRecovers)
{
    CollectingPolicy& policy = Policy();
    policy.m_need = true;
    const int value = 7;
    const bool ok = ESS_ASSERT_ELSE(value < 0, L"wide {}", value);
    EXPECT_FALSE(ok);
    const std::wstring head = L"Assertion 'value < 0' failed at '";
    EXPECT_EQ(policy.m_text.compare(0, head.size(), head), 0) << policy.m_text;
    EXPECT_NE(policy.m_text.find(L"'; info 'wide 7'; stack:\n0 "), std::wstring::npos) << policy.m_text;
    EXPECT_TRUE(ESS_ASSERT_ELSE(value > 0, "holds"));
}

TEST(SoftAssertTest, InformationIsNotMadeWhenNobodyWantsIt)
{
    CollectingPolicy& policy = Policy();
    policy.m_need = false;
    bool called = false;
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
        EXPECT_TRUE(ESS::ThreadStackTraceDisabled());
        bool other = true;
        std::thread([&other]() { other = ESS::ThreadStackTraceDisabled(); }).join();
        EXPECT_FALSE(other);
    }
    EXPECT_FALSE(ESS::ThreadStackTraceDisabled());
}
