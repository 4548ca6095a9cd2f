// The sweep of stray processes after a command run, against the built
// program: a background child that kept the run's marker pipe is killed,
// one that closed it survives, and in test mode a process without the
// test marker is only named.
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "tests/worker_child/worker_child.h"

namespace fernwick::testing {
namespace {

// Whether no process holds marker in `looks` looks at /proc in a row, 20 ms
// apart, within about 10 s: one look can miss a chain whose next process
// starts after the look has passed its place.
bool GoneFor(const std::string& marker, int looks) {
  int empty = 0;
  for (int i = 0; i < 500 && empty < looks; ++i) {
    empty = ProcessesWith(marker).empty() ? empty + 1 : 0;
    if (empty < looks) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return empty >= looks;
}

// Kills whatever a test left running under its marker, until it is gone.
struct Leftovers {
  std::string marker;
  ~Leftovers() {
    for (int round = 0; round < 100; ++round) {
      const std::vector<pid_t> found = ProcessesWith(marker);
      if (found.empty() && GoneFor(marker, 5)) return;
      for (pid_t p : found) ::kill(p, SIGKILL);
    }
  }
};

// A script that starts `sleep <marker>` in a session of its own with the
// descriptors in closes closed, and ends only once that child has left the
// command's group (so the group's end does not take it along).
std::string Detached(const std::string& marker, const std::string& closes, const TempDir& d) {
  std::string ready = d.path() + "/ready";
  std::string close_them = closes.empty() ? "" : "exec " + closes + "; ";
  return "setsid sh -c '" + close_them + ": > " + ready + "; exec sleep " + marker +
         "' >/dev/null 2>&1 & while [ ! -e " + ready + " ]; do sleep 0.01; done; exit 0";
}

// The processes holding marker, once they have had a moment to start.
std::vector<pid_t> Running(const std::string& marker) {
  for (int i = 0; i < 50; ++i) {
    auto found = ProcessesWith(marker);
    if (!found.empty()) return found;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return {};
}

TEST(WorkerSweep, ABackgroundChildThatLeftTheGroupIsKilled) {
  std::string marker = "300." + Nonce();
  Leftovers left{"sleep " + marker};
  WorkerChild w("--page-worker", {{"FERNWICK_SWEEP_TEST_MARKER", marker}});
  TempDir d;
  w.Send(ExecLine("s1", Detached(marker, "", d)));
  w.Until("s1");
  EXPECT_TRUE(ProcessesWith("sleep " + marker).empty());
  EXPECT_EQ(w.Finish(), 0);
}

// Whether the file at path keeps its size for a second, looked at every
// 50 ms: a chain that lives on appends to it every millisecond.
bool StaysStill(const std::string& path) {
  auto size = [&] {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 ? st.st_size : -1;
  };
  const off_t first = size();
  for (int i = 0; i < 20; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (size() != first) return false;
  }
  return true;
}

// A chain of processes that each start their successor in a session of
// their own and end at once is never where one look at /proc finds it; the
// worker, which adopts each orphan of its runs, still ends the whole chain
// with the run.
TEST(WorkerSweep, AChainThatOutrunsEveryLookEndsWithItsRun) {
  std::string marker = "chain." + Nonce();
  Leftovers left{marker};
  TempDir d;
  const std::string beats = d.path() + "/beats";
  WorkerChild w("--app-worker", {{"FERNWICK_SWEEP_TEST_MARKER", marker}});
  // Each process appends a byte to beats, starts its successor, which takes
  // a session of its own, and ends (perl is part of every Debian system). A
  // generation lasts a millisecond: still far quicker than a look through
  // /proc, and a few hundred processes in all rather than tens of thousands,
  // which an init that reaps late keeps as zombies until the machine can
  // start no more. The chain gives up by itself after a minute, so that one
  // this test fails to see ended cannot load the machine for good.
  const std::string chain =
      "perl -MPOSIX -e '$f = shift; $end = time + 60; while (time < $end) { select(undef, undef, undef, 0.001); "
      "if (open(my $h, \">>\", $f)) { print $h \"x\"; close $h } fork and exit; POSIX::setsid(); }' " +
      beats + " " + marker + " &";
  // The run starts the chain, lets it go on a while and ends.
  w.Send(ExecLine("c1", chain + " n=0; while [ $n -lt 20 ]; do n=$((n+1)); sleep 0.01; done"));
  w.Until("c1");
  // The run's answer comes after its sweep: from then on no process of the
  // chain runs, which no look at /proc can tell for sure, but the beats can.
  struct stat st{};
  ASSERT_EQ(::stat(beats.c_str(), &st), 0) << "the chain never ran";
  EXPECT_GT(st.st_size, 0);
  EXPECT_TRUE(StaysStill(beats)) << "the chain " << marker << " runs on after its run";
  EXPECT_TRUE(GoneFor(marker, 5)) << ProcessesWith(marker).size() << " processes of the chain run on";
  EXPECT_EQ(w.Finish(), 0);
}

TEST(WorkerSweep, OneThatClosedTheMarkerSurvives) {
  std::string marker = "300." + Nonce();
  Leftovers left{"sleep " + marker};
  WorkerChild w("--app-worker", {{"FERNWICK_SWEEP_TEST_MARKER", marker}});
  TempDir d;
  w.Send(ExecLine("s2", Detached(marker, "3>&- 4>&-", d)));
  w.Until("s2");
  EXPECT_EQ(Running("sleep " + marker).size(), 1u);
  EXPECT_EQ(w.Finish(), 0);
}

TEST(WorkerSweep, WithoutTheTestMarkerAStrayIsOnlyNamed) {
  std::string nonce = "300." + Nonce();
  Leftovers left{"sleep " + nonce};
  WorkerChild w("--page-worker", {{"FERNWICK_SWEEP_TEST_MARKER", "not-this-" + nonce}});
  TempDir d;
  w.Send(ExecLine("s3", Detached(nonce, "", d)));
  w.Until("s3");
  auto found = Running("sleep " + nonce);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(w.Finish(), 0);
  std::string want = "procsweep: left " + std::to_string(found[0]) + " alone, no test marker: sleep " + nonce + "\n";
  EXPECT_NE(w.err().find(want), std::string::npos) << w.err();
}

TEST(WorkerSweep, StopAllSweepsHoldersOfThePageWorkersOwnMarker) {
  // A child of a run that kept descriptor 4 (the page worker's marker) but
  // closed 3 outlives the run and is ended by the stop-all.
  std::string marker = "300." + Nonce();
  Leftovers left{"sleep " + marker};
  WorkerChild w("--page-worker", {{"FERNWICK_SWEEP_TEST_MARKER", marker}}, true);
  TempDir d;
  w.Send(ExecLine("s4", Detached(marker, "3>&-", d)));
  w.Until("s4");
  ASSERT_EQ(Running("sleep " + marker).size(), 1u);
  w.Send(R"({"id":"sa","op":"stop-all"})");
  w.Until("sa");
  EXPECT_TRUE(ProcessesWith("sleep " + marker).empty());
  EXPECT_EQ(w.Finish(), 0);
}

}  // namespace
}  // namespace fernwick::testing
