// The app's side of the core's start: the bootstrap line it writes on the
// core's standard input, and what it accepts of the one line the core
// answers on standard output.
//
//   app -> core:  {"v":1,"secret":"<64 lower-case hex digits>"} LF   (84 bytes)
//   core -> app:  "READY " HostReady JSON    or    "FAILED " HostFailure JSON
//
// A READY line is accepted only when its record decodes and v is 1, shell is
// an http address of host 127.0.0.1 with a port from 1 to 65535, epoch is not
// empty and pid is the process that wrote it; the port of shell is the one
// used. Anything else is refused as "bad-ready"; a FAILED line whose record
// does not decode is code "fatal".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "app/hostclient/host_state.h"
#include "lib/base/error.h"

namespace fernwick::app::hostclient {

// A secret for one start: 32 bytes of the kernel's secure random source as
// 64 lower-case hexadecimal digits. Fails (never falls back to a weaker
// source) when the kernel cannot give them.
base::Result<std::string> RandomSecret();

// The bootstrap line for secret, line feed included.
std::string BootstrapText(std::string_view secret);

// The first line of text (split at every line feed, the unfinished last
// piece included) that begins with "READY " or "FAILED ", or nothing.
std::optional<std::string> BootstrapLine(std::string_view text);

// The port of an acceptable READY record written by process pid, or nothing.
std::optional<int> AcceptedPort(const HostReady& ready, int64_t pid);

// A READY line that was accepted, with the port to use.
struct AcceptedReady {
  HostReady ready;
  int port = 0;
};

// What a bootstrap line says: an accepted READY, or the failure to report
// (the core's own FAILED record, "fatal" or "bad-ready").
std::variant<AcceptedReady, HostFailure> ReadBootstrapLine(std::string_view line, int64_t pid);

}  // namespace fernwick::app::hostclient
