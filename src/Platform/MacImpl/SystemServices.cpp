/*
 * Carries out the system service calls with Linux means and lets their results be replaced at run
 * time. One Controls object holds the replacements, and Read and Write copy single members out and
 * in under one mutex. A call usually reads its control, uses it when set and otherwise falls back
 * to a default such as HostName, DefaultSysctl or DefaultOpener. Showing an alert instead works on
 * the object directly, so that recording it, waking the waiters and picking the reply form one
 * locked step.
 */
#include "Platform/MacImpl/SystemServices.h"

#include <cerrno>
#include <condition_variable>
#include <iostream>
#include <memory>
#include <mutex>

#include <pwd.h>
#include <unistd.h>

#include <QStandardPaths>
#include <QString>

#include "ESS/ErrorsSubsystem.h"
#include "Platform/DescriptorIo.h"
#include "Platform/DetachedProcess.h"
#include "Platform/PosixImpl/ChildProcess.h"
#include "Platform/PosixImpl/PidFd.h"
#include "Utils/StringUtils.h"

namespace
{
    using Lookup = boost::function<std::wstring (const std::wstring&)>;

    // An unset optional or an empty function selects the default behaviour. A set optional with an
    // empty text is something else: it says that there is no such name.
    struct Controls
    {
        MacStandIn::AlertReply reply;
        boost::optional<MacStandIn::ShownAlert> lastAlert;
        boost::function<bool (const MacStandIn::OpenRequest&)> opener;
        boost::optional<std::string> computerName;
        boost::optional<std::string> consoleUser;
        boost::function<int (const std::string&, int&)> sysctl;
        std::string systemProfiler = "system_profiler";
        Lookup bundleLookup;
        Lookup appForExtension;
    };

    // Guards the Controls object and is the mutex that waits on AlertShown use. It is not
    // recursive, so code holding it goes through State() and not through Read or Write.
    std::mutex g_servicesMutex;

    // Woken when an alert is shown; never destroyed (an alert may come from a thread nobody joins).
    std::condition_variable& AlertShown()
    {
        static std::condition_variable* shown = new std::condition_variable();
        return *shown;
    }

    Controls& State()
    {
        static Controls* controls = new Controls();  // never destroyed: used until the process ends
        return *controls;
    }

    // Returns a copy, so a callback runs with the mutex free: it may set controls itself, and
    // replacing it from another thread does not disturb a call in progress.
    template<class T>
    T Read(T Controls::*member)
    {
        std::lock_guard<std::mutex> lock(g_servicesMutex);
        return State().*member;
    }

    template<class T>
    void Write(T Controls::*member, const T& value)
    {
        std::lock_guard<std::mutex> lock(g_servicesMutex);
        State().*member = value;
    }

    // Both a failed look-up and an empty scripted name arrive here as an empty text and leave as
    // NULL.
    CFStringRef CopyName(const std::string& name)
    {
        if (name.empty())
            return nullptr;
        return CFStringCreateWithCString(nullptr, name.c_str(), kCFStringEncodingUTF8);
    }

    std::string HostName()
    {
        char buf[256] = {};
        // One byte is held back because a truncated host name may come without its terminator; the
        // last byte of the zeroed buffer then ends the text.
        if (gethostname(buf, sizeof(buf) - 1) != 0)
            return {};
        return buf;
    }

    std::string UserName()
    {
        const passwd* pw = getpwuid(getuid());
        // A user id without a passwd entry gives an empty name. The text is copied at once, as
        // getpwuid's result belongs to the C library and a later call may overwrite it.
        return (pw != nullptr && pw->pw_name != nullptr) ? pw->pw_name : "";
    }

    // Returns the error number itself and leaves value alone on failure; SysctlInt turns that into
    // errno and -1.
    int DefaultSysctl(const std::string& name, int& value)
    {
        const int abi64 = 0x01000000;
#if defined(__x86_64__)
        // The flag is added to the base type: 7 | 0x01000000 is 0x01000007.
        const int cpuType = 7 | abi64;
#elif defined(__i386__)
        const int cpuType = 7;
#elif defined(__aarch64__)
        const int cpuType = 12 | abi64;
#elif defined(__arm__)
        const int cpuType = 12;
#else
        const int cpuType = -1;
#endif
        if (name == "hw.cputype" && cpuType != -1)
        {
            value = cpuType;
            return 0;
        }
        // The mask strips the 64-bit flag, so 0x01000007 and plain 7 both pass, while the ARM
        // types and -1 fall through to ENOENT.
        if (name == "hw.cpusubtype" && (cpuType & 0xFFFFFF) == 7)
        {
            value = 3;  // the generic x86 subtype
            return 0;
        }
        return ENOENT;  // also "sysctl.proc_translated": this process is never translated
    }

