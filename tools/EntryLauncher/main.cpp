// The entry-mode launcher: an executable host of the framework. It loads the plug-in's module
// (BvHbVCh.so in the folder of its own executable file, links resolved) and hands its command
// line to the module's exported AppStart, whose result is its exit code:
//
//   entry_launcher /entry <mode> [arguments]
//
// The framework records the launcher as the executable, so debug mode ("debug.mode") is looked
// for beside the launcher as it was started: the launcher is built beside the module, where one
// marker serves both; a link to the launcher in another folder has that folder's marker. Without
// debug mode, or without "/entry <mode>" in front, no mode can be chosen: the module runs its
// default mode "app", which does not exist ("AppEntry: can't found item app", exit code 255).
// The module's words are its own; before it runs, the launcher says on the error stream what is
// missing (the marker, with its path, or "/entry <mode>"), and its own usage when the module's
// help (which calls every host "application.exe") is asked for and will be printed: "/entry
// entry_help" with nothing after it (with more, the module refuses the arguments instead).
//
// "-h" or "--help" as the only argument prints the launcher's usage on the standard output and
// ends with 0, without loading the module.
//
// A write past the file-size limit (RLIMIT_FSIZE) fails with EFBIG, as on a full disk, instead of
// ending the launcher with SIGXFSZ: a handler of the launcher's own takes the signal (a handler,
// so the programs a mode starts get the default action back when they start). A mode's standard
// output that could not be written (a file at the limit, a full disk; not a closed one) is said on
// the error stream after the mode, "entry_launcher: can't write the standard output (<file>)
// [: <reason>]", and a mode that succeeded then ends with c_outputFailed (1) instead of 0.
//
// Nothing of the framework is linked in: the module brings all of it.

