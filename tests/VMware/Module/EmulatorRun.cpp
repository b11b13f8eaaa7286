/*
 * Starts a program in its own process with its environment pointed at a set of private folders,
 * waits for its end, and gathers what it left into one result. RunFolders makes the folders,
 * RunningProgram redirects the process into them, and Finish turns exit code, output, files and
 * logs into an EmulatorRun. RunProgram and RunEmulator wrap that path for callers that need no
 * look at the process while it runs. The folders must outlive the gathering, because logs and file
 * names are read from disk only after the process has ended. ModuleFolder separately prepares a
 * folder with a module under its own file name.
 */
#include "VMware/Module/EmulatorRun.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include "BvLogV2/Output/LogDecryptor.h"
#include "TestSupport/UserFolder.h"

namespace ModuleTest
{
    namespace
    {
        // Three minutes, spent only in Finish; Ended never waits.
        constexpr int c_runLimitMs = 180000;
        // The order here is also the order in which ReadLogs joins the logs, so text from "tmp"
        // comes before text from "data" whichever was written first.
        const char* const c_runFolders[] = {"tmp", "home", "data", "cwd"};

        // A QTemporaryDir template below 'under', or the default one (the temporary folder).
        QString Template(const std::string& under)
        {
            // QTemporaryDir replaces the six X with random characters, so runs side by side get
            // different folders.
            return under.empty() ? QDir::tempPath() + "/qt_temp-XXXXXX" : QString::fromStdString(under) + "/bv-run-XXXXXX";
        }

        // A steady clock is not moved by changes of the system time, so end times can be compared
        // and subtracted.
        long long SteadyMs()
        {
            return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
                .count();
        }

        // A scrambled log ("LOGZ") unscrambled by the log's own decryptor, outside the run's folders.
        std::string ReadLog(const QString& path)
        {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                return "";
            QByteArray bytes = file.readAll();
            if (bytes.startsWith("LOGZ"))
            {
                // The scratch folder goes at the end of this block, so the plain text has to be in
                // memory by then.
                const QTemporaryDir scratch;
                const std::string plain = scratch.filePath("plain.log").toStdString();
                const std::string error = BvLogV2::DecryptLogFile(path.toStdString(), plain);
                // A failed unscrambling puts its error in angle brackets into the log text, where
                // a failing check on the log will show it.
                bytes = QByteArray::fromStdString(error.empty() ? ReadFile(plain) : "<" + error + ">");
                if (bytes.startsWith("\xEF\xBB\xBF"))
                    bytes.remove(0, 3);
            }
            return bytes.replace("\r\n", "\n").toStdString();
        }

        // Joins the logs folder by folder and, within a folder, by sorted path. Across two files
        // LogInOrder therefore checks this order, not the order of writing.
        std::string ReadLogs(const RunFolders& folders)
        {
            std::string all;
            for (const char* folder : c_runFolders)
                for (const std::string& name : FilesBelow(folders.Path(folder)))
                    if (QString::fromStdString(name).endsWith(".log"))
                        all += ReadLog(QString::fromStdString(folders.Path(folder, name)));
            return all;
        }
    }

    RunFolders::RunFolders(const std::string& under) : m_dir(Template(under))
    {
        // Once one step fails, the && skips the remaining folders and the object stays not ready.
        m_ready = m_dir.isValid();
        for (const char* folder : c_runFolders)
            m_ready = m_ready && QDir(m_dir.path()).mkpath(folder);
    }

    std::string RunFolders::Path(const std::string& folder, const std::string& inside) const
    {
        const QString path = m_dir.filePath(QString::fromStdString(folder));
        return (inside.empty() ? path : path + "/" + QString::fromStdString(inside)).toStdString();
    }

    std::string EmulatorRun::Value(const std::string& key) const
    {
        // With the "=" in the prefix, key "a" matches "a=1" but not "ab=1". The first matching
        // line wins, and "a=" gives the same "" as no line at all.
        const std::string prefix = key + "=";
        std::size_t at = 0;
        while (at < out.size())
        {
            const std::size_t end = out.find('\n', at);
            const std::string line = out.substr(at, end == std::string::npos ? std::string::npos : end - at);
            if (line.rfind(prefix, 0) == 0)
                return line.substr(prefix.size());
            if (end == std::string::npos)
                break;
            at = end + 1;
        }
        return "";
    }

