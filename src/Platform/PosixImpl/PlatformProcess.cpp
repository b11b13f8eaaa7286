#include "Platform/PlatformProcess.h"

#include <cstdio>
#include <cstdlib>
#include <pwd.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>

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
}

std::int64_t Platform::GetOwnPID() { return QCoreApplication::applicationPid(); }

boost::optional<std::int64_t> Platform::GetParentPID() { return static_cast<std::int64_t>(getppid()); }

std::wstring Platform::OwnExeName(const std::wstring&) { return {}; }

boost::filesystem::path Platform::GetRootAppDataDirectory() { return QtLocation(QStandardPaths::GenericDataLocation); }

boost::filesystem::path Platform::GetTempDirectory() { return QtLocation(QStandardPaths::TempLocation); }

std::string Platform::GetUserDirectory()
{
    if (const char* home = std::getenv("HOME"))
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

void Platform::ClearScreen() { QProcess::execute("clear", {}); }

void Platform::ExecReboot() { QProcess::execute("reboot", {}); }

bool Platform::InsideIrqContext() { return false; }

Platform::HeapState Platform::GetHeapState() { return {}; }

std::unique_ptr<Platform::IProcSnapshot> Platform::CreateProcSnapshot() { return nullptr; }
