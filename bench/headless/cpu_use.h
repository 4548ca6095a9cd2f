// CPU time used, for figures that the machine's load moves less than the
// time a round takes: the calling thread's own, and a process tree's (a
// sandbox's bubblewrap, its init and the runtime; every thread of each).
#pragma once

#include <sys/types.h>

namespace fernwick::bench {

// Microseconds of CPU the calling thread has used.
double ThreadCpuUs();

// Microseconds of CPU used by pid and every process below it, as the
// scheduler counts them (/proc/<pid>/task/<tid>/schedstat); processes that
// ended meanwhile are not counted.
double TreeCpuUs(pid_t pid);

}  // namespace fernwick::bench
