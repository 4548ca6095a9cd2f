// Saves measured from outside: the built program started on a page, driven
// over loopback HTTP as the page runtime drives it.
#pragma once

#include <string>

namespace fernwick::bench {

// Runs `rounds` rounds of every row (page shape and size, single file or
// served folder, history length), or of the rows whose name holds only, or
// only of size_mib MiB pages into prefill versions with saves saves when
// size_mib is set; each round starts the program afresh. Answers the
// process exit code (2 when a round missed its goal).
int RunHTTPSaves(int rounds, int size_mib = 0, int prefill = 0, int saves = 0, const std::string& only = "");

}  // namespace fernwick::bench
