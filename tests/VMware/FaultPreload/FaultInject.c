/* Makes one call of a program fail, put in front of the C library with LD_PRELOAD: the N-th call
 * of a chosen kind returns the chosen error instead of reaching the system, and every call of
 * each kind is counted. Set by the environment:
 *   BV_FAULT_KIND    the kind to fail (a name of c_kinds below; "child-<kind>" for the calls of a
 *                    child the process made without starting a program, such as a keeper that
 *                    starts a program for it); none: only count
 *   BV_FAULT_NTH     which call of that kind fails, from 1
 *   BV_FAULT_ERRNO   the error number it fails with
 *   BV_FAULT_COUNTS  a file the counts are written to at the end ("<kind> <calls>" lines, then
 *                    the children's as "child-<kind> <calls>", then "fired <0|1>"), also when the
 *                    process's own chosen call fails, so a process that is killed after it still
 *                    tells
 *   BV_FAULT_REPORT  a file each failure it makes is told in as it is made: a line
 *                    "<kind> #<n> <errno>" appended (a child's kind as "child-<kind>"), so a run
 *                    shows which call it failed, or that none was
 *   BV_FAULT_TRACE   set: the failed call's stack on the error stream, for a person looking for
 *                    the caller (backtrace() may allocate at its first use: not for the tests)
 *   BV_FAULT_PROGRAM the program it acts in (its short name; default "host_emulator"): programs
 *                    that process starts inherit LD_PRELOAD and are left alone, as is a child it
 *                    forks without starting a program counts apart (child-), all such children
 *                    together, in memory they share with the process.
 * The hooks are safe in signal handlers and on any thread (atomics only, no allocation, no lock
 * once the constructor has looked up the C library's functions).
 * Calls the C library makes inside itself (fopen's open, fwrite's write, pthread_create's clone)
 * do not pass here; fopen and pthread_create are hooked as calls of their own kinds. Built
 * without sanitizers. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <execinfo.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/mman.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

enum Kind
{
    k_socket,
    k_accept,
    k_pipe,
    k_eventfd,
    k_epoll,
    k_open,
    k_pidfd,
    k_thread,
    k_clone,
    k_write,
    k_fsync,
    k_rename,
    k_mkdir,
    k_stat,
    k_signalfd,
    k_timerfd,
    k_epoll_ctl,
    k_getpeername,
    k_poll,
    k_kinds
};

static const char* const c_kinds[k_kinds] = {"socket", "accept", "pipe",   "eventfd", "epoll", "open",  "pidfd",
                                             "thread", "clone",  "write",  "fsync",   "rename", "mkdir", "stat", "signalfd", "timerfd",
                                             "epoll_ctl", "getpeername", "poll"};

/* The counts of the children made without a program of their own, shared with them. */
struct ChildCounts
{
    unsigned long counts[k_kinds];
    int fired;
};
static struct ChildCounts* g_children = NULL;

static unsigned long g_counts[k_kinds];
static int g_active = 0;
static pid_t g_pid = 0;
static int g_kind = -1;
static unsigned long g_nth = 0;
static int g_errno = 0;
static int g_fired = 0;
static int g_trace = 0;
static char g_countsPath[4096];
static char g_reportPath[4096];

/* The C library's functions, looked up by the constructor (or at the first call that comes before
 * it, from another library's constructor). */
enum Real
{
    r_socket,
    r_accept,
    r_accept4,
    r_pipe,
    r_pipe2,
    r_eventfd,
    r_epoll_create,
    r_epoll_create1,
    r_open,
    r_open64,
    r_openat,
    r_openat64,
    r_fopen,
    r_fopen64,
    r_pidfd_open,
    r_pthread_create,
    r_fork,
    r_clone,
    r_syscall,
    r_write,
    r_writev,
    r_pwrite,
    r_pwrite64,
    r_fsync,
    r_fdatasync,
    r_rename,
    r_renameat,
    r_renameat2,
    r_mkdir,
    r_mkdirat,
    r_stat,
    r_stat64,
    r_lstat,
    r_lstat64,
    r_fstatat,
    r_fstatat64,
    r_statx,
    r_xstat,
    r_xstat64,
    r_lxstat,
    r_lxstat64,
    r_realpath,
    r_fstat,
    r_socketpair,
    r_signalfd,
    r_open_2,
    r_open64_2,
    r_openat_2,
    r_openat64_2,
    r_timerfd_create,
    r_epoll_ctl,
    r_getpeername,
    r_poll,
    r_reals
};

