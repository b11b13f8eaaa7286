/* Slows the accepts of a host's process, put in front of the C library with LD_PRELOAD: a
 * connection accept() or accept4() took is handed back only once the process has forked twice
 * more (or after 5 s, a fail-safe), so a host thread that starts programs all the while forks with
 * every freshly accepted descriptor open: the second fork began after the accept had returned.
 * Counts the forks fork() makes in the parent. Built without sanitizers.
 *
 * In a sanitized build the sanitizers' runtime tells whether memory can be read by writing it into
 * a pipe it makes with pipe() for that moment, without close-on-exec; a program the host starts in
 * that moment would hold both ends. That pipe is the test build's, not the plug-in's: a pipe() the
 * runtime itself calls is made close-on-exec here. Every other caller's pipe() is left as it is. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <string.h>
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

/* Whether the code at 'address' belongs to a sanitizer's runtime library. */
static int InSanitizerRuntime(const void* address)
{
    Dl_info info;
    if (dladdr(address, &info) == 0 || info.dli_fname == NULL)
        return 0;
    const char* slash = strrchr(info.dli_fname, '/');
    const char* name = slash != NULL ? slash + 1 : info.dli_fname;
    static const char* const runtimes[] = {"libasan.", "libubsan.", "libtsan.", "liblsan."};
    for (unsigned i = 0; i < sizeof runtimes / sizeof runtimes[0]; ++i)
    {
        if (strncmp(name, runtimes[i], strlen(runtimes[i])) == 0)
            return 1;
    }
    return 0;
}

int pipe(int fds[2])
{
    typedef int (*PipeFn)(int*);
    static PipeFn real = NULL;
    if (real == NULL)
        real = (PipeFn)dlsym(RTLD_NEXT, "pipe");
    if (InSanitizerRuntime(__builtin_return_address(0)))
        return pipe2(fds, O_CLOEXEC);
    return real(fds);
}
