/*
 * Checks how a command line is split in two at separator arguments, how the program's own path is
 * resolved, and how the process-wide record is set up. Argv supplies a writable argument array and
 * Line turns a result back into strings for comparison. Calls that abort, or that set the global
 * record, run in the child processes of death tests, so the test process itself stays without a
 * record.
 */
#include <string>
#include <vector>

#include <fstream>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "Utils/ExeName.h"
#include "UtilsTestHelpers.h"

using UtilsTest::AssertText;
namespace fs = boost::filesystem;

namespace
{
    // An argument vector that owns its strings.
    class Argv
    {
    public:
        // The pointers are taken after the strings have moved into m_args, since a short string
        // may keep its characters inside the object. Copying an Argv would leave the copy pointing
        // to the first one's strings.
        Argv(std::vector<std::string> args) : m_args(std::move(args))
        {
            for (std::string& a : m_args)
                m_ptrs.push_back(&a[0]);
            // As in main, argv[argc] is null; Argc() does not count it.
            m_ptrs.push_back(nullptr);
        }
        int Argc() const { return static_cast<int>(m_args.size()); }
        char** Get() { return m_ptrs.data(); }

    private:
        std::vector<std::string> m_args;
        std::vector<char*> m_ptrs;
    };

    // Also checks the closing null pointer, which a split line must have just like the original.
    std::vector<std::string> Line(const Utils::ExeName::CmdLine& line)
    {
        std::vector<std::string> res;
        for (int i = 0; i < line.argc; ++i)
            res.push_back(line.argv[i]);
        EXPECT_EQ(line.argv[line.argc], nullptr);
        return res;
    }

    const std::string c_exe = "/bin/sh";  // an absolute path that exists

    // Current folder changed for the scope.
    class ChangeDir
    {
    public:
        // The old folder is read before the body changes it.
        explicit ChangeDir(const fs::path& to) : m_old(fs::current_path()) { fs::current_path(to); }
        ~ChangeDir() { fs::current_path(m_old); }

    private:
        fs::path m_old;
    };
}

TEST(ExeNameTest, SplitsTheCommandLineAtTheSeparators)
{
    using V = std::vector<std::string>;
    struct Case
    {
        V args;
        V main;
        V split;
    };
    // With "{" the left part is the main line and the right part the split line; "}" swaps them.
    // If both occur, "}" splits first: a { b } c gives main "c" and split "a { b". The program
    // path leads both lines.
    const Case cases[] = {
        {{"a", "{", "b", "c"}, {c_exe, "a"}, {c_exe, "b", "c"}},
        {{"a", "}", "b", "c"}, {c_exe, "b", "c"}, {c_exe, "a"}},
        {{"a", "{", "b", "}", "c"}, {c_exe, "c"}, {c_exe, "a", "{", "b"}},
        {{}, {c_exe}, {c_exe}},
        {{"a", "b"}, {c_exe, "a", "b"}, {c_exe}},
        {{"{"}, {c_exe}, {c_exe}},
    };
    for (const Case& c : cases)
    {
        V all = c.args;
        all.insert(all.begin(), c_exe);
        Argv argv(all);
        Utils::ExeName rec(argv.Argc(), argv.Get(), "{", "}");
        EXPECT_EQ(Line(rec.MainLine()), c.main);
        EXPECT_EQ(Line(rec.SplitLine()), c.split);
        EXPECT_EQ(Line(rec.RawLine()), all);
    }
}

TEST(ExeNameTest, RawLineDropsOnlyTheReservedSeparator)
{
    // RawLine is cut at this reserved text, so "b" is missing from it. MainLine keeps the text as
    // a plain argument, as it splits only at "{" and "}".
    Argv argv({c_exe, "a", "NeverFindThisString...", "b"});
    Utils::ExeName rec(argv.Argc(), argv.Get(), "{", "}");
    EXPECT_EQ(Line(rec.RawLine()), (std::vector<std::string>{c_exe, "a"}));
    EXPECT_EQ(Line(rec.MainLine()), (std::vector<std::string>{c_exe, "a", "NeverFindThisString...", "b"}));
}