    std::size_t EmulatorRun::LogCount(const std::string& text) const
    {
        std::size_t n = 0;
        // Matches do not overlap: "aa" is counted twice in "aaaa", at 0 and at 2.
        for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + text.size()))
            ++n;
        return n;
    }

    bool EmulatorRun::LogInOrder(const std::vector<std::string>& texts) const
    {
        // Each search starts behind the previous match, so the same text given twice needs two
        // occurrences. An empty list is in order.
        std::size_t at = 0;
        for (const std::string& text : texts)
        {
            at = log.find(text, at);
            if (at == std::string::npos)
                return false;
            at += text.size();
        }
        return true;
    }

    // The reference binds to the caller's folders or to m_own, which is declared first and so
    // already exists. Folders passed in must outlive this object.
    RunningProgram::RunningProgram(const std::string& program, const std::vector<std::string>& args,
                                   const std::map<std::string, std::string>& env, const std::string& workDir,
                                   const RunFolders* folders)
        : m_folders(folders != nullptr ? *folders : m_own)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("TMPDIR", QString::fromStdString(m_folders.Path("tmp")));
        environment.insert("HOME", QString::fromStdString(m_folders.Path("home")));
        environment.insert("XDG_DATA_HOME", QString::fromStdString(m_folders.Path("data")));
        // Inherited values could lead the program to folders outside the run.
        for (const char* variable : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR"})
            environment.remove(variable);
        // The caller's variables go in last, so a test can replace even TMPDIR or HOME; Finish
        // still looks only in the run's folders.
        for (const auto& [name, value] : env)
            environment.insert(QString::fromStdString(name), QString::fromStdString(value));

        QStringList arguments;
        for (const std::string& arg : args)
            arguments << QString::fromStdString(arg);

        m_process.setProcessEnvironment(environment);
        m_process.setWorkingDirectory(QString::fromStdString(workDir.empty() ? m_folders.Path("cwd") : workDir));
        m_process.start(QString::fromStdString(program), arguments);
        m_started = m_process.waitForStarted();
    }

    RunningProgram::~RunningProgram()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        // The process is killed and waited for before the members go, so it is not still writing
        // while its own folders are removed.
        m_process.kill();
        m_process.waitForFinished();
    }

    qint64 RunningProgram::Pid() const
    {
        return m_process.processId();
    }

    bool RunningProgram::Ended()
    {
        if (!m_started || m_endedAtMs >= 0)
            return true;
        // A wait of 0 ms lets QProcess notice the end without an event loop and without blocking.
        if (m_process.state() != QProcess::NotRunning && !m_process.waitForFinished(0))
            return false;
        // Set once, at the first call that sees the end, so it can be later than the end itself.
        m_endedAtMs = SteadyMs();
        return true;
    }

    EmulatorRun RunningProgram::Finish()
    {
        EmulatorRun run;
        // waitForFinished returns false for a process already seen to end, so the time noted by
        // Ended has to be asked first; otherwise a normal exit would count as a timeout.
        const bool ended = m_started && (m_endedAtMs >= 0 || m_process.waitForFinished(c_runLimitMs));
        if (!ended)
        {
            // Status, signal and end time keep their defaults here, but output and files are still
            // gathered below.
            m_process.kill();
            m_process.waitForFinished();
        }
        else if (m_process.exitStatus() == QProcess::NormalExit)
        {
            run.status = m_process.exitCode();
            run.endedAtMs = m_endedAtMs >= 0 ? m_endedAtMs : SteadyMs();
        }
        else
            run.signal = m_process.exitCode();  // a crash's code is the signal's number
        run.out = m_process.readAllStandardOutput().toStdString();
        run.err = m_process.readAllStandardError().toStdString();
        for (const char* folder : c_runFolders)
            for (const std::string& name : FilesBelow(m_folders.Path(folder)))
                run.files.push_back(std::string(folder) + "/" + name);
        // The folder list is not alphabetical, so the joined list needs a sort of its own: "cwd/a"
        // comes before "tmp/a".
        std::sort(run.files.begin(), run.files.end());
        run.log = ReadLogs(m_folders);
        return run;
    }

    EmulatorRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                           const std::map<std::string, std::string>& env, const RunFolders* folders)
    {
        // The temporary lives until Finish has returned its result by value; only then do folders
        // of its own disappear.
        return RunningProgram(program, args, env, "", folders).Finish();
    }

    std::map<std::string, std::string> WithPreload(const std::string& library, std::map<std::string, std::string> env)
    {
        const char* asan = std::getenv("ASAN_OPTIONS");
        env["LD_PRELOAD"] = library;
        // Appended last, so it overrides an earlier setting of the same option while the others
        // inherited by the tests stay. An ASAN_OPTIONS already in 'env' is replaced.
        env["ASAN_OPTIONS"] = std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0";
        return env;
    }

    EmulatorRun RunEmulator(const std::string& module, const std::vector<std::string>& args,
                            const std::map<std::string, std::string>& env, const RunFolders* folders)
    {
        std::vector<std::string> arguments{"--module", module};
        arguments.insert(arguments.end(), args.begin(), args.end());
        return RunProgram(BV_HOST_EMULATOR, arguments, env, folders);
    }

    namespace
    {
        // A hard link keeps the folder cheap; a copy where the file systems differ. For all users:
        // a link only to a file all may read and run (TestSupport::PlaceForAll).
        bool Place(const std::string& file, const std::string& target, bool forAll)
        {
            // PlaceForAll gives back an error text, so empty means success.
            if (forAll)
                return TestSupport::PlaceForAll(file, target).empty();
            std::error_code ec;
            std::filesystem::create_hard_link(file, target, ec);
            // A successful copy clears the link's error. A hard link shares its content with the
            // original, so changing the placed file in place changes both.
            if (ec)
                std::filesystem::copy_file(file, target, ec);
            return !ec;
        }
    }

    ModuleFolder::ModuleFolder(const std::string& module, const std::string& under)
        : m_dir(Template(under)), m_forAll(!under.empty()),
          m_module(m_dir.filePath(QFileInfo(QString::fromStdString(module)).fileName()).toStdString())
    {
        m_ready = m_dir.isValid() && Place(module, m_module, m_forAll);
    }

    // The file keeps its own name.
    bool ModuleFolder::Add(const std::string& file)
    {
        return Place(file, Path(QFileInfo(QString::fromStdString(file)).fileName().toStdString()), m_forAll);
    }

    bool ModuleFolder::Write(const std::string& name, const std::string& bytes) const
    {
        QFile file(QString::fromStdString(Path(name)));
        // An existing file is emptied first, and a short write counts as failure.
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
               file.write(bytes.data(), static_cast<qint64>(bytes.size())) == static_cast<qint64>(bytes.size());
    }

    std::string ModuleFolder::Path(const std::string& name) const
    {
        return m_dir.filePath(QString::fromStdString(name)).toStdString();
    }

    std::string ReadFile(const std::string& path)
    {
        QFile file(QString::fromStdString(path));
        return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : "<missing>";
    }

    void WriteFile(const std::string& path, const std::string& bytes)
    {
        QFile file(QString::fromStdString(path));
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(bytes.data(), static_cast<qint64>(bytes.size()));
    }

    std::vector<std::string> FilesBelow(const std::string& folder)
    {
        std::vector<std::string> files;
        const QDir root(QString::fromStdString(folder));
        // Hidden files and special ones such as sockets are listed too, but folders are not, so an
        // empty folder leaves no trace in the result.
        QDirIterator it(root.path(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext())
            files.push_back(root.relativeFilePath(it.next()).toStdString());
        std::sort(files.begin(), files.end());
        return files;
    }

    std::string PlainModule() { return BV_MODULE; }
    std::string ProbeModule() { return BV_PROBE_MODULE; }
    std::string TestClockModule() { return BV_TEST_CLOCK_MODULE; }
    std::string MediaModule() { return BV_MEDIA_MODULE; }
}
