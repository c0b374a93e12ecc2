// What the program's user-interface thread does inside each memory test, read from outside the
// program by the kernel's tracer: no flag, variable or line of the program is needed, and the
// program does no work of its own for it.
//
// Two probes mark each test: the entry of kp::StayOnThisCpu's constructor, which DoMemTest calls
// once per test just before the first timed pass, and the entry of passtring, whose first call
// after that appends the test's result line just after the last pass (and the pump after it).
// Between the two marks the tracer records the thread's switches (sched_switch: one that leaves
// the thread asleep is voluntary) and what it writes (writev and sendmsg, the calls through which
// xcb sends to the display). Each probe costs a trap of a few microseconds, outside every timed
// pass; each recorded switch or write a fraction of a microsecond, in the pumps where they happen.
// Needs the tracer's file system (/sys/kernel/tracing) and the right to use it (root).
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// One test's span, from just before its first timed pass to its result line.
struct PassSpan {
    long voluntary = 0;   // voluntary switches of the thread (it went to sleep)
    long long bytes = 0;  // bytes it wrote to the display connection
};

class ProgramTrace {
public:
    ProgramTrace() = default;
    ProgramTrace(const ProgramTrace&) = delete;
    ProgramTrace& operator=(const ProgramTrace&) = delete;
    ~ProgramTrace();

    // Sets the probes on the program's binary (an absolute path); false, with the reason, when the
    // tracer cannot be used.
    bool Open(const std::string& binary, std::string* why);
    // Starts recording the thread tid (the program's user-interface thread) from an empty record.
    bool Begin(pid_t tid);
    // Stops recording; the spans of the tests in the order they ran, and the bytes the thread
    // wrote over the whole record.
    std::vector<PassSpan> End(long long* all_bytes);

private:
    bool Write(const std::string& file, const std::string& text, bool append = false) const;
    void EnableAll(bool on) const;
    void RemoveLeftovers() const;
    std::string root_;      // the tracer's file system
    std::string instance_;  // our own record, under instances/
    std::string group_;     // the group of our probes
    bool probes_ = false;
};