#include <dlfcn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace
{
    namespace fs = std::filesystem;

    const char* const c_module = "BvHbVCh.so";
    const int c_loadFailed = 2;
    const int c_outputFailed = 1;

    // The write that raised it fails with EFBIG: that is its answer.
    void OnFileSizeLimit(int) {}

    // From here on a write past the file-size limit fails with EFBIG; false when the system refused.
    bool TakeFileSizeSignal()
    {
        struct sigaction action{};
        action.sa_handler = &OnFileSizeLimit;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        return ::sigaction(SIGXFSZ, &action, nullptr) == 0;
    }

    const char* const c_entrySwitch = "/entry";
    const char* const c_debugMarker = "debug.mode";

    void Say(const std::string& text)
    {
        std::fprintf(stderr, "entry_launcher: %s\n", text.c_str());
    }

    int Fail(const std::string& text)
    {
        Say(text);
        return c_loadFailed;
    }

    std::string Usage(const std::string& self)
    {
        return "usage: " + self + " " + c_entrySwitch + " <mode> [arguments]";
    }

    // What the module will make of the command line, said before it runs: a line for what is
    // missing, or the launcher's own usage beside the module's help. The module's tests (debug
    // mode: the marker beside the executable as recorded; the switch: the first argument,
    // exactly, and a name after it) are made the same way here.
    void Explain(const std::string& self, int argc, char** argv)
    {
        const fs::path marker = fs::path(self).parent_path() / c_debugMarker;
        std::error_code ec;
        if (!fs::exists(marker, ec))
        {
            Say("no debug mode: " + marker.string() + " is missing, so no mode can be chosen and the module looks "
                "for its default mode \"app\", which does not exist (create the file to run modes)");
            return;
        }
        if (argc < 3 || std::string(argv[1]) != c_entrySwitch)
        {
            Say(std::string("no mode named: the arguments must start with ") + c_entrySwitch +
                " and a mode's name, else the module looks for its default mode \"app\", which does not exist; " +
                Usage(self));
            return;
        }
        // An empty mode is refused by the module, naming it; so is the help with an argument.
        if (argc == 3 && std::string(argv[2]) == "entry_help")
            Say(Usage(self) + " (\"application.exe\" in the module's help below)");
    }

    bool AsksForHelp(int argc, char** argv)
    {
        if (argc != 2)
            return false;
        const std::string arg = argv[1];
        return arg == "-h" || arg == "--help";
    }

    int Help(const std::string& self, const std::string& module)
    {
        const fs::path folder = fs::path(self).parent_path();
        std::printf("%s\n", Usage(self).c_str());
        std::printf("Runs an entry mode of %s through its exported AppStart.\n"
                    "Modes are chosen only in debug mode, with the file %s; \"%s entry_help\" lists them.\n",
                    module.c_str(), (folder / c_debugMarker).c_str(), c_entrySwitch);
        return 0;
    }

    // What the standard output is ("/tmp/out.txt", "pipe:[123]"), "?" when unknown.
    std::string OutputTarget()
    {
        char target[4096];
        const ssize_t n = ::readlink("/proc/self/fd/1", target, sizeof target);
        return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string("?");
    }

    // A regular file that has reached the file-size limit: no byte more can be written to it.
    bool AtSizeLimit(int fd)
    {
        struct stat st{};
        rlimit limit{};
        return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::getrlimit(RLIMIT_FSIZE, &limit) == 0 &&
               limit.rlim_cur != RLIM_INFINITY && static_cast<rlim_t>(st.st_size) >= limit.rlim_cur;
    }

    // The mode's status, or c_outputFailed after a line when its standard output was not all
    // written (a mode that failed keeps its own status).
    int Finished(int status)
    {
        errno = 0;
        const bool flushed = std::fflush(stdout) == 0;
        const int error = errno;
        // A closed output (">&-") is the user's choice: what the mode said goes nowhere.
        struct stat st{};
        if ((flushed && !std::ferror(stdout)) || error == EBADF || ::fstat(STDOUT_FILENO, &st) != 0)
            return status;
        std::string reason;
        if (!flushed && error != 0)
            reason = std::string(": ") + std::strerror(error);
        else if (AtSizeLimit(STDOUT_FILENO))
            reason = std::string(": ") + std::strerror(EFBIG);
        Say("can't write the standard output (" + OutputTarget() + ")" + reason);
        return status == 0 ? c_outputFailed : status;
    }

    // The launcher as started, as an absolute path: a path given with a folder is made absolute
    // as it stands (links kept); a bare name found on the search path is the executable file.
    std::string StartedAs(const char* argv0, const fs::path& exe)
    {
        const std::string given = argv0 != nullptr ? argv0 : "";
        if (given.find('/') == std::string::npos)
            return exe.string();
        std::error_code ec;
        const fs::path absolute = fs::absolute(given, ec);
        return ec ? exe.string() : absolute.lexically_normal().string();
    }
}

int main(int argc, char** argv)
{
    if (!TakeFileSizeSignal())
        return Fail(std::string("can't take SIGXFSZ: ") + std::strerror(errno));
    std::error_code ec;
    const fs::path exe = fs::canonical("/proc/self/exe", ec);
    if (ec)
        return Fail("can't find its own executable: " + ec.message());
    const std::string module = (exe.parent_path() / c_module).string();
    if (AsksForHelp(argc, argv))
        return Finished(Help(StartedAs(argv[0], exe), module));

    void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
        return Fail("can't load " + module + ": " + dlerror());
    using AppStartFn = int (*)(int, char**);
    auto appStart = reinterpret_cast<AppStartFn>(dlsym(handle, "AppStart"));
    if (appStart == nullptr)
        return Fail(module + " has no AppStart");

    std::string self = StartedAs(argc > 0 ? argv[0] : nullptr, exe);
    Explain(self, argc, argv);
    std::vector<char*> args{self.data()};
    for (int i = 1; i < argc; ++i)
        args.push_back(argv[i]);
    args.push_back(nullptr);
    // The module stays loaded: its threads and exit handlers live until the process ends.
    return Finished(appStart(static_cast<int>(args.size()) - 1, args.data()));
}
