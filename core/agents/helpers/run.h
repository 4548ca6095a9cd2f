// Running one helper program for one request of a served page.
//
// Raw: each non-empty line of standard output (at most 4,096 bytes kept)
// is a status; the exit status decides between a result and an error.
// JSON lines: standard output follows the record protocol (records.h) and
// the terminal record is the outcome unless the run failed first; the
// first failure seen (the context's end, a bad record, a crash, output
// left open 2 s after the exit) wins.
//
// The helper leads a process group of its own. A time-out or cancellation
// is noted as the run's outcome first, then sends SIGTERM to the group and
// SIGKILL 5 s later; nothing the helper prints after that (statuses, bad
// records, a late result) reaches the caller. A normal exit leaves the
// group alone. A run waits at most 5 s after the exit for the helper's
// input and error pipes and 2 s for its output.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/agents/helpers/event.h"
#include "lib/base/context.h"

namespace fernwick::helper {

// Where the helper's standard error goes, then the run's closing line.
class ErrorWriter {
 public:
  virtual ~ErrorWriter() = default;
  virtual void Write(std::string_view bytes) = 0;
  // Called right after the helper exits.
  virtual void Flush() {}
};

struct RunRequest {
  std::vector<std::string> argv;
  std::string dir;                              // empty: ours
  std::optional<std::vector<std::string>> env;  // absent: ours
  std::chrono::milliseconds timeout{0};         // 0: none
  bool structured = false;
  bool login_path = false;
  std::string stdin_bytes;
  ErrorWriter* stderr_writer = nullptr;
  // Bytes a result's value may have; a larger one ends the run as the
  // error "helper_result_too_large" (also in the closing line). 0: none.
  int64_t result_limit = 0;
};

// Runs the helper; emit gets every event in order, never concurrently, the
// last one terminal; Run returns after that call.
void Run(const base::Context& ctx, const std::function<void(Event)>& emit, const RunRequest& req);

// How long a run waits for the helper's output after its exit, and for
// the helper after SIGTERM or for its other pipes after the exit.
inline constexpr auto kOutputDrain = std::chrono::seconds(2);
inline constexpr auto kWaitDelay = std::chrono::seconds(5);
inline constexpr size_t kRawLine = 4'096;

}  // namespace fernwick::helper
