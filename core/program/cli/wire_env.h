// What every `fernwick wire` command runs with: where the settings record
// and the older local app's roots are, its standard streams, and the
// context that SIGINT or SIGTERM ends.
#pragma once

#include <cstdio>
#include <string>

#include "lib/base/context.h"

namespace fernwick::client {

struct WireEnv {
  std::string config_path;
  std::string local_roots_path;  // empty: the older local app is unknown
  int stdin_fd = 0;              // -1: none
  std::FILE* out = stdout;
  std::FILE* err = stderr;
  base::Context ctx;
};

}  // namespace fernwick::client
