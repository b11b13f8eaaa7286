/*
 * Starts a test program, detached or attached, and turns the outcome into the entry's result.
 * VMwareTestElf checks the first two arguments, makes the application set-up and then the log
 * set-up that depends on it, and runs RunTest on a thread of its own. RunTest splits the arguments
 * and passes them to a RunBody. Detached, only the start is judged; attached, RunBody waits for
 * the program, logs its output and maps its end to 0 or c_testFailed.
 */
#include "Tests/VMware/Client/VMwareTestElf.h"

#include <iostream>

#include <boost/algorithm/string/join.hpp>
#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>

#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

#include "BvLogV2/BvLogTagV2.h"
#include "BvLogV2/Log.h"
#include "BvLogV2/LogInstance.h"
#include "Platform/OsVersion.h"
#include "Tests/DiagAppSetup.h"
#include "Utils/AppEntry.h"
#include "Utils/EntryArgs.h"
#include "Utils/LexicalCast.h"
#include "Utils/QtEnumToString.h"
#include "iCore/MsgObject.h"
#include "iCore/ThreadRunnerFunc.h"

namespace Tests::VMware::Client
{
    namespace
    {
        // Applies to two waits in a row, for the start and for the end, so an attached run can
        // block its thread for up to 60 seconds.
        const int c_attachedWaitMs = 30000;
        const char* const c_launcherFolder = "RaVurAreRaruve/VMware/JsLauncher";

        // What one output channel has ready, up to its first zero byte, as Latin-1.
        std::string ReadyText(QByteArray bytes)
        {
            const int zero = bytes.indexOf('\0');
            if (zero >= 0)
                bytes.truncate(zero);
            // Latin-1 has a character for every byte value, so no output is rejected. toStdString
            // then writes UTF-8: the byte E9 becomes C3 A9.
            return QString::fromLatin1(bytes).toStdString();
        }

        const int c_testFailed = 1;

        // Prints the entry's own line on the standard output.
        void Say(const std::string& text)
        {
            std::cout << "VMwareTestElf: " << text << std::endl;
        }

        // Starts the test executable on its message thread, which owns it.
        class RunBody : public iCore::MsgObject
        {
        public:
            explicit RunBody(iCore::MsgThread& thread)
                : iCore::MsgObject(thread, OwnedByThread), m_log(BvLogV2::RootNode(), "RunBody")
            {
            }

            // 0, or c_testFailed after a line saying what went wrong.
            int RunTestImpl(bool detached, const boost::filesystem::path& exe, const Utils::ArgStringList& args)
            {
                // A detached start goes through a static function and leaves this object
                // unstarted, so the two handlers below log output of attached runs only.
                m_process = boost::make_shared<QProcess>();
                QProcess* process = m_process.get();
                // The handlers run directly on this thread, from inside the waiting calls of
                // RunAttached, so output is logged although the thread's message loop is blocked
                // meanwhile.
                QObject::connect(process, &QProcess::readyReadStandardOutput, process, [this, process]() {
                    m_log.Add(*BvLogV2::g_info, "RES: {}", ReadyText(process->readAllStandardOutput()));
                }, Qt::DirectConnection);
                QObject::connect(process, &QProcess::readyReadStandardError, process, [this, process]() {
                    m_log.Add(*BvLogV2::g_warning, "ERR: {}", ReadyText(process->readAllStandardError()));
                }, Qt::DirectConnection);

                const QString program = QString::fromStdString(exe.string());
                const QString dir = QString::fromStdString(exe.parent_path().string());
                QStringList arguments;
                for (const std::string& arg : args)
                    arguments << QString::fromUtf8(arg.data(), static_cast<int>(arg.size()));
                m_log.Add(*BvLogV2::g_info, "Start, detached '{}', exe '{}', dir '{}', args '{}'", detached,
                          exe.string(), dir.toStdString(), boost::algorithm::join(args, " "));

                qint64 pid = 0;
                const bool started = detached ? QProcess::startDetached(program, arguments, dir, &pid)
                                              : RunAttached(program, arguments, dir, pid);
                m_log.Add(*BvLogV2::g_warning, "StartTestProc: {}, {}", started, pid);
                if (!started)
                {
                    // The static detached start leaves no error text in m_process, so the reason
                    // is added for attached runs only.
                    const std::string why = detached ? std::string() : ": " + m_process->errorString().toStdString();
                    Say("could not start " + exe.string() + why);
                    return c_testFailed;
                }
                // A detached program is left to itself: 0 then says that it started, not that its
                // test passed.
                return detached ? 0 : AttachedResult(exe);
            }

