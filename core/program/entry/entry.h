// The core program's entry: decides what this process is (a worker, a
// sub-command, a flag-only run, the host) and runs it.
#pragma once

namespace fernwick::fernwick {

// Runs the program with the process's arguments; gives the exit code.
int Main(int argc, char** argv);

}  // namespace fernwick::fernwick
