// The crash driver: in the served folder argv[1], from index argv[2] on,
// writes page n to notes/todo.html with the atomic write (strict) and then
// keeps version n of it, printing "W n" after each acknowledged write and
// "V n <path>" after each kept version. With argv[3] = "check", "syncdir"
// or "clock" it kills itself with SIGKILL at the first fitting point from
// operation argv[4] on: just before the rename (the temporary is whole),
// just after it (the folder not yet synced), or while publishing a version
// (its temporary written, not yet linked). With "none" it runs until killed.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/served/storage/atomic_write.h"
#include "core/served/storage/version_files.h"
#include "tests/served_crash/crash_content.h"

namespace {

void Die() { ::raise(SIGKILL); }

}  // namespace

int main(int argc, char** argv) {
  using namespace fernwick::served;
  if (argc != 5) {
    std::fprintf(stderr, "usage: served_crash_driver FOLDER START MODE KILL_AT\n");
    return 2;
  }
  const std::string folder = argv[1];
  const long start = std::atol(argv[2]);
  const std::string mode = argv[3];
  const long kill_at = std::atol(argv[4]);
  long op = 0;
  bool publishing = false;

  Clock clock = SystemClock();
  clock.now_ms = [&] {
    if (mode == "clock" && publishing && op >= kill_at) Die();
    return SystemClock().now_ms();
  };
  AtomicWriteOptions opts;
  opts.strict = true;
  opts.check = [&]() -> base::Status {
    if (mode == "check" && op >= kill_at) Die();
    return base::Ok();
  };
  opts.sync_dir = [&](const std::string& dir) {
    if (mode == "syncdir" && op >= kill_at) Die();
    return SyncDirectory(dir);
  };
  for (long n = start;; ++n) {
    if (auto st = AtomicWriteFile(folder + "/" + crash::kTarget, crash::Content('w', n), opts); !st) {
      std::fprintf(stderr, "write %ld: %s\n", n, st.error().message().c_str());
      return 1;
    }
    std::printf("W %ld\n", n);
    std::fflush(stdout);
    ++op;
    publishing = true;
    auto kept = CreateBackup(folder, crash::kSite, crash::Content('v', n), nullptr, clock);
    publishing = false;
    if (!kept) {
      std::fprintf(stderr, "version %ld not kept\n", n);
      return 1;
    }
    std::printf("V %ld %s\n", n, kept->Full.c_str());
    std::fflush(stdout);
    ++op;
  }
}
