/*
 * Counts texts by reading the log files afresh at each call, with no state kept in between.
 * ForEachLog walks the folders and hands the bytes of one file at a time to LogCount's callback,
 * and WaitForLogCount polls LogCount until the total is reached or the time is up.
 */
#include "LogFiles.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

namespace HostEmu
{
    namespace
    {
        void ForEachLog(const std::function<void(const std::string& bytes)>& fn)
        {
            const char* tmp = std::getenv("TMPDIR");
            const char* data = std::getenv("XDG_DATA_HOME");
            for (const char* folder : {tmp != nullptr ? tmp : "/tmp", data})
            {
                if (folder == nullptr)
                    continue;
                // With the error code a missing folder or a failed step does not throw: the walk
                // of that folder ends and the next folder is tried.
                std::error_code ec;
                for (std::filesystem::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
                {
                    // The last extension counts: "a.log" is read, "a.log.1" is not.
                    if (it->path().extension() != ".log")
                        continue;
                    std::ifstream in(it->path(), std::ios::binary);
                    fn(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
                }
            }
        }
    }

    std::size_t LogCount(const std::vector<std::string>& texts)
    {
        std::size_t count = 0;
        ForEachLog([&](const std::string& bytes) {
            for (const std::string& text : texts)
            {
                if (text.empty())
                    continue;
                // The search resumes behind the match, so overlaps do not count: "aa" is found
                // twice in "aaaa", at 0 and 2. Texts are counted independently, so "a" and "ab"
                // both count in "ab".
                for (std::size_t at = bytes.find(text); at != std::string::npos; at = bytes.find(text, at + text.size()))
                    ++count;
            }
        });
        return count;
    }

    bool WaitForLogCount(const std::vector<std::string>& texts, std::size_t atLeast, std::chrono::milliseconds limit)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        // Counts before looking at the clock, so even a limit of zero gets one full look.
        while (LogCount(texts) < atLeast)
        {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }
}
