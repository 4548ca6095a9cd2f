// The server side of the served-folder benchmarks that drive a peer with
// wrk: the test host (one folder mounted as "notes.fernwick.localhost:PORT"
// on 127.0.0.1) over a folder, printing the port on its first line, then
// serving until standard input closes.
#pragma once

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>

#include "core/served/host/test_host.h"

namespace fernwick::bench {

inline int ServeFolderUntilInputCloses(const char* folder) {
  rlimit lim{};  // as many connections as the load generator opens
  getrlimit(RLIMIT_NOFILE, &lim);
  lim.rlim_cur = lim.rlim_max;
  setrlimit(RLIMIT_NOFILE, &lim);
  servedhost::testing::TestHost host(folder);
  if (!host.error.empty()) {
    std::fprintf(stderr, "%s\n", host.error.c_str());
    return 1;
  }
  std::printf("%d\n", host.port);
  std::fflush(stdout);
  char c;
  while (::read(0, &c, 1) > 0) {
  }
  return 0;
}

}  // namespace fernwick::bench