static const char* const c_reals[r_reals] = {
    "socket",    "accept",    "accept4",   "pipe",       "pipe2",     "eventfd",   "epoll_create", "epoll_create1",
    "open",      "open64",    "openat",    "openat64",   "fopen",     "fopen64",   "pidfd_open",   "pthread_create",
    "fork",      "clone",     "syscall",   "write",      "writev",    "pwrite",    "pwrite64",     "fsync",
    "fdatasync", "rename",    "renameat",  "renameat2",  "mkdir",     "mkdirat",   "stat",         "stat64",
    "lstat",     "lstat64",   "fstatat",   "fstatat64",  "statx",     "__xstat",   "__xstat64",    "__lxstat",
    "__lxstat64", "realpath", "fstat",   "socketpair", "signalfd",
    "__open_2",  "__open64_2", "__openat_2", "__openat64_2", "timerfd_create",
    "epoll_ctl", "getpeername", "poll"};

static void* g_reals[r_reals];

static void* Real(enum Real r)
{
    void* f = __atomic_load_n(&g_reals[r], __ATOMIC_ACQUIRE);
    if (f == NULL)
    {
        f = dlsym(RTLD_NEXT, c_reals[r]);
        __atomic_store_n(&g_reals[r], f, __ATOMIC_RELEASE);
    }
    return f;
}

/* Decimal digits of v at 'at'; the position after them. */
static char* PutNumber(char* at, unsigned long v)
{
    char digits[24];
    int n = 0;
    do
    {
        digits[n++] = (char)('0' + v % 10);
        v /= 10;
    } while (v != 0);
    while (n > 0)
        *at++ = digits[--n];
    return at;
}

static void WriteCounts(void)
{
    if (g_countsPath[0] == 0)
        return;
    char text[2048];
    char* at = text;
    for (int k = 0; k < k_kinds; ++k)
    {
        const size_t length = strlen(c_kinds[k]);
        memcpy(at, c_kinds[k], length);
        at += length;
        *at++ = ' ';
        at = PutNumber(at, __atomic_load_n(&g_counts[k], __ATOMIC_SEQ_CST));
        *at++ = '\n';
    }
    for (int k = 0; g_children != NULL && k < k_kinds; ++k)
    {
        const size_t length = strlen(c_kinds[k]);
        memcpy(at, "child-", 6);
        memcpy(at + 6, c_kinds[k], length);
        at += 6 + length;
        *at++ = ' ';
        at = PutNumber(at, __atomic_load_n(&g_children->counts[k], __ATOMIC_SEQ_CST));
        *at++ = '\n';
    }
    memcpy(at, "fired ", 6);
    at += 6;
    const int fired = __atomic_load_n(&g_fired, __ATOMIC_SEQ_CST) ||
                      (g_children != NULL && __atomic_load_n(&g_children->fired, __ATOMIC_SEQ_CST));
    at = PutNumber(at, (unsigned long)fired);
    *at++ = '\n';
    /* Written whole at once under a name of its own, then put in place: a reader never sees half. */
    char temp[4200];
    char* t = temp;
    const size_t pathLength = strlen(g_countsPath);
    memcpy(t, g_countsPath, pathLength);
    t += pathLength;
    memcpy(t, ".part", 6);
    typedef int (*OpenFn)(const char*, int, ...);
    typedef ssize_t (*WriteFn)(int, const void*, size_t);
    typedef int (*RenameFn)(const char*, const char*);
    const int saved = errno;
    const int fd = ((OpenFn)Real(r_open))(temp, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0)
    {
        const ssize_t written = ((WriteFn)Real(r_write))(fd, text, (size_t)(at - text));
        close(fd);
        if (written == at - text)
            ((RenameFn)Real(r_rename))(temp, g_countsPath);
    }
    errno = saved;
}

/* "<kind> #<n> <errno>" appended to the report file: one write, so lines of processes that share
 * the file never mix. */
