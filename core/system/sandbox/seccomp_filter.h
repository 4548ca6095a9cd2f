// The system-call filter of a confined program, compiled to the classic BPF
// form that bubblewrap's --seccomp loads from a descriptor.
//
// Everything is allowed but: socket and socketpair of any family other than
// AF_UNIX (EACCES), ptrace, process_vm_readv and process_vm_writev (EPERM),
// a new process (fork, vfork and a clone that is no thread, EPERM; clone3,
// ENOSYS, so that threads are made with clone), so the program is one
// process whatever it runs,
// and the terminal requests TIOCSTI, TIOCLINUX and TIOCSPGRP (EPERM): the
// program stays in Fernwick's session (bwrap.h), so these guard the
// terminal that session may have.
// System calls of another architecture (32-bit entry points, x32) end the
// calling thread, so the rules cannot be stepped around.
#pragma once

#include "lib/base/error.h"

namespace fernwick::sandbox {

// A new descriptor (close-on-exec, positioned at 0) holding the compiled
// filter; the caller closes it. Errors start "sandbox: ".
base::Result<int> SeccompFilterFd();

}  // namespace fernwick::sandbox
