// The wire command's usage text and its flags: each command has its own
// set (the shared --port and --origin, plus its own), written as -name,
// --name, -name=value or --name value; flags may stand before and after the
// one file argument.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace fernwick::client {

// The whole usage text, ending in a line break.
const std::string& WireUsage();

struct WireFlags {
  std::optional<int> port;               // none: look the origin up
  std::string origin;
  bool handler = false;                  // listen
  std::string type, id, text;            // send
  std::string protocol = "raw";          // serve
  std::vector<std::string> positional;
};

// Parses the arguments of command ("where", "listen", "send", "serve");
// errors and the usage go to err, and give nothing.
std::optional<WireFlags> WireParseFlags(const std::string& command, const std::vector<std::string>& args,
                                        std::FILE* err);

}  // namespace fernwick::client