static void Report(int kind, unsigned long n)
{
    if (g_reportPath[0] == 0)
        return;
    char line[128];
    char* at = line;
    if (kind >= k_kinds)
    {
        memcpy(at, "child-", 6);
        at += 6;
    }
    const char* name = c_kinds[kind % k_kinds];
    const size_t length = strlen(name);
    memcpy(at, name, length);
    at += length;
    memcpy(at, " #", 2);
    at = PutNumber(at + 2, n);
    *at++ = ' ';
    at = PutNumber(at, (unsigned long)g_errno);
    *at++ = '\n';
    typedef int (*OpenFn)(const char*, int, ...);
    typedef ssize_t (*WriteFn)(int, const void*, size_t);
    const int saved = errno;
    const int fd = ((OpenFn)Real(r_open))(g_reportPath, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd >= 0)
    {
        ((WriteFn)Real(r_write))(fd, line, (size_t)(at - line));
        close(fd);
    }
    errno = saved;
}

/* A child's call (made without a program of its own): counted with the other children's; true
 * (errno set) when it is the chosen one. */
static int ChildFails(enum Kind kind)
{
    if (g_children == NULL)
        return 0;
    const unsigned long n = __atomic_add_fetch(&g_children->counts[kind], 1, __ATOMIC_SEQ_CST);
    if ((int)kind + k_kinds != g_kind || n != g_nth)
        return 0;
    __atomic_store_n(&g_children->fired, 1, __ATOMIC_SEQ_CST);
    Report(g_kind, n);
    errno = g_errno;
    return 1;
}

/* Whether this call fails: counts it, and true (errno set) when it is the chosen one. */
static int Fails(enum Kind kind)
{
    if (!__atomic_load_n(&g_active, __ATOMIC_ACQUIRE))
        return 0;
    if (getpid() != g_pid)
        return ChildFails(kind);
    const unsigned long n = __atomic_add_fetch(&g_counts[kind], 1, __ATOMIC_SEQ_CST);
    if ((int)kind != g_kind || n != g_nth)
        return 0;
    __atomic_store_n(&g_fired, 1, __ATOMIC_SEQ_CST);
    Report(g_kind, n);
    WriteCounts();
    if (g_trace)
    {
        void* frames[64];
        static const char c_head[] = "FaultInject: the chosen call fails here:\n";
        ((ssize_t(*)(int, const void*, size_t))Real(r_write))(2, c_head, sizeof c_head - 1);
        backtrace_symbols_fd(frames, backtrace(frames, 64), 2);
    }
    errno = g_errno;
    return 1;
}

static void WriteCountsAtEnd(void)
{
    if (__atomic_load_n(&g_active, __ATOMIC_ACQUIRE) && getpid() == g_pid)
        WriteCounts();
}

__attribute__((constructor)) static void Start(void)
{
    for (int r = 0; r < r_reals; ++r)
        Real((enum Real)r);
    const char* program = getenv("BV_FAULT_PROGRAM");
    if (strcmp(program_invocation_short_name, program != NULL && *program != 0 ? program : "host_emulator") != 0)
        return;
    const char* kind = getenv("BV_FAULT_KIND");
    const char* nth = getenv("BV_FAULT_NTH");
    const char* error = getenv("BV_FAULT_ERRNO");
    const char* counts = getenv("BV_FAULT_COUNTS");
    const int child = kind != NULL && strncmp(kind, "child-", 6) == 0;
    for (int k = 0; kind != NULL && k < k_kinds; ++k)
    {
        if (strcmp(kind + (child ? 6 : 0), c_kinds[k]) == 0)
            g_kind = k + (child ? k_kinds : 0);
    }
    void* shared = mmap(NULL, sizeof(struct ChildCounts), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared != MAP_FAILED)
        g_children = (struct ChildCounts*)shared;
    g_nth = nth != NULL ? strtoul(nth, NULL, 10) : 0;
    g_errno = error != NULL ? atoi(error) : 0;
    if (counts != NULL && strlen(counts) < sizeof g_countsPath - 8)
        strcpy(g_countsPath, counts);
    const char* report = getenv("BV_FAULT_REPORT");
    if (report != NULL && strlen(report) < sizeof g_reportPath)
        strcpy(g_reportPath, report);
    g_trace = getenv("BV_FAULT_TRACE") != NULL;
    g_pid = getpid();
    atexit(WriteCountsAtEnd);
    __atomic_store_n(&g_active, 1, __ATOMIC_RELEASE);
}

__attribute__((destructor)) static void End(void)
{
    WriteCountsAtEnd();
}

/* ---- descriptors ---- */

int socket(int domain, int type, int protocol)
{
    if (Fails(k_socket))
        return -1;
    return ((int (*)(int, int, int))Real(r_socket))(domain, type, protocol);
}

