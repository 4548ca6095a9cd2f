// The client side of the single-instance socket that the socket-based
// sub-commands share: one command line out, one answer line back, and the
// exit codes scripts test.
//
// Exit codes: 0 done, 1 usage or a failure before anything was sent, 2 not
// running (or still starting after 10 s), 3 refused, 4 the running core
// predates the command, 5 failed or an answer the client does not know,
// 6 still starting (the update commands, which do not retry).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/system/platform/single_instance.h"

namespace fernwick::client {

inline constexpr int kExitDone = 0;
inline constexpr int kExitUsage = 1;
inline constexpr int kExitNotRunning = 2;
inline constexpr int kExitRefused = 3;
inline constexpr int kExitPredates = 4;
inline constexpr int kExitFailed = 5;
inline constexpr int kExitStarting = 6;

// What one exchange gave: the answer, or the exit code that ends the
// sub-command (its line already printed).
struct InstanceReply {
  std::optional<std::string> answer;
  int code = 0;
};

// True when the line can travel on the socket as it is: 1 to 4096 bytes of
// printable ASCII.
bool SendableLine(std::string_view line);

// Sends line, resending every 100 ms while the core answers "starting", for
// at most 10 seconds. display names the sub-command in the "predates" and
// "still starting" lines; the "not running" line names the line's first word.
InstanceReply InstanceAnswer(platform::SingleInstance& si, std::string_view line, std::string_view display);

// Sends line once: "starting" comes back as an answer. word names the
// sub-command in the "not running" line and in the "predates" line, which
// starts with "refused " so that a caller reading standard output sees a
// refusal.
InstanceReply InstanceAnswerOnce(platform::SingleInstance& si, std::string_view line, std::string_view word);

// Prints a served / stopped / done / refused / failed answer and gives its
// exit code.
int PrintServeAnswer(std::string_view answer);

// Sends line with InstanceAnswer and prints the answer: the exit code.
int SendInstanceFrame(platform::SingleInstance& si, std::string_view line, std::string_view display);

}  // namespace fernwick::client
