/* Preloaded into PHP under the sanitizers only: PHP opens its extensions with RTLD_DEEPBIND, which the
   AddressSanitizer runtime refuses; this dlopen drops that flag and hands on to the next one. */
#define _GNU_SOURCE
#include <dlfcn.h>

void* dlopen(const char* file, int mode) {
    static void* (*next)(const char*, int);
    if (!next) next = (void* (*)(const char*, int))dlsym(RTLD_NEXT, "dlopen");
    return next(file, mode & ~RTLD_DEEPBIND);
}
