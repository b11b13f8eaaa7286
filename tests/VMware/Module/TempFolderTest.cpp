// The module's programs with a temporary folder (TMPDIR) they cannot use: one that cannot be made
// (its name lies below a file), a read-only one (0555, and opens refused with EACCES there, as a
// user without the privilege to pass over the mode meets it) and one on a file system without
// inodes left (opens and folder creations refused with ENOSPC, FolderFailPreload). The early log
// then has no file: the host's entry, the host emulator's own start with the remote peer (whose
// framework has an early log of its own) and the entry-mode launcher all go on, each saying on the
// error stream that the early log has no file, and end with status 0; never by a signal, never
// with an assertion or a terminate.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include <cerrno>
#include <sys/stat.h>

#include "VMware/Module/EmulatorRun.h"
#include "VMware/Module/LauncherFixture.h"

using namespace ModuleTest;

namespace
{
    using Args = std::vector<std::string>;
    using Env = std::map<std::string, std::string>;

    const char* const c_noFile = "BvLog: no early log file in '";

    enum class Folder { c_missing, c_readOnly, c_noInodes };
    enum class Program { c_entry, c_emulatorWithPeer, c_launcher };

    struct Case
    {
        const char* name;
        Folder folder;
        Program program;
    };

    const Case c_cases[] = {
        {"Missing_Entry", Folder::c_missing, Program::c_entry},
        {"Missing_EmulatorWithPeer", Folder::c_missing, Program::c_emulatorWithPeer},
        {"Missing_Launcher", Folder::c_missing, Program::c_launcher},
        {"ReadOnly_Entry", Folder::c_readOnly, Program::c_entry},
        {"ReadOnly_EmulatorWithPeer", Folder::c_readOnly, Program::c_emulatorWithPeer},
        {"ReadOnly_Launcher", Folder::c_readOnly, Program::c_launcher},
        {"NoInodes_Entry", Folder::c_noInodes, Program::c_entry},
        {"NoInodes_EmulatorWithPeer", Folder::c_noInodes, Program::c_emulatorWithPeer},
        {"NoInodes_Launcher", Folder::c_noInodes, Program::c_launcher},
    };

    void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

    class TempFolderTest : public LauncherFixture, public ::testing::WithParamInterface<Case>
    {
    protected:
        void SetUp() override
        {
            LauncherFixture::SetUp();
            PrivateFolders();
            DebugMode();
        }

        // The environment that makes the case's temporary folder unusable; the folder's name in
        // 'tmp'.
        Env Unusable(Folder folder, std::string& tmp) const
        {
            switch (folder)
            {
            case Folder::c_missing:
                WriteFile("plain", "x");
                tmp = Path("plain") + "/tmp";
                return {{"TMPDIR", tmp}};
            case Folder::c_readOnly:
                tmp = Path("ro");
                EXPECT_EQ(0, ::mkdir(tmp.c_str(), 0555));
                return WithPreload(BV_FOLDER_FAIL_PRELOAD,
                                   {{"TMPDIR", tmp}, {"BV_FAIL_FOLDER", tmp}, {"BV_FAIL_ERRNO", std::to_string(EACCES)}});
            case Folder::c_noInodes:
                tmp = Path("full");
                EXPECT_EQ(0, ::mkdir(tmp.c_str(), 0700));
                return WithPreload(BV_FOLDER_FAIL_PRELOAD,
                                   {{"TMPDIR", tmp}, {"BV_FAIL_FOLDER", tmp}, {"BV_FAIL_ERRNO", std::to_string(ENOSPC)}});
            }
            return {};
        }
    };
}

TEST_P(TempFolderTest, TheStartGoesOnWithoutTheEarlyLogFile)
{
    const Case& c = GetParam();
    std::string tmp;
    Env env = m_env;
    for (const auto& [name, value] : Unusable(c.folder, tmp))
        env[name] = value;

    EmulatorRun run;
    switch (c.program)
    {
    case Program::c_entry:
        run = RunProgram(BV_HOST_EMULATOR,
                         {"--module", PlainModule(), "entry:VirtualChannelEntryEx", "connect", "disconnect"}, env);
        EXPECT_EQ("1", run.Value("entry.VirtualChannelEntryEx")) << run.err;
        break;
    case Program::c_emulatorWithPeer:
        run = RunProgram(BV_HOST_EMULATOR,
                         {"--module", PlainModule(), "--peer", "--peer-timeout", "60", "entry:VirtualChannelEntryEx",
                          "connect", "disconnect"},
                         env);
        break;
    case Program::c_launcher:
        run = RunningProgram(Launcher(), {"/entry", "entry_help"}, env, m_dir.path().toStdString()).Finish();
        EXPECT_NE(std::string::npos, run.out.find("entry_help")) << run.out;
        break;
    }
    EXPECT_EQ(0, run.status) << run.out << run.err;
    EXPECT_NE(std::string::npos, run.err.find(c_noFile + tmp + "' (")) << run.err;
    EXPECT_EQ(std::string::npos, run.err.find("terminate called")) << run.err;
    EXPECT_EQ(std::string::npos, run.err.find("Assertion")) << run.err;
    ::chmod(Path("ro").c_str(), 0755);
}

INSTANTIATE_TEST_SUITE_P(Kinds, TempFolderTest, ::testing::ValuesIn(c_cases),
                         [](const auto& info) { return std::string(info.param.name); });
