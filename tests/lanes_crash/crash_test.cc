// The save crash driver killed with SIGKILL at fixed-seed points, in one
// served folder round after round: the page is always whole (the last
// acknowledged save or the one in flight) and every acknowledged save's file
// part is the page on disk or in the page's history.
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "core/served/storage/temp_sweep.h"
#include "lib/base/crypto.h"
#include "lib/base/file_util.h"
#include "lib/base/process.h"
#include "tests/lanes_crash/save_content.h"

namespace fernwick::commits {
namespace {
namespace fs = std::filesystem;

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

// Digests of the page's history.
std::set<std::string> History(const std::string& folder) {
  std::set<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder + "/" + crash::kVersions, ec))
    if (e.path().extension() == ".html") out.insert(base::Sha256Hex(base::ReadFile(e.path()).value_or("")));
  return out;
}

// The versions that are the page's own file.
std::vector<std::string> VersionsSharingThePage(const std::string& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  const fs::path page = folder + "/" + crash::kName;
  for (const auto& e : fs::directory_iterator(folder + "/" + crash::kVersions, ec))
    if (fs::equivalent(e.path(), page, ec)) out.push_back(e.path().string());
  return out;
}

// The sweep of the next load: what a killed driver left goes, and no
// version is the page's own file after it.
void SweepAsTheNextLoad(const std::string& folder) {
  served::SweepOptions sweep;
  sweep.version_cutoff = std::chrono::system_clock::now() + std::chrono::hours(1);
  sweep.unshare_versions = true;
  served::SweepDeadTemporaries(folder, sweep);
}

// The temporaries under folder: atomic writes' (a page's spare among them)
// and versions'.
std::vector<std::string> LeftTemporaries(const std::string& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    if (it->path().filename().string().ends_with(".tmp")) out.push_back(it->path().string());
  return out;
}

TEST(LanesCrash, SavesKilledAtFixedSeedPoints) {
  base::ScopedTempDir tmp;
  std::mt19937 rng(20261218);
  const char* modes[] = {"check", "pass", "syncdir", "none", "linked"};
  long on_disk = -1;
  std::vector<long> acknowledged;
  for (int round = 0; round < 15; ++round) {
    const std::string mode = modes[round % 5];
    // (A save links the page's file as its version only when the save
    // before it in the same process placed the page.)
    const long kill_at = std::uniform_int_distribution<long>(mode == "linked" ? 1 : 0, 3)(rng);
    const long start = round * 100;
    base::ProcessOptions po;
    po.argv = {FW_LANES_CRASH_DRIVER, tmp.path(), std::to_string(start), mode, std::to_string(kill_at)};
    po.out = base::Stdio::kPipe;
    po.err = base::Stdio::kInherit;
    auto child = base::Process::Start(po);
    ASSERT_TRUE(child) << child.error().message();
    long last = -1;
    long acks = 0;
    std::string line;
    while (ReadLine(child->stdout_fd(), &line)) {
      std::istringstream in(line);
      char kind;
      long n;
      in >> kind >> n;
      ASSERT_EQ(kind, 'S');
      last = n;
      acknowledged.push_back(n);
      if (mode == "none" && ++acks == kill_at + 1) {
        ASSERT_TRUE(child->Signal(SIGKILL));
      }
    }
    auto status = child->Wait();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->signal, SIGKILL) << "round " << round << " " << mode;

    // The page is whole: the last acknowledged save or the one in flight.
    const long before = last >= 0 ? last : on_disk;
    const long in_flight = last >= 0 ? last + 1 : start;
    auto page = base::ReadFile(tmp.Sub(crash::kName));
    if (before < 0 && !page) {
      on_disk = -1;
    } else {
      ASSERT_TRUE(page) << "round " << round;
      if (before >= 0 && *page == crash::Page(before)) {
        on_disk = before;
      } else {
        ASSERT_EQ(*page, crash::Page(in_flight)) << "round " << round << " " << mode;
        on_disk = in_flight;
      }
    }
    if (mode == "syncdir") {
      EXPECT_EQ(on_disk, in_flight) << "killed after the rename";
    }
    if (mode == "check" || mode == "pass" || mode == "linked") {
      EXPECT_EQ(on_disk, before) << "killed before the rename";
    }

    // Every acknowledged save is in the history, or is the page on disk (a
    // save's version of its own bytes is kept after its answer; the next
    // save keeps the page first when none holds it).
    const auto history = History(tmp.path());
    for (long n : acknowledged) {
      EXPECT_TRUE(n == on_disk || history.count(base::Sha256Hex(crash::Page(n))))
          << "save " << n << " not in the history";
    }

    // What the killed driver left (its temporaries, with the page's last
    // swapped-out file kept as its next temporary) goes with the next load's
    // sweep, which leaves the page as it is.
    if (mode == "check") {
      EXPECT_FALSE(LeftTemporaries(tmp.path()).empty()) << "round " << round;
    }
    SweepAsTheNextLoad(tmp.path());
    EXPECT_EQ(LeftTemporaries(tmp.path()), std::vector<std::string>{}) << "round " << round;
    EXPECT_EQ(VersionsSharingThePage(tmp.path()), std::vector<std::string>{}) << "round " << round;
    EXPECT_EQ(base::ReadFile(tmp.Sub(crash::kName)).value_or(""), on_disk >= 0 ? crash::Page(on_disk) : "");
  }
  EXPECT_GT(acknowledged.size(), 6u);
}