int accept(int fd, struct sockaddr* addr, socklen_t* size)
{
    if (Fails(k_accept))
        return -1;
    return ((int (*)(int, struct sockaddr*, socklen_t*))Real(r_accept))(fd, addr, size);
}

int accept4(int fd, struct sockaddr* addr, socklen_t* size, int flags)
{
    if (Fails(k_accept))
        return -1;
    return ((int (*)(int, struct sockaddr*, socklen_t*, int))Real(r_accept4))(fd, addr, size, flags);
}

int socketpair(int domain, int type, int protocol, int fds[2])
{
    if (Fails(k_socket))
        return -1;
    return ((int (*)(int, int, int, int*))Real(r_socketpair))(domain, type, protocol, fds);
}

int signalfd(int fd, const sigset_t* mask, int flags)
{
    if (Fails(k_signalfd))
        return -1;
    return ((int (*)(int, const sigset_t*, int))Real(r_signalfd))(fd, mask, flags);
}

int timerfd_create(int clock, int flags)
{
    if (Fails(k_timerfd))
        return -1;
    return ((int (*)(int, int))Real(r_timerfd_create))(clock, flags);
}

int epoll_ctl(int epoll, int op, int fd, struct epoll_event* event)
{
    if (Fails(k_epoll_ctl))
        return -1;
    return ((int (*)(int, int, int, struct epoll_event*))Real(r_epoll_ctl))(epoll, op, fd, event);
}

int getpeername(int fd, struct sockaddr* addr, socklen_t* size)
{
    if (Fails(k_getpeername))
        return -1;
    return ((int (*)(int, struct sockaddr*, socklen_t*))Real(r_getpeername))(fd, addr, size);
}

/* A signal's interruption (EINTR) is what a poll is failed with. */
int poll(struct pollfd* fds, nfds_t count, int timeoutMs)
{
    if (Fails(k_poll))
        return -1;
    return ((int (*)(struct pollfd*, nfds_t, int))Real(r_poll))(fds, count, timeoutMs);
}

int pipe(int fds[2])
{
    if (Fails(k_pipe))
        return -1;
    return ((int (*)(int*))Real(r_pipe))(fds);
}

int pipe2(int fds[2], int flags)
{
    if (Fails(k_pipe))
        return -1;
    return ((int (*)(int*, int))Real(r_pipe2))(fds, flags);
}

int eventfd(unsigned int count, int flags)
{
    if (Fails(k_eventfd))
        return -1;
    return ((int (*)(unsigned int, int))Real(r_eventfd))(count, flags);
}

int epoll_create(int size)
{
    if (Fails(k_epoll))
        return -1;
    return ((int (*)(int))Real(r_epoll_create))(size);
}

int epoll_create1(int flags)
{
    if (Fails(k_epoll))
        return -1;
    return ((int (*)(int))Real(r_epoll_create1))(flags);
}

/* open's mode is there only with O_CREAT or O_TMPFILE. */
#define BV_OPEN_MODE(flags, mode)                                                     \
    do                                                                                \
    {                                                                                 \
        if (((flags) & O_CREAT) != 0 || ((flags) & __O_TMPFILE) == __O_TMPFILE)      \
        {                                                                             \
            va_list list;                                                             \
            va_start(list, flags);                                                    \
            mode = va_arg(list, mode_t);                                              \
            va_end(list);                                                             \
        }                                                                             \
    } while (0)

int open(const char* path, int flags, ...)
{
    mode_t mode = 0;
    BV_OPEN_MODE(flags, mode);
    if (Fails(k_open))
        return -1;
    return ((int (*)(const char*, int, ...))Real(r_open))(path, flags, mode);
}

int open64(const char* path, int flags, ...)
{
    mode_t mode = 0;
    BV_OPEN_MODE(flags, mode);
    if (Fails(k_open))
        return -1;
    return ((int (*)(const char*, int, ...))Real(r_open64))(path, flags, mode);
}

int openat(int dir, const char* path, int flags, ...)
{
    mode_t mode = 0;
    BV_OPEN_MODE(flags, mode);
    if (Fails(k_open))
        return -1;
    return ((int (*)(int, const char*, int, ...))Real(r_openat))(dir, path, flags, mode);
}

int openat64(int dir, const char* path, int flags, ...)
{
    mode_t mode = 0;
    BV_OPEN_MODE(flags, mode);
    if (Fails(k_open))
        return -1;
    return ((int (*)(int, const char*, int, ...))Real(r_openat64))(dir, path, flags, mode);
}

