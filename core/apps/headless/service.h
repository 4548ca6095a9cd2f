// The records of the service manager: its settings, one service to run, one
// call and its caller, the power calls a service makes, a service's state
// and the error every service operation gives.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/apps/declaration/declaration.h"
#include "lib/base/context.h"
#include "lib/base/error.h"

namespace fernwick::svcrun {

using Duration = std::chrono::steady_clock::duration;

// What a service asks of the core's powers (other than net.fetch).
struct PowerCall {
  std::string id;      // the service's own id of the call
  std::string power;
  std::string method;
  std::string args;    // raw JSON, may be empty
  // Sends one event of this call to the service while it runs.
  std::function<void(std::string_view stream, std::string_view data)> on_event;
};

struct PowerReply {
  bool ok = false;
  std::string value;  // raw JSON on success, may be empty
  std::string code;
  std::string message;
};

// A service's status as State reports it.
inline constexpr std::string_view kStarting = "starting";
inline constexpr std::string_view kRunning = "running";
inline constexpr std::string_view kStopped = "stopped";
inline constexpr std::string_view kRestarting = "restarting";
inline constexpr std::string_view kFailed = "failed";

struct State {
  std::string service_id;
  std::string service_name;
  std::string status;  // one of the statuses above
  int64_t pid = 0;
  std::chrono::system_clock::time_point started_at{};  // zero when no process
  std::string last_error;
  int active_calls = 0;
  bool keep_running = false;
  std::string code_hash;
};

// What one service's runtime may use of the computer; hitting the memory
// bound ends it as a crash with a notice of its own.
struct RuntimeLimits {
  int64_t memory_bytes = 0;  // address space, 2 GiB (the runtime alone takes about 0.7)
  int open_files = 0;        // 256
};

struct Config {
  std::string node_path;    // the script runtime; empty: services cannot run
  std::string script_path;  // the runner script; empty: services cannot run
  // Answers a power call other than net.fetch; absent: "unavailable".
  std::function<PowerReply(const base::Context&, const std::string& service_id, const PowerCall&)> on_power_call;
  // Answers net.fetch in place of the fetch broker (fetch_broker.h); absent:
  // the broker.
  std::function<PowerReply(const base::Context&, const std::string& service_id, std::string_view args)> on_fetch;
  std::function<void(const std::string& service_id, const State&)> on_state_change;
  std::function<void(const std::string& line)> logf;
  int max_concurrent_per_service = 0;  // 8
  // Power calls of one service in flight at once; one more is answered
  // "busy" at once.
  int max_power_calls_per_service = 0;  // 64
  int64_t max_reply_bytes = 0;         // 16 MiB, its line feed counted
  Duration default_idle_timeout{};     // 120 s
  Duration crash_window{};             // 60 s
  int max_crashes = 0;                 // 3
  Duration backoff_base{};             // 500 ms, doubled per crash, at most 10 s
  Duration start_timeout{};            // 20 s
  RuntimeLimits limits;
};

// The config with every limit that is zero or less replaced by its default.
Config WithDefaults(Config c);
RuntimeLimits WithDefaults(RuntimeLimits l);

struct Spec {
  std::string id;         // the installed app's id: the key of every table
  std::string name;       // used in log lines and sent to the service
  std::string code_hash;  // opaque; a worker serves only the hash it started with
  std::string code;       // the service's source
  std::map<std::string, pageapps::OpSpec> ops;
  std::vector<std::string> powers;
  bool keep_running = false;
  Duration idle_timeout{};  // zero or less: the config's default
};

struct CallerInfo {
  std::string kind, label, origin;
};

struct CallRequest {
  std::string op;
  std::string args;  // raw JSON, may be empty
  CallerInfo caller;
  Duration timeout{};  // zero or less: the op's timeout_ms, and when zero too none
  // Each progress report of the call (raw JSON), on the thread reading the
  // service's output (its reading task, or a caller of the same service
  // waiting for its own answer): it must return quickly and call nothing of
  // the same service.
  std::function<void(std::string_view data)> on_progress;
  // Called once on the calling thread right after the invoke went to the
  // service and before its answer is waited for, so that what the caller
  // does beside the call (a log line) is done while the service works. Not
  // called when the call ends before it reached the service.
  std::function<void()> on_sent;
  // When set, the progress reports that came in one read with the call's
  // answer are not passed to on_progress: they are appended here, in their
  // order, before Call returns, so that the caller sends them together with
  // the answer. Reports that came without it still go to on_progress once
  // the lines of their read are handled.
  std::vector<std::string>* progress_with_answer = nullptr;
  // The caller already checked args against the op's declared arguments
  // (and their size): the call does not check them again.
  bool args_checked = false;
};

// The end of a call started without waiting (Manager::Begin): its answer
// and the progress that came in one read with it, in their order.
using CallDone = std::function<void(base::Result<std::string> answer, std::vector<std::string> progress)>;

// A service error: code (a lower-case word) and message for people; its
// text is the message, or the code when the message is empty.
base::Error ServiceError(std::string_view code, std::string_view message = {});
// The code of a service error (every error of this package is one).
inline const std::string& ErrorCode(const base::Error& e) { return e.code(); }

// The longest arguments a call may carry.
inline constexpr size_t kMaxArgBytes = 4 * 1024 * 1024;

}  // namespace fernwick::svcrun