    bool DefaultOpener(const MacStandIn::OpenRequest& request)
    {
        // Detached, with nothing of this process's but the standard streams.
        const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
        // Without xdg-open in PATH nothing is started and the answer is false. True says only that
        // the program was started, not that it managed to open the target.
        return !opener.isEmpty() &&
               Platform::StartDetached(opener.toStdString(), {Utils::WstringToUtf8(request.target)}, ".") == 0;
    }

    // What a program's name names: itself when it holds a slash, else the first executable of that
    // name in PATH; empty when there is none.
    std::string ProgramPath(const std::string& name)
    {
        if (name.find('/') != std::string::npos)
            return name;
        return QStandardPaths::findExecutable(QString::fromStdString(name)).toStdString();
    }

    void WriteAlert(const MacStandIn::ShownAlert& alert)
    {
        std::cerr << "Alert (level " << alert.level << "): " << Utils::WstringToUtf8(alert.header) << "\n"
                  << Utils::WstringToUtf8(alert.message) << "\n";
        // Empty titles are skipped: "OK", "" and "Help" print as "[OK] [Help] ".
        for (const std::wstring* button : {&alert.defaultButton, &alert.alternateButton, &alert.otherButton})
        {
            if (!button->empty())
                std::cerr << "[" << Utils::WstringToUtf8(*button) << "] ";
        }
        std::cerr << std::endl;
    }
}

CFStringRef SCDynamicStoreCopyComputerName(SCDynamicStoreRef, CFStringEncoding* nameEncoding)
{
    if (nameEncoding != nullptr)
        *nameEncoding = kCFStringEncodingUTF8;
    const boost::optional<std::string> name = Read(&Controls::computerName);
    // Tests whether a name was set, not whether it has text: a scripted "" yields NULL and does
    // not fall back to the host name.
    return CopyName(name ? *name : HostName());
}

CFStringRef SCDynamicStoreCopyConsoleUser(SCDynamicStoreRef, unsigned int* uid, unsigned int* gid)
{
    // The ids are those of the running process, even when the name is scripted.
    if (uid != nullptr)
        *uid = getuid();
    if (gid != nullptr)
        *gid = getgid();
    const boost::optional<std::string> name = Read(&Controls::consoleUser);
    return CopyName(name ? *name : UserName());
}

SInt32 CFUserNotificationDisplayAlert(CFTimeInterval, CFOptionFlags flags, CFURLRef, CFURLRef, CFURLRef,
                                      CFStringRef alertHeader, CFStringRef alertMessage,
                                      CFStringRef defaultButtonTitle, CFStringRef alternateButtonTitle,
                                      CFStringRef otherButtonTitle, CFOptionFlags* responseFlags)
{
    MacStandIn::ShownAlert alert;
    // The level sits in the two lowest bits and the others are dropped: flags of 6 give level 2.
    alert.level = flags & 3;
    alert.header = CFStandIn::Text(alertHeader);
    alert.message = CFStandIn::Text(alertMessage);
    alert.defaultButton = CFStandIn::Text(defaultButtonTitle);
    alert.alternateButton = CFStandIn::Text(alternateButtonTitle);
    alert.otherButton = CFStandIn::Text(otherButtonTitle);
    // Written before the lock is taken, so a slow error stream does not hold up other users of the
    // controls.
    WriteAlert(alert);

    std::lock_guard<std::mutex> lock(g_servicesMutex);
    State().lastAlert = alert;
    AlertShown().notify_all();
    // Read under the same lock that published the alert: a reply set by a thread after
    // WaitLastAlert has returned this alert comes too late to change its answer.
    const MacStandIn::AlertReply reply = State().reply;
    // With a non-zero status, the default, responseFlags is left untouched, so callers have to
    // check the status before they look at it.
    if (reply.status == 0 && responseFlags != nullptr)
        *responseFlags = reply.response;
    return reply.status;
}

OSStatus LSOpenCFURLRef(CFURLRef url, CFURLRef* launchedURL)
{
    // Stays null on success too, because the opener does not report which application took the
    // request.
    if (launchedURL != nullptr)
        *launchedURL = nullptr;
    if (url == nullptr)
        return paramErr;
    const std::wstring path = CFStandIn::UrlFilePath(url);
    MacStandIn::OpenRequest request;
    // A URL without a file path is passed on as its text, any other as the path itself.
    request.kind = path.empty() ? MacStandIn::OpenKind::Url : MacStandIn::OpenKind::File;
    request.target = path.empty() ? CFStandIn::UrlText(url) : path;
    return MacStandIn::Open(request) ? noErr : kLSApplicationNotFoundErr;
}

