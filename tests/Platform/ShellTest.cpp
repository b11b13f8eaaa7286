/*
 * Checks the shell functions of Platform: opening URLs, files and applications, making folders,
 * copying icons and the fixed window answers. RecordingOpener takes the place of the system
 * opener, so a test reads the requested kind and target from its list and sets m_result to choose
 * success or failure. StandInScope comes first in those tests, so the opener is removed before the
 * other controls are reset. Tests that touch the disk work inside a TempDir, which deletes its
 * folder at the end of the test.
 */
#include <cstdio>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include "ESS/ErrorsSubsystem.h"
#include "Platform/PlatformShell.h"
#include "Platform/PlatformWindow.h"
#include "StandInTestHelpers.h"
#include "Utils/StringUtils.h"

namespace fs = boost::filesystem;

namespace
{
    class TempDir
    {
    public:
        TempDir()
        {
            // mkdtemp replaces the X characters in place, so it needs a writable buffer, and templ
            // holds the real name after the call. On failure the path is left empty.
            std::string templ = (fs::temp_directory_path() / "bv-shell-XXXXXX").string();
            m_path = ::mkdtemp(&templ[0]) != nullptr ? fs::path(templ) : fs::path();
        }
        ~TempDir()
        {
            // The overload with an error code reports a failed removal without throwing, which
            // matters in a destructor.
            boost::system::error_code ec;
            fs::remove_all(m_path, ec);
        }
        const fs::path& Path() const { return m_path; }

    private:
        fs::path m_path;
    };

    std::wstring W(const fs::path& p) { return Utils::Utf8ToWstring(p.string()); }

    // Counts the hooks run: raising through the error subsystem would run them.
    struct CountingHook : ESS::ExceptionHook
    {
        // The subsystem is given this raw pointer, so the destructor has to unregister it before
        // the object goes.
        CountingHook() { ESS::RegisterHook(this); }
        ~CountingHook() override { ESS::UnregisterHook(this); }
        void Hook(const ESS::BaseException*) override { ++count; }
        int count = 0;
    };
}

TEST(ShellTest, OpenUrl)
{
    PlatformTest::StandInScope standIn;
    PlatformTest::RecordingOpener opener;
    // A marker text: it shows below that a successful call leaves the caller's error as it was.
    std::wstring error = L"untouched";

    // The error pointer is optional; a null one still gives the plain false.
    EXPECT_FALSE(Platform::OpenUrl(L"", nullptr));
    EXPECT_FALSE(Platform::OpenUrl(L"", &error));
    EXPECT_EQ(error, L"Specified URL is empty.");
    EXPECT_TRUE(opener.m_requests.empty());

    error = L"untouched";
    EXPECT_TRUE(Platform::OpenUrl(L"https://example.com/x", &error));
    EXPECT_EQ(error, L"untouched");
    ASSERT_EQ(opener.m_requests.size(), 1u);
    EXPECT_EQ(opener.m_requests[0].kind, MacStandIn::OpenKind::Url);
    EXPECT_EQ(opener.m_requests[0].target, L"https://example.com/x");

    EXPECT_FALSE(Platform::OpenUrl(L"not a url", &error));  // no URL could be made
    EXPECT_EQ(error, L"Unable to open URL: not a url");
    // Still 1 from the earlier success: this text fails before the opener is asked.
    EXPECT_EQ(opener.m_requests.size(), 1u);

    // The opener reads m_result at each request, so changing it here affects the calls that
    // follow. The failure text is the same as for a malformed URL.
    opener.m_result = false;
    EXPECT_FALSE(Platform::OpenUrl(L"https://example.com/y", &error));
    EXPECT_EQ(error, L"Unable to open URL: https://example.com/y");
}

TEST(ShellTest, OpenUrlInChildProcessOpensFirst)
{
    PlatformTest::StandInScope standIn;
    PlatformTest::RecordingOpener opener;
    Platform::UrlInChildProcessParam param;
    param.m_url = L"https://example.com/";
    EXPECT_TRUE(Platform::OpenUrlInChildProcess(param));
    // One call makes two requests when the first succeeds: a plain open, then an open in a new
    // instance.
    ASSERT_EQ(opener.m_requests.size(), 2u);
    EXPECT_EQ(opener.m_requests[0].kind, MacStandIn::OpenKind::Url);
    EXPECT_EQ(opener.m_requests[1].kind, MacStandIn::OpenKind::UrlNewInstance);

    opener.m_requests.clear();
    opener.m_result = false;
    EXPECT_FALSE(Platform::OpenUrlInChildProcess(param));
    EXPECT_EQ(opener.m_requests.size(), 1u);  // the new instance is not tried

    param.m_url.clear();
    // An empty URL gives false as well, though the opener is still set to fail.
    EXPECT_FALSE(Platform::OpenUrlInChildProcess(param));
}

