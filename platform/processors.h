// Processors and thread priorities.
//
// "Processor n" (1-based) is the n-th CPU of the set this process may run on (its affinity set
// at program start), so binding never reaches outside a restricted set. At most 32 are used.
//
// Priorities keep the levels the programs use (-15 idle, -2 lowest, -1 below normal, 0 normal,
// 1 above normal, 2 highest, 15 time critical) and become per-thread nice values relative to the
// program's value at start. A raise the system refuses (no privilege) is skipped silently.
#pragma once

#include <pthread.h>
#include <sched.h>

#include <vector>

namespace kp {

inline constexpr int kMaxProcessors = 32;

// The CPUs of the process's allowed set, in ascending order (at most 32).
const std::vector<int>& AllowedCpus();
// The number of processors: the size of the allowed set, at most 32.
int GetNumProcessors();
// The system CPU number of processor n (1-based), or -1 when there is no such processor.
int CpuOfProcessor(int n);

// Binds a thread to processor n alone; false when n is out of range or the system refuses.
bool BindThreadToProcessor(pthread_t thread, int n);

// Keeps the calling thread on the CPU it is running on while the object lives, and gives it back
// its earlier set of CPUs when the object goes. A thread that sleeps between short timed passes
// (waiting for the display, say) is otherwise often woken on another CPU, whose caches hold none
// of the data the next pass works on. Nothing is changed when the set cannot be read or set.
class StayOnThisCpu {
public:
    StayOnThisCpu();
    ~StayOnThisCpu();
    StayOnThisCpu(const StayOnThisCpu&) = delete;
    StayOnThisCpu& operator=(const StayOnThisCpu&) = delete;

private:
    cpu_set_t before_;
    int cpu_ = -1;  // the CPU held on, or -1 when nothing was changed
};

// The nice value (relative to the start value) of a priority level.
int NiceOffsetOfPriority(int priority);
// Sets the calling thread's priority level. False only when the level could not be applied at
// all; a refused raise leaves the thread where it is and still counts as done.
bool SetCurrentThreadPriority(int priority);
// The calling thread's current nice value.
int CurrentThreadNice();

}  // namespace kp
