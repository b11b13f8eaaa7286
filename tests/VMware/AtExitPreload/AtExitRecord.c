/* Put in front of the C library with LD_PRELOAD: records each exit registration made by code of
 * one module (the file name its path ends with, BV_ATEXIT_MODULE) in the file BV_ATEXIT_RECORD,
 * one line each, in the order made: "handler" for a function registered alone (atexit),
 * "destructor" for a static's destructor with its object; then " own" when the function lies in
 * the module, " other" when it does not. A module calls atexit through the C library's
 * __cxa_atexit with its own handle, or, under ThreadSanitizer, through the sanitizer's atexit (its
 * caller then tells the module). Built without sanitizers. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

typedef int (*CxaAtExitFn)(void (*)(void*), void*, void*);
typedef int (*AtExitFn)(void (*)(void));

static int InModule(const void* address, const char* module)
{
    Dl_info info;
    if (dladdr(address, &info) == 0 || info.dli_fname == NULL)
        return 0;
    const size_t length = strlen(info.dli_fname);
    const size_t wanted = strlen(module);
    return length >= wanted && strcmp(info.dli_fname + length - wanted, module) == 0;
}

/* 'from': an address in the code that registers (its handle, or its caller). */
static void Record(const void* fn, const void* object, const void* from)
{
    const char* module = getenv("BV_ATEXIT_MODULE");
    const char* record = getenv("BV_ATEXIT_RECORD");
    if (module == NULL || record == NULL || from == NULL || !InModule(from, module))
        return;
    const char* kind = object == NULL ? "handler" : "destructor";
    const char* where = InModule(fn, module) ? " own\n" : " other\n";
    const int fd = open(record, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    if (write(fd, kind, strlen(kind)) < 0 || write(fd, where, strlen(where)) < 0)
    {
    }
    close(fd);
}

int __cxa_atexit(void (*fn)(void*), void* object, void* dso)
{
    static CxaAtExitFn real = NULL;
    if (real == NULL)
        real = (CxaAtExitFn)dlsym(RTLD_NEXT, "__cxa_atexit");
    Record((const void*)fn, object, dso);
    return real(fn, object, dso);
}

int atexit(void (*fn)(void))
{
    static AtExitFn real = NULL;
    if (real == NULL)
        real = (AtExitFn)dlsym(RTLD_NEXT, "atexit");
    Record((const void*)fn, NULL, __builtin_return_address(0));
    if (real == NULL)
        return __cxa_atexit((void (*)(void*))fn, NULL, NULL);
    return real(fn);
}
