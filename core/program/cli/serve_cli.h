// fernwick serve <folder> [--name <name>] and fernwick stop-serving <name>:
// one command line each to the running core, which serves or stops serving
// a folder under its own loopback host name.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace fernwick::client {

struct ServeArgs {
  std::string folder;
  std::string name;  // empty: the core picks one
};

// The folder and name of serve's arguments (after the word); none when they
// do not fit "<folder> [--name <name>]".
std::optional<ServeArgs> ParseServeArgs(const std::vector<std::string>& args);

// Runs serve or stop-serving when args[0] is one of them: its exit code.
std::optional<int> ServeDispatch(const std::vector<std::string>& args);

}  // namespace fernwick::client
