// The crash driver killed with SIGKILL at each step of a page write over a
// kept spare, round after round in one folder: the page always holds one
// whole page (the last acknowledged or the one in flight), a reader that
// opened the page before the round still reads what it opened, at most one
// temporary lies beside the page, and the sweep of the next start removes
// it.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <sstream>

#include <gtest/gtest.h>

#include "core/history/atomic_save/atomic_write.h"
#include "lib/base/file_util.h"
#include "lib/base/process.h"
#include "tests/page_write_crash/crash_content.h"

namespace fernwick::docwrite {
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
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().starts_with(kTempPrefix)) out.push_back(e.path().string());
  return out;
}

// Runs the driver to its end: its standard output and the signal that ended it.
std::string RunDriver(const std::vector<std::string>& args, int* signal) {
  base::ProcessOptions po;
  po.argv = {FW_PAGE_WRITE_CRASH_DRIVER};
  po.argv.insert(po.argv.end(), args.begin(), args.end());
  po.out = base::Stdio::kPipe;
  po.err = base::Stdio::kInherit;
  auto child = base::Process::Start(po);
  EXPECT_TRUE(child) << child.error().message();
  if (!child) return "";
  std::string out, line;
  while (ReadLine(child->stdout_fd(), &line)) out += line + "\n";
  auto status = child->Wait();
  EXPECT_TRUE(status);
  *signal = status ? status->signal : -1;
  return out;
}

TEST(PageWriteCrash, KilledAtEachStepOfAWriteOverASpare) {
  base::ScopedTempDir tmp;
  const std::string page = tmp.Sub(crash::kPage);
  std::mt19937 rng(20261231);
  const char* modes[] = {"written", "swapped", "none"};
  long on_disk = -1;  // the page the folder holds, -1 before the first
  long acked = 0;
  for (int round = 0; round < 24; ++round) {
    const std::string mode = modes[round % 3];
    SCOPED_TRACE("round " + std::to_string(round) + " " + mode);
    const long kill_at = std::uniform_int_distribution<long>(0, 5)(rng);
    const long start = round * 100;
    // A reader holding the page as the round starts.
    const long held = on_disk;
    const int reader = held < 0 ? -1 : ::open(page.c_str(), O_RDONLY | O_CLOEXEC);
    long last_write = -1;
    long acks = 0;
    base::ProcessOptions po;
    po.argv = {FW_PAGE_WRITE_CRASH_DRIVER, tmp.path(), std::to_string(start), mode, std::to_string(kill_at)};
    po.out = base::Stdio::kPipe;
    po.err = base::Stdio::kInherit;
    auto child = base::Process::Start(po);
    ASSERT_TRUE(child) << child.error().message();
    std::string line;
    while (ReadLine(child->stdout_fd(), &line)) {
      std::istringstream in(line);
      char kind;
      long n;
      in >> kind >> n;
      if (kind == 'W') last_write = n;
      ++acked;
      if (mode == "none" && ++acks == kill_at * 2 + 1) {
        ASSERT_TRUE(child->Signal(SIGKILL));
      }
    }
    auto status = child->Wait();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->signal, SIGKILL);

    // The page is whole: the last acknowledged page or the one in flight.
    const long before = last_write >= 0 ? last_write : on_disk;
    const long in_flight = last_write >= 0 ? last_write + 1 : start;
    auto bytes = base::ReadFile(page);
    if (before < 0 && !bytes) {
      on_disk = -1;
    } else {
      ASSERT_TRUE(bytes);
      if (before >= 0 && *bytes == crash::Page(before)) {
        on_disk = before;
      } else {
        ASSERT_EQ(*bytes, crash::Page(in_flight));
        on_disk = in_flight;
      }
    }
    if (mode == "written") {
      EXPECT_EQ(on_disk, before) << "killed before the swap";
    }
    if (mode == "swapped") {
      EXPECT_EQ(on_disk, in_flight) << "killed after the swap";
    }

    // The reader still reads the page it opened, whatever was written since.
    if (reader >= 0) {
      std::string seen(1 << 20, '\0');
      const ssize_t n = ::pread(reader, seen.data(), seen.size(), 0);
      seen.resize(n < 0 ? 0 : static_cast<size_t>(n));
      ::close(reader);
      EXPECT_EQ(seen, crash::Page(held)) << "the page a reader held changed under it";
    }

    // One temporary at most, which the next start sweeps.
    const auto left = Temporaries(tmp.path());
    EXPECT_LE(left.size(), 1u);
    if (mode != "none") {
      EXPECT_EQ(left.size(), 1u);
    }
    int sweep_signal = -1;
    const std::string swept = RunDriver({tmp.path(), "0", "sweep", "0"}, &sweep_signal);
    EXPECT_EQ(sweep_signal, 0);
    EXPECT_EQ(swept, "S " + std::to_string(left.size()) + "\n");
    EXPECT_EQ(Temporaries(tmp.path()), std::vector<std::string>{});
  }
  EXPECT_GT(acked, 24);
}

}  // namespace
}  // namespace fernwick::docwrite
