// The live-room service program over its standard streams.
//
// The core writes one compact JSON object per line to the program's
// standard input and reads short answer lines from its standard output:
//   core → program   {"v":1,"secret":"<64 hex>"}            (bootstrap)
//   program → core   READY {"url":"http://127.0.0.1:P","epoch":"<16 hex>","pid":N}
//   core → program   {"host":{"url","secret","epoch","roots":[{"id","path","url"}]}}
//   program → core   ATTACHED
//   core → program   {"sync":{"v":1,"serverUrl":"…","key":"…"}}  (serverUrl left out when empty)
//   program → core   SYNC KEY HELD | SYNC KEY REFUSED
//   core → program   {"sync":{"v":1,"key":null}}
//   program → core   SYNC KEY CLEARED
// Exchanges (a line written, its answer awaited) run one at a time; lines
// that are not the awaited answer are logged and passed over.
// Closing standard input asks the program to end. Other output lines are
// logged as "stdout: LINE", standard error lines as they are, and the last
// 20 standard error lines are kept for error texts.
//
// A LineProcess owns three threads (the two stream readers and the waiter);
// destroying it kills the program's process group and joins them.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "lib/base/error.h"
#include "lib/base/process.h"

namespace fernwick::servicerun {

using LogFn = std::function<void(std::string_view line)>;

// The READY line's record.
struct Ready {
  std::string url;
  std::string epoch;
  int64_t pid = 0;
};

// One served folder as the program learns it.
struct Root {
  std::string id;
  std::string path;
  std::string url;  // "http://<name>.<product host>:<port>"
};

// The host line's record: the core's control address and secret, the
// served-folder event epoch and the mounted folders.
struct HostLine {
  std::string url;
  std::string secret;
  std::string epoch;
  std::vector<Root> roots;
};

// The host line as written: {"host":{...}}, compact, keys in this order.
std::string HostLineText(const HostLine& h);
// The sync key line and the clear line as written.
std::string SyncKeyLineText(const std::string& server_url, const std::string& key);
std::string ClearSyncKeyLineText();
// A root as a JSON object {"id","path","url"}.
std::string RootText(const Root& r);
// The words of FERNWICK_SERVICE_CMD split at runs of white space; empty when
// unset or blank.
std::vector<std::string> CommandFromEnv();
// A limit written as a duration: "20s", "250ms", "1.5s".
std::string DurationText(std::chrono::milliseconds d);

struct StartOptions {
  std::vector<std::string> command;  // the program, then its words
  std::string secret;                // the bootstrap secret
  std::string data_dir;              // passed after "--data-dir"
  std::chrono::milliseconds limit{20'000};
  LogFn log;  // may be empty
  // Asked while waiting for READY; true ends the start ("spawn: context
  // canceled; ...") and the program.
  std::function<bool()> stop;
};

class LineProcess {
 public:
  struct Started;
  // Starts the program and waits for its READY line. Every failure has
  // already ended the program.
  static base::Result<Started> Start(const StartOptions& o);

  ~LineProcess();
  LineProcess(const LineProcess&) = delete;
  LineProcess& operator=(const LineProcess&) = delete;

  // Writes the host line and waits up to limit for "ATTACHED".
  base::Status Attach(const HostLine& h, std::chrono::milliseconds limit);
  // Hands over the sync key: fine on "SYNC KEY HELD", "the service refused
  // the sync key line" on "SYNC KEY REFUSED".
  base::Status SendSyncKey(const std::string& server_url, const std::string& key, std::chrono::milliseconds limit);
  // Takes the sync key back; waits for "SYNC KEY CLEARED".
  base::Status ClearSyncKey(std::chrono::milliseconds limit);
  // Closes standard input and waits up to limit for the end; kills after it.
  // On return the kept standard error lines are complete (2 seconds at most).
  void Close(std::chrono::milliseconds limit);
  // Kills the program's process group and waits until it has been reaped.
  void Kill();
  // Waits up to limit for the end; true once it has ended.
  bool WaitDone(std::chrono::milliseconds limit);
  // Whether the program has ended (and was reaped).
  bool Done() const;
  // The exit code; -1 while running and when a signal ended it.
  int ExitCode() const;
  // "stderr: a | b" of the kept lines, or "no stderr output".
  std::string StderrText() const;
  pid_t pid() const { return pid_; }

 private:
  LineProcess() = default;
  void ReadStdout(int fd);
  void ReadStderr(int fd);
  void AwaitExit();
  void Log(std::string_view line);
  base::Status WriteLine(std::string_view text);
  // Writes text (the line `what`, for errors under `name`) and waits up to
  // limit for one of answers; returns the answer seen. Never kills.
  base::Result<std::string> Exchange(std::string_view name, std::string_view what, std::string_view text,
                                     std::initializer_list<std::string_view> answers,
                                     std::chrono::milliseconds limit);
  // The died error: waits for the end and the last stderr lines first.
  base::Error Died(std::string_view expected);

  base::Process proc_;
  pid_t pid_ = -1;
  std::mutex write_mu_;     // one line at a time; guards proc_'s stdin
  std::mutex exchange_mu_;  // one exchange at a time
  std::mutex log_mu_;
  LogFn log_;

  mutable std::mutex mu_;  // guards everything below and proc_'s process
  std::condition_variable cv_;
  std::deque<std::string> lines_;
  std::deque<std::string> tail_;
  bool out_done_ = false;
  bool err_done_ = false;
  bool done_ = false;
  int code_ = -1;

  std::thread out_reader_, err_reader_, waiter_;
};

struct LineProcess::Started {
  std::unique_ptr<LineProcess> process;
  Ready ready;
};

}  // namespace fernwick::servicerun
