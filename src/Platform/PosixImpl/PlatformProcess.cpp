#include "Platform/PlatformProcess.h"

#include <cstdio>
#include <cstdlib>
#include <pwd.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QStandardPaths>

#include "Platform/ProgramRun.h"
#include "Utils/StringUtils.h"

namespace
{
    boost::filesystem::path QtLocation(QStandardPaths::StandardLocation location)
    {
        const QString s = QStandardPaths::writableLocation(location);
        if (s.isEmpty())
            return {};
        return boost::filesystem::path(s.toStdWString());
    }

    bool g_keyPollReady = false;

    // Runs the program of that name in PATH with this process's standard streams (a ProgramRun:
    // under a keeper, never this process's child) and waits for its end; nothing when there is
    // no such program.
    void RunToEnd(const char* name)
    {
        const QString path = QStandardPaths::findExecutable(QString::fromLatin1(name));
        if (path.isEmpty())
            return;
        int error = 0;
        const std::unique_ptr<Platform::ProgramRun> run =
            Platform::ProgramRun::Start(path.toStdString(), {}, Platform::ProgramRun::Streams::Inherited, error);
        if (run)
            run->WaitFinished(-1);
    }
}

std::int64_t Platform::GetOwnPID() { return QCoreApplication::applicationPid(); }

boost::optional<std::int64_t> Platform::GetParentPID() { return static_cast<std::int64_t>(getppid()); }

std::wstring Platform::OwnExeName(const std::wstring&) { return {}; }

// XDG_DATA_HOME when it is set (Qt's rule); else ".local/share" in the user's folder, which an
// empty HOME leaves to the password database as an unset one does (Qt would take "/" for it).
boost::filesystem::path Platform::GetRootAppDataDirectory()
{
    if (!qEnvironmentVariableIsEmpty("XDG_DATA_HOME"))
        return QtLocation(QStandardPaths::GenericDataLocation);
    const std::string home = GetUserDirectory();
    if (home.empty())
        return {};
    return boost::filesystem::path(home) / ".local" / "share";
}

boost::filesystem::path Platform::GetTempDirectory() { return QtLocation(QStandardPaths::TempLocation); }

std::string Platform::GetUserDirectory()
{
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
        return home;
    if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr)
        return pw->pw_dir;
    return {};
}

std::wstring Platform::PatchExecutivePath(const std::string& path) { return Utils::Utf8ToWstring(path); }

char Platform::PathSeparator() { return '/'; }

std::size_t Platform::PlatformDataAlign(std::size_t size) { return size; }

int Platform::KeyWasPressed()
{
    if (!g_keyPollReady)
    {
        g_keyPollReady = true;
        termios t{};
        if (tcgetattr(STDIN_FILENO, &t) == 0)
        {
            t.c_lflag &= ~static_cast<tcflag_t>(ICANON);
            tcsetattr(STDIN_FILENO, TCSANOW, &t);
        }
        std::setvbuf(stdin, nullptr, _IONBF, 0);
    }
    int waiting = 0;
    if (ioctl(STDIN_FILENO, FIONREAD, &waiting) != 0 || waiting <= 0)
        return -1;
    return std::getchar();
}

void Platform::ClearScreen() { RunToEnd("clear"); }

void Platform::ExecReboot() { RunToEnd("reboot"); }

bool Platform::InsideIrqContext() { return false; }

Platform::HeapState Platform::GetHeapState() { return {}; }

std::unique_ptr<Platform::IProcSnapshot> Platform::CreateProcSnapshot() { return nullptr; }
