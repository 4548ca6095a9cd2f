// The outlet of a stream: a publisher that finds the stream idle writes
// what is queued itself; what it cannot write whole at once, what is not
// made yet, tagged frames and frames queued before the stream opened its
// outlet go to the stream's thread, in the order they were queued.
#include "core/pages/live_sync/outlet.h"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>
#include <vector>

namespace fernwick::livesync {
namespace {

// An outlet over a queue of its own, whose writes are recorded.
struct OutletRig {
  std::shared_ptr<base::Chan<Queued>> ch = std::make_shared<base::Chan<Queued>>(32);
  base::Context wait = base::WithCancel(base::Background());
  Outlet outlet{ch, wait};
  std::vector<std::string> written;  // by publishers, in order
  std::string fail_at, partial_at;   // the frame whose write fails / goes in part

  void Open() {
    outlet.Open([this](const FrameRef& f) -> base::Result<bool> {
      written.push_back(*f);
      if (*f == fail_at) return base::Fail("test: write failed");
      return *f != partial_at;
    });
  }
  void Queue(const std::string& bytes, std::string tag = "", bool later = false) {
    FrameRef f = later ? FrameRef::Later(bytes.size(), [bytes] { return bytes; }) : FrameRef::Ready(bytes);
    ASSERT_TRUE(ch->TrySend(Queued{std::move(tag), f}));
  }
  // The stream thread's tasks until it has none now: "finish", or the
  // frame's tag and bytes; each task done before the next.
  std::vector<std::string> Tasks() {
    std::vector<std::string> out;
    for (;;) {
      Queued q;
      Outlet::Task t = outlet.Next(std::chrono::steady_clock::now(), &q);
      if (t == Outlet::Task::kDeadline || t == Outlet::Task::kEnded) {
        if (t == Outlet::Task::kDeadline) outlet.Done();
        else out.push_back("ended");
        return out;
      }
      out.push_back(t == Outlet::Task::kFinish ? "finish" : q.tag + *q.frame);
      outlet.Done();
    }
  }
};

TEST(Outlet, WhatAPublisherCannotWriteGoesToTheStreamInOrder) {
  struct Case {
    std::string name;
    bool open = true, lazy = false, tagged = false, partial = false, fail = false;
    std::vector<std::string> by_publisher, by_stream;
  };
  const std::vector<Case> cases = {
      {"idle", true, false, false, false, false, {"f0", "f1", "f2"}, {}},
      {"rest of f1 waits", true, false, false, true, false, {"f0", "f1"}, {"finish", "f2"}},
      {"f1 not made", true, true, false, false, false, {"f0"}, {"f1", "f2"}},
      {"f1 tagged", true, false, true, false, false, {"f0"}, {"event: s1\nf1", "f2"}},
      {"f1 fails", true, false, false, false, true, {"f0", "f1"}, {"ended"}},
      {"not open", false, false, false, false, false, {}, {"f0", "f1", "f2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OutletRig rig;
    if (c.partial) rig.partial_at = "f1";
    if (c.fail) rig.fail_at = "f1";
    if (c.open) rig.Open();
    rig.Queue("f0");
    rig.Queue("f1", c.tagged ? "event: s1\n" : "", c.lazy);
    rig.Queue("f2");
    size_t told = 0;
    for (const std::string& f : c.by_publisher) told += f.size();
    EXPECT_EQ(rig.outlet.Kick(), told);
    // While the stream's thread has work, a later kick writes nothing.
    EXPECT_EQ(rig.outlet.Kick(), 0u);
    EXPECT_EQ(rig.written, c.by_publisher);
    EXPECT_EQ(rig.Tasks(), c.by_stream);
    EXPECT_EQ(rig.ch->Size(), c.fail ? 1u : 0u);  // an ended stream writes nothing more
    if (!c.open || c.fail) continue;
    // Caught up: the next frame is the publisher's again.
    rig.Queue("f3");
    rig.outlet.Kick();
    EXPECT_EQ(rig.written.back(), "f3");
    EXPECT_TRUE(rig.Tasks().empty());
  }
}

TEST(Outlet, AFrameQueuedWhileTheStreamWritesIsItsToWrite) {
  OutletRig rig;
  rig.Open();
  rig.Queue("keepalive");  // stands for what the stream's thread writes now
  Queued q;
  ASSERT_EQ(rig.outlet.Next(std::chrono::steady_clock::now() + std::chrono::hours(1), &q), Outlet::Task::kFrame);
  rig.Queue("f1");
  rig.outlet.Kick();
  EXPECT_TRUE(rig.written.empty());
  rig.outlet.Done();
  EXPECT_EQ(rig.Tasks(), std::vector<std::string>{"f1"});
}

TEST(Outlet, AKickOrTheStreamsEndWakesAWaitingStream) {
  for (bool end : {false, true}) {
    SCOPED_TRACE(end ? "end" : "kick");
    OutletRig rig;
    auto task = std::async(std::launch::async, [&] {
      Queued q;
      Outlet::Task t = rig.outlet.Next(std::chrono::steady_clock::now() + std::chrono::hours(1), &q);
      return t == Outlet::Task::kFrame ? *q.frame : t == Outlet::Task::kEnded ? "ended" : "other";
    });
    if (end) {
      rig.wait.Cancel();
    } else {
      rig.Queue("f0");  // before the stream opened its outlet
      rig.outlet.Kick();
    }
    EXPECT_EQ(task.get(), end ? "ended" : "f0");
  }
}

TEST(Outlet, AWokenStreamWritesWhatIsQueuedOnItsThread) {
  OutletRig rig;
  rig.Open();
  auto task = std::async(std::launch::async, [&] {
    Queued q;
    Outlet::Task t = rig.outlet.Next(std::chrono::steady_clock::now() + std::chrono::hours(1), &q);
    return t == Outlet::Task::kFrame ? *q.frame : "other";
  });
  rig.Queue("f0");
  rig.outlet.Wake();
  EXPECT_EQ(task.get(), "f0");
  EXPECT_TRUE(rig.written.empty());
}

TEST(Outlet, NoPublisherWritesAfterClose) {
  OutletRig rig;
  rig.Open();
  Queued q;
  rig.Queue("f0");
  ASSERT_EQ(rig.outlet.Next(std::chrono::steady_clock::now() + std::chrono::hours(1), &q), Outlet::Task::kFrame);
  rig.outlet.Close();  // ends the task the stream's thread held, too
  rig.Queue("f1");
  rig.outlet.Kick();
  EXPECT_TRUE(rig.written.empty());
  rig.outlet.Close();
}

}  // namespace
}  // namespace fernwick::livesync
