// The "run" of full access: its arguments checked, the command's
// environment (the login environment without the core's own variables, the
// call's own entries after it in name order) and the worker operation that
// runs it.
//
// Arguments (a JSON object): command (1 to 4,096 bytes, no NUL), args (at
// most 4,096 texts without NUL), cwd (absolute; empty: the folder of the
// app's document), env (names ^[A-Za-z_][A-Za-z0-9_]*$ that are not the
// core's own, values without NUL), stdin (at most 16 MiB), timeoutMs (0 to
// 86,400,000), stream. Command, arguments and environment together at most
// 524,288 bytes. A run whose operation would not fit one worker line
// through the window (24 MiB, its text JSON-escaped) is refused too.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/apps/worker/protocol.h"
#include "lib/base/error.h"

namespace fernwick::appfiles {

inline constexpr size_t kMaxCommandBytes = 4096;
inline constexpr size_t kMaxArgs = 4096;
inline constexpr size_t kMaxStdinBytes = 16777216;
inline constexpr int64_t kMaxTimeoutMs = 86400000;
inline constexpr size_t kMaxRunBytes = 524288;
// The longest line a window and its worker take, its line feed included.
inline constexpr size_t kMaxWorkerLine = 25165824;

// A checked run.
struct RunCall {
  std::string command;
  std::vector<std::string> args;
  std::map<std::string, std::string> env;  // in byte order of the names
  std::string stdin_text;
  int64_t timeout_ms = 0;
  bool stream = false;
  std::string dir;  // the working folder, cleaned

  // The command followed by its arguments.
  std::vector<std::string> Words() const;
};

// The run of raw (the call's JSON arguments); document is the app's
// document, whose folder is the working folder when cwd is empty. Errors
// start "appfiles: " and have the code "invalid".
base::Result<RunCall> CheckRun(std::string_view raw, const std::string& document);

// Whether name is one of the core's own (it begins "FERNWICK_" in any case).
bool HostOwnName(std::string_view name);

// base without the core's own names and the names env sets, then env's
// entries as NAME=value in name order.
std::vector<std::string> CommandEnv(const std::vector<std::string>& base,
                                    const std::map<std::string, std::string>& env);

// The worker operation of the run over the base environment.
appworker::ExecOp ExecOf(const RunCall& run, const std::vector<std::string>& base);

// Whether the exec operation fits one "worker" frame of at most
// kMaxWorkerLine bytes (counted, with room for the frame around it).
bool FitsWorkerLine(const appworker::ExecOp& exec);

}  // namespace fernwick::appfiles
