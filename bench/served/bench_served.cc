// The server side of the served-folder benchmark: the test host (one folder
// mounted as "notes.fernwick.localhost:PORT" on 127.0.0.1) over the folder
// named on the command line. Prints the port on its first line, then serves
// until its standard input closes. The `run` script drives it (and nginx
// over the same folder) with wrk.
#include <cstdio>

#include "bench/common/served_folder_host.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: bench_served FOLDER\n");
    return 2;
  }
  return fernwick::bench::ServeFolderUntilInputCloses(argv[1]);
}