/* The checked opens a build with _FORTIFY_SOURCE calls when the flags are not known as it compiles. */
int __open_2(const char* path, int flags)
{
    if (Fails(k_open))
        return -1;
    return ((int (*)(const char*, int))Real(r_open_2))(path, flags);
}

int __open64_2(const char* path, int flags)
{
    if (Fails(k_open))
        return -1;
    return ((int (*)(const char*, int))Real(r_open64_2))(path, flags);
}

int __openat_2(int dir, const char* path, int flags)
{
    if (Fails(k_open))
        return -1;
    return ((int (*)(int, const char*, int))Real(r_openat_2))(dir, path, flags);
}

int __openat64_2(int dir, const char* path, int flags)
{
    if (Fails(k_open))
        return -1;
    return ((int (*)(int, const char*, int))Real(r_openat64_2))(dir, path, flags);
}

FILE* fopen(const char* path, const char* mode)
{
    if (Fails(k_open))
        return NULL;
    return ((FILE * (*)(const char*, const char*)) Real(r_fopen))(path, mode);
}

FILE* fopen64(const char* path, const char* mode)
{
    if (Fails(k_open))
        return NULL;
    return ((FILE * (*)(const char*, const char*)) Real(r_fopen64))(path, mode);
}

int pidfd_open(pid_t pid, unsigned int flags)
{
    if (Fails(k_pidfd))
        return -1;
    return ((int (*)(pid_t, unsigned int))Real(r_pidfd_open))(pid, flags);
}

/* ---- threads and processes ---- */

int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*), void* arg)
{
    if (Fails(k_thread))
        return errno;  /* pthread_create returns its error; errno is left as it was before */
    return ((int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*))Real(r_pthread_create))(thread, attr,
                                                                                                         start, arg);
}

pid_t fork(void)
{
    if (Fails(k_clone))
        return -1;
    return ((pid_t(*)(void))Real(r_fork))();
}

int clone(int (*fn)(void*), void* stack, int flags, void* arg, ...)
{
    va_list list;
    va_start(list, arg);
    pid_t* parentTid = va_arg(list, pid_t*);
    void* tls = va_arg(list, void*);
    pid_t* childTid = va_arg(list, pid_t*);
    va_end(list);
    if (Fails(k_clone))
        return -1;
    return ((int (*)(int (*)(void*), void*, int, void*, ...))Real(r_clone))(fn, stack, flags, arg, parentTid, tls,
                                                                             childTid);
}

/* The system calls our code makes with syscall() that make something: process starts, pidfds,
 * pipes, signalfds and opens (a keeper's, which makes no other calls). */
long syscall(long number, ...)
{
    va_list list;
    va_start(list, number);
    const long a = va_arg(list, long), b = va_arg(list, long), c = va_arg(list, long);
    const long d = va_arg(list, long), e = va_arg(list, long), f = va_arg(list, long);
    va_end(list);
    if ((number == SYS_clone || number == SYS_clone3) && Fails(k_clone))
        return -1;
    if (number == SYS_pidfd_open && Fails(k_pidfd))
        return -1;
    if ((number == SYS_pipe2 || number == SYS_pipe) && Fails(k_pipe))
        return -1;
    if (number == SYS_signalfd4 && Fails(k_signalfd))
        return -1;
    if ((number == SYS_openat || number == SYS_open) && Fails(k_open))
        return -1;
    return ((long (*)(long, ...))Real(r_syscall))(number, a, b, c, d, e, f);
}

/* ---- files ---- */

/* Only writes to a regular file count: a socket's or a pipe's full buffer is not a full disk. */
static int FailsWrite(int fd)
{
    if (!__atomic_load_n(&g_active, __ATOMIC_ACQUIRE))
        return 0;
    struct stat st;
    const int saved = errno;
    const int regular = ((int (*)(int, struct stat*))Real(r_fstat))(fd, &st) == 0 && S_ISREG(st.st_mode);
    errno = saved;
    return regular && Fails(k_write);
}

ssize_t write(int fd, const void* bytes, size_t size)
{
    if (FailsWrite(fd))
        return -1;
    return ((ssize_t(*)(int, const void*, size_t))Real(r_write))(fd, bytes, size);
}

