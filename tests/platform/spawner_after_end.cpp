// A program whose last object to end (made before every other one) starts a program and creates
// a worker at its end, after the spawner thread has been stopped. It ends with code 0 when both
// were done, 1 when either failed; without an answer it would never end.
#include <unistd.h>

#include "platform/process.h"
#include "platform/workers.h"

namespace {

struct StartsAtTheEnd {
    ~StartsAtTheEnd() {
        auto child = kp::ChildProcess::Spawn("/bin/true", {"true"});
        const bool started = child.has_value() && child->WaitFor(-1) && child->exit_code() == 0;
        bool ran = false;
        kp::WorkerTeam team(1);
        const bool created = team.Create(0, [&ran] { ran = true; }, 0);
        team.ReleaseAll();
        team.Join();
        _exit(started && created && ran ? 0 : 1);
    }
};

StartsAtTheEnd at_the_end __attribute__((init_priority(101)));

}  // namespace

int main() {
    kp::StartThreadSpawner();
    return 0;
}
