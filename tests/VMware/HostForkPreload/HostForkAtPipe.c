/* A host's helper for the launch's tests, put in front of the C library with LD_PRELOAD: the
 * first pipe made with close-on-exec alone (the detached start's report pipe) is followed at once
 * by a fork without exec, as a thread of a host might make it. The child keeps a copy of every
 * descriptor of the process and lives until the test lets it go: it holds the named pipe given in
 * BV_HOST_FORK_FIFO open for reading until a writer has come and gone (or 30 s have passed, a
 * fail-safe). While it lives, a writer can open that named pipe without blocking: the test's proof
 * that it outlived the host. Between the fork and the child's end only direct system calls run.
 * Built without sanitizers. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

static int g_forked = 0;

static void HoldUntilLetGo(const char* fifo)
{
    const long fd = syscall(SYS_openat, AT_FDCWD, fifo, O_RDONLY | O_NONBLOCK | O_CLOEXEC, 0);
    struct pollfd p = {(int)fd, POLLIN, 0};
    const struct timespec failSafe = {30, 0};
    long n = 0;
    while (fd >= 0 && (n = syscall(SYS_ppoll, &p, 1L, &failSafe, NULL, 8L)) < 0 && errno == EINTR)
    {
    }
    for (;;)
        syscall(SYS_exit_group, n > 0 ? 0 : 1);
}

int pipe2(int fds[2], int flags)
{
    typedef int (*PipeFn)(int*, int);
    static PipeFn real = NULL;
    if (real == NULL)
        real = (PipeFn)dlsym(RTLD_NEXT, "pipe2");
    const int rc = real(fds, flags);
    const char* fifo = getenv("BV_HOST_FORK_FIFO");
    if (rc == 0 && flags == O_CLOEXEC && fifo != NULL && !__atomic_exchange_n(&g_forked, 1, __ATOMIC_SEQ_CST))
    {
        const long pid = syscall(SYS_clone, (long)SIGCHLD, 0L, 0L, 0L, 0L);
        if (pid == 0)
            HoldUntilLetGo(fifo);
    }
    return rc;
}
