// The crash report: its file (name, byte-order mark, sections in order, the omitted ones), the
// report folder's names, and the hook in processes of their own: what it does before and after
// installation, a stage-0 notice, a fatal exit that leaves one report, and secrets kept out.

#include <string>
#include <vector>

#include <sys/stat.h>

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include <QRegularExpression>

#include "AppUtils/Base/AppBuildInfo.h"
#include "AppUtils/Base/AppConfigInstance.h"
#include "AppUtils/ConfigTestHelpers.h"
#include "CrashReporter/CrHook.h"
#include "CrashReporter/CrUtils.h"
#include "CrashReporter/CrashFileSaver.h"
#include "ESS/ErrorsSubsystem.h"
#include "Platform/PlatformExit.h"
#include "TestSupport/ChildVisibleDir.h"
#include "TestSupport/FreshProcess.h"
#include "Utils/FileUtils.h"
#include "Utils/UtilsTestHelpers.h"

namespace fs = boost::filesystem;
using CrashReporter::CrashFileSaver;
using CrashReporter::ReportFacts;
namespace CrUtils = CrashReporter::CrUtils;

namespace
{
    const std::string c_bom = "\xEF\xBB\xBF";

    ReportFacts Facts()
    {
        ReportFacts facts;
        facts.m_buildInfo = "BvHbVCh ver. 1.2.3.4";
        facts.m_version = "1.2.3.4";
        facts.m_osVersion = L"MAC OS Version 10.15.7 (Build 19H2)";
        facts.m_user = L"user@host";
        return facts;
    }

    Platform::ExitInformation Notice(int stage, const std::wstring& report, const std::wstring& message)
    {
        return Platform::ExitInformation{stage, report, message, nullptr};
    }

    // The report written with these inputs; the "date-time" value becomes "<now>".
    std::string Report(const std::vector<CrashReporter::AttachedFile>& attachments, const std::wstring& extraInfo,
                       const Platform::ExitInformation& info, bool noTexts, const ReportFacts& facts)
    {
        UtilsTest::TempDir dir;
        fs::path name;
        const int fd = CrUtils::CreateReportFile(dir.Path(), name);
        EXPECT_GE(fd, 0);
        {
            CrashFileSaver::Writer writer(fd);
            CrashFileSaver::Save(writer, attachments, extraInfo, info, noTexts, facts);
            EXPECT_TRUE(writer.Flush());
        }
        std::string text = Utils::ReadWholeFile(name);
        const std::string header = "[cr-section-date-time]\n";
        const std::size_t at = text.find(header);
        if (at == std::string::npos)
            return text;
        const std::size_t from = at + header.size();
        const std::size_t to = text.find('\n', from);
        const QRegularExpression date("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$");
        if (to != std::string::npos && date.match(QString::fromStdString(text.substr(from, to - from))).hasMatch())
            text.replace(from, to - from, "<now>");
        return text;
    }

    std::string Section(const std::string& name, const std::string& value)
    {
        return "[cr-section-" + name + "]\n" + value + "\n\n";
    }

    // The report files in a folder.
    std::vector<fs::path> Reports(const fs::path& folder)
    {
        std::vector<fs::path> res;
        boost::system::error_code ec;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; ++it)
            if (it->path().extension() == ".crash")
                res.push_back(it->path());
        return res;
    }

    CrashReporter::HookParams Params(const fs::path& folder)
    {
        CrashReporter::HookParams params;
        params.m_reportFolder = folder;
        params.m_mode = CrashReporter::WinHookMode::Internal;
        return params;
    }
}

TEST(CrashFileSaverTest, SectionsInOrderEachWithOneEmptyLine)
{
    const std::string thread = ESS::CurrentThreadInfo();
    const std::string report =
        Report({{"/data/Logs/log_1.log", "log"}, {"/data/x.dmp", "dump"}}, L"",
               Notice(1, L"Assertion \u0416\n* Stack trace *\n#0 main\n", L"brief \U0001F600"), false, Facts());
    EXPECT_EQ(report, c_bom + Section("date-time", "<now>") + Section("build-info", "BvHbVCh ver. 1.2.3.4") +
                          Section("version", "1.2.3.4") + Section("os-version", "MAC OS Version 10.15.7 (Build 19H2)") +
                          Section("thread", thread) + Section("text-brief", "brief \xF0\x9F\x98\x80") +
                          Section("text", "Assertion \xD0\x96\n* Stack trace *\n#0 main\n") +
                          Section("user", "user@host") + Section("attach-log", "/data/Logs/log_1.log") +
                          Section("attach-dump", "/data/x.dmp"));
}

