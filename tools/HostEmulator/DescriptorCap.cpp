#include "DescriptorCap.h"

#include <atomic>
#include <cerrno>

#include <dirent.h>
#include <sys/resource.h>

namespace HostEmu
{
    namespace
    {
        std::atomic<bool> g_placed{false};
    }

    int OpenDescriptorCount()
    {
        DIR* dir = ::opendir("/proc/self/fd");
        if (dir == nullptr)
            return -1;
        int count = 0;
        while (const dirent* entry = ::readdir(dir))
            count += entry->d_name[0] != '.' ? 1 : 0;
        ::closedir(dir);
        return count - 1;  // the listing's own
    }

    int CapDescriptors(int extra)
    {
        const int open = OpenDescriptorCount();
        if (open < 0)
            return errno;
        rlimit limit{};
        if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
            return errno;
        if (open + extra < 0)
            return EINVAL;
        limit.rlim_cur = static_cast<rlim_t>(open + extra);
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
