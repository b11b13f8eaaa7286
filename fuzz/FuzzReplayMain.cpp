// The main of a fuzz target built without libFuzzer: runs the target once over every input file
// given, or every file of every folder given and of its subfolders (in path order), as libFuzzer
// reads a corpus, and exits 0 when none of them failed. The sanitized test build links each
// target with it, so the seed corpora run with the tests; libFuzzer's own main does the fuzzing in
// the fuzz build.
//
// Each input runs in a child process of its own under the limits scripts/fuzz.sh gives libFuzzer:
// one that runs longer than c_timeoutSeconds or whose resident memory grows beyond c_rssLimitMb
// is ended and fails, as one that ends by a signal or with another status than 0 does, or that
// ends the process itself (exit() while the target runs, as libFuzzer reports it). The limit
// is watched from outside (the sanitizers' shadow memory rules out an address-space limit), and
// the address sanitizer, when built in, refuses any one allocation beyond it.

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace
{
    namespace fs = std::filesystem;

    // libFuzzer's -timeout and -rss_limit_mb as scripts/fuzz.sh gives them.
    const int c_timeoutSeconds = 10;
    const long c_rssLimitMb = 2048;
    // The child's status when the target ended the process itself.
    const int c_targetExitedStatus = 3;

    bool CollectInputs(const fs::path& arg, std::vector<fs::path>& inputs)
    {
        std::error_code ec;
        if (fs::is_regular_file(arg, ec))
        {
            inputs.push_back(arg);
            return true;
        }
        if (!fs::is_directory(arg, ec))
        {
            std::fprintf(stderr, "fuzz replay: '%s' is neither a file nor a folder\n", arg.c_str());
            return false;
        }
        std::vector<fs::path> found;
        fs::recursive_directory_iterator it(arg, fs::directory_options::follow_directory_symlink, ec);
        for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        {
            if (it->is_regular_file(ec))
                found.push_back(it->path());
        }
        if (ec)
        {
            std::fprintf(stderr, "fuzz replay: cannot read the folder '%s': %s\n", arg.c_str(), ec.message().c_str());
            return false;
        }
        std::sort(found.begin(), found.end());
        inputs.insert(inputs.end(), found.begin(), found.end());
        return true;
    }

    // Set while the target runs in the child: an exit then is the target's own.
    volatile bool g_targetRunning = false;

    // An exit handler of the child: a target that ends the process fails, whatever status it
    // gave (libFuzzer: "fuzz target exited").
    void ReportTargetExit()
    {
        if (!g_targetRunning)
            return;
        static const char c_text[] = "fuzz replay: the fuzz target exited\n";
        [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, c_text, sizeof(c_text) - 1);
        ::_exit(c_targetExitedStatus);
    }

    bool ReadInput(const fs::path& path, std::vector<std::uint8_t>& bytes)
    {
        std::ifstream in(path, std::ios::binary);
        if (!in)
            return false;
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        return !in.bad();
    }

    // The child's part: runs the target over one input; the exit runs the leak checker, if built in.
    [[noreturn]] void RunInput(const fs::path& input)
    {
        std::vector<std::uint8_t> bytes;
        if (!ReadInput(input, bytes))
        {
            std::fprintf(stderr, "fuzz replay: cannot read '%s'\n", input.c_str());
            std::exit(2);
        }
        // A block of its own size (never null, also when empty), so a read past the end is caught
        // as it is under libFuzzer.
        const std::unique_ptr<std::uint8_t[]> data(new std::uint8_t[bytes.size()]);
        std::copy(bytes.begin(), bytes.end(), data.get());
        std::atexit(ReportTargetExit);
        g_targetRunning = true;
        LLVMFuzzerTestOneInput(data.get(), bytes.size());
        g_targetRunning = false;
        std::exit(0);
    }

    // The resident memory of a process in MiB, 0 when it cannot be read.
    long ResidentMb(pid_t pid)
    {
        const std::string path = "/proc/" + std::to_string(pid) + "/statm";
        std::FILE* file = std::fopen(path.c_str(), "r");
        if (file == nullptr)
            return 0;
        long size = 0;
        long resident = 0;
        const bool read = std::fscanf(file, "%ld %ld", &size, &resident) == 2;
        std::fclose(file);
        return read ? resident * (::sysconf(_SC_PAGESIZE) / 1024) / 1024 : 0;
    }

    // Waits for the child; ends it when it breaks a limit. An empty text when it passed, else
    // why it failed.
    std::string Watch(pid_t pid)
    {
        const auto start = std::chrono::steady_clock::now();
        auto pause = std::chrono::microseconds(100);
        for (;;)
        {
            int status = 0;
            const pid_t done = ::waitpid(pid, &status, WNOHANG);
            if (done == pid)
            {
                if (WIFEXITED(status) && WEXITSTATUS(status) == c_targetExitedStatus)
                    return "the fuzz target exited (status " + std::to_string(c_targetExitedStatus) + ")";
                if (WIFEXITED(status))
                    return WEXITSTATUS(status) == 0 ? "" : "exit status " + std::to_string(WEXITSTATUS(status));
                return "signal " + std::to_string(WTERMSIG(status)) + " (" + ::strsignal(WTERMSIG(status)) + ")";
            }
            if (done < 0 && errno != EINTR)
                return std::string("lost the child: ") + std::strerror(errno);
            std::string broken;
            const long residentMb = ResidentMb(pid);
            if (residentMb > c_rssLimitMb)
                broken = "out of memory: " + std::to_string(residentMb) + " MiB resident, the limit is " +
                         std::to_string(c_rssLimitMb) + " MiB";
            else if (std::chrono::steady_clock::now() - start > std::chrono::seconds(c_timeoutSeconds))
                broken = "timeout: ran longer than " + std::to_string(c_timeoutSeconds) + " s";
            if (!broken.empty())
            {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                return broken;
            }
            std::this_thread::sleep_for(pause);
            pause = std::min(pause * 2, std::chrono::microseconds(10000));
        }
    }

    // Why the input failed, or an empty text.
    std::string Replay(const fs::path& input)
    {
        std::fflush(nullptr);
        const pid_t pid = ::fork();
        if (pid < 0)
            return std::string("cannot start a process: ") + std::strerror(errno);
        if (pid == 0)
            RunInput(input);
        return Watch(pid);
    }
}

// Under the address sanitizer: one allocation beyond the memory limit fails at once, as libFuzzer's
// -malloc_limit_mb (by default its -rss_limit_mb) makes it. ASAN_OPTIONS given by the caller win.
extern "C" const char* __asan_default_options();
extern "C" const char* __asan_default_options()
{
    return "max_allocation_size_mb=2048:allocator_may_return_null=0";
}

int main(int argc, char** argv)
{
    std::vector<fs::path> inputs;
    for (int i = 1; i < argc; ++i)
    {
        if (!CollectInputs(argv[i], inputs))
            return 2;
    }
    if (inputs.empty())
    {
        std::fprintf(stderr, "fuzz replay: no inputs\n");
        return 2;
    }
    std::size_t failed = 0;
    for (const fs::path& input : inputs)
    {
        const std::string failure = Replay(input);
        if (failure.empty())
            continue;
        std::fprintf(stderr, "fuzz replay: '%s' FAILED: %s\n", input.c_str(), failure.c_str());
        ++failed;
    }
    std::printf("fuzz replay: %zu inputs ran, %zu failed\n", inputs.size(), failed);
    return failed == 0 ? 0 : 1;
}