TEST(ExeNameTest, AbsoluteExistingPathIsKeptUnchanged)
{
    UtilsTest::TempDir dir;
    fs::create_directories(dir.Path() / "bin");
    const fs::path target = dir.Path() / "bin" / "app.bin";
    { std::ofstream(target.string()) << "x"; }
    fs::create_symlink(target, dir.Path() / "link.bin");

    // Making either path canonical would change it, by folding ".." or by following the link, so
    // equality shows it was left alone.
    for (const std::string& given : {(dir.Path() / "bin" / ".." / "bin" / "app.bin").string(),
                                     (dir.Path() / "link.bin").string()})
    {
        Argv argv({given});
        Utils::ExeName rec(argv.Argc(), argv.Get(), "{", "}");
        EXPECT_EQ(rec.GetExeName().string(), given);
        EXPECT_EQ(rec.GetExeNameRaw(), given);
    }
}

TEST(ExeNameTest, RelativePathIsResolvedAgainstTheCurrentFolder)
{
    UtilsTest::TempDir dir;
    fs::create_directories(dir.Path() / "bin");
    { std::ofstream((dir.Path() / "bin" / "app.bin").string()) << "x"; }
    const fs::path real = fs::canonical(dir.Path());
    // Declared after dir, so the current folder is restored before the temporary one goes away.
    ChangeDir cd(dir.Path());

    // The blanks around the path are dropped and "bin/.." is folded.
    Argv argv({"  ./bin/../bin/app.bin "});
    Utils::ExeName rec(argv.Argc(), argv.Get(), "{", "}");
    EXPECT_EQ(rec.GetExeName(), real / "bin" / "app.bin");
    EXPECT_EQ(rec.GetExeName().stem().string(), "app");
}

TEST(ExeNameTest, RelativePathNamingNothingRaisesTheFileSystemError)
{
    UtilsTest::TempDir dir;
    ChangeDir cd(dir.Path());
    Argv argv({"missing.bin"});
    EXPECT_THROW(Utils::ExeName(argv.Argc(), argv.Get(), "{", "}"), fs::filesystem_error);
}

TEST(ExeNameTest, InfoDumpsBothLinesAndTheBinary)
{
    Argv argv({c_exe, "a", "{", "b", "c"});
    Utils::ExeName rec(argv.Argc(), argv.Get(), "{", "}");
    // The bracketed counts include the program path: main[2] is /bin/sh and a. Each argument is
    // followed by a blank, even the last.
    EXPECT_EQ(rec.Info(), L"    main[2]: /bin/sh a \n    splitted[3]: /bin/sh b c \nBinary: /bin/sh\n");
}

TEST(ExeNameDeathTest, BrokenContractsAreFatal)
{
    Argv twoSeparators({c_exe, "a", "{", "b", "{", "c"});
    EXPECT_DEATH(Utils::ExeName(twoSeparators.Argc(), twoSeparators.Get(), "{", "}"), AssertText("leftSide"));
    Argv twoRaw({c_exe, "NeverFindThisString...", "x", "NeverFindThisString..."});
    EXPECT_DEATH(Utils::ExeName(twoRaw.Argc(), twoRaw.Get(), "{", "}"), AssertText("leftSide"));
    Argv none({c_exe});
    EXPECT_DEATH(Utils::CmdLineSplitter(0, none.Get(), "{"), AssertText("argc >= 1"));

    // Must find no record, so Init is called only inside child processes.
    EXPECT_DEATH(Utils::ExeName::Instance(), AssertText("g_pExeName != 0"));
    {
        // Both calls are in the child: the first sets the record and the second hits the
        // assertion.
        const auto child = [&]()
        {
            Argv argv({c_exe});
            Utils::ExeName::Init(argv.Argc(), argv.Get(), "{", "}");
            Utils::ExeName::Init(argv.Argc(), argv.Get(), "{", "}");
        };
        EXPECT_DEATH(child(), AssertText("g_pExeName == 0"));
    }
}

TEST(ExeNameDeathTest, InitRecordsTheProcessWideInstance)
{
    {
        const auto child = [&]()
        {
            Argv argv({c_exe, "x", "}", "y"});
            Utils::ExeName::Init(argv.Argc(), argv.Get(), "{", "}");
            const Utils::ExeName& rec = Utils::ExeName::Instance();
            const bool ok = Line(rec.MainLine()) == std::vector<std::string>{c_exe, "y"} &&
                            rec.GetExeName() == fs::path(c_exe);
            // The exit code carries the result to the parent, which can't see the child's
            // variables.
            std::exit(ok ? 0 : 1);
        };
        EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
    }
}
