// The two lines the desktop app and the core exchange at start, over the
// core's standard input and output, before anything else.
//
//   app -> core: {"v":1,"secret":"<64 lower-case hex>"}\n  (at most 4096 bytes)
//   core -> app: "READY " {"v","shell","port","epoch","pid","version"} \n
//             or "FAILED " {"v","code","port"?,"message"?} \n
// JSON is compact with <, > and & escaped as \u003c, \u003e, \u0026.
#pragma once

#include <string>

#include "lib/base/error.h"

namespace fernwick::shellapi {

inline constexpr size_t kBootstrapBuffer = 4096;

struct Bootstrap {
  int version = 0;
  std::string secret;
  // Bytes read past the line (the rest of standard input starts with them).
  std::string rest;
};

// Reads and checks the bootstrap line from fd.
base::Result<Bootstrap> ReadBootstrap(int fd);
// Parses one bootstrap line (without its line feed).
base::Result<Bootstrap> ParseBootstrap(std::string_view line);

struct Ready {
  int v = 1;
  std::string shell;
  int port = 0;
  std::string epoch;
  int pid = 0;
  std::string version;
};

// The READY line, line feed included.
std::string ReadyLine(const Ready& r);
// The FAILED line for code, port (left out when 0) and message (left out
// when empty), line feed included.
std::string FailedLine(std::string_view code, int port, std::string_view message);

// Writes all of text to fd.
base::Status WriteLine(int fd, std::string_view text);

}  // namespace fernwick::shellapi