// A page the program never saved (put there from outside) is kept in the
// history before its first save writes it over: killed at that save's check
// before the rename, or in its first pass, the page is still the outside one
// and its version is in the history; killed after the rename, both pages are.
// So too when a page load noted the page and the save takes it from there,
// and when the save route kept it ahead of the lane (killed also once that
// version is in the history, before the lane starts). A noted page is kept
// by its own file: killed right after that link, or anywhere before the
// rename, the page is the outside one, and after the next load's sweep no
// version is the page's own file while the page or its history still holds
// the outside page.
TEST(LanesCrash, FirstSaveKeepsTheOutsidePageFirst) {
  struct Case {
    const char* mode;
    bool replaced;      // whether the save's page is in place
    const char* noted;  // "loaded": a page load noted the page first; "ahead": and it was kept ahead
  };
  const Case cases[] = {{"check", false, ""},          {"pass", false, ""},         {"syncdir", true, ""},
                        {"check", false, "loaded"},    {"pass", false, "loaded"},   {"syncdir", true, "loaded"},
                        {"linked", false, "loaded"},   {"kept-ahead", false, "ahead"}, {"check", false, "ahead"},
                        {"pass", false, "ahead"},      {"syncdir", true, "ahead"},  {"linked", false, "ahead"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} {}", c.mode, c.noted));
    base::ScopedTempDir tmp;
    const std::string outside = crash::Page(-7);
    ASSERT_TRUE(base::MkdirAll(fs::path(tmp.Sub(crash::kName)).parent_path().string(), 0755));
    ASSERT_TRUE(base::WriteFile(tmp.Sub(crash::kName), outside));
    base::ProcessOptions po;
    po.argv = {FW_LANES_CRASH_DRIVER, tmp.path(), "0", c.mode, "0"};
    if (*c.noted) po.argv.push_back(c.noted);
    po.out = base::Stdio::kPipe;
    po.err = base::Stdio::kInherit;
    auto child = base::Process::Start(po);
    ASSERT_TRUE(child) << child.error().message();
    std::string line;
    EXPECT_FALSE(ReadLine(child->stdout_fd(), &line)) << "acknowledged: " << line;
    auto status = child->Wait();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->signal, SIGKILL);

    EXPECT_EQ(base::ReadFile(tmp.Sub(crash::kName)).value_or(""), c.replaced ? crash::Page(0) : outside);
    EXPECT_TRUE(History(tmp.path()).count(base::Sha256Hex(outside))) << "the outside page is not in the history";
    // Before the rename a noted page is its own version.
    if (*c.noted && !c.replaced) {
      EXPECT_EQ(VersionsSharingThePage(tmp.path()).size(), 1u);
    }
    SweepAsTheNextLoad(tmp.path());
    EXPECT_EQ(LeftTemporaries(tmp.path()), std::vector<std::string>{});
    EXPECT_EQ(VersionsSharingThePage(tmp.path()), std::vector<std::string>{});
    const bool on_page = base::ReadFile(tmp.Sub(crash::kName)).value_or("") == outside;
    EXPECT_TRUE(on_page || History(tmp.path()).count(base::Sha256Hex(outside))) << "the outside page is lost";
    if (c.replaced) {
      EXPECT_TRUE(History(tmp.path()).count(base::Sha256Hex(outside))) << "the outside page is not in the history";
    }
  }
}

}  // namespace
}  // namespace fernwick::commits
