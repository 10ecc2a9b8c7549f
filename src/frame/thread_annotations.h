// Thread-safety annotations: which lock guards a member, which locks a function needs,
// takes or gives back.
//
// Clang checks them at compile time with -Wthread-safety (the project's Clang build
// turns it on, and -Werror makes a broken promise a build failure); other compilers see
// nothing. They name capabilities, not particular lock types: src/frame/mutex.h declares
// the lock types that carry them.
//
//   Mutex mutex_;
//   std::map<std::string, int> counts_ GUARDED_BY(mutex_);
//   void Bump(const std::string& name) REQUIRES(mutex_);    // caller holds mutex_
//   void Reset() EXCLUDES(mutex_);                          // caller must not hold it
//
// Thread-safety: macros only.

#ifndef VANTIQUERY_FRAME_THREAD_ANNOTATIONS_H_
#define VANTIQUERY_FRAME_THREAD_ANNOTATIONS_H_

#if defined(__clang__)
#define VANTIQUERY_THREAD_ATTRIBUTE(x) __attribute__((x))
#else
#define VANTIQUERY_THREAD_ATTRIBUTE(x)
#endif

// On a class: its objects are locks (capabilities) of the named kind ("mutex").
#define CAPABILITY(kind) VANTIQUERY_THREAD_ATTRIBUTE(capability(kind))

// On a class: an object that holds a lock from its construction to its destruction.
#define SCOPED_CAPABILITY VANTIQUERY_THREAD_ATTRIBUTE(scoped_lockable)

// On a member: read and written only with the lock held (reading needs it held shared
// at least).
#define GUARDED_BY(lock) VANTIQUERY_THREAD_ATTRIBUTE(guarded_by(lock))

// On a pointer member: what it points to is read and written only with the lock held;
// the pointer itself is not guarded.
#define PT_GUARDED_BY(lock) VANTIQUERY_THREAD_ATTRIBUTE(pt_guarded_by(lock))

// On a function: the caller holds the locks, exclusively or at least shared.
#define REQUIRES(...) VANTIQUERY_THREAD_ATTRIBUTE(requires_capability(__VA_ARGS__))
#define REQUIRES_SHARED(...) VANTIQUERY_THREAD_ATTRIBUTE(requires_shared_capability(__VA_ARGS__))

// On a function: it takes the locks (exclusively or shared) and returns holding them.
// Without an argument on a member of a lock type, the lock is the object itself.
#define ACQUIRE(...) VANTIQUERY_THREAD_ATTRIBUTE(acquire_capability(__VA_ARGS__))
#define ACQUIRE_SHARED(...) VANTIQUERY_THREAD_ATTRIBUTE(acquire_shared_capability(__VA_ARGS__))

// On a function: the caller holds the locks (exclusively or shared); it gives them back.
#define RELEASE(...) VANTIQUERY_THREAD_ATTRIBUTE(release_capability(__VA_ARGS__))
#define RELEASE_SHARED(...) VANTIQUERY_THREAD_ATTRIBUTE(release_shared_capability(__VA_ARGS__))

// On a function: the caller must not hold the locks (the function takes them itself, and
// they do not nest).
#define EXCLUDES(...) VANTIQUERY_THREAD_ATTRIBUTE(locks_excluded(__VA_ARGS__))

// On a function: it checks at run time that the lock is held, and from there on the
// analysis takes it as held.
#define ASSERT_CAPABILITY(lock) VANTIQUERY_THREAD_ATTRIBUTE(assert_capability(lock))

// On a function: not checked. For the few places whose locking the analysis cannot
// follow; say why beside each use.
#define NO_THREAD_SAFETY_ANALYSIS VANTIQUERY_THREAD_ATTRIBUTE(no_thread_safety_analysis)

#endif  // VANTIQUERY_FRAME_THREAD_ANNOTATIONS_H_
