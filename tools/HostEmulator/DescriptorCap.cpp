#include "DescriptorCap.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include <dirent.h>
#include <sys/resource.h>

namespace HostEmu
{
    namespace
    {
        std::atomic<bool> g_placed{false};

        // The numbers of the descriptors open now, sorted (the listing's own left out); false, with
        // errno, when they cannot be listed (ProcessView's listing, which reads each target, says
        // nothing of a failure, and a cap placed on an empty listing would be wrong).
        bool OpenNumbers(std::vector<int>& open)
        {
            DIR* dir = ::opendir("/proc/self/fd");
            if (dir == nullptr)
                return false;
            const int own = ::dirfd(dir);
            while (const dirent* entry = ::readdir(dir))
            {
                if (entry->d_name[0] == '.')
                    continue;
                const int fd = std::atoi(entry->d_name);
                if (fd != own)
                    open.push_back(fd);
            }
            ::closedir(dir);
            std::sort(open.begin(), open.end());
            return true;
        }

        // The lowest limit below which exactly 'free' numbers are unused (open ones above it are kept).
        int LimitWithFree(const std::vector<int>& open, int free)
        {
            int limit = 0;
            std::size_t next = 0;
            for (int seen = 0;; ++limit)
            {
                if (next < open.size() && open[next] == limit)
                {
                    ++next;
                    continue;
                }
                if (seen == free)
                    return limit;
                ++seen;
            }
        }
    }

    int CapDescriptors(int extra)
    {
        std::vector<int> open;
        if (!OpenNumbers(open))
            return errno;
        rlimit limit{};
        if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
            return errno;
        const int cap = LimitWithFree(open, std::max(extra, 0)) + std::min(extra, 0);
        if (cap < 0)
            return EINVAL;
        limit.rlim_cur = static_cast<rlim_t>(cap);
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
            return errno;
        g_placed = true;
        return 0;
    }

    int LiftDescriptorCap()
    {
        rlimit limit{};
        if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
            return errno;
        limit.rlim_cur = limit.rlim_max;
        return ::setrlimit(RLIMIT_NOFILE, &limit) == 0 ? 0 : errno;
    }
}

int HostEmu::LiftDescriptorCapIfPlaced()
{
    return g_placed.exchange(false) ? LiftDescriptorCap() : 0;
}
