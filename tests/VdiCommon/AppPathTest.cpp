// The module path: the loader's file name made canonical, the one-argument command line, and the
// two diagnostic writers.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "VdiCommon/AppPath.h"
#include "VdiCommon/Unix/DynamicLibraryPath.h"

namespace
{
    std::string SelfExe()
    {
        return QFileInfo("/proc/self/exe").canonicalFilePath().toStdString();
    }

    // In a test program the code lives in the executable itself.
    TEST(AppPathTest, ModulePathIsTheCanonicalFileOfTheLoadedCode)
    {
        EXPECT_FALSE(VdiCommon::Unix::GetDynamicLibraryPath().empty());
        EXPECT_EQ(SelfExe(), VdiCommon::AppPath::GetModulePath());
    }

    TEST(AppPathTest, CanonicalFormResolvesLinksAndDots)
    {
        QTemporaryDir dir;
        ASSERT_TRUE(QDir(dir.path()).mkpath("a/b"));
        const QString target = dir.path() + "/a/module.so";
        QFile file(target);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.close();
        ASSERT_TRUE(QFile::link(target, dir.path() + "/a/b/link.so"));
        const std::string real = QFileInfo(target).canonicalFilePath().toStdString();

        EXPECT_EQ(real, VdiCommon::AppPath::CanonicalOrSame((dir.path() + "/a/b/../b/link.so").toStdString()));
        EXPECT_EQ(real, VdiCommon::AppPath::CanonicalOrSame((dir.path() + "/a/./b/../module.so").toStdString()));
        // A path that cannot be made canonical stays as it is.
        EXPECT_EQ("/no/such/dir/../module.so", VdiCommon::AppPath::CanonicalOrSame("/no/such/dir/../module.so"));
    }

    TEST(AppPathTest, ArgvHoldsTheModulePathAndStaysTheSame)
    {
        char** argv = VdiCommon::AppPath::GetArgv();

        EXPECT_EQ(1, VdiCommon::AppPath::GetArgc());
        EXPECT_EQ(VdiCommon::AppPath::GetModulePath().c_str(), argv[0]);
        EXPECT_EQ(argv, VdiCommon::AppPath::GetArgv());
    }

    TEST(AppPathTest, DiagnosticWritersFormatTheirLine)
    {
        testing::internal::CaptureStderr();
        VdiCommon::Log(L"name", L"text");
        VdiCommon::LogError(L"x", L"y");
        EXPECT_EQ("VeDazoruRozod name: text\nVeDazoruRozod x: , err y\n", testing::internal::GetCapturedStderr());
    }
}
