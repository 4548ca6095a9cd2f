// The crash driver killed with SIGKILL at fixed-seed points, in one served
// folder round after round: the target always holds one whole page (the last
// acknowledged or the one in flight), every acknowledged version is complete,
// and the sweep of dead writers' temporaries leaves none behind.
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <random>
#include <sstream>

#include <gtest/gtest.h>

#include "core/served/storage/temp_sweep.h"
#include "lib/base/file_util.h"
#include "lib/base/process.h"
#include "tests/served_crash/crash_content.h"

namespace fernwick::served {
namespace {
namespace fs = std::filesystem;

// Reads one line from fd; false at the end of input.
bool ReadLine(int fd, std::string* line) {
  line->clear();
  char c;
  for (;;) {
    const ssize_t n = ::read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return !line->empty();
    if (c == '\n') return true;
    line->push_back(c);
  }
}

std::vector<std::string> Temporaries(const std::string& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    if (it->path().filename().string().ends_with(".tmp")) out.push_back(it->path().string());
  return out;
}

TEST(ServedCrash, KilledAtFixedSeedPoints) {
  base::ScopedTempDir tmp;
  std::mt19937 rng(20261218);
  const char* modes[] = {"check", "syncdir", "clock", "none"};
  long on_disk = -1;  // the page the target holds, -1 before the first
  std::map<std::string, long> versions;  // acknowledged versions: path -> n
  for (int round = 0; round < 24; ++round) {
    const std::string mode = modes[round % 4];
    const long kill_at = std::uniform_int_distribution<long>(0, 5)(rng);
    const long start = round * 100;
    base::ProcessOptions po;
    po.argv = {FW_SERVED_CRASH_DRIVER, tmp.path(), std::to_string(start), mode, std::to_string(kill_at)};
    po.out = base::Stdio::kPipe;
    po.err = base::Stdio::kInherit;
    auto child = base::Process::Start(po);
    ASSERT_TRUE(child) << child.error().message();
    long last_write = -1;
    long acks = 0;
    std::string line;
    while (ReadLine(child->stdout_fd(), &line)) {
      std::istringstream in(line);
      char kind;
      long n;
      in >> kind >> n;
      if (kind == 'W') last_write = n;
      if (kind == 'V') {
        std::string path;
        in >> path;
        versions[path] = n;
      }
      if (mode == "none" && ++acks == kill_at * 2 + 1) {
        ASSERT_TRUE(child->Signal(SIGKILL));
      }
    }
    auto status = child->Wait();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->signal, SIGKILL) << "round " << round << " " << mode;

    // The target is whole: the last acknowledged page or the one in flight.
    const long before = last_write >= 0 ? last_write : on_disk;
    const long in_flight = last_write >= 0 ? last_write + 1 : start;
    auto target = base::ReadFile(tmp.Sub(crash::kTarget));
    if (before < 0 && !target) {
      on_disk = -1;
    } else {
      ASSERT_TRUE(target) << "round " << round;
      if (before >= 0 && *target == crash::Content('w', before)) {
        on_disk = before;
      } else {
        ASSERT_EQ(*target, crash::Content('w', in_flight)) << "round " << round << " " << mode;
        on_disk = in_flight;
      }
    }
    if (mode == "syncdir") {
      EXPECT_EQ(on_disk, in_flight) << "killed after the rename";
    } else if (mode == "check") {
      EXPECT_EQ(on_disk, before) << "killed before the rename";
    }

    // Every acknowledged version is complete.
    for (const auto& [path, n] : versions) EXPECT_EQ(base::ReadFile(path).value_or(""), crash::Content('v', n)) << path;

    // The sweep clears what the killed driver left.
    const auto left = Temporaries(tmp.path());
    if (mode == "check" || mode == "clock") {
      EXPECT_FALSE(left.empty()) << "round " << round << " " << mode;
    }
    SweepOptions opts;
    opts.version_cutoff = std::chrono::system_clock::now() + std::chrono::hours(1);
    const auto removed = SweepDeadTemporaries(tmp.path(), opts);
    EXPECT_EQ(removed.size(), left.size());
    EXPECT_TRUE(Temporaries(tmp.path()).empty()) << "round " << round;
  }
  EXPECT_GT(versions.size(), 10u);
}

}  // namespace
}  // namespace fernwick::served