ssize_t writev(int fd, const struct iovec* parts, int count)
{
    if (FailsWrite(fd))
        return -1;
    return ((ssize_t(*)(int, const struct iovec*, int))Real(r_writev))(fd, parts, count);
}

ssize_t pwrite(int fd, const void* bytes, size_t size, off_t at)
{
    if (FailsWrite(fd))
        return -1;
    return ((ssize_t(*)(int, const void*, size_t, off_t))Real(r_pwrite))(fd, bytes, size, at);
}

ssize_t pwrite64(int fd, const void* bytes, size_t size, off_t at)
{
    if (FailsWrite(fd))
        return -1;
    return ((ssize_t(*)(int, const void*, size_t, off_t))Real(r_pwrite64))(fd, bytes, size, at);
}

int fsync(int fd)
{
    if (Fails(k_fsync))
        return -1;
    return ((int (*)(int))Real(r_fsync))(fd);
}

int fdatasync(int fd)
{
    if (Fails(k_fsync))
        return -1;
    return ((int (*)(int))Real(r_fdatasync))(fd);
}

int rename(const char* from, const char* to)
{
    if (Fails(k_rename))
        return -1;
    return ((int (*)(const char*, const char*))Real(r_rename))(from, to);
}

int renameat(int fromDir, const char* from, int toDir, const char* to)
{
    if (Fails(k_rename))
        return -1;
    return ((int (*)(int, const char*, int, const char*))Real(r_renameat))(fromDir, from, toDir, to);
}

int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned int flags)
{
    if (Fails(k_rename))
        return -1;
    return ((int (*)(int, const char*, int, const char*, unsigned int))Real(r_renameat2))(fromDir, from, toDir, to,
                                                                                         flags);
}

int mkdir(const char* path, mode_t mode)
{
    if (Fails(k_mkdir))
        return -1;
    return ((int (*)(const char*, mode_t))Real(r_mkdir))(path, mode);
}

int mkdirat(int dir, const char* path, mode_t mode)
{
    if (Fails(k_mkdir))
        return -1;
    return ((int (*)(int, const char*, mode_t))Real(r_mkdirat))(dir, path, mode);
}

/* ---- the stat calls by path (what a canonical path and a file's existence are made of) ---- */

#define BV_STAT_HOOK(NAME, REAL, PARAMS, ARGS, TYPES) \
    int NAME PARAMS                                   \
    {                                                 \
        if (Fails(k_stat))                            \
            return -1;                                \
        return ((int(*) TYPES)Real(REAL))ARGS;        \
    }

BV_STAT_HOOK(stat, r_stat, (const char* p, struct stat* s), (p, s), (const char*, struct stat*))
BV_STAT_HOOK(stat64, r_stat64, (const char* p, struct stat64* s), (p, s), (const char*, struct stat64*))
BV_STAT_HOOK(lstat, r_lstat, (const char* p, struct stat* s), (p, s), (const char*, struct stat*))
BV_STAT_HOOK(lstat64, r_lstat64, (const char* p, struct stat64* s), (p, s), (const char*, struct stat64*))
BV_STAT_HOOK(fstatat, r_fstatat, (int d, const char* p, struct stat* s, int f), (d, p, s, f),
             (int, const char*, struct stat*, int))
BV_STAT_HOOK(fstatat64, r_fstatat64, (int d, const char* p, struct stat64* s, int f), (d, p, s, f),
             (int, const char*, struct stat64*, int))
BV_STAT_HOOK(statx, r_statx, (int d, const char* p, int f, unsigned int m, struct statx* s), (d, p, f, m, s),
             (int, const char*, int, unsigned int, struct statx*))
BV_STAT_HOOK(__xstat, r_xstat, (int v, const char* p, struct stat* s), (v, p, s), (int, const char*, struct stat*))
BV_STAT_HOOK(__xstat64, r_xstat64, (int v, const char* p, struct stat64* s), (v, p, s),
             (int, const char*, struct stat64*))
BV_STAT_HOOK(__lxstat, r_lxstat, (int v, const char* p, struct stat* s), (v, p, s), (int, const char*, struct stat*))
BV_STAT_HOOK(__lxstat64, r_lxstat64, (int v, const char* p, struct stat64* s), (v, p, s),
             (int, const char*, struct stat64*))

char* realpath(const char* path, char* resolved)
{
    if (Fails(k_stat))
        return NULL;
    return ((char* (*)(const char*, char*))Real(r_realpath))(path, resolved);
}
