// The crash driver: in the folder argv[1], from index argv[2] on, writes
// page n over page.html with the atomic write over kept spares, printing
// "W n" after each acknowledged write. With argv[3] = "written" or
// "swapped" it kills itself with SIGKILL at the first fitting point from
// write argv[4] on: once the temporary (a spare written over, or a new
// file) is whole and flushed, before the swap; or just after the swap,
// before the folder is flushed and what came out is kept. With "none" it
// runs until killed. With argv[3] = "sweep" it only sweeps what earlier
// drivers left in the folder and prints "S count".
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/history/atomic_save/atomic_write.h"
#include "core/history/atomic_save/spare_temps.h"
#include "tests/page_write_crash/crash_content.h"

int main(int argc, char** argv) {
  using namespace fernwick::docwrite;
  if (argc != 5) {
    std::fprintf(stderr, "usage: page_write_crash_driver FOLDER START MODE KILL_AT\n");
    return 2;
  }
  const std::string folder = argv[1];
  const long start = std::atol(argv[2]);
  const std::string mode = argv[3];
  const long kill_at = std::atol(argv[4]);
  if (mode == "sweep") {
    std::printf("S %d\n", SweepTemps(folder));
    return 0;
  }
  long op = 0;
  SpareTemps spares;
  WriteEnv env;
  env.spares = &spares;
  env.sync_dir = [&](const std::string& dir) {
    if (mode == "swapped" && op >= kill_at) ::raise(SIGKILL);
    return fernwick::versions::SyncDir(dir);
  };
  const auto written = [&]() -> base::Status {
    if (mode == "written" && op >= kill_at) ::raise(SIGKILL);
    return base::Ok();
  };
  for (long n = start;; ++n, ++op) {
    if (auto st = AtomicWriteFile(folder + "/" + crash::kPage, crash::Page(n), env, nullptr, written); !st) {
      std::fprintf(stderr, "write %ld: %s\n", n, st.error().message().c_str());
      return 1;
    }
    std::printf("W %ld\n", n);
    std::fflush(stdout);
  }
}