OSStatus LSGetApplicationForInfo(OSType, OSType, CFStringRef extension, LSRolesMask, void*, CFURLRef* appURL)
{
    // Cleared first, so every failing return leaves the caller with a null URL.
    if (appURL != nullptr)
        *appURL = nullptr;
    const Lookup lookup = Read(&Controls::appForExtension);
    const std::wstring app = lookup ? lookup(CFStandIn::Text(extension)) : std::wstring();
    if (app.empty())
        return kLSApplicationNotFoundErr;
    // A null appURL is allowed and merely asks whether an application exists.
    if (appURL != nullptr)
    {
        CFStringRef path = CFStringCreateWithCString(nullptr, Utils::WstringToUtf8(app).c_str(), kCFStringEncodingUTF8);
        *appURL = CFURLCreateWithFileSystemPath(nullptr, path, kCFURLPOSIXPathStyle, true);
        // The string was only needed to build the URL; the URL's reference goes to the caller.
        CFRelease(path);
    }
    return noErr;
}

int MacStandIn::SysctlInt(const char* name, int& value)
{
    const boost::function<int (const std::string&, int&)> sysctl = Read(&Controls::sysctl);
    const int err = sysctl ? sysctl(name, value) : DefaultSysctl(name, value);
    if (err == 0)
        return 0;
    // Set just before returning so that nothing in between can overwrite it. By default
    // "sysctl.proc_translated" ends here with ENOENT.
    errno = err;
    return -1;
}

std::string MacStandIn::RunAndRead(const std::vector<std::string>& argv, std::size_t limit)
{
    ESS_ASSERT(!argv.empty());
    const std::string path = ProgramPath(argv[0]);
    int fds[2] = {-1, -1};
    // The path is tested first, so an unknown program returns before a pipe exists that would need
    // closing.
    if (path.empty() || PosixImpl::MakeCloexecPipe(fds) != 0)
        return {};
    PosixImpl::ChildStreams streams;
    // Index 1 is the child's standard output; the other streams keep their defaults.
    streams.fds[1] = fds[1];
    int error = 0;
    const std::unique_ptr<PosixImpl::ChildProcess> child = PosixImpl::ChildProcess::Spawn(
        path, std::vector<std::string>(argv.begin() + 1, argv.end()), nullptr, error, streams);
    // This process's copy of the write end has to go before the read: while it is open, the pipe
    // would not report its end after the child exits.
    PosixImpl::CloseFd(fds[1]);
    std::string out;
    if (child)
        Platform::ReadUpTo(fds[0], limit, out);
    PosixImpl::CloseFd(fds[0]);  // a child with more to say ends on a broken pipe
    // Waits only after the read end is closed. A child blocked on a full pipe, say with far more
    // output than the limit, would otherwise never end, nor would this wait.
    if (child)
        child->WaitEnded(-1);
    return out;
}

void MacStandIn::SetAlertReply(const AlertReply& reply) { Write(&Controls::reply, reply); }

boost::optional<MacStandIn::ShownAlert> MacStandIn::LastAlert() { return Read(&Controls::lastAlert); }

MacStandIn::ShownAlert MacStandIn::WaitLastAlert()
{
    std::unique_lock<std::mutex> lock(g_servicesMutex);
    // The condition is tested before sleeping, so an alert shown earlier returns at once, and a
    // wake-up after which no alert is recorded goes back to waiting.
    AlertShown().wait(lock, []() { return static_cast<bool>(State().lastAlert); });
    // The copy is made while the lock is still held, so a concurrent clear cannot empty the
    // optional under it.
    return *State().lastAlert;
}

void MacStandIn::ClearLastAlert() { Write(&Controls::lastAlert, boost::optional<ShownAlert>()); }

void MacStandIn::SetOpener(const boost::function<bool (const OpenRequest&)>& opener)
{
    Write(&Controls::opener, opener);
}

void MacStandIn::SetComputerName(const boost::optional<std::string>& name) { Write(&Controls::computerName, name); }

void MacStandIn::SetConsoleUser(const boost::optional<std::string>& name) { Write(&Controls::consoleUser, name); }

void MacStandIn::SetSysctl(const boost::function<int (const std::string&, int&)>& sysctl)
{
    Write(&Controls::sysctl, sysctl);
}

void MacStandIn::SetSystemProfiler(const std::string& program) { Write(&Controls::systemProfiler, program); }

void MacStandIn::SetBundleLookup(const Lookup& lookup) { Write(&Controls::bundleLookup, lookup); }

void MacStandIn::SetApplicationForExtension(const Lookup& lookup) { Write(&Controls::appForExtension, lookup); }

std::string MacStandIn::SystemProfiler() { return Read(&Controls::systemProfiler); }

std::wstring MacStandIn::PathByBundleId(const std::wstring& bundleId)
{
    const Lookup lookup = Read(&Controls::bundleLookup);
    return lookup ? lookup(bundleId) : std::wstring();
}

bool MacStandIn::Open(const OpenRequest& request)
{
    // The opener gets the request with the mutex free, and its answer becomes LSOpenCFURLRef's
    // success or "not found".
    const boost::function<bool (const OpenRequest&)> opener = Read(&Controls::opener);
    return opener ? opener(request) : DefaultOpener(request);
}