        private:
            // Starts the process and waits for its end; whether it started, and its id.
            bool RunAttached(const QString& program, const QStringList& arguments, const QString& dir, qint64& pid)
            {
                m_process->setWorkingDirectory(dir);
                m_process->start(program, arguments, QIODevice::ReadWrite);
                if (!m_process->waitForStarted(c_attachedWaitMs))
                    return false;
                // Read before the wait for the end, because QProcess gives 0 as the id once the
                // process is no longer running.
                pid = m_process->processId();
                m_finished = m_process->waitForFinished(c_attachedWaitMs);
                if (m_finished)
                    m_log.Add(*BvLogV2::g_warning, "StartTestProc, code: {}, {}, {}", m_process->exitCode(),
                              UtilsQt::QtEnumToString(m_process->exitStatus()),
                              UtilsQt::QtEnumToString(m_process->error()));
                // True even when the wait for the end ran out: the process did start, and
                // AttachedResult reports the overrun from m_finished.
                return true;
            }

            // How the attached process ended: 0 for exit code 0, else c_testFailed after its line.
            int AttachedResult(const boost::filesystem::path& exe) const
            {
                // Must come first, as a process that is still running has no exit status or exit
                // code to judge yet.
                if (!m_finished)
                {
                    // Nothing is killed at this point; QProcess kills a child that is still
                    // running when the QProcess itself is destroyed.
                    Say(exe.string() + " did not end within " + std::to_string(c_attachedWaitMs / 1000) +
                        " s; it is stopped");
                    return c_testFailed;
                }
                // Checked before the exit code, which is a program's own result only after a
                // normal exit.
                if (m_process->exitStatus() == QProcess::CrashExit)
                {
                    Say(exe.string() + " crashed (signal " + std::to_string(m_process->exitCode()) + ")");
                    return c_testFailed;
                }
                if (m_process->exitCode() != 0)
                {
                    Say(exe.string() + " ended with exit code " + std::to_string(m_process->exitCode()));
                    return c_testFailed;
                }
                return 0;
            }

            // Set by RunAttached alone, and stays false when the wait for the end runs out.
            bool m_finished = false;

            // Declared before m_process and therefore destroyed after it: destroying a running
            // QProcess can still deliver output to the handlers, which log through this member.
            BvLogV2::Log m_log;
            boost::shared_ptr<QProcess> m_process;
        };

        // The test on its thread: the detached flag and the path are taken off the front of the
        // arguments, the rest go to the executable.
        int RunTest(iCore::MsgThread& thread, Utils::ArgStringList args)
        {
            // Without arguments the default program is started detached. With four, the first sets
            // this flag, the second replaces the path and the last two go to the program.
            bool detached = true;
            boost::filesystem::path exe = DefaultTestElfPath();
            if (!args.empty())
            {
                // The cast has no fallback value; VMwareTestElf has already read this argument as
                // a bool before the thread was started.
                detached = LexicalCast<bool>(args.front());
                args.pop_front();
                if (!args.empty())
                {
                    exe = args.front();
                    args.pop_front();
                }
            }
            // No delete is needed, because RunBody registers itself as owned by the thread.
            return (new RunBody(thread))->RunTestImpl(detached, exe, args);
        }

        iCore::ThreadRunnerFuncProfile ThreadProfile()
        {
            iCore::ThreadRunnerFuncProfile profile;
            profile.noBreakOnStop = 0;
            profile.name = "VMwareTestElfThread";
            profile.priority = Platform::Thread::LowPriority;
            return profile;
        }
    }

    const Utils::AppEntryItem g_vmwareTestElf("VMwareTestElf", &VMwareTestElf, false);

    boost::filesystem::path DefaultTestElfPath()
    {
        // Outside Windows, Qt's DataLocation includes the organisation and application names, so
        // the default path depends on the running application; GenericDataLocation on Windows does
        // not.
        const bool win = Platform::OsVersion().IsOSWin();
        const QString root = QStandardPaths::writableLocation(win ? QStandardPaths::GenericDataLocation
                                                                  : QStandardPaths::DataLocation);
        const boost::filesystem::path folder = boost::filesystem::path(root.toStdString()) / c_launcherFolder;
        return folder / (win ? "launcher.exe" : "launcher");
    }

    int VMwareTestElf(const Utils::ArgStringList& args)
    {
        const Utils::EntryArgs in("VMwareTestElf", args, std::cout);
        // No arguments at all pass this test. A bad flag ends it before the path is looked at, so
        // only one complaint is printed. Refuse returns false after printing, hence the negation
        // that makes an empty path count as bad.
        if ((!args.empty() && !in.Read<bool>(0, "detached")) ||
            (args.size() > 1 && args[1].empty() && !in.Refuse(1, "path", "is empty: no program to start")))
            return Utils::EntryArgs::c_badArguments;
        SetupAsVdiModule(AppUtils::QuorelAppMode::VdiModule);
        SetupLogAsVdiModule();
        // Written on the test's thread before the runner's constructor returns.
        int result = 0;
        {
            // The lambda writes to result by reference, which is why result is declared outside
            // the block and outlives the runner. The arguments are copied, and RunTest takes a
            // further copy that it can shorten.
            iCore::ThreadRunnerFunc runner(ThreadProfile(), [args, &result](iCore::MsgThread& thread) {
                result = RunTest(thread, args);
            });
        }
        BvLogV2::RootNode().Add(*BvLogV2::g_info, "Finished VMwareTestElf");
        return result;
    }
}
