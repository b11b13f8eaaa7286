// Results: success, failure, their text form, the fatal read and the exception.

#include <string>

#include <gtest/gtest.h>

#include "UtilsTestHelpers.h"
#include "Utils/Result.h"

namespace
{
    using TextResult = Utils::ResultTx<std::wstring, std::wstring>;
    using IntResult = Utils::ResultTx<int, std::wstring>;

    // Cuts each wide character to a char, which keeps ASCII text intact and nothing else.
    std::string Narrow(const std::wstring& s) { return std::string(s.begin(), s.end()); }

    // The failure is made in a named function because the captured location must contain
    // "FailHere", which the rendering test looks for.
    IntResult FailHere() { return IntResult::Fail(L"no number", ESS_HERE); }
}

TEST(ResultTest, SuccessHoldsTheValueAndNoError)
{
    const TextResult ok(std::wstring(L"value"));
    EXPECT_TRUE(ok);
    EXPECT_TRUE(ok.Ok());
    EXPECT_EQ(L"value", ok.Val());
    ok.ThrowOnFail(ESS_HERE);  // nothing raised
}

TEST(ResultTest, FailureRendersTypeValueInfoLocationAndTrace)
{
    const IntResult failed = FailHere();
    ASSERT_FALSE(failed);
    EXPECT_EQ(L"no number", failed.Err());

    const std::string text = Narrow(failed.ErrInfo().ToString());
    // Position 0 means the text opens with the type. What stands between "UResult<" and ">:" is
    // left unchecked.
    EXPECT_EQ(0u, text.find("UResult<"));
    EXPECT_NE(std::string::npos, text.find(">: no number @ "));
    EXPECT_NE(std::string::npos, text.find("ResultTest.cpp:"));
    EXPECT_NE(std::string::npos, text.find("FailHere"));
    EXPECT_NE(std::string::npos, text.find("\n*Stack trace*\n"));

    const IntResult withInfo = IntResult::Fail(L"bad", ESS_HERE, L"while reading");
    EXPECT_NE(std::string::npos, Narrow(withInfo.ErrInfo().ToString()).find(">: bad 'while reading' @ "));
    EXPECT_EQ(L"while reading", withInfo.ErrInfo().Info());

    // A default-constructed location must drop the whole " @ " part, not print an empty one.
    const IntResult noLocation = IntResult::Fail(L"bad", ESS::CppLocation());
    EXPECT_EQ(std::string::npos, Narrow(noLocation.ErrInfo().ToString()).find(" @ "));
}

TEST(ResultTest, ThrowOnFailRaisesWithTheMessageAndTheValue)
{
    const IntResult failed = FailHere();
    try
    {
        failed.ThrowOnFail(ESS_HERE, L"parsing");
        // Reached only if ThrowOnFail returns; without it a missing exception would pass
        // unnoticed.
        FAIL() << "nothing raised";
    }
    catch (const IntResult::Exception& e)
    {
        const std::string msg = Narrow(e.getTextMessage());
        EXPECT_EQ(0u, msg.find("Failed result 'parsing'\nUResult<"));
        ASSERT_TRUE(e.Value());
        EXPECT_EQ(L"no number", *e.Value());
        // Compares the pointers, not the texts: the exception has to carry the result's own error
        // object, not an equal copy.
        EXPECT_EQ(failed.ErrorPtr(), e.Error());
    }
}

TEST(ResultDeathTest, ReadingTheWrongSideIsFatal)
{
    const IntResult failed = FailHere();
    // The death runs in a child process and the pattern is searched in its error stream; ".*"
    // skips the type's name.
    EXPECT_DEATH(failed.Val(), ">>>\nFailed result\nUResult<.*>: no number @ ");
    const IntResult ok(5);
    // The two reads stop at different assertions: Err() at m_pError, ErrInfo() at m_error.
    EXPECT_DEATH(ok.Err(), UtilsTest::AssertText("m_pError"));
    EXPECT_DEATH(ok.ErrInfo(), UtilsTest::AssertText("m_error"));
}
