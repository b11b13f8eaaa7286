// The resources router: path forms, roots in order with the kind filter, the look-up records and
// their buffer, and the one router of the process. The test program holds the Qt resource
// ":/brand/brand.ini" (AppUtilsTest.qrc).

#include <memory>
#include <string>
#include <vector>

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include "AppUtils/ConfigTestHelpers.h"
#include "AppUtils/ResourcesRouter.h"
#include "AppUtils/ResourcesRouterSeam.h"
#include "BvLogV2/LogTestHelpers.h"
#include "Platform/PlatformMutex.h"
#include "QuorelAppSetup/ResourceRoots.h"
#include "TestSupport/FreshProcess.h"
#include "Utils/Path.h"
#include "Utils/UtilsTestHelpers.h"

namespace fs = boost::filesystem;
using AppUtils::ResourcesRouter;
using Utils::Path;

namespace
{
    std::string Text(const Path& path) { return path.Text().toStdString(); }

    // Returns a new vector with equal contents on each call, so the one-router test can initialize
    // twice from lists that are equal but are not the same object.
    std::vector<Path> BrandAndOpt() { return {Path(QString(":/brand")), Path(QString("/opt/res"))}; }

    // Narrows character by character, which keeps a text only where its characters are ASCII.
    std::string Narrow(const std::wstring& w) { return std::string(w.begin(), w.end()); }

    // Roots ":/brand", ":/" and "<module folder>/../Resources/", with brand.ini in the Resources
    // folder too.
    class ResourcesRouterTest : public ::testing::Test
    {
    protected:
        // Module has to exist although nothing is written into it: the third root is spelled
        // "Module/../Resources/", and a POSIX file system resolves ".." only through a folder that
        // is there.
        ResourcesRouterTest()
        {
            fs::create_directories(Module());
            fs::create_directories(Resources());
            // brand.ini is also a Qt resource, so the filter decides which of the two is found;
            // only-file.ini exists on disk alone.
            AppUtilsTest::WriteFile(Resources() / "brand.ini", "file");
            AppUtilsTest::WriteFile(Resources() / "only-file.ini", "file");
        }

        fs::path Module() const { return m_dir.Path() / "Module"; }
        fs::path Resources() const { return m_dir.Path() / "Resources"; }
        // The order is the order of search. The third root keeps its ".." and trailing slash, and
        // the tests compare against that very spelling.
        std::vector<Path> Roots() const
        {
            return {Path(QString(":/brand")), Path(QString(":/")), Path(Module() / "../Resources/")};
        }

        // The records of the router so far: "<tag>|<text>".
        static std::vector<std::string> Records(const ResourcesRouter& router)
        {
            Platform::Mutex mutex;
            std::vector<std::string> res;
            for (const ResourcesRouter::LogRecord& r : router.BufferedRecords())
                res.push_back(std::string(r.m_tag->Name(mutex)) + "|" + Narrow(r.m_text));
            return res;
        }

        UtilsTest::TempDir m_dir;
    };
}

TEST(UtilsPathTest, UrlFormsAreBroughtIntoOneForm)
{
    struct Case
    {
        const char* in;
        const char* out;
        bool resource;
    };
    const Case cases[] = {
        {"qrc:///brand/x.ini", ":/brand/x.ini", true},
        {"qrc:///a;qrc:///b", ":/a;:/b", true},
        {"file:///opt/res", "/opt/res", false},
        {"file:///opt/my%20res/x", "/opt/my res/x", false},
        {"QRC:///x", "QRC:///x", false},
        {"../Resources/x", "../Resources/x", false},
        {":/brand", ":/brand", true},
        {"", "", false},
    };
    for (const Case& c : cases)
    {
        const Path path{QString(c.in)};
        EXPECT_EQ(Text(path), c.out) << c.in;
        EXPECT_EQ(path.IsResource(), c.resource) << c.in;
        // The constructor from fs::path has to normalize just as the one from QString does, since
        // callers use both.
        EXPECT_EQ(Text(Path(fs::path(c.in))), c.out) << c.in;
    }
    EXPECT_EQ(Path(QString("/a/b")).GetPath(), fs::path("/a/b"));
    // No such file is on the disk: Exists() has to ask the Qt resource system for a path that
    // begins with ":/".
    EXPECT_TRUE(Path(QString(":/brand/brand.ini")).Exists());
    EXPECT_FALSE(Path(QString(":/brand/none.ini")).Exists());
}