TEST(CrashFileSaverTest, OptionalSectionsAndCharacters)
{
    ReportFacts facts = Facts();
    facts.m_jenkins = "http://ci/job/x/7/";
    facts.m_buildInfo = "caf\xC3\xA9";  // narrow values keep their ASCII only
    facts.m_secrets = {L"hunter2", L"tok"};
    const std::string report =
        Report({}, L"extra hunter2", Notice(1, L"report", L"login hunter2 / tok"), true, facts);
    EXPECT_EQ(report, c_bom + Section("date-time", "<now>") + Section("build-info", "caf\xEF\xBF\xBD\xEF\xBF\xBD") +
                          Section("version", "1.2.3.4") + Section("jenkins", "http://ci/job/x/7/") +
                          Section("os-version", "MAC OS Version 10.15.7 (Build 19H2)") +
                          Section("thread", ESS::CurrentThreadInfo()) + Section("extra-info", "extra <hidden>") +
                          Section("user", "user@host"));
    EXPECT_EQ(CrashFileSaver::WithoutSecrets(L"a hunter2 b hunter2 tok", facts.m_secrets),
              L"a <hidden> b <hidden> tok");
}

// A secret of eight characters or more is hidden wherever it stands, a shorter one only where it
// stands whole between characters other than ASCII letters, digits and "_"; values that occur in
// any report by chance (short ones, numbers of fewer than eight digits, booleans) are not hidden at
// all, so the report stays readable.
TEST(CrashFileSaverTest, LongSecretsAreHiddenAnywhereShortOnesWhereTheyStandWhole)
{
    const std::wstring assertion = L"Assertion at Foo.cpp:120 v24.3.0.47527";
    const std::wstring token = L"eyJhbGciOiJIUzI1NiJ9.c2VjcmV0";
    const std::wstring plain = L"Xk9vQ2mT7pLw4sRb8nYc3hJd6f";  // 26 letters and digits
    const struct
    {
        std::vector<std::wstring> secrets;
        std::wstring text;
        std::wstring expected;
    } cases[] = {
        // SipTokenRefreshSec = 1, and other values that are no secrets
        {{L"1"}, assertion, assertion},
        {{L"47527", L"-12", L"2.5", L"true", L"FALSE", L"abc"}, assertion + L" true FALSE abc -12 2.5",
         assertion + L" true FALSE abc -12 2.5"},
        {{L"1234567", L"-1234.56"}, L"id 1234567 at -1234.56", L"id 1234567 at -1234.56"},
        // a real token, wherever it stands whole
        {{token}, L"Authorization: Bearer " + token, L"Authorization: Bearer <hidden>"},
        {{token}, token + L"\n(" + token + L")", L"<hidden>\n(<hidden>)"},
        {{token, L"1"}, assertion + L" token=" + token, assertion + L" token=<hidden>"},
        // a long one next to characters beyond ASCII
        {{plain}, L"token \u201C" + plain + L"\u201D", L"token \u201C<hidden>\u201D"},
        {{plain}, L"\u00AB" + plain + L"\u00BB", L"\u00AB<hidden>\u00BB"},
        {{plain}, L"token:\u00A0" + plain, L"token:\u00A0<hidden>"},
        {{plain}, L"token " + plain + L"\u2026", L"token <hidden>\u2026"},
        {{plain}, L"token\uFF1A" + plain, L"token\uFF1A<hidden>"},
        // a long one inside letters, digits and "_"
        {{plain}, L"GET /login?token%3D" + plain + L"&next=1", L"GET /login?token%3D<hidden>&next=1"},
        {{plain}, L"{%22" + plain + L"%22}", L"{%22<hidden>%22}"},
        {{plain}, L"body: \"a\\n" + plain + L"\"", L"body: \"a\\n<hidden>\""},
        {{plain}, L"key=" + plain + L"_old", L"key=<hidden>_old"},
        {{plain}, plain + plain, L"<hidden><hidden>"},
        // numbers of eight digits or more
        {{L"83920174"}, L"SipProxyPassword = 83920174", L"SipProxyPassword = <hidden>"},
        {{L"4929173650182736"}, L"client_secret=4929173650182736;", L"client_secret=<hidden>;"},
        // one secret that begins another: the longer one goes whole
        {{L"Winter", L"Winter-2024!x"}, L"login Winter-2024!x, Winter", L"login <hidden>, <hidden>"},
        {{L"Winter-2024!x", L"Winter"}, L"login Winter-2024!x, Winter", L"login <hidden>, <hidden>"},
        // a short one next to a long one that is hidden stands whole
        {{plain, L"pass"}, plain + L"pass " + L"pass" + plain, L"<hidden><hidden> <hidden><hidden>"},
        // a short one not inside another word or number
        {{L"hunter2"}, L"hunter22 xhunter2 hunter2_x hunter2", L"hunter22 xhunter2 hunter2_x <hidden>"},
        {{L"pass"}, L"password pass, \u0436pass\u201D", L"password <hidden>, \u0436<hidden>\u201D"},
        // a secret that begins or ends with a sign is found next to anything
        {{L"-key-"}, L"a-key-b", L"a<hidden>b"},
        // one occurrence inside a word does not stop the search for the next one
        {{L"secret"}, L"secrets secret", L"secrets <hidden>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CrashFileSaver::WithoutSecrets(c.text, c.secrets), c.expected) << c.text;

    for (const wchar_t* kept : {L"", L"1", L"abc", L"1234", L"-5", L"+7.25", L"True", L"off", L"NO", L"1234567"})
        EXPECT_FALSE(CrashFileSaver::IsMaskedSecret(kept)) << kept;
    for (const wchar_t* masked : {L"abcd", L"12a4", L"1.2.3", L"truex", L"p\u0436ss", L"83920174"})
        EXPECT_TRUE(CrashFileSaver::IsMaskedSecret(masked)) << masked;
}

// Every character that lies in an occurrence of a masked secret is hidden, also where occurrences
// overlap (one secret's end is another's start, or a secret repeats into itself); overlapping
// occurrences become one "<hidden>", ones that only meet stay one each, and what is not masked
// stays readable.
TEST(CrashFileSaverTest, OverlappingOccurrencesAreHiddenTogether)
{
    const struct
    {
        std::vector<std::wstring> secrets;
        std::vector<std::wstring> optionSecrets;
        std::wstring text;
        std::wstring expected;
    } cases[] = {
        {{L"0123456789", L"789abcdef"}, {}, L"0123456789abcdef", L"<hidden>"},
        {{L"AbCdEf123456", L"3456XyZw99"}, {}, L"tokenAbCdEf123456XyZw99", L"token<hidden>"},
        {{L"abcabcab"}, {}, L"abcabcabcab", L"<hidden>"},
        {{L"abcd1234", L"1234wxyz"}, {}, L"abcd1234wxyz", L"<hidden>"},
        {{L"1234wxyz", L"abcd1234"}, {}, L"(abcd1234wxyz)", L"(<hidden>)"},
        {{L"0123456789", L"3456"}, {}, L"id 0123456789.", L"id <hidden>."},
        // a short one that overlaps a long one's end stands whole where its other end does
        {{L"Xk9vQ2mT", L"mT7p"}, {}, L"key Xk9vQ2mT7p", L"key <hidden>"},
        {{L"Xk9vQ2mT", L"mT7p"}, {}, L"key Xk9vQ2mT7pq", L"key <hidden>7pq"},
        // two short ones that overlap, each standing whole
        {{L"ab-cd", L"cd-ef"}, {}, L"x ab-cd-ef y", L"x <hidden> y"},
        {{L"4711-08"}, {L"08-15"}, L"pin 4711-08-15", L"pin <hidden>"},
        // occurrences that only meet
        {{L"abcd1234"}, {}, L"abcd1234abcd1234", L"<hidden><hidden>"},
        // the readable ones: short ones inside words, values never masked, a secret given twice
        {{L"abcde", L"cdefg"}, {}, L"x abcdefg y", L"x abcdefg y"},
        {{L"pass", L"word"}, {}, L"password pass", L"password <hidden>"},
        {{L"1234567", L"true", L"abc"}, {L"123"}, L"1234567 true abc 123", L"1234567 true abc 123"},
        {{L"4711", L"hunter22"}, {L"4711", L"hunter22"}, L"4711 hunter22hunter22", L"<hidden> <hidden><hidden>"},
        {{L"abcd1234"}, {}, L"", L""},
        {{}, {}, L"abcd1234", L"abcd1234"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CrashFileSaver::WithoutSecrets(c.text, c.secrets, c.optionSecrets), c.expected) << c.text;
}

// An option's value is the configured password, token or secret itself: a short number there is
// hidden too (where it stands whole); the same digits from another key whose name says token stay.
TEST(CrashFileSaverTest, AnOptionsSecretIsHiddenAlsoAsANumber)
{
    EXPECT_EQ(CrashFileSaver::WithoutSecrets(L"pin 4711 at Foo.cpp:4711x, 120 s", {L"120"}, {L"4711"}),
              L"pin <hidden> at Foo.cpp:4711x, 120 s");
    EXPECT_EQ(CrashFileSaver::WithoutSecrets(L"id 4711", {L"4711"}, {}), L"id 4711");
    EXPECT_EQ(CrashFileSaver::WithoutSecrets(L"id 4711", {L"4711"}, {L"4711"}), L"id <hidden>");
    for (const wchar_t* masked : {L"1234", L"-5.25"})
        EXPECT_TRUE(CrashFileSaver::IsMaskedSecret(masked, true)) << masked;
    for (const wchar_t* kept : {L"123", L"true"})
        EXPECT_FALSE(CrashFileSaver::IsMaskedSecret(kept, true)) << kept;

    ReportFacts facts = Facts();
    facts.m_secrets = {L"4711", L"120"};
    facts.m_optionSecrets = {L"4711"};
    const std::string report = Report({}, L"pin 4711 every 120 s", Notice(1, L"4711 120", L"at 4711"), false, facts);
    EXPECT_NE(report.find(Section("text-brief", "at <hidden>")), std::string::npos) << report;
    EXPECT_NE(report.find(Section("text", "<hidden> 120")), std::string::npos) << report;
    EXPECT_NE(report.find(Section("extra-info", "pin <hidden> every 120 s")), std::string::npos) << report;
}

TEST(CrashReportNameTest, TakenNamesGetNumbersAndTheFolderIsMade)
{
    UtilsTest::TempDir dir;
    const fs::path folder = dir.Path() / "a" / "b";
    // A run that crosses a second starts over.
    for (int attempt = 0; attempt < 5; ++attempt)
    {
        fs::remove_all(dir.Path() / "a");
        const std::string before = CrUtils::LocalTimeText("%y%m%d-%H%M%S");
        const fs::path first = CrUtils::AllocateReportName(folder);
        EXPECT_TRUE(fs::is_directory(folder));
        const fs::path base = folder / ("crash-" + before);
        if (first != fs::path(base.string() + ".crash"))
            continue;

        fs::create_directory(first);                                           // a folder
        fs::create_symlink(dir.Path() / "nowhere", base.string() + "-1.crash"); // a link to nothing
        fs::path created;
        const int fd = CrUtils::CreateReportFile(folder, created);
        const fs::path allocated = CrUtils::AllocateReportName(folder);
        if (CrUtils::LocalTimeText("%y%m%d-%H%M%S") != before)
        {
            ::close(fd);
            continue;
        }
        ASSERT_GE(fd, 0);
        ::close(fd);
        EXPECT_EQ(created, fs::path(base.string() + "-2.crash"));
        EXPECT_EQ(allocated, fs::path(base.string() + "-3.crash"));
        EXPECT_FALSE(fs::exists(dir.Path() / "nowhere"));  // the link was not followed
        struct stat st;
        ASSERT_EQ(::lstat(created.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        return;
    }
    FAIL() << "every attempt crossed a second";
}

TEST(CrashReportNameTest, VersionedFolder)
{
    EXPECT_EQ(CrUtils::GetVersionedPath("/r"), fs::path("/r") / AppUtils::AppBuildInfo().DevVersion());
}

TEST(CrashHookDeathTest, NothingIsKeptBeforeInstallationAndStageZeroWritesNothing)
{
    EXPECT_FALSE(CrashReporter::IsHookSet());
    EXPECT_FALSE(CrashReporter::AttachFile("/x", "log"));
    EXPECT_FALSE(CrashReporter::SetExtraInfo(L"x"));
    EXPECT_FALSE(CrashReporter::ResetCrashCount(3));
    BV_EXPECT_IN_FRESH_PROCESS([](TestSupport::FreshChecks& check) {
        UtilsTest::TempDir dir;
        CrashReporter::HookParams params = Params(dir.Path() / "reports");
        params.m_mode = CrashReporter::WinHookMode::Off;
        CrashReporter::InstallHook(params);
        check.Expect(CrashReporter::IsHookSet(), "set");
        check.Expect(CrashReporter::AttachFile("/x", "log") && CrashReporter::SetExtraInfo(L"x") &&
                         CrashReporter::ResetCrashCount(3),
                     "kept after installation");
        Platform::NotifyExitHandles(Notice(0, L"report", L"message"));
        check.Expect(!fs::exists(dir.Path() / "reports"), "no report, no folder");
    });
}

TEST(CrashHookDeathTest, AFatalExitLeavesOneReport)
{
    const TestSupport::ChildVisibleDir dir("BV_TEST_CRASH_HOOK_DIR");
    const fs::path folder = dir.Path() / "reports";
    EXPECT_DEATH(
        {
            AppUtilsTest::ConfigFile config(AppUtilsTest::Text({"PlatformPassword = hunter2"}));
            AppUtils::AppConfigInstanceSet(config.Params());
            CrashReporter::InstallHook(Params(folder));
            CrashReporter::AttachFile(dir.Path() / "log.log", "log");
            CrashReporter::SetExtraInfo(L"extra");
            ESS_HALT("login failed with hunter2");
        },
        "Crash report written: " + UtilsTest::Literal(folder.string()) + "/crash-");

    const std::vector<fs::path> reports = Reports(folder);
    ASSERT_EQ(reports.size(), 1u);
    const std::string text = Utils::ReadWholeFile(reports[0]);
    EXPECT_EQ(text.rfind(c_bom + "[cr-section-date-time]\n", 0), 0u);
    EXPECT_NE(text.find(Section("text-brief", "login failed with <hidden>")), std::string::npos) << text;
    EXPECT_NE(text.find("* Stack trace *"), std::string::npos) << text;
    EXPECT_NE(text.find(Section("extra-info", "extra")), std::string::npos) << text;
    EXPECT_NE(text.find(Section("attach-log", (dir.Path() / "log.log").string())), std::string::npos) << text;
    EXPECT_EQ(text.find("hunter2"), std::string::npos) << text;
}

TEST(CrashHookDeathTest, AReportHidesTheConfiguredSecrets)
{
    const TestSupport::ChildVisibleDir dir("BV_TEST_CRASH_HOOK_SECRETS_DIR");
    const fs::path folder = dir.Path() / "reports";
    EXPECT_DEATH(
        {
            AppUtilsTest::ConfigFile config(AppUtilsTest::Text(
                {"SipProxyPassword = 4711", "PlatformPassword = 83920174", "SipTokenRefreshSec = 1200"}));
            AppUtils::AppConfigInstanceSet(config.Params());
            CrashReporter::InstallHook(Params(folder));
            ESS_HALT("pin 4711, login %2283920174%22 at Foo.cpp:1200");
        },
        "Crash report written: ");

    const std::vector<fs::path> reports = Reports(folder);
    ASSERT_EQ(reports.size(), 1u);
    const std::string text = Utils::ReadWholeFile(reports[0]);
    // the full report repeats the message
    const std::string brief = "pin <hidden>, login %22<hidden>%22 at Foo.cpp:1200";
    EXPECT_NE(text.find(Section("text-brief", brief)), std::string::npos) << text;
    EXPECT_NE(text.find(brief, text.find("[cr-section-text]")), std::string::npos) << text;
    EXPECT_EQ(text.find("pin 4711"), std::string::npos) << text;
    EXPECT_EQ(text.find("83920174"), std::string::npos) << text;
}

TEST(CrashHookDeathTest, ASecondInstallationIsFatalAndReported)
{
    const TestSupport::ChildVisibleDir dir("BV_TEST_CRASH_HOOK_TWICE_DIR");
    EXPECT_DEATH(
        {
            CrashReporter::InstallHook(Params(dir.Path()));
            CrashReporter::InstallHook(Params(dir.Path()));
        },
        UtilsTest::AssertText("g_pHook == 0"));
    const std::vector<fs::path> reports = Reports(dir.Path());
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(Utils::ReadWholeFile(reports[0]).find(Section("text-brief", "g_pHook == 0")), std::string::npos);
}

TEST(CrashHookDeathTest, AReportThatCannotBeWrittenIsSaidSo)
{
    const TestSupport::ChildVisibleDir dir("BV_TEST_CRASH_HOOK_FAIL_DIR");
    AppUtilsTest::WriteFile(dir.Path() / "file", "");
    EXPECT_DEATH(
        {
            CrashReporter::InstallHook(Params(dir.Path() / "file" / "reports"));
            ESS_HALT("boom");
        },
        "CrashReporter halt\nAssertion");
}
