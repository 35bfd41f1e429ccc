/*
 * Replaces the pthread and semaphore lock calls with versions that count the call and pass it on
 * to the real function. A LockCounter switches counting on for its own thread and off again when
 * destroyed; the wrappers stay in place for the whole run and merely forward when counting is off.
 */
#include "support/LockCounter.h"

#include <dlfcn.h>
#include <pthread.h>
#include <semaphore.h>

#include <utility>

namespace
{
// Each thread has its own flag and total, so no atomics are needed and other threads' locks cannot
// leak in.
thread_local bool counting = false;
thread_local long lockCount = 0;

void count() noexcept
{
    // Called ahead of the real function, so a try that fails or a wait that times out counts as
    // well.
    if (counting)
        ++lockCount;
}

// The real function behind an interposed one, from the next object in the lookup order.
template <typename Fn> Fn real (const char* name) noexcept { return reinterpret_cast<Fn> (dlsym (RTLD_NEXT, name)); }

// Has only constant initialisers, so the objects below are ready before any dynamic initialiser
// runs. A lock taken that early finds a null pointer and resolves it on the spot.
template <typename Fn> struct Real
{
    const char* name;
    Fn fn = nullptr;

    Fn get() noexcept
    {
        // dlsym may lock on its own; those calls must reach glibc, not count, and not resolve again.
        if (fn == nullptr)
        {
            // The old flag is put back instead of plain true, because get also runs on threads
            // that are not counting.
            const bool was = std::exchange (counting, false);
            fn = real<Fn> (name);
            counting = was;
        }
        return fn;
    }
};

Real<int (*) (pthread_mutex_t*)> mutexLock {"pthread_mutex_lock"};
Real<int (*) (pthread_mutex_t*)> mutexTrylock {"pthread_mutex_trylock"};
Real<int (*) (pthread_mutex_t*, const timespec*)> mutexTimedlock {"pthread_mutex_timedlock"};
Real<int (*) (pthread_rwlock_t*)> rdlock {"pthread_rwlock_rdlock"};
Real<int (*) (pthread_rwlock_t*)> wrlock {"pthread_rwlock_wrlock"};
Real<int (*) (pthread_rwlock_t*)> tryrdlock {"pthread_rwlock_tryrdlock"};
Real<int (*) (pthread_rwlock_t*)> trywrlock {"pthread_rwlock_trywrlock"};
Real<int (*) (pthread_spinlock_t*)> spinLock {"pthread_spin_lock"};
Real<int (*) (pthread_spinlock_t*)> spinTrylock {"pthread_spin_trylock"};
Real<int (*) (sem_t*)> semWait {"sem_wait"};
Real<int (*) (sem_t*, const timespec*)> semTimedwait {"sem_timedwait"};

// Resolved before main, while one thread runs, so later calls never reach dlsym.
[[maybe_unused]] const bool resolved = []
{
    mutexLock.get(), mutexTrylock.get(), mutexTimedlock.get(), rdlock.get(), wrlock.get(), tryrdlock.get(),
        trywrlock.get(), spinLock.get(), spinTrylock.get(), semWait.get(), semTimedwait.get();
    // The value itself is not used; it gives the constant an initialiser, which is what makes the
    // lookups run.
    return true;
}();
} // namespace

// C linkage keeps the names unmangled, so the dynamic linker binds callers to these definitions.
// Unlocks and semaphore posts are not defined here and go straight to the library.
extern "C"
{
    int pthread_mutex_lock (pthread_mutex_t* m)
    {
        count();
        // Arguments and result pass through unchanged, so callers see the real locking behaviour.
        // The other wrappers follow the same pattern.
        return mutexLock.get() (m);
    }
    int pthread_mutex_trylock (pthread_mutex_t* m)
    {
        count();
        return mutexTrylock.get() (m);
    }
    int pthread_mutex_timedlock (pthread_mutex_t* m, const timespec* t)
    {
        count();
        return mutexTimedlock.get() (m, t);
    }
    int pthread_rwlock_rdlock (pthread_rwlock_t* l)
    {
        count();
        return rdlock.get() (l);
    }
    int pthread_rwlock_wrlock (pthread_rwlock_t* l)
    {
        count();
        return wrlock.get() (l);
    }
    int pthread_rwlock_tryrdlock (pthread_rwlock_t* l)
    {
        count();
        return tryrdlock.get() (l);
    }
    int pthread_rwlock_trywrlock (pthread_rwlock_t* l)
    {
        count();
        return trywrlock.get() (l);
    }
    int pthread_spin_lock (pthread_spinlock_t* l)
    {
        count();
        return spinLock.get() (l);
    }
    int pthread_spin_trylock (pthread_spinlock_t* l)
    {
        count();
        return spinTrylock.get() (l);
    }
    int sem_wait (sem_t* s)
    {
        count();
        return semWait.get() (s);
    }
    int sem_timedwait (sem_t* s, const timespec* t)
    {
        count();
        return semTimedwait.get() (s, t);
    }
}

namespace caldrith::test
{
LockCounter::LockCounter()
{
    // The total belongs to the thread, not the object. A second counter on the same thread would
    // reset the first one's count, and destroying either would stop counting for both.
    lockCount = 0;
    counting = true;
}

LockCounter::~LockCounter() { counting = false; }

// Reads the calling thread's total, so it must be called on the thread that created the counter.
long LockCounter::locks() const { return lockCount; }
} // namespace caldrith::test
