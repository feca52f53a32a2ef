// The process's worker threads, shared by every operation that splits its work (table hashing,
// CSV formatting, ...).
//
// One pool for the whole process, started on first use with a thread for each hardware thread the
// process may use (on Linux, the processors its affinity allows). The calling thread always takes
// part in its own work, so a pool of one thread runs everything on the caller, in order. Work is cut into pieces whose bounds depend only on the
// size of the work and the grain asked for, never on the number of threads: an operation that
// combines its pieces in order gives the same result on any number of threads.
//
// Thread-safety: parallelFor may be called from any thread, also from several at once, and from
// inside a piece (the inner call then runs on the calling thread alone). setThreadCount must not be
// called while work is running.
#pragma once

#include <cstddef>
#include <functional>

namespace veltora::platform {

// The number of threads that work on one call (the caller included); at least 1.
std::size_t threadCount();

// Sets the number of threads (0 = the hardware threads the process may use). Meant for tests and
// benchmarks: 1 runs everything on the caller.
void setThreadCount(std::size_t threads);

// Calls body(begin, end) for consecutive pieces [begin, end) covering [0, count), each `grain`
// long except the last, and returns when all are done. Pieces may run in any order and at the same
// time; the first exception thrown by a piece is rethrown here after the running pieces finish
// (pieces not yet started are skipped).
void parallelFor(std::size_t count, std::size_t grain,
                 const std::function<void(std::size_t begin, std::size_t end)>& body);

// Calls task(i) for every i in [0, count), one piece each (parallelFor with a grain of 1).
inline void parallelTasks(std::size_t count, const std::function<void(std::size_t index)>& task) {
  parallelFor(count, 1, [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) task(i);
  });
}

// Gives the memory that the process's allocator holds free back to the system. The pool's threads
// allocate from arenas of their own and free what others allocated, so after a large piece of work
// the arenas hold much that nothing uses, and what comes next does not fit in it. Scans every free
// page: call it between large steps, not inside them.
void releaseFreeMemory();

}  // namespace veltora::platform
