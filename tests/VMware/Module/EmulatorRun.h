#pragma once
// Runs the host emulator against a built module (or another program of the module, such as the
// entry-mode launcher) in a fresh process, with a private temporary folder (where the module's
// early log file lands), and gives back what it printed and logged.

#include <map>
#include <string>
#include <vector>

#include <QProcess>
#include <QTemporaryDir>

namespace ModuleTest
{
    struct EmulatorRun
    {
        int status = -1;  // exit status; -1 when it crashed or did not finish
        std::string out;
        std::string err;
        std::string log;  // every log file of the temporary folder

        // The value of a "key=value" line of the output; "" when there is none.
        std::string Value(const std::string& key) const;
        std::size_t LogCount(const std::string& text) const;
        // Whether the texts appear in the log in this order.
        bool LogInOrder(const std::vector<std::string>& texts) const;
    };

    // A program started in a fresh process with its private temporary folder, for tests that
    // watch it while it runs. Destruction kills it unless it has ended.
    class RunningProgram
    {
    public:
        // 'workDir' is the program's current folder; empty: the test's.
        RunningProgram(const std::string& program, const std::vector<std::string>& args,
                       const std::map<std::string, std::string>& env = {}, const std::string& workDir = "");
        ~RunningProgram();
        RunningProgram(const RunningProgram&) = delete;
        RunningProgram& operator=(const RunningProgram&) = delete;

        qint64 Pid() const;  // 0 when it did not start
        // Waits for the end (killing it after a generous limit) and gives back what it left.
        EmulatorRun Finish();

    private:
        QTemporaryDir m_tmp;
        QProcess m_process;
        bool m_started = false;
    };

    // RunningProgram(...).Finish().
    EmulatorRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                           const std::map<std::string, std::string>& env = {}, const std::string& workDir = "");
    EmulatorRun RunEmulator(const std::string& module, const std::vector<std::string>& args,
                            const std::map<std::string, std::string>& env = {});

    // A private folder holding a built module, for runs whose module folder must be their own (a
    // debug-mode marker, files the module writes beside itself). Removed with everything in it.
    class ModuleFolder
    {
    public:
        explicit ModuleFolder(const std::string& module);

        bool Ready() const { return m_ready; }
        const std::string& Module() const { return m_module; }
        std::string Path(const std::string& name) const;
        // Another file beside the module (linked like it); false when it cannot be placed.
        bool Add(const std::string& file);
        bool Write(const std::string& name, const std::string& bytes) const;

    private:
        QTemporaryDir m_dir;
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

    std::string PlainModule();
    std::string ProbeModule();
    std::string TestClockModule();  // the plug-in with a clock the tests move on ("advance-clock")
    std::string MediaModule();      // the stand-in media module
}
