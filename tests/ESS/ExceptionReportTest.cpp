/*
 * Pins down the text an ESS exception makes of itself: the framed message, the type name, the
 * reporting thread, the location and the stack trace, and what is dropped when a part is empty.
 * Expected texts are joined from the library's own thread and type helpers. Because the thread
 * part describes the calling thread, it must be worked out on the thread that made the exception,
 * or recorded there and read after the join, as NamedThread does.
 */
#include <string>
#include <thread>
#include <typeinfo>

#include <gtest/gtest.h>

#include "ESS/ErrorsSubsystem.h"
#include "Platform/PlatformStackTrace.h"
#include "Platform/PlatformThread.h"
#include "Utils/StringUtils.h"
#include "Utils/ThreadNames.h"

namespace
{
    std::wstring W(const std::string& s) { return Utils::LocaleStringToUnicode(s); }

    std::wstring ThreadInfo() { return W(ESS::CurrentThreadInfo()); }

    std::wstring TypeName(const std::type_info& t) { return W(Platform::FormatTypeidName(t.name())); }

    // A fixed place instead of ESS_HERE, so that moving lines in this file does not change the
    // expected texts.
    const ESS::CppLocation c_loc{"src/Foo/Bar.cpp", "void Foo::Bar(int)", 42};
}

TEST(CppLocationTest, TextForms)
{
    EXPECT_EQ(c_loc.ToString(), "src/Foo/Bar.cpp:42 in void Foo::Bar(int)");
    EXPECT_EQ(c_loc.ToStringW(), L"src/Foo/Bar.cpp:42 in void Foo::Bar(int)");
    // A null function still leaves "in " with its trailing space; a null file, next, empties the
    // whole text although function and line are given.
    EXPECT_EQ((ESS::CppLocation{"a.cpp", nullptr, -3}).ToString(), "a.cpp:-3 in ");
    EXPECT_EQ((ESS::CppLocation{nullptr, "f", 1}).ToString(), "");
    EXPECT_EQ((Utils::CppLocation{"a.cpp", "f()", 7}).ToString(), "a.cpp:7 in f()");
}

TEST(ExceptionReportTest, FullReportHasEveryPartInOrder)
{
    ESS::Exception e(L"disk full", c_loc);
    e.SetStackTrace("0 frame\n");
    const std::wstring expected = L"Exception \n>>>\ndisk full\n<<<\n" + TypeName(typeid(ESS::Exception)) +
                                  L" in thread " + ThreadInfo() + L" @ " + c_loc.ToStringW() +
                                  L"\n* Stack trace *\n0 frame\n";
    EXPECT_EQ(e.WhatMsg(), expected);
    EXPECT_EQ(std::string(e.what()), Utils::WstringToUtf8(expected));
    EXPECT_EQ(TypeName(typeid(ESS::Exception)), L"ESS::Exception");
}

TEST(ExceptionReportTest, EmptyMessageNoLocationNoTrace)
{
    ESS::Exception e(L"", ESS::CppLocation{});
    // Without a message the >>> <<< frame goes and the type follows "Exception " on the same line;
    // the " @ " and the trace heading go with their parts.
    EXPECT_EQ(e.WhatMsg(), L"Exception ESS::Exception in thread " + ThreadInfo());
}

TEST(ExceptionReportTest, WhatIsCachedUntilTheTraceChanges)
{
    ESS::Exception e(L"m", c_loc);
    const std::string first = e.what();
    EXPECT_EQ(std::string(e.what()), first);
    // The report has already been made by what(), so setting a trace must discard that text, or
    // the new trace would never show.
    e.SetStackTrace("0 new trace\n");
    EXPECT_NE(std::string(e.what()).find("\n* Stack trace *\n0 new trace\n"), std::string::npos);
}

TEST(ExceptionReportTest, CopyCarriesPayloadTraceAndReport)
{
    ESS::Exception e(L"m", c_loc, boost::any(17));
    e.SetStackTrace("trace");
    const std::string report = e.what();
    ESS::Exception copy(e);
    EXPECT_EQ(boost::any_cast<int>(copy.Payload()), 17);
    EXPECT_EQ(copy.StackTrace(), "trace");
    EXPECT_EQ(std::string(copy.what()), report);
}

TEST(ExceptionReportTest, UserMsgAndLocation)
{
    ESS::Exception e(L"oops", c_loc);
    EXPECT_EQ(e.UserMsgAndLocation(true), L"\"oops\"\n\n" + c_loc.ToStringW());
    EXPECT_EQ(e.UserMsgAndLocation(false), L"\"oops\" @ " + c_loc.ToStringW());
    ESS::Exception noLoc(L"x", ESS::CppLocation{});
    // Unlike WhatMsg(), this form keeps the " @ " separator when the location is empty.
    EXPECT_EQ(noLoc.UserMsgAndLocation(false), L"\"x\" @ ");
}

namespace
{
    class NamedThread : public Platform::Thread
    {
    public:
        // The thread starts in the constructor's body, when info and report already exist for
        // run() to write to.
        explicit NamedThread(const std::string& name) : Platform::Thread(name) { EXPECT_EQ(0, StartThread()); }
        // The wait belongs here, not in a base class: info and report are destroyed before any
        // base destructor runs, while run() could still be writing them.
        ~NamedThread() override { WaitThreadEnd(); }
        void Join() { WaitThreadEnd(); }
        std::string info;
        std::wstring report;

    private:
        void run() override
        {
            info = ESS::CurrentThreadInfo();
            report = ESS::Exception(L"", ESS::CppLocation{}).WhatMsg();
        }
    };
}

TEST(ExceptionReportTest, ThreadDescriptionNamesTheReportingThread)
{
    NamedThread t("Worker");
    t.Join();
    // The second half is the name of the test's own thread, which created the worker: made from
    // "main", it is "Worker/main", followed by the id in brackets.
    const std::string expectedName = "Worker/" + Platform::Thread::GetCurrentThreadName();
    EXPECT_EQ(t.info, expectedName + " (" + Platform::Thread::ThreadIdToStr(t.getID()) + ")");
    EXPECT_NE(t.report.find(L" in thread " + W(t.info)), std::wstring::npos);
}

TEST(ExceptionReportTest, UnnamedThreadIsDescribedByItsIdAlone)
{
    std::string info;
    Utils::ThreadNames::Instance();  // the table exists: this thread is its "main"
    std::thread plain([&info]() { info = ESS::CurrentThreadInfo(); });
    plain.join();
    EXPECT_FALSE(info.empty());
    // An empty text would pass this digit check too, hence the check before it.
    EXPECT_EQ(info.find_first_not_of("0123456789"), std::string::npos) << info;
}
