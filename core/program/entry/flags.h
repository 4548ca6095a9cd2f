// The host's command-line flags, parsed with the rules of Go's flag package:
// "-name" or "--name"; a boolean flag takes no separate value ("-name=false"
// sets it off); other flags take their value after "=" or as the next
// argument; parsing stops at "--" or at the first argument that is not a
// flag (a lone "-" is not a flag), and the rest are file arguments.
#pragma once

#include <string>
#include <vector>

namespace fernwick::fernwick {

struct Flags {
  bool no_tray = false;
  bool shell_stdin = false;
  bool unregister = false;
  bool finish_update = false;
  int after_pid = 0;
  std::string open_dashboard;
  bool autostart = false;
  bool panel = false;
  std::vector<std::string> files;  // arguments after the flags
  bool files_after_dashes = false;  // a "--" ended the flags: files are files
};

struct FlagParse {
  Flags flags;
  bool help = false;   // -h or -help: print usage, exit 0
  std::string error;   // non-empty: print it and the usage, exit 2
};

// Parses args (without the program name).
FlagParse ParseFlags(const std::vector<std::string>& args);
// The usage text: "Usage of fernwick:", each flag with its usage text, and
// the sub-commands.
std::string Usage();

}  // namespace fernwick::fernwick