TEST(ShellTest, OpeningFilesWithTheirApplications)
{
    PlatformTest::StandInScope standIn;
    PlatformTest::RecordingOpener opener;
    const fs::path file = "/tmp/some file.pdf";
    std::wstring error;
    // The second argument leaves no trace in the recorded request: the loop below finds the bare
    // file path as the target for the three calls alike.
    EXPECT_TRUE(Platform::ExecuteAssociation(file, L"ignored", &error));
    EXPECT_TRUE(Platform::OpenPreview(file, &error));
    EXPECT_TRUE(Platform::ShellOpen(file));
    ASSERT_EQ(opener.m_requests.size(), 3u);
    for (const MacStandIn::OpenRequest& r : opener.m_requests)
    {
        EXPECT_EQ(r.kind, MacStandIn::OpenKind::File);
        EXPECT_EQ(r.target, L"/tmp/some file.pdf");
    }

    opener.m_result = false;
    EXPECT_FALSE(Platform::ExecuteAssociation(file, L"", &error));
    EXPECT_EQ(error, L"Execute failed: /tmp/some file.pdf");
    EXPECT_FALSE(Platform::ShellOpen(file));
}

TEST(ShellTest, LaunchApplicationOnlyForExistingPaths)
{
    PlatformTest::StandInScope standIn;
    PlatformTest::RecordingOpener opener;
    TempDir dir;
    // LaunchApplication is judged here by the requests it leaves, so an empty path and a missing
    // one must leave none.
    Platform::LaunchApplication(L"");
    Platform::LaunchApplication(W(dir.Path() / "Missing.app"));
    EXPECT_TRUE(opener.m_requests.empty());
    // An empty folder is enough, because the check is that the path exists and not that it is a
    // working application.
    fs::create_directory(dir.Path() / "Tool.app");
    Platform::LaunchApplication(W(dir.Path() / "Tool.app"));
    ASSERT_EQ(opener.m_requests.size(), 1u);
    EXPECT_EQ(opener.m_requests[0].target, W(dir.Path() / "Tool.app"));
    EXPECT_FALSE(Platform::LaunchAsUser(L"/bin/true", {}));
}

TEST(ShellTest, CheckAppInstalledAsksOnlyForARealIdentifier)
{
    PlatformTest::StandInScope standIn;
    std::vector<std::wstring> asked;
    MacStandIn::SetBundleLookup([&asked](const std::wstring& id) {
        asked.push_back(id);
        // Answers only to the identifier with its leading space, so the hit below proves that the
        // text is passed on untrimmed.
        return id == L" com.example.app" ? std::wstring(L"/Applications/Example.app") : std::wstring();
    });
    EXPECT_EQ(Platform::CheckAppInstalled(L""), L"");
    EXPECT_EQ(Platform::CheckAppInstalled(L"   "), L"");
    EXPECT_EQ(Platform::CheckAppInstalled(L"\t"), L"");
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(Platform::CheckAppInstalled(L" com.example.app"), L"/Applications/Example.app");  // not trimmed
    EXPECT_EQ(Platform::CheckAppInstalled(L"com.example.none"), L"");
    // The two real identifiers; the empty text and the two made of blanks never reached the
    // lookup.
    EXPECT_EQ(asked.size(), 2u);
}

TEST(ShellTest, MakeHiddenFolder)
{
    TempDir dir;
    std::wstring error;
    const fs::path made = Platform::MakeHiddenFolder(dir.Path(), L"cache", &error);
    EXPECT_EQ(made, dir.Path() / ".cache");
    EXPECT_TRUE(fs::is_directory(made));
    // An existing folder counts as success, so the call can be repeated. The name already starts
    // with a dot and is used as it is.
    EXPECT_EQ(Platform::MakeHiddenFolder(dir.Path(), L".cache", &error), made);  // no second dot; exists
    EXPECT_FALSE(fs::exists(dir.Path() / "..cache"));

    // A regular file takes the name that "file" turns into, so the folder cannot be made. The
    // result is an empty path with an error text.
    std::ofstream((dir.Path() / ".file").string()) << "x";
    EXPECT_EQ(Platform::MakeHiddenFolder(dir.Path(), L"file", &error), fs::path());
    EXPECT_FALSE(error.empty());
    error.clear();
    // The parent has to exist: missing levels above the hidden folder are not created.
    EXPECT_EQ(Platform::MakeHiddenFolder(dir.Path() / "missing", L"x", &error), fs::path());
    EXPECT_FALSE(error.empty());
}

