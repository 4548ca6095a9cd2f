// Saves measured from outside: the built program started on a page, driven
// over loopback HTTP as the page runtime drives it.
#pragma once

namespace fernwick::bench {

// Runs `rounds` rounds of every page size and history length; each round
// starts the program afresh. Answers the process exit code.
int RunHTTPSaves(int rounds);

}  // namespace fernwick::bench
