// Lock rules the compiler checks: Clang's thread-safety attributes behind
// QV_ macros (-Wthread-safety); under other compilers they are empty.
#pragma once

#if defined(__clang__)
#define QV_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define QV_THREAD_ANNOTATION(x)
#endif

// A type whose objects are locks ("mutex").
#define QV_CAPABILITY(name) QV_THREAD_ANNOTATION(capability(name))
// A type that holds a lock for its own lifetime (MutexLock).
#define QV_SCOPED_CAPABILITY QV_THREAD_ANNOTATION(scoped_lockable)

// A member read or written only while `lock` is held.
#define QV_GUARDED_BY(lock) QV_THREAD_ANNOTATION(guarded_by(lock))
// A pointer member whose target is used only while `lock` is held.
#define QV_PT_GUARDED_BY(lock) QV_THREAD_ANNOTATION(pt_guarded_by(lock))

// The caller holds the locks when it calls.
#define QV_REQUIRES(...) QV_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
// The caller does not hold the locks (the function takes them itself).
#define QV_EXCLUDES(...) QV_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))

// The function takes, or gives back, the locks (none named: the object).
#define QV_ACQUIRE(...) QV_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define QV_RELEASE(...) QV_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define QV_TRY_ACQUIRE(...) \
  QV_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))

// After the call the analysis takes the lock as held (checks nothing itself).
#define QV_ASSERT_CAPABILITY(lock) QV_THREAD_ANNOTATION(assert_capability(lock))
// The function returns a reference to `lock`.
#define QV_RETURN_CAPABILITY(lock) QV_THREAD_ANNOTATION(lock_returned(lock))

// The function is left out of the analysis.
#define QV_NO_THREAD_SAFETY_ANALYSIS \
  QV_THREAD_ANNOTATION(no_thread_safety_analysis)
