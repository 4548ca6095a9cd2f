// Programs the app host library starts: each in a session of its own, with
// standard input and output on /dev/null and only the three standard
// descriptors open.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace fernwick::apphost {

// Starts argv without waiting for it: a short-lived middle process starts it
// and is reaped at once, so nothing is left to wait for. False when it could
// not be started.
bool StartInSession(const std::vector<std::string>& argv);

// Runs argv and waits at most limit for it: its exit status, or -1 when it
// could not start, a signal ended it, or it outlived the limit (it is then
// killed). Blocks the calling thread.
int RunInSession(const std::vector<std::string>& argv, std::chrono::milliseconds limit);

// Runs argv and gives its standard output once it ended with 0, else none.
// Waits as long as the program runs: for a person's answer in a chooser.
std::optional<std::string> OutputOf(const std::vector<std::string>& argv);

}  // namespace fernwick::apphost
