// Saves measured from outside: the built program started on a page, driven
// over loopback HTTP as the page runtime drives it.
#pragma once

namespace fernwick::bench {

// Runs `rounds` rounds of every page size and history length (or only of
// size_mib MiB pages into prefill versions with saves saves, when size_mib is
// set); each round starts the program afresh. Answers the process exit code.
int RunHTTPSaves(int rounds, int size_mib = 0, int prefill = 0, int saves = 0);

}  // namespace fernwick::bench
