// The worker line protocol: one JSON operation per line in, one JSON result
// per line out.
//
// An operation carries a request id (1 to 64 bytes), its kind ("exec", "fs",
// "kill", "stop-all") and the record of that kind. A result carries the id
// and, in this order and only when set: pid, stream, chunk, done, exit, end,
// value (raw JSON), code. Bytes travel as standard base64.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/base/error.h"

namespace fernwick::appworker {

inline constexpr size_t kMaxIDBytes = 64;

// Error codes of results.
inline constexpr std::string_view kInvalid = "invalid";
inline constexpr std::string_view kPermissionDenied = "permission_denied";
inline constexpr std::string_view kIOError = "io_error";
inline constexpr std::string_view kTooLarge = "too_large";
inline constexpr std::string_view kUnavailable = "unavailable";
inline constexpr std::string_view kNotFound = "not_found";
inline constexpr std::string_view kStopped = "stopped";

struct ExecOp {
  std::vector<std::string> argv;
  std::string dir;
  std::vector<std::string> env;  // NAME=value, the whole environment
  std::string stdin_text;
  int64_t timeout_ms = 0;
  bool stream = false;
};

struct KillOp {
  std::string run;
  std::string end;
};

struct FSOp {
  std::string call;
  std::string root;
  std::string path;
  std::string data;  // raw bytes
  std::string deny;
  bool full = false;
};

struct Op {
  std::string id;
  std::string op;
  std::optional<ExecOp> exec;
  std::optional<KillOp> kill;
  std::optional<FSOp> fs;
};

struct Result {
  std::string id;
  int64_t pid = 0;
  std::string stream;
  std::string chunk;  // raw bytes, sent when stream is set
  bool done = false;
  std::optional<int> exit;
  std::string end;
  std::string value;  // raw JSON, "" when none
  std::string code;
};

// The operation of one line; an error when it is no JSON object of this form.
base::Result<Op> DecodeOp(std::string_view line);
// The line of an operation (no line end).
std::string EncodeOp(const Op& op);
// The line of a result (no line end).
std::string EncodeResult(const Result& r);
// The result of one line; an error when it is malformed.
base::Result<Result> DecodeResult(std::string_view line);

// JSON text helpers for values: a JSON string of text, and of bytes in base64.
std::string JSONString(std::string_view text);
std::string JSONBytes(std::string_view bytes);

}  // namespace fernwick::appworker
