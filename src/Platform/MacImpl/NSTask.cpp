/*
 * Collects a path, arguments and an environment, then starts one child process with them. The
 * setters only store values; the path is checked in launch(). m_child doubles as the record of a
 * launch: while it is null the task is not running, has process id 0 and cannot be terminated, and
 * once set it makes another launch() raise.
 */
#include "Platform/MacImpl/NSTask.h"

#include <cerrno>
#include <csignal>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

#include "Platform/PosixImpl/ChildProcess.h"
#include "Utils/StringUtils.h"

using MacStandIn::NSException;
using MacStandIn::NSTask;

namespace
{
    [[noreturn]] void Raise(const wchar_t* reason) { throw NSException{L"NSInvalidArgumentException", reason}; }

    bool Runnable(const std::string& path)
    {
        struct stat st{};
        // The regular-file test is needed because directories can pass the X_OK check too.
        return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
    }
}

NSTask::NSTask() = default;

// Defined here, where ChildProcess is a complete type; the header only declares it, and unique_ptr
// must be able to delete it.
NSTask::~NSTask() = default;  // the child, if any, goes on; it is reaped when it ends

NSTask* NSTask::AllocInit() { return new NSTask(); }

void NSTask::setLaunchPath(CFStringRef path)
{
    m_hasPath = path != nullptr;
    m_path = CFStandIn::Text(path);
}

void NSTask::setArguments(const std::vector<CFStringRef>& arguments)
{
    // Built aside, so a nil element raises with the earlier arguments still in place.
    std::vector<std::wstring> texts;
    for (CFStringRef a : arguments)
    {
        if (a == nullptr)
            Raise(L"*** -[__NSArrayM insertObject:atIndex:]: object cannot be nil");
        texts.push_back(CFStandIn::Text(a));
    }
    m_arguments = texts;
}

void NSTask::setEnvironment(const std::map<std::wstring, std::wstring>& environment)
{
    // Even an empty map sets the pointer, which ends the use of the caller's environment.
    m_environment.reset(new std::vector<std::string>());
    for (const auto& e : environment)
        m_environment->push_back(Utils::WstringToUtf8(e.first) + "=" + Utils::WstringToUtf8(e.second));
}

void NSTask::launch()
{
    if (m_child)
        Raise(L"task already launched");
    const std::string path = Utils::WstringToUtf8(m_path);
    if (!m_hasPath || !Runnable(path))
        Raise(L"launch path not accessible");
    std::vector<std::string> arguments;
    for (const std::wstring& a : m_arguments)
        arguments.push_back(Utils::WstringToUtf8(a));
    int error = 0;
    m_child = PosixImpl::ChildProcess::Spawn(path, arguments, m_environment.get(), error);
    // m_child stays null after a failed start, so launch() may be called again.
    if (!m_child)
        throw NSException{L"NSInvalidArgumentException", Utils::Utf8ToWstring(std::strerror(error))};
}

bool NSTask::isRunning() const { return m_child && m_child->IsRunning(); }

void NSTask::terminate()
{
    if (!m_child)
        Raise(L"task not launched");
    m_child->Signal(SIGTERM);
}

pid_t NSTask::processIdentifier() const { return m_child ? m_child->Pid() : 0; }
