/* Makes one folder unusable, put in front of the C library with LD_PRELOAD: every open, creat or
 * mkdir of an absolute path inside BV_FAIL_FOLDER (or of the folder itself) fails with the error
 * number BV_FAIL_ERRNO (ENOSPC: a file system with no inodes left; EACCES: a read-only folder for
 * a user without the privilege to pass over it). Nothing else is touched. Built without
 * sanitizers. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>

static int Refused(const char* path)
{
    const char* folder = getenv("BV_FAIL_FOLDER");
    const char* error = getenv("BV_FAIL_ERRNO");
    if (folder == NULL || error == NULL || path == NULL || path[0] != '/')
        return 0;
    const size_t n = strlen(folder);
    if (n == 0 || strncmp(path, folder, n) != 0 || (path[n] != '\0' && path[n] != '/'))
        return 0;
    errno = atoi(error);
    return 1;
}

static mode_t ModeOf(int flags, va_list args)
{
    return (flags & (O_CREAT | __O_TMPFILE)) != 0 ? (mode_t)va_arg(args, int) : 0;
}

#define BV_REAL(name, type) \
    static type real = NULL; \
    if (real == NULL) \
        real = (type)dlsym(RTLD_NEXT, name)

typedef int (*OpenFn)(const char*, int, ...);
typedef int (*OpenAtFn)(int, const char*, int, ...);
typedef int (*MkdirFn)(const char*, mode_t);
typedef int (*MkdirAtFn)(int, const char*, mode_t);

int open(const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = ModeOf(flags, args);
    va_end(args);
    if (Refused(path))
        return -1;
    BV_REAL("open", OpenFn);
    return real(path, flags, mode);
}

int open64(const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = ModeOf(flags, args);
    va_end(args);
    if (Refused(path))
        return -1;
    BV_REAL("open64", OpenFn);
    return real(path, flags, mode);
}

int openat(int dir, const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = ModeOf(flags, args);
    va_end(args);
    if (Refused(path))
        return -1;
    BV_REAL("openat", OpenAtFn);
    return real(dir, path, flags, mode);
}

int openat64(int dir, const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = ModeOf(flags, args);
    va_end(args);
    if (Refused(path))
        return -1;
    BV_REAL("openat64", OpenAtFn);
    return real(dir, path, flags, mode);
}

int creat(const char* path, mode_t mode)
{
    return open(path, O_WRONLY | O_CREAT | O_TRUNC, mode);
}

int creat64(const char* path, mode_t mode)
{
    return open64(path, O_WRONLY | O_CREAT | O_TRUNC, mode);
}

int mkdir(const char* path, mode_t mode)
{
    if (Refused(path))
        return -1;
    BV_REAL("mkdir", MkdirFn);
    return real(path, mode);
}

int mkdirat(int dir, const char* path, mode_t mode)
{
    if (Refused(path))
        return -1;
    BV_REAL("mkdirat", MkdirAtFn);
    return real(dir, path, mode);
}
