// The server side of the served-folder benchmark: the test host (one folder
// mounted as "notes.fernwick.localhost:PORT" on 127.0.0.1) over the folder
// named on the command line. Prints the port on its first line, then serves
// until its standard input closes. The `run` script drives it (and nginx
// over the same folder) with wrk.
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>

#include "core/servedhost/test_host.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: bench_served FOLDER\n");
    return 2;
  }
  rlimit lim{};
  getrlimit(RLIMIT_NOFILE, &lim);
  lim.rlim_cur = lim.rlim_max;
  setrlimit(RLIMIT_NOFILE, &lim);
  fernwick::servedhost::testing::TestHost host(argv[1]);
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
