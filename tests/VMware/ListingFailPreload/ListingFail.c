/* Makes the listing of one folder fail, put in front of the C library with LD_PRELOAD: every
 * readdir of a folder that is BV_FAIL_LISTING or lies inside it ends with the error number
 * BV_FAIL_LISTING_ERRNO (EIO: a failing disk; ESTALE: a network folder gone from its server)
 * instead of giving an entry. The folder is told by the listing's descriptor. Each failure writes
 * "ListingFail: <folder>" to the standard error stream, so a test sees it fire. Nothing else is
 * touched. Built without sanitizers. */
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static int Refused(DIR* dir)
{
    const char* folder = getenv("BV_FAIL_LISTING");
    const char* error = getenv("BV_FAIL_LISTING_ERRNO");
    if (folder == NULL || error == NULL || dir == NULL)
        return 0;
    char link[64];
    char path[4096];
    snprintf(link, sizeof(link), "/proc/self/fd/%d", dirfd(dir));
    const ssize_t size = readlink(link, path, sizeof(path) - 1);
    if (size < 0)
        return 0;
    path[size] = '\0';
    const size_t n = strlen(folder);
    if (n == 0 || strncmp(path, folder, n) != 0 || (path[n] != '\0' && path[n] != '/'))
        return 0;
    dprintf(2, "ListingFail: %s\n", path);
    errno = atoi(error);
    return 1;
}

typedef struct dirent* (*ReaddirFn)(DIR*);
typedef struct dirent64* (*Readdir64Fn)(DIR*);

struct dirent* readdir(DIR* dir)
{
    static ReaddirFn real = NULL;
    if (real == NULL)
        real = (ReaddirFn)dlsym(RTLD_NEXT, "readdir");
    if (Refused(dir))
        return NULL;
    return real(dir);
}

struct dirent64* readdir64(DIR* dir)
{
    static Readdir64Fn real = NULL;
    if (real == NULL)
        real = (Readdir64Fn)dlsym(RTLD_NEXT, "readdir64");
    if (Refused(dir))
        return NULL;
    return real(dir);
}
