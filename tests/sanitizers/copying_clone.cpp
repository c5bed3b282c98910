// Linked into every test of the ThreadSanitizer build. QProcess starts a
// program with clone(CLONE_VM | CLONE_VFORK), a child that shares the parent's
// memory until it execs; ThreadSanitizer's runtime handles every clone as a
// fork, so that child rewrites the runtime's own state in the parent: the
// starting thread is silenced and the next new thread ends the program
// ("starting new threads after multi-threaded fork"). This clone gives such a
// child a copy of the memory instead, as fork does, which the runtime handles
// correctly; every other clone goes on unchanged.
#include <dlfcn.h>
#include <sched.h>
#include <sys/types.h>

#include <cstdarg>

extern "C" int clone(int (*fn)(void*), void* stack, int flags, void* arg, ...) {
    va_list rest;
    va_start(rest, arg);
    auto* parentTid = va_arg(rest, pid_t*);
    void* tls = va_arg(rest, void*);
    auto* childTid = va_arg(rest, pid_t*);
    va_end(rest);
    using Clone = int (*)(int (*)(void*), void*, int, void*, ...);
    // The next clone is ThreadSanitizer's, which calls the C library's.
    static const auto next = reinterpret_cast<Clone>(dlsym(RTLD_NEXT, "clone"));
    if ((flags & CLONE_VM) != 0 && (flags & CLONE_THREAD) == 0)
        flags &= ~CLONE_VM;
    return next(fn, stack, flags, arg, parentTid, tls, childTid);
}
