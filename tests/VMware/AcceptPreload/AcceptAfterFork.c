/* Slows the accepts of a host's process, put in front of the C library with LD_PRELOAD: a
 * connection accept() or accept4() took is handed back only once the process has forked twice
 * more (or after 5 s, a fail-safe), so a host thread that starts programs all the while forks with
 * every freshly accepted descriptor open: the second fork began after the accept had returned.
 * Counts the forks fork() makes in the parent. Built without sanitizers. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

static unsigned long g_forks = 0;

pid_t fork(void)
{
    typedef pid_t (*ForkFn)(void);
    static ForkFn real = NULL;
    if (real == NULL)
        real = (ForkFn)dlsym(RTLD_NEXT, "fork");
    const pid_t pid = real();
    if (pid > 0)
        __atomic_add_fetch(&g_forks, 1, __ATOMIC_SEQ_CST);
    return pid;
}

static void WaitForForks(void)
{
    const unsigned long start = __atomic_load_n(&g_forks, __ATOMIC_SEQ_CST);
    const struct timespec step = {0, 1000000};
    for (int i = 0; i < 5000 && __atomic_load_n(&g_forks, __ATOMIC_SEQ_CST) < start + 2; ++i)
        nanosleep(&step, NULL);
}

int accept(int fd, struct sockaddr* addr, socklen_t* size)
{
    typedef int (*AcceptFn)(int, struct sockaddr*, socklen_t*);
    static AcceptFn real = NULL;
    if (real == NULL)
        real = (AcceptFn)dlsym(RTLD_NEXT, "accept");
    const int rc = real(fd, addr, size);
    if (rc >= 0)
        WaitForForks();
    return rc;
}

int accept4(int fd, struct sockaddr* addr, socklen_t* size, int flags)
{
    typedef int (*Accept4Fn)(int, struct sockaddr*, socklen_t*, int);
    static Accept4Fn real = NULL;
    if (real == NULL)
        real = (Accept4Fn)dlsym(RTLD_NEXT, "accept4");
    const int rc = real(fd, addr, size, flags);
    if (rc >= 0)
        WaitForForks();
    return rc;
}
