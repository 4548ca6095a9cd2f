#include "lib/base/change_tripwire.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

namespace base {
namespace {

TEST(ChangeTripwire, TripsOnAChangeInAWatchedFolderAndForgetsOnDrain) {
  char tmpl[] = "/tmp/tripwire-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  auto t = ChangeTripwire::Open();
  ASSERT_TRUE(t) << t.error().message();
  ASSERT_TRUE((*t)->Watch(dir));
  EXPECT_FALSE((*t)->Pending());
  std::ofstream(dir + "/a.txt") << "a";
  EXPECT_TRUE((*t)->Pending());
  (*t)->Drain();
  EXPECT_FALSE((*t)->Pending());
  // A link is not watched as the folder it names.
  std::filesystem::create_directory_symlink(dir, dir + "-link");
  EXPECT_FALSE((*t)->Watch(dir + "-link"));
  std::filesystem::remove(dir + "-link");
  std::filesystem::remove_all(dir);
}

// A watched file trips on a write through another of its names, in a folder
// nobody watches; the folders on a way trip only for the entry on it.
TEST(WayTripwire, TripsOnTheWatchedFileAndTheEntriesOnItsWay) {
  char tmpl[] = "/tmp/tripwire-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  const std::string file = dir + "/a/b/doc.html";
  struct Case {
    const char* what;
    std::function<void()> change;
    bool trips;
  } cases[] = {
      {"a sibling of the file written", [&] { std::ofstream(dir + "/a/b/other.css", std::ios::app) << "x"; }, false},
      {"a sibling of the file made", [&] { std::ofstream(dir + "/a/b/new.css") << "x"; }, false},
      {"a sibling of a folder on the way made", [&] { std::filesystem::create_directory(dir + "/a/c"); }, false},
      {"read", [&] { std::ifstream(file).get(); }, false},
      {"written through another name", [&] { std::ofstream(dir + "/out/link.html", std::ios::app) << "b"; }, true},
      {"its mode changed", [&] { std::filesystem::permissions(file, std::filesystem::perms::owner_read); }, true},
      {"a folder on the way moved", [&] { std::filesystem::rename(dir + "/a/b", dir + "/a/b2"); }, true},
      {"the watched name not yet made is made", [&] { std::ofstream(dir + "/a/later.json") << "{}"; }, true},
      {"a watched folder's entry made", [&] { std::ofstream(dir + "/store/x") << "1"; }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(dir + "/a");
    std::filesystem::remove_all(dir + "/out");
    std::filesystem::remove_all(dir + "/store");
    std::filesystem::create_directories(dir + "/a/b");
    std::filesystem::create_directory(dir + "/out");
    std::filesystem::create_directory(dir + "/store");
    std::ofstream(file) << "a";
    std::ofstream(dir + "/a/b/other.css") << "x";
    std::filesystem::create_hard_link(file, dir + "/out/link.html");
    auto t = WayTripwire::Open();
    ASSERT_TRUE(t) << t.error().message();
    ASSERT_TRUE((*t)->WatchWay(file) && (*t)->WatchFile(file));
    ASSERT_TRUE((*t)->WatchWay(dir + "/a/later.json"));
    ASSERT_TRUE((*t)->WatchWay(dir + "/store") && (*t)->WatchFolder(dir + "/store"));
    EXPECT_FALSE((*t)->Tripped());
    c.change();
    EXPECT_EQ((*t)->Tripped(), c.trips);
    EXPECT_EQ((*t)->Tripped(), c.trips) << "a trip stays";
  }
  EXPECT_FALSE(WayTripwire::Open().value()->WatchFile(dir + "/missing"));
  std::filesystem::remove_all(dir);
}

// The folders above a watched name are watched by themselves: other names
// made or removed in them pass by, their own moves trip.
TEST(WayTripwire, WatchesTheFoldersOnAWayByThemselves) {
  char tmpl[] = "/tmp/tripwire-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  const std::string file = dir + "/a/b/doc.css";
  struct Case {
    const char* what;
    std::function<void()> change;
    bool trips;
  } cases[] = {
      {"a name made and removed in a folder above", [&] {
         std::ofstream(dir + "/a/new.txt") << "x";
         std::filesystem::remove(dir + "/a/new.txt");
       }, false},
      {"a sibling of the name made", [&] { std::ofstream(dir + "/a/b/other.css") << "x"; }, false},
      {"a folder above moved", [&] { std::filesystem::rename(dir + "/a", dir + "/a2"); }, true},
      {"the name's own folder removed", [&] { std::filesystem::remove_all(dir + "/a/b"); }, true},
      {"the name made", [&] { std::ofstream(file) << "x"; }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(dir + "/a");
    std::filesystem::remove_all(dir + "/a2");
    std::filesystem::create_directories(dir + "/a/b");
    auto t = WayTripwire::Open();
    ASSERT_TRUE(t) << t.error().message();
    ASSERT_TRUE((*t)->WatchWayItself(file));
    c.change();
    EXPECT_EQ((*t)->Tripped(), c.trips);
  }
  std::filesystem::remove_all(dir);
}

// The account's inotify instances are shared with every other program it
// runs: a process holds a bounded number of them, and one closed makes room.
TEST(ChangeTripwire, AProcessHoldsABoundedNumberAtOnce) {
  std::vector<std::unique_ptr<ChangeTripwire>> held;
  for (;;) {
    auto t = ChangeTripwire::Open();
    if (!t) {
      EXPECT_TRUE(t.error().Is(kTooLarge)) << t.error().message();
      break;
    }
    held.push_back(std::move(*t));
    ASSERT_LE(held.size(), 32u);
  }
  EXPECT_EQ(held.size(), 32u);
  held.pop_back();
  EXPECT_TRUE(ChangeTripwire::Open());
}

}  // namespace
}  // namespace base