TEST(ShellTest, OpenStdIOFile)
{
    TempDir dir;
    // The bytes D0 96 are one Cyrillic letter in UTF-8, which shows that a name outside ASCII
    // reaches the file system unchanged.
    const fs::path p = dir.Path() / "\xD0\x96.txt";
    FILE* f = Platform::OpenStdIOFile(p, "w");
    ASSERT_NE(f, nullptr);
    std::fputs("x", f);
    std::fclose(f);
    EXPECT_TRUE(fs::exists(p));
    EXPECT_EQ(Platform::OpenStdIOFile(dir.Path() / "missing", "r"), nullptr);
}

TEST(ShellTest, CopyAssociatedIcon)
{
    PlatformTest::StandInScope standIn;
    TempDir dir;
    const std::wstring dest = W(dir.Path() / "icon.icns");
    std::wstring error;

    const std::wstring icns = Utils::Utf8ToWstring(PlatformTest::DataPath("bundles/Viewer.app/Contents/Resources/App.icns"));
    // An .icns source is copied directly, with no application registered for any extension. The
    // equal file sizes below check the result after the second copy.
    EXPECT_TRUE(Platform::CopyAssociatedIcon(icns, dest, error));
    EXPECT_TRUE(Platform::CopyAssociatedIcon(icns, dest, error));  // overwrites
    EXPECT_EQ(fs::file_size(dir.Path() / "icon.icns"), fs::file_size(Utils::WstringToUtf8(icns)));

    // Three ways to fail, in the order the lookup proceeds: the name has no extension, no
    // application is known for the extension, or the application found has no icon to offer.
    EXPECT_FALSE(Platform::CopyAssociatedIcon(L"/tmp/noextension", dest, error));
    EXPECT_EQ(error, L"No extension for file: /tmp/noextension");
    EXPECT_FALSE(Platform::CopyAssociatedIcon(L"/tmp/a.xyz", dest, error));
    EXPECT_EQ(error, L"Unable to fins association for file: /tmp/a.xyz");

    MacStandIn::SetApplicationForExtension([](const std::wstring&) {
        return Utils::Utf8ToWstring(PlatformTest::DataPath("bundles/Plain.app"));
    });
    EXPECT_FALSE(Platform::CopyAssociatedIcon(L"/tmp/a.xyz", dest, error));
    EXPECT_EQ(error, L"No associated icon found");
}

TEST(ShellTest, WindowFunctionsHaveFixedAnswers)
{
    EXPECT_FALSE(Platform::SetWindowTopMost(12345, true));  // no main window here
    EXPECT_TRUE(Platform::InsertWindowBefore(1, 2));
    EXPECT_TRUE(Platform::IsWindowEnabled(1));
    EXPECT_FALSE(Platform::SetTaskBarCounterAsOverlayIcon(1, 3));
    Platform::SetCurrentProcessExplicitAppUserModelID(L"id");
}

TEST(ShellTest, CreateInfoForInstallerNeverReturns)
{
    CountingHook hook;
    try
    {
        Platform::CreateInfoForInstaller(L"x");
        // Reached only if the call comes back. The exception must be exactly catchable as
        // NoReturnException for the test to get past the handler below.
        FAIL() << "returned";
    }
    catch (const ESS::NoReturnException& e)
    {
        EXPECT_EQ(e.getTextMessage(), L"No return!");
        // An empty trace and, after the handler, a hook count of 0 show that the exception is
        // thrown without passing through the error subsystem.
        EXPECT_TRUE(e.StackTrace().empty());
    }
    EXPECT_EQ(hook.count, 0);
}

TEST(ShellDeathTest, ContractBreaks)
{
    EXPECT_DEATH(Platform::ExecuteAssociationTrackable("/tmp/x", L"", nullptr), "Unimplemented!");
    // The pattern is a regular expression, so the dot and the parentheses of the asserted
    // condition are escaped.
    EXPECT_DEATH(Platform::MakeHiddenFolder("/tmp", L"", nullptr), "!name\\.empty\\(\\)");
}
