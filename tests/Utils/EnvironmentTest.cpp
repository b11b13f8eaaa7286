/*
 * Checks the functions that read the process environment, dump it as text and extend one variable
 * with the folders of launched files. The reading tests change the real environment through scope
 * objects, so those changes end with the test body. The launch tests use separate
 * QProcessEnvironment values from EnvWith, and compare the returned copy with the expected text.
 */
#include <cstdlib>
#include <fstream>
#include <map>
#include <vector>
#include <string>

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <QProcessEnvironment>

#include "Utils/Environment.h"
#include "Utils/StringUtils.h"
#include "UtilsTestHelpers.h"
#include "TestSupport/EnvScope.h"

// POSIX leaves this declaration to the program. It points to an array of "NAME=value" strings that
// ends with a null pointer.
extern char** environ;

namespace
{
    using TestSupport::EnvScope;

    // Puts raw entries (also ones without "=") into the process environment for one scope.
    class RawEntries
    {
    public:
        // setenv can't create a duplicate name or an entry without "=", so the whole pointer array
        // is replaced. Only pointers are copied: the strings must outlive the object, as literals
        // do.
        explicit RawEntries(std::initializer_list<const char*> entries)
        {
            m_saved = environ;
            for (char** e = environ; *e != nullptr; ++e)
                m_entries.push_back(*e);
            for (const char* e : entries)
                m_entries.push_back(const_cast<char*>(e));
            // Readers stop at the null pointer, so it goes last. data() is taken after it because
            // push_back may move the array.
            m_entries.push_back(nullptr);
            environ = m_entries.data();
        }
        // The old array returns before m_entries is destroyed, so environ is not left pointing to
        // freed memory.
        ~RawEntries() { environ = m_saved; }

    private:
        char** m_saved;
        std::vector<char*> m_entries;
    };

    // A null value leaves the variable out, while "" inserts it empty. OTHER shows that unrelated
    // variables survive.
    QProcessEnvironment EnvWith(const char* name, const char* value)
    {
        QProcessEnvironment env;
        env.insert("OTHER", "kept");
        if (value != nullptr)
            env.insert(name, value);
        return env;
    }

    std::string Value(const QProcessEnvironment& env, const char* name)
    {
        return env.value(name).toStdString();
    }
}

TEST(EnvironmentTest, OneVariable)
{
    // The value has its own "=", so the name must end at the first one. The two bytes are U+0416.
    EnvScope set("BV_ENV_TEST", "a=b\xD0\x96");  // UTF-8 in the test locale
    EnvScope unset("BV_ENV_UNSET", nullptr);
    EXPECT_EQ(Utils::GetEnv(std::string("BV_ENV_TEST")), std::make_pair(std::wstring(L"BV_ENV_TEST"), std::wstring(L"a=b\u0416")));
    EXPECT_EQ(Utils::GetEnv(std::wstring(L"BV_ENV_TEST")).second, L"a=b\u0416");
    EXPECT_EQ(Utils::GetEnv(std::string("BV_ENV_UNSET")), std::make_pair(std::wstring(L"BV_ENV_UNSET"), std::wstring()));

    const char* home = std::getenv("HOME");
    if (home != nullptr)
    {
        EXPECT_EQ(Utils::GetEnv(std::string("HOME")).second, Utils::LocaleStringToUnicode(home));
    }
}

TEST(EnvironmentTest, WholeEnvironmentAndDumps)
{
    EnvScope set("BV_ENV_A", "b=c");
    // Built after the EnvScope, so the copied array already holds BV_ENV_A, and destroyed before
    // it.
    RawEntries raw{"BV_NOEQUALS", "BV_DUP=first", "BV_DUP=second"};

    const std::map<std::wstring, std::wstring> env = Utils::GetEnv();
    EXPECT_EQ(env.at(L"BV_ENV_A"), L"b=c");
    EXPECT_EQ(env.at(L"BV_DUP"), L"second");
    EXPECT_EQ(env.count(L"BV_NOEQUALS"), 0u);

    const std::wstring rawDump = Utils::GetEnvDump(true);
    // The newlines at both ends make this match whole lines, in array order.
    EXPECT_NE(rawDump.find(L"\nBV_NOEQUALS\nBV_DUP=first\nBV_DUP=second\n"), std::wstring::npos);

    const std::wstring parsed = Utils::GetEnvDump(false);
    EXPECT_EQ(parsed.find(L"BV_NOEQUALS"), std::wstring::npos);
    EXPECT_NE(parsed.find(L"\nBV_DUP=second\n"), std::wstring::npos);
    EXPECT_EQ(parsed.find(L"BV_DUP=first"), std::wstring::npos);
    EXPECT_LT(parsed.find(L"BV_DUP="), parsed.find(L"BV_ENV_A="));  // sorted by name
}

TEST(EnvironmentTest, LaunchFoldersExtendTheVariable)
{
    const std::vector<boost::filesystem::path> files{"/opt/x/bin/tool", "/opt/a/run", "/opt/x/bin/other"};
    struct Case
    {
        const char* value;
        const char* expected;
    };
    // The files give /opt/x/bin, /opt/a and /opt/x/bin again. The folders are added once each in
    // sorted order, and a trailing ":" stays at the end.
    const Case cases[] = {
        {"/usr/lib", "/usr/lib:/opt/a:/opt/x/bin"},
        {"/usr/lib:", "/usr/lib:/opt/a:/opt/x/bin:"},
        {"/opt/a::/usr/lib", "/opt/a::/usr/lib:/opt/x/bin"},  // present folders are not added again
        {"/opt/x/bin:/opt/a", "/opt/x/bin:/opt/a"},
    };
    for (const Case& c : cases)
    {
        const QProcessEnvironment out = Utils::UpdateEnvByLaunchPath("BV_LIBS", files, EnvWith("BV_LIBS", c.value));
        EXPECT_EQ(Value(out, "BV_LIBS"), c.expected) << c.value;
        EXPECT_EQ(Value(out, "OTHER"), "kept");
    }

    // An unset or empty variable is not extended.
    for (const char* value : {static_cast<const char*>(nullptr), ""})
    {
        const QProcessEnvironment out = Utils::UpdateEnvByLaunchPath("BV_LIBS", files, EnvWith("BV_LIBS", value));
        EXPECT_EQ(out, EnvWith("BV_LIBS", value));
    }
}

TEST(EnvironmentTest, LaunchFilesAreMadeCanonical)
{
    UtilsTest::TempDir dir;
    boost::filesystem::create_directories(dir.Path() / "real" / "bin");
    std::ofstream((dir.Path() / "real" / "bin" / "tool").string()) << "x";
    boost::filesystem::create_directory_symlink(dir.Path() / "real", dir.Path() / "link");
    // The expected folder is made canonical too, since the temporary folder may itself lie behind
    // a link.
    const std::string canonical = boost::filesystem::canonical(dir.Path() / "real" / "bin").string();

    const QProcessEnvironment out = Utils::UpdateEnvByLaunchPath(
        "BV_LIBS", {dir.Path() / "link" / "bin" / ".." / "bin" / "tool"}, EnvWith("BV_LIBS", "/usr/lib"));
    EXPECT_EQ(Value(out, "BV_LIBS"), "/usr/lib:" + canonical);
}