TEST_F(ResourcesRouterTest, TheFirstRootTheFilterAdmitsWins)
{
    const ResourcesRouter router(Roots());
    EXPECT_EQ(Text(router.GetPath("brand.ini", ResourcesRouter::All)), ":/brand/brand.ini");
    // Files leaves out the two resource roots, so the third root answers although ":/brand" comes
    // earlier.
    EXPECT_EQ(router.GetPath("brand.ini", ResourcesRouter::Files).GetPath(),
              Module() / "../Resources/" / "brand.ini");
    EXPECT_TRUE(router.GetPath("only-file.ini", ResourcesRouter::Resources).IsEmpty());
    EXPECT_TRUE(router.GetPath("missing.ini", ResourcesRouter::All).IsEmpty());
    // A filter of 0 admits no kind of root, so even a name that two roots hold is not found.
    EXPECT_TRUE(router.GetPath("brand.ini", 0).IsEmpty());

    const std::vector<std::string> records = Records(router);
    // Construction leaves one record with the roots and each of the five look-ups adds one: 1 + 5
    // = 6. The filter is logged as its number, 1 for Resources, 2 for Files and 3 for All.
    ASSERT_EQ(records.size(), 6u);
    const std::string resources = (Module() / "../Resources/").string();
    EXPECT_EQ(records[0], "Access|ResourcesRouter paths: \n   :/brand\n   :/\n   " + resources + "\n");
    EXPECT_EQ(records[1], "Access|GetPath \"brand.ini\" -> \":/brand/brand.ini\", search filter 3");
    EXPECT_EQ(records[3], "Warning|GetPath \"only-file.ini\" NOT FOUND, search filter 1");
    EXPECT_EQ(records[4], "Warning|GetPath \"missing.ini\" NOT FOUND, search filter 3");
    EXPECT_EQ(records[5], "Warning|GetPath \"brand.ini\" NOT FOUND, search filter 0");
}

TEST_F(ResourcesRouterTest, AbsolutePathsBypassTheRoots)
{
    // The root goes in as a file url and has to come out of Roots() as a plain path.
    const ResourcesRouter router({Path(QString("file://" + QString::fromStdString(Resources().string())))});
    EXPECT_EQ(router.Roots()[0].GetPath(), Resources());
    EXPECT_EQ(router.GetPath("only-file.ini", ResourcesRouter::Files).GetPath(), Resources() / "only-file.ini");

    const fs::path missing = m_dir.Path() / "missing.ini";
    // For an absolute path only the kind is held against the filter, so a file path comes back
    // under Files even though no such file exists.
    EXPECT_EQ(router.GetPath(missing, ResourcesRouter::Files).GetPath(), missing);
    EXPECT_TRUE(router.GetPath(missing, ResourcesRouter::Resources).IsEmpty());
    EXPECT_EQ(Text(router.GetPath("qrc:///brand/brand.ini", ResourcesRouter::Resources)), ":/brand/brand.ini");
    EXPECT_TRUE(router.GetPath("qrc:///brand/brand.ini", ResourcesRouter::Files).IsEmpty());

    const std::vector<std::string> records = Records(router);
    ASSERT_EQ(records.size(), 6u);
    // Index 2 is the look-up of the missing file under Files: the caller got the path back, yet
    // the record is a NOT FOUND warning.
    EXPECT_EQ(records[2], "Warning|GetPath \"" + missing.string() + "\" NOT FOUND, search filter 2");
    // The record quotes the name as the caller gave it and shows the rewritten form after the
    // arrow.
    EXPECT_EQ(records[4], "Access|GetPath \"qrc:///brand/brand.ini\" -> \":/brand/brand.ini\", search filter 1");
}

