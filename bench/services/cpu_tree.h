// CPU time a process tree has used, for figures the machine's load moves
// less than the time a call takes.
#pragma once

#include <sys/types.h>

namespace fernwick::bench {

// Microseconds of CPU used so far by the process pid, all its threads,
// those that ended included (its CPU-time clock); 0 once it ended.
double ProcessCpuUs(pid_t pid);

// Microseconds of CPU used so far by pid and every process below it, each
// process with all its threads, those that ended included (its CPU-time
// clock); processes that ended are not counted.
double TreeCpuUs(pid_t pid);

// The first process right below pid whose name (/proc/<pid>/comm) is comm;
// 0 when none is.
pid_t ChildNamed(pid_t pid, const char* comm);

}  // namespace fernwick::bench
