#pragma once
// Runs the host emulator against a built module (or another program of the module, such as the
// entry-mode launcher) in a fresh process whose user folders are the run's own: the temporary
// folder (TMPDIR, where the early log lands), the home folder (HOME), the user's data location
// (XDG_DATA_HOME, where the module makes its data folder and its configured log) and the working
// folder. It gives back what the process printed, what it logged and every file it left there.

#include <map>
#include <string>
#include <vector>

#include <QProcess>
#include <QTemporaryDir>

#include "TestSupport/ForkedProcess.h"

namespace ModuleTest
{
    struct EmulatorRun
    {
        int status = -1;  // exit status; -1 when it crashed or did not finish
        int signal = 0;   // the signal that ended it; 0 when it exited or did not finish
        long long endedAtMs = -1;  // the steady clock (milliseconds) when its end was seen
        std::string out;
        std::string err;
        std::string log;  // every ".log" file of the run's folders, scrambled ones unscrambled; "\n" line ends
        // Every file left in the run's folders, as "<folder>/<path>" with the folders "tmp", "home",
        // "data" and "cwd", sorted.
        std::vector<std::string> files;

        // The value of a "key=value" line of the output; "" when there is none.
        std::string Value(const std::string& key) const;
        std::size_t LogCount(const std::string& text) const;
        // Whether the texts appear in the log in this order.
        bool LogInOrder(const std::vector<std::string>& texts) const;
    };

    // The run's folders, for a case that prepares them (files the module finds at start) or reads
    // them afterwards. Removed with everything in them.
    class RunFolders
    {
    public:
        // Below 'under' when given (a folder another user may enter), else the temporary folder.
        explicit RunFolders(const std::string& under = "");

        bool Ready() const { return m_ready; }
        // "tmp", "home", "data" or "cwd"; with a path inside it when given.
        std::string Path(const std::string& folder, const std::string& inside = "") const;
        // The module's data folder in the user's data location.
        std::string DataFolder() const { return Path("data", "ZiZoDozErevar/VMware"); }

    private:
        QTemporaryDir m_dir;
        bool m_ready = false;
    };

    // A program started in a fresh process with the run's folders (fresh ones of its own when none
    // are given), for tests that watch it while it runs. Destruction kills it unless it has ended.
    class RunningProgram
    {
    public:
        // 'workDir' is the program's current folder; empty: the folders' "cwd".
        RunningProgram(const std::string& program, const std::vector<std::string>& args,
                       const std::map<std::string, std::string>& env = {}, const std::string& workDir = "",
                       const RunFolders* folders = nullptr);
        ~RunningProgram();
        RunningProgram(const RunningProgram&) = delete;
        RunningProgram& operator=(const RunningProgram&) = delete;

        qint64 Pid() const;  // 0 when it did not start
        // Whether it has ended (or never started): a wait for what it should do stops at once.
        bool Ended();
        // Waits for the end (killing it after a generous limit) and gives back what it left.
        EmulatorRun Finish();

    private:
        const RunFolders m_own;
        const RunFolders& m_folders;
        TestSupport::ForkedProcess m_process;
        bool m_started = false;
        long long m_endedAtMs = -1;
    };

    // RunningProgram(...).Finish(), from the folders' "cwd".
    EmulatorRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                           const std::map<std::string, std::string>& env = {}, const RunFolders* folders = nullptr);
    // 'env' with 'library' put in front of the C library (LD_PRELOAD), and the address sanitizer
    // told not to mind that its runtime no longer comes first.
    std::map<std::string, std::string> WithPreload(const std::string& library, std::map<std::string, std::string> env);

    EmulatorRun RunEmulator(const std::string& module, const std::vector<std::string>& args,
                            const std::map<std::string, std::string>& env = {}, const RunFolders* folders = nullptr);

    // A private folder holding a built module, for runs whose module folder must be their own (a
    // debug-mode marker, files the module writes beside itself). Removed with everything in it.
    // Below 'under' when given (a folder another user may enter), its files placed for all users
    // (TestSupport/UserFolder.h: linked when all may read and run them, else copied); else in the
    // temporary folder, with hard links where they can be made.
    class ModuleFolder
    {
    public:
        explicit ModuleFolder(const std::string& module, const std::string& under = "");

        bool Ready() const { return m_ready; }
        const std::string& Module() const { return m_module; }
        std::string Path(const std::string& name) const;
        // Another file beside the module (linked like it); false when it cannot be placed.
        bool Add(const std::string& file);
        bool Write(const std::string& name, const std::string& bytes) const;

    private:
        QTemporaryDir m_dir;
        const bool m_forAll;
        std::string m_module;
        bool m_ready = false;
    };

    // The arguments of a, then those of b.
    inline std::vector<std::string> Concat(std::vector<std::string> a, const std::vector<std::string>& b)
    {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    }

    // The file's bytes, "<missing>" when it cannot be read.
    std::string ReadFile(const std::string& path);
    void WriteFile(const std::string& path, const std::string& bytes);
    // The files below the folder, as paths relative to it, sorted.
    std::vector<std::string> FilesBelow(const std::string& folder);

    std::string PlainModule();
    std::string ProbeModule();
    std::string TestClockModule();  // the plug-in with a clock the tests move on ("advance-clock")
    std::string MediaModule();      // the stand-in media module
}