TEST_F(ResourcesRouterTest, SetLogWritesTheBufferThenEachRecord)
{
    BvLogTest::CaptureRoot root;
    root.Clear();
    ResourcesRouter router(Roots());
    router.GetPath("brand.ini", ResourcesRouter::All);
    router.GetPath("missing.ini", ResourcesRouter::All);

    // A null log leaves the router buffering: the roots record and the two look-ups stay, 3 in
    // all, and nothing reaches the capture.
    router.SetLog(nullptr);
    EXPECT_EQ(router.BufferedRecords().size(), 3u);
    EXPECT_TRUE(root.Texts().empty());

    auto node = std::make_unique<BvLogV2::Log>(root.R(), "ResRouter");
    // Cleared once the node is made, so that the count below holds only what the router writes.
    root.Clear();
    router.SetLog(std::move(node));
    EXPECT_TRUE(router.BufferedRecords().empty());
    router.GetPath("brand.ini", ResourcesRouter::Files);
    const std::vector<std::wstring> texts = root.Texts();
    // The three buffered records come first and in their order, then the look-up made after
    // SetLog, which goes straight to the log and leaves the buffer empty.
    ASSERT_EQ(texts.size(), 4u);
    EXPECT_EQ(texts[0].rfind(L"R.ResRouter|Access|ResourcesRouter paths: ", 0), 0u);
    EXPECT_EQ(texts[1].rfind(L"R.ResRouter|Access|GetPath \"brand.ini\"", 0), 0u);
    EXPECT_EQ(texts[2], L"R.ResRouter|Warning|GetPath \"missing.ini\" NOT FOUND, search filter 3");
    EXPECT_EQ(texts[3].rfind(L"R.ResRouter|Access|GetPath \"brand.ini\" -> \"", 0), 0u);
    EXPECT_TRUE(router.BufferedRecords().empty());
}

TEST(ResourcesRouterDeathTest, OneRouterAProcess)
{
    // Runs in a death-test child, as every initialization in this test runs in a child too, so the
    // test process itself stays without a router.
    EXPECT_DEATH(ResourcesRouter::Instance(), UtilsTest::AssertText("g_resourceRouterPtr"));
    BV_EXPECT_IN_FRESH_PROCESS([](TestSupport::FreshChecks& check) {
        const std::vector<Path> roots = BrandAndOpt();
        ResourcesRouter::Initialize(roots);
        ResourcesRouter& router = ResourcesRouter::Instance();
        // An equal list is accepted and changes nothing: the same object stays, and its buffer
        // still holds the single roots record.
        ResourcesRouter::Initialize(BrandAndOpt());
        check.Expect(&ResourcesRouter::Instance() == &router, "the same router");
        check.Equal(router.BufferedRecords().size(), std::size_t(1), "records");
    });
    const std::string text =
        UtilsTest::AssertText("0 && \"Second initialization of ResourcesRouter with different path set\"");
    // One list is a mere beginning of the first, the other has its length but a different last
    // path, so neither a check of the common part nor one of the size alone would pass.
    const std::vector<std::vector<Path>> others = {{Path(QString(":/brand"))},
                                                   {Path(QString(":/brand")), Path(QString("/opt"))}};
    for (const std::vector<Path>& other : others)
    {
        EXPECT_DEATH(
            {
                ResourcesRouter::Initialize(BrandAndOpt());
                ResourcesRouter::Initialize(other);
            },
            text);
    }
}

TEST(ResourcesRouterDeathTest, TheSetUpUsesTheRouterThroughItsSeam)
{
    // Needs a process of its own because the seam initializes the process-wide router, which takes
    // only one set of paths.
    BV_EXPECT_IN_FRESH_PROCESS([](TestSupport::FreshChecks& check) {
        UtilsTest::TempDir dir;
        AppUtilsTest::WriteFile(dir.Path() / "only-file.ini", "file");
        AppUtils::InstallResourcesRouterSeam();
        QuorelAppSetup::IResourcesRouter* seam = QuorelAppSetup::ResourcesRouter();
        check.Expect(seam != nullptr, "installed");
        // The seam speaks in fs::path, so ":/brand" travels as one and has to be recognized as a
        // resource again on the router's side.
        seam->Initialize({":/brand", dir.Path()});
        const std::vector<Path>& roots = ResourcesRouter::Instance().Roots();
        check.Expect(roots.size() == 2 && Text(roots[0]) == ":/brand" && roots[1].GetPath() == dir.Path(), "roots");
        check.Equal(seam->GetPath("brand.ini"), fs::path(":/brand/brand.ini"), "a resource");
        check.Equal(seam->GetPath("only-file.ini"), dir.Path() / "only-file.ini", "a file");
        // A name found nowhere comes back through the seam as an empty path.
        check.Equal(seam->GetPath("missing.ini"), fs::path(), "none");
    });
}
