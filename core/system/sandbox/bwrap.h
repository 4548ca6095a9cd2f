// The bubblewrap command line of a confined program.
//
// The program sees a root of its own holding only: the files it is given,
// read-only at their own paths (each symbolic link on the way to a file is
// made again, so a path reaches the same file as outside), a fresh /proc,
// a minimal /dev and an empty /tmp. Nothing in it takes writes, /tmp
// included: a file the program could write it could also run (bubblewrap
// mounts its tmpfs without noexec, and the kernel's Landlock, which could
// refuse running it, cannot be set up for the program from outside
// bubblewrap: a Landlock domain refuses the mounts bubblewrap makes), and a
// writable tmpfs would hold the computer's memory outside the program's own
// limits. It runs in new user, mount, PID, IPC, UTS, cgroup and network
// namespaces (the network one holds only `lo`), without any capability
// (also when Fernwick runs as root), may not make further user namespaces,
// ends with its parent, gets exactly the environment given (and PWD, the
// working folder, which bubblewrap always sets) and the seccomp filter on
// the descriptor given.
//
// With an info and a block descriptor, bubblewrap writes a JSON object
// naming the confined program's process ("child-pid") to the first and
// waits for a byte on the second before it runs the program, so that the
// caller can set that process's limits first (prlimit).
//
// It stays in the caller's session: a session of its own (bubblewrap's
// --new-session) also puts it in a scheduling group of its own, and each
// wake-up between the caller and a program in another group cost a round
// trip over pipes about 4 us (a quarter of it) on a loaded machine. What the
// new session guarded, the terminal, is guarded otherwise: /dev/tty opens
// nothing, the seccomp filter refuses pushing input and taking the
// foreground (seccomp_filter.h), as bubblewrap's manual advises without it,
// and the caller starts it in a process group of its own, a background one
// of the session, so job control refuses it the terminal's input and the
// terminal's keys signal the caller alone.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "lib/base/error.h"

namespace fernwick::sandbox {

struct Confinement {
  std::string bwrap;                       // the bubblewrap program
  std::vector<std::string> read_only;      // absolute paths of files to show
  std::vector<std::pair<std::string, std::string>> env;  // the whole environment
  std::string dir;                         // working folder inside; "" for /
  int seccomp_fd = -1;                     // descriptor number in bwrap; -1 none
  int info_fd = -1;                        // descriptor number in bwrap; -1 none
  int block_fd = -1;                       // descriptor number in bwrap; -1 none
  std::vector<std::string> argv;           // the confined program and its arguments
};

// The whole command line, bwrap first. Errors start "sandbox: " (a path
// that is not absolute, or a chain of links too long).
base::Result<std::vector<std::string>> BwrapArgv(const Confinement& c);

// The path of bubblewrap on PATH; an error "sandbox: bubblewrap (bwrap) is
// not installed" when there is none.
base::Result<std::string> FindBwrap();

}  // namespace fernwick::sandbox
