#include "core/apps/store/activity.h"

#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "core/apps/store/ids.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"
#include "lib/json/encode.h"
#include "lib/json/reader.h"
#include "lib/json/writer.h"

namespace fernwick::pageapps {
namespace {

constexpr const char* kLogApp = "0123456789abcdef";

class ActivityTest : public ::testing::Test {
 protected:
  std::string LogPath(std::string_view name) const {
    return base::filepath::Join(AppDir(dir_.path(), kLogApp), name);
  }
  static Activity At(int64_t unix_seconds, std::string kind = "run") {
    Activity a;
    a.at = Stamp::UTC(base::FromUnixSeconds(unix_seconds));
    a.kind = std::move(kind);
    return a;
  }
  base::ScopedTempDir dir_;
};

TEST_F(ActivityTest, BadIDs) {
  for (std::string id : {"0123456789ABCDEF", "0123456789abcde"}) {
    auto st = Log(dir_.path(), id, At(1));
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().message(), "pageapps: bad app id for the activity log");
    EXPECT_EQ(ClearActivity(dir_.path(), id).error().message(), "pageapps: bad app id for the activity log");
    EXPECT_TRUE(RecentActivity(dir_.path(), id, 20).empty());
    EXPECT_EQ(ClipboardReads(dir_.path(), id), 0);
  }
  EXPECT_FALSE(base::Exists(dir_.Sub("apps")));
}

TEST_F(ActivityTest, AnEntryIsOneLineWithTheMembersItHas) {
  Activity a;
  a.kind = "command";
  a.exit = 0;
  a.argv = {std::string(1000, 'a'), std::string(1000, 'b'), std::string(100, 'c')};
  const auto before = std::chrono::system_clock::now();
  ASSERT_TRUE(Log(dir_.path(), kLogApp, a));
  Activity big;
  big.kind = "command";
  big.argv = {std::string(3000, 'x')};
  ASSERT_TRUE(Log(dir_.path(), kLogApp, big));

  std::string text = base::ReadFile(LogPath(kActivityFile)).value();
  ASSERT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
  json::Value first = json::Read(text.substr(0, text.find('\n'))).value();
  EXPECT_EQ(first["argv"].array().size(), 2u);  // the third would pass 2048 bytes
  EXPECT_TRUE(first["exit"].IsNumber());
  EXPECT_FALSE(first.Find("pid"));
  EXPECT_FALSE(first.Find("typed"));
  auto at = ParseStamp(first["at"].StringOr(""));
  ASSERT_TRUE(at);
  EXPECT_GE(at->at, before - std::chrono::seconds(1));
  EXPECT_EQ(at->offset, base::LocalOffsetSeconds(at->at));
  json::Value second = json::Read(text.substr(text.find('\n') + 1)).value();
  EXPECT_FALSE(second.Find("argv"));

  struct stat st {};
  ASSERT_EQ(::stat(LogPath(kActivityFile).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(ActivityTest, ALogThatWouldPassTwoMebibytesIsMovedAside) {
  // A line of 200 bytes.
  Activity line = At(100, "");
  line.kind = std::string(200 - json::Write(json::Encode(line)).value().size(), 'k');
  const std::string encoded = json::Write(json::Encode(line)).value();
  ASSERT_EQ(encoded.size(), 200u);
  ASSERT_TRUE(base::MkdirAll(AppDir(dir_.path(), kLogApp)));
  struct Case {
    int64_t size;  // of the log before the line
    bool moved;
  } cases[] = {
      {2097000, true},
      {kActivityLimit - static_cast<int64_t>(encoded.size()) - 1, false},  // fits exactly
      {kActivityLimit - static_cast<int64_t>(encoded.size()), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    ASSERT_TRUE(ClearActivity(dir_.path(), kLogApp));
    std::string filler(static_cast<size_t>(c.size), ' ');
    filler.back() = '\n';
    ASSERT_TRUE(base::WriteFile(LogPath(kActivityFile), filler));
    ASSERT_TRUE(Log(dir_.path(), kLogApp, line));
    auto now = base::Stat(LogPath(kActivityFile)).value();
    if (c.moved) {
      EXPECT_EQ(now.size, static_cast<int64_t>(encoded.size()) + 1);
      EXPECT_EQ(base::Stat(LogPath(kActivityOldFile)).value().size, c.size);
    } else {
      EXPECT_EQ(now.size, c.size + static_cast<int64_t>(encoded.size()) + 1);
      EXPECT_EQ(now.size, kActivityLimit);
      EXPECT_FALSE(base::Exists(LogPath(kActivityOldFile)));
    }
  }
}

// A log is held open between lines; each line still goes to the file its
// path names then, whatever happened to the one written before.
TEST_F(ActivityTest, EachLineGoesToTheFileThePathNamesNow) {
  auto lines = [&](std::string_view name) {
    std::string text = base::ReadFile(LogPath(name)).value_or("");
    return std::count(text.begin(), text.end(), '\n');
  };
  ASSERT_TRUE(Log(dir_.path(), kLogApp, At(1)));
  ASSERT_TRUE(Log(dir_.path(), kLogApp, At(2)));
  EXPECT_EQ(lines(kActivityFile), 2);
  // Removed with its folder: both are made again.
  std::filesystem::remove_all(AppDir(dir_.path(), kLogApp));
  ASSERT_TRUE(Log(dir_.path(), kLogApp, At(3)));
  EXPECT_EQ(lines(kActivityFile), 1);
  // Replaced by another file: the line goes into the new one.
  const std::string other = LogPath("other");
  ASSERT_TRUE(base::WriteFile(other, "{}\n"));  // one line of its own
  ASSERT_TRUE(base::Rename(other, LogPath(kActivityFile)));
  ASSERT_TRUE(Log(dir_.path(), kLogApp, At(4)));
  EXPECT_EQ(lines(kActivityFile), 2);
  // Opened up: closed again, and written on.
  ASSERT_TRUE(base::Chmod(LogPath(kActivityFile), 0644));
  ASSERT_TRUE(Log(dir_.path(), kLogApp, At(5)));
  EXPECT_EQ(lines(kActivityFile), 3);
  EXPECT_EQ(base::Stat(LogPath(kActivityFile)).value().perm(), 0600u);
  // Cleared: the next line starts a new log.
  ASSERT_TRUE(ClearActivity(dir_.path(), kLogApp));
  ASSERT_TRUE(Log(dir_.path(), kLogApp, At(6)));
  EXPECT_EQ(lines(kActivityFile), 1);
  // More apps than are held open, in turn: every line is kept.
  std::vector<std::string> ids;
  for (int i = 0; i < 20; ++i) ids.push_back(fmt::format("{:016x}", 0xabc000 + i));
  for (int round = 0; round < 3; ++round) {
    for (const std::string& id : ids) ASSERT_TRUE(Log(dir_.path(), id, At(round)));
  }
  for (const std::string& id : ids) EXPECT_EQ(RecentActivity(dir_.path(), id, 20).size(), 3u) << id;
}

TEST_F(ActivityTest, RecentEntriesComeNewestFirstFromBothFiles) {
  ASSERT_TRUE(base::MkdirAll(AppDir(dir_.path(), kLogApp)));
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(Log(dir_.path(), kLogApp, At(1000 + i)));
  ASSERT_TRUE(base::Rename(LogPath(kActivityFile), LogPath(kActivityOldFile)));
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(Log(dir_.path(), kLogApp, At(5000 + i)));
  std::vector<int64_t> got;
  for (const Activity& a : RecentActivity(dir_.path(), kLogApp, 20)) got.push_back(base::UnixSeconds(a.at.at));
  std::vector<int64_t> want = {5004, 5003, 5002, 5001, 5000};
  for (int i = 99; i >= 85; --i) want.push_back(1000 + i);
  EXPECT_EQ(got, want);
  EXPECT_TRUE(RecentActivity(dir_.path(), kLogApp, 0).empty());
}

// Entries written together are their lines in order, each with its own
// time; a batch that would take the log past its limit moves it aside
// first, whole; a bad id writes nothing.
TEST_F(ActivityTest, EntriesWrittenTogetherAreTheirLinesInOrder) {
  ASSERT_TRUE(LogAll(dir_.path(), kLogApp, {At(10), At(11), At(12)}));
  std::vector<Activity> batch = {At(20), At(21)};
  batch[1].at = Stamp{};  // no time: now
  ASSERT_TRUE(LogAll(dir_.path(), kLogApp, std::move(batch)));
  ASSERT_TRUE(LogAll(dir_.path(), kLogApp, {}));
  std::vector<int64_t> got;
  for (const Activity& a : RecentActivity(dir_.path(), kLogApp, 10)) got.push_back(base::UnixSeconds(a.at.at));
  ASSERT_EQ(got.size(), 5u);
  EXPECT_GT(got[0], 1'000'000'000);  // stamped when written
  EXPECT_EQ(std::vector<int64_t>(got.begin() + 1, got.end()), (std::vector<int64_t>{20, 12, 11, 10}));

  const int64_t line = static_cast<int64_t>(json::Write(json::Encode(At(30))).value().size()) + 1;
  std::string filler(static_cast<size_t>(kActivityLimit - line - 1), ' ');  // room for one line, not two
  filler.back() = '\n';
  ASSERT_TRUE(base::WriteFile(LogPath(kActivityFile), filler));
  ASSERT_TRUE(LogAll(dir_.path(), kLogApp, {At(30), At(31)}));
  EXPECT_EQ(base::Stat(LogPath(kActivityFile)).value().size, 2 * line);
  EXPECT_EQ(base::Stat(LogPath(kActivityOldFile)).value().size, static_cast<int64_t>(filler.size()));

  EXPECT_FALSE(LogAll(dir_.path(), "../x", {At(40)}));
  EXPECT_FALSE(base::Exists(base::filepath::Join(dir_.path(), "x")));
}

TEST_F(ActivityTest, ReadingPassesOverBrokenLinesAndCountsClipboardReads) {
  ASSERT_TRUE(base::MkdirAll(AppDir(dir_.path(), kLogApp)));
  ASSERT_TRUE(base::WriteFile(LogPath(kActivityOldFile),
                              R"({"at":"2024-01-01T00:00:00Z","kind":"clipboard-read","reads":3})" "\n"
                              R"({"at":"2024-01-01T00:00:01Z","kind":"files","reads":50})" "\n"));
  ASSERT_TRUE(base::WriteFile(LogPath(kActivityFile),
                              R"({"at":"2024-01-02T00:00:00Z","kind":"clipboard-read","reads":4})" "\n"
                              "not json\n"
                              R"({"at":"2024-01-02T00:00:02Z","kind":"ai","pid":1.5})" "\n"
                              R"({"at":"2024-01-02T00:00:03Z","kind":"clipboard-read","reads":5})" "\n"));
  EXPECT_EQ(ClipboardReads(dir_.path(), kLogApp), 12);
  EXPECT_EQ(RecentActivity(dir_.path(), kLogApp, 20).size(), 4u);
  ASSERT_TRUE(ClearActivity(dir_.path(), kLogApp));
  ASSERT_TRUE(ClearActivity(dir_.path(), kLogApp));  // nothing left to clear
  EXPECT_EQ(ClipboardReads(dir_.path(), kLogApp), 0);
  EXPECT_TRUE(RecentActivity(dir_.path(), kLogApp, 20).empty());
}

TEST_F(ActivityTest, AnUnchangedLogIsNotDecodedAgain) {
  ASSERT_TRUE(Log(dir_.path(), kLogApp, At(10, "clipboard-read")));
  const std::string path = LogPath(kActivityFile);
  ASSERT_EQ(RecentActivity(dir_.path(), kLogApp, 5).at(0).kind, "clipboard-read");
  // The same size and modification time with other bytes: the cached
  // entries are given.
  const auto mtime = std::filesystem::last_write_time(path);
  std::string text = base::ReadFile(path).value();
  text.replace(text.find("clipboard-read"), 14, "clipboard-XXXX");
  ASSERT_TRUE(base::WriteFile(path, text));
  std::filesystem::last_write_time(path, mtime);
  EXPECT_EQ(RecentActivity(dir_.path(), kLogApp, 5).at(0).kind, "clipboard-read");
  // A new modification time is read again.
  std::filesystem::last_write_time(path, mtime + std::chrono::seconds(1));
  EXPECT_EQ(RecentActivity(dir_.path(), kLogApp, 5).at(0).kind, "clipboard-XXXX");
}

TEST_F(ActivityTest, AGrowingLogHasOnlyItsNewLinesDecoded) {
  // Hundreds of appends, each looked at: the view follows every one, in
  // order, clipboard reads summed, also across a partly written last line.
  ASSERT_TRUE(base::MkdirAll(AppDir(dir_.path(), kLogApp)));
  const std::string path = LogPath(kActivityFile);
  for (int i = 0; i < 300; ++i) {
    ASSERT_TRUE(Log(dir_.path(), kLogApp, At(100 + i, i % 3 == 0 ? "clipboard-read" : "run")));
    if (i % 3 == 0) {
      // (the entry Log wrote has no reads: count one through a line of our own)
      std::string text = base::ReadFile(path).value();
      text.insert(text.rfind("\"kind\""), R"("reads":1,)");
      ASSERT_TRUE(base::WriteFile(path, text));
    }
    auto recent = RecentActivity(dir_.path(), kLogApp, 400);
    ASSERT_EQ(recent.size(), static_cast<size_t>(i + 1));
    ASSERT_EQ(recent.front().at, At(100 + i).at);
  }
  EXPECT_EQ(ClipboardReads(dir_.path(), kLogApp), 100);
  auto all = RecentActivity(dir_.path(), kLogApp, 400);
  for (size_t i = 0; i + 1 < all.size(); ++i) EXPECT_TRUE(Before(all[i + 1].at, all[i].at)) << i;

  // A last line cut short is read once it is whole.
  std::string text = base::ReadFile(path).value();
  const std::string line = R"({"at":"2030-01-01T00:00:00Z","kind":"ai"})";
  ASSERT_TRUE(base::WriteFile(path, text + line.substr(0, 10)));
  EXPECT_EQ(RecentActivity(dir_.path(), kLogApp, 400).size(), 300u);
  ASSERT_TRUE(base::WriteFile(path, text + line + "\n"));
  EXPECT_EQ(RecentActivity(dir_.path(), kLogApp, 1).at(0).kind, "ai");

  // Another file in its place, longer, is read whole.
  ASSERT_TRUE(base::WriteFile(path + ".new", text + text));
  std::filesystem::rename(path + ".new", path);
  EXPECT_EQ(RecentActivity(dir_.path(), kLogApp, 1000).size(), 600u);
}

TEST_F(ActivityTest, AGrowingLogIsDecodedOnFromWhereItWas) {
  // Read after every entry, as the shells' facts are: every entry comes
  // back in order, and a view taken before keeps its own entries.
  std::vector<int64_t> want;
  ActivityView first;
  for (int i = 0; i < 300; ++i) {
    Activity a = At(1000 + i, i % 3 == 0 ? "clipboard-read" : "ai");
    if (i % 3 == 0) a.reads = 1;
    ASSERT_TRUE(Log(dir_.path(), kLogApp, std::move(a)));
    want.insert(want.begin(), 1000 + i);
    ActivityView view = ViewActivity(dir_.path(), kLogApp);
    if (i == 0) first = view;
    std::vector<int64_t> got;
    for (const Activity* e : view.Recent(400)) got.push_back(base::UnixSeconds(e->at.at));
    ASSERT_EQ(got, want) << "after entry " << i;
    ASSERT_EQ(view.clipboard_reads, i / 3 + 1);
  }
  ASSERT_EQ(first.Recent(400).size(), 1u);
  EXPECT_EQ(base::UnixSeconds(first.Recent(1).at(0)->at.at), 1000);

  // A line still being written shows once it ends.
  const std::string path = LogPath(kActivityFile);
  ASSERT_TRUE(base::AppendFile(path, R"({"at":"2024-01-02T00:00:00Z","kind":"clip)"));
  EXPECT_EQ(RecentActivity(dir_.path(), kLogApp, 400).size(), 300u);
  ASSERT_TRUE(base::AppendFile(path, R"(board-read","reads":7})" "\n"));
  EXPECT_EQ(RecentActivity(dir_.path(), kLogApp, 400).size(), 301u);
  EXPECT_EQ(ClipboardReads(dir_.path(), kLogApp), 100 + 7);

  // A new file under the name (the log moved aside) is read whole.
  ASSERT_TRUE(base::Rename(path, LogPath(kActivityOldFile)));
  ASSERT_TRUE(Log(dir_.path(), kLogApp, At(1800000000)));
  const std::vector<Activity> recent = RecentActivity(dir_.path(), kLogApp, 400);
  ASSERT_EQ(recent.size(), 302u);
  EXPECT_EQ(base::UnixSeconds(recent[0].at.at), 1800000000);
  EXPECT_EQ(ClipboardReads(dir_.path(), kLogApp), 107);
}

TEST_F(ActivityTest, ViewsReadBesideAGrowingLogEachSeeWholeInOrderAndKeepTheirOwn) {
  // Readers on four threads decode on from the same ends at once while the
  // log grows: each view they take holds every entry written before it, in
  // order, whichever thread decoded them, and later decodings leave it as
  // it was.
  constexpr int kEntries = 600;
  ASSERT_TRUE(Log(dir_.path(), kLogApp, At(1000)));
  std::atomic<int> written{1};
  std::atomic<bool> done{false};
  std::vector<std::vector<std::string>> faults(4);
  auto check = [](const ActivityView& view, int at_least, std::vector<std::string>& out) {
    const std::vector<const Activity*> got = view.Recent(kEntries + 1);
    if (static_cast<int>(got.size()) < at_least)
      out.push_back(fmt::format("{} entries, {} written before", got.size(), at_least));
    for (size_t i = 0; i < got.size(); ++i) {
      const int64_t want = 1000 + static_cast<int64_t>(got.size() - 1 - i);
      if (base::UnixSeconds(got[i]->at.at) != want)
        out.push_back(fmt::format("entry {} of {} is {}, not {}", i, got.size(), base::UnixSeconds(got[i]->at.at), want));
    }
    return got.size();
  };
  std::vector<std::thread> readers;
  for (size_t t = 0; t < faults.size(); ++t) {
    readers.emplace_back([&, t] {
      std::vector<std::pair<ActivityView, size_t>> kept;  // views taken on the way, with their sizes
      while (!done.load()) {
        const int before = written.load();
        ActivityView view = ViewActivity(dir_.path(), kLogApp);
        const size_t n = check(view, before, faults[t]);
        if (kept.size() < 50 && n % 7 == t) kept.emplace_back(std::move(view), n);
      }
      for (const auto& [view, n] : kept) {
        if (check(view, 0, faults[t]) != n) faults[t].push_back(fmt::format("a view of {} entries changed", n));
      }
    });
  }
  for (int i = 1; i < kEntries; ++i) {
    ASSERT_TRUE(Log(dir_.path(), kLogApp, At(1000 + i)));
    written.store(i + 1);
  }
  done.store(true);
  for (std::thread& r : readers) r.join();
  for (const auto& f : faults) EXPECT_TRUE(f.empty()) << f.size() << " faults, the first: " << f.front();
  EXPECT_EQ(ViewActivity(dir_.path(), kLogApp).Recent(kEntries + 1).size(), static_cast<size_t>(kEntries));
}

}  // namespace
}  // namespace fernwick::pageapps
