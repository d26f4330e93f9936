#include "RealtimeWatch.h"

#include <dlfcn.h>
#include <pthread.h>

#include <cerrno>
#include <cstddef>

// Under a sanitizer its runtime owns malloc and the lock entry points, and calls them before it is set up:
// the watch steps aside there (the normal build runs it).
#if defined(__GLIBC__) && defined(__x86_64__) && ! MORVEX_SANITIZED
 #define MORVEX_REALTIME_WATCH 1
#else
 #define MORVEX_REALTIME_WATCH 0
#endif

namespace
{
// Plain thread-locals of the executable: reading them neither allocates nor locks.
__attribute__ ((tls_model ("initial-exec"))) thread_local bool watching = false;
__attribute__ ((tls_model ("initial-exec"))) thread_local int allocationCount = 0;
__attribute__ ((tls_model ("initial-exec"))) thread_local int lockCount = 0;
__attribute__ ((tls_model ("initial-exec"))) thread_local int threadStartCount = 0;

inline void noteAllocation() noexcept
{
    if (watching)
        ++allocationCount;
}

inline void noteLock() noexcept
{
    if (watching)
        ++lockCount;
}

inline void noteThreadStart() noexcept
{
    if (watching)
        ++threadStartCount;
}
} // namespace

#if MORVEX_REALTIME_WATCH
// The C library's own entry points under their internal names, bound at link time so that no lookup
// (which could itself lock) happens on the first call.
extern "C"
{
void* __libc_malloc (size_t);
void* __libc_calloc (size_t, size_t);
void* __libc_realloc (void*, size_t);
void* __libc_memalign (size_t, size_t);

int morvexRealMutexLock (pthread_mutex_t*);
int morvexRealRdLock (pthread_rwlock_t*);
int morvexRealWrLock (pthread_rwlock_t*);
}
__asm__ (".symver morvexRealMutexLock, __pthread_mutex_lock@GLIBC_2.2.5");
__asm__ (".symver morvexRealRdLock, __pthread_rwlock_rdlock@GLIBC_2.2.5");
__asm__ (".symver morvexRealWrLock, __pthread_rwlock_wrlock@GLIBC_2.2.5");

extern "C"
{
void* malloc (size_t size)
{
    noteAllocation();
    return __libc_malloc (size);
}

void* calloc (size_t count, size_t size)
{
    noteAllocation();
    return __libc_calloc (count, size);
}

void* realloc (void* p, size_t size)
{
    noteAllocation();
    return __libc_realloc (p, size);
}

void* aligned_alloc (size_t alignment, size_t size)
{
    noteAllocation();
    return __libc_memalign (alignment, size);
}

int posix_memalign (void** result, size_t alignment, size_t size)
{
    noteAllocation();
    if (alignment % sizeof (void*) != 0 || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    auto* p = __libc_memalign (alignment, size);
    if (p == nullptr)
        return ENOMEM;
    *result = p;
    return 0;
}

int pthread_mutex_lock (pthread_mutex_t* m)
{
    noteLock();
    return morvexRealMutexLock (m);
}

int pthread_rwlock_rdlock (pthread_rwlock_t* l)
{
    noteLock();
    return morvexRealRdLock (l);
}

int pthread_rwlock_wrlock (pthread_rwlock_t* l)
{
    noteLock();
    return morvexRealWrLock (l);
}

int pthread_create (pthread_t* thread, const pthread_attr_t* attributes, void* (*start) (void*), void* argument)
{
    // No internal name to bind to: the C library's own, looked up on the first call (never a watched one: the
    // program starts threads before it watches any).
    using Create = int (*) (pthread_t*, const pthread_attr_t*, void* (*) (void*), void*);
    static const auto real = reinterpret_cast<Create> (::dlsym (RTLD_NEXT, "pthread_create"));
    noteThreadStart();
    return real (thread, attributes, start, argument);
}
}
#endif

namespace ClapTest
{
RealtimeWatch::RealtimeWatch() noexcept
{
    allocationCount = 0;
    lockCount = 0;
    threadStartCount = 0;
    watching = true;
}

RealtimeWatch::~RealtimeWatch()
{
    watching = false;
}

int RealtimeWatch::allocations() const noexcept
{
    return allocationCount;
}

int RealtimeWatch::locks() const noexcept
{
    return lockCount;
}

int RealtimeWatch::threadStarts() const noexcept
{
    return threadStartCount;
}

bool RealtimeWatch::isAvailable() noexcept
{
    return MORVEX_REALTIME_WATCH != 0;
}
} // namespace ClapTest
