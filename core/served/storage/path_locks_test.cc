#include "core/served/storage/path_locks.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "core/served/storage/snapshot_store.h"

namespace fernwick::served {
namespace {

// Waits (bounded) until pred holds; false when the bound passed first.
template <typename Pred>
bool WaitFor(Pred pred) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

TEST(FilePathLocks, WritersOfOnePathQueueAndTheTableEmpties) {
  FilePathLocks locks;
  HeldLock first = locks.Lock("/s/a.html");
  HeldLock other = locks.Lock("/t/b.html");  // another path is not held back
  std::atomic<bool> second_in{false};
  std::thread t([&] {
    HeldLock second = locks.Lock("/s/a.html");
    second_in = true;
  });
  ASSERT_TRUE(WaitFor([&] { return locks.stats().entries == 2 && !second_in; }));
  // The second writer is past the gate and waits for the path.
  EXPECT_EQ(locks.stats().gate_waiting, 0u);
  EXPECT_FALSE(second_in);
  first.Release();
  t.join();
  EXPECT_TRUE(second_in);
  EXPECT_EQ(locks.stats().entries, 1u);
  other.Release();
  other.Release();  // a second release does nothing
  EXPECT_EQ(locks.stats().entries, 0u);
  EXPECT_EQ(locks.stats().held, 0u);
}

TEST(FilePathLocks, BulkGateWaitsForHeldLocksAndHoldsNewOnesBack) {
  FilePathLocks locks;
  HeldLock a = locks.Lock("/s/a.html");
  HeldLock b = locks.Lock("/s/b.html");
  std::atomic<int> step{0};
  std::atomic<bool> bulk_in{false}, c_in{false};
  std::thread bulk([&] {
    HeldLock gate = locks.LockBulk();
    bulk_in = true;
    // c must still be held back while the gate is held.
    EXPECT_FALSE(c_in);
    ASSERT_TRUE(WaitFor([&] { return step.load() == 1; }));
  });
  ASSERT_TRUE(WaitFor([&] { return locks.stats().bulk_waiting == 1; }));
  std::thread c([&] {
    HeldLock l = locks.Lock("/s/c.html");
    c_in = true;
  });
  ASSERT_TRUE(WaitFor([&] { return locks.stats().gate_waiting == 1; }));
  EXPECT_FALSE(bulk_in);
  EXPECT_FALSE(c_in);
  a.Release();
  EXPECT_FALSE(bulk_in);  // b is still held
  EXPECT_EQ(locks.stats().bulk_waiting, 1u);
  b.Release();
  ASSERT_TRUE(WaitFor([&] { return bulk_in.load(); }));
  EXPECT_FALSE(c_in);
  EXPECT_EQ(locks.stats().gate_waiting, 1u);
  step = 1;
  bulk.join();
  c.join();
  EXPECT_TRUE(c_in);
  EXPECT_EQ(locks.stats().entries, 0u);
}

// Work left on a path that ends when told to.
class GatedTail : public PathTail {
 public:
  void Await() override {
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait(lock, [&] { return ended_; });
  }
  void End() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      ended_ = true;
    }
    cv_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool ended_ = false;
};

// A tail left on a path holds back the path's next holder, the bulk gate
// and readers of its history until it ends; one taking it over goes on at
// once with it in hand; the entry goes once the tail ended and nobody holds
// the path.
TEST(FilePathLocks, TailsHoldBackTheNextHolderUntilTheyEnd) {
  FilePathLocks locks;
  auto tail = std::make_shared<GatedTail>();
  {
    HeldLock held = locks.Lock("/s/a.html");
    locks.SetTail("/s/a.html", tail);
  }
  EXPECT_EQ(locks.stats().entries, 1u);
  EXPECT_EQ(locks.stats().held, 0u);

  std::shared_ptr<PathTail> taken;
  {
    HeldLock over = locks.LockTakingTail("/s/a.html", &taken);
    EXPECT_EQ(taken.get(), tail.get());
  }
  HeldLock other = locks.Lock("/s/b.html");  // other paths are not held back
  other.Release();

  std::atomic<bool> next_in{false}, bulk_in{false}, read_done{false};
  std::thread next([&] {
    HeldLock l = locks.Lock("/s/a.html");
    next_in = true;
  });
  std::thread reader([&] {
    locks.AwaitTail("/s/a.html");
    read_done = true;
  });
  ASSERT_TRUE(WaitFor([&] { return locks.stats().held == 1; }));
  EXPECT_FALSE(next_in);
  EXPECT_FALSE(read_done);
  tail->End();
  next.join();
  reader.join();
  EXPECT_TRUE(next_in);
  // Still left on the path until its work says it ended.
  EXPECT_EQ(locks.stats().entries, 1u);
  locks.EndTail("/s/a.html", tail.get());
  EXPECT_EQ(locks.stats().entries, 0u);
  locks.EndTail("/s/a.html", tail.get());  // once more does nothing

  auto second = std::make_shared<GatedTail>();
  {
    HeldLock held = locks.Lock("/s/c.html");
    locks.SetTail("/s/c.html", second);
  }
  std::thread bulk([&] {
    HeldLock gate = locks.LockBulk();
    bulk_in = true;
  });
  ASSERT_TRUE(WaitFor([&] { return locks.stats().bulk_held; }));
  EXPECT_FALSE(bulk_in);
  second->End();
  bulk.join();
  EXPECT_TRUE(bulk_in);
  locks.EndTail("/s/c.html", second.get());
  EXPECT_EQ(locks.stats().entries, 0u);

  // A tail set without the path's lock is waited for at once.
  auto loose = std::make_shared<GatedTail>();
  loose->End();
  locks.SetTail("/s/d.html", loose);
  EXPECT_EQ(locks.stats().entries, 0u);
}

TEST(SnapshotStore, ReceiptsAndObservedTags) {
  auto s = SnapshotStoreFor("root-1");
  EXPECT_EQ(SnapshotStoreFor("root-1"), s);
  EXPECT_NE(SnapshotStoreFor("root-2"), s);
  s->SetEtag("/p", "e1", 5, "save", "id1");
  EXPECT_EQ(s->LastObserved("/p"), "e1");
  EXPECT_EQ(s->SaveReceipt("/p", "e1"), "id1");
  EXPECT_EQ(s->SaveReceipt("/p", "e2"), "");
  s->SeedObserved("/p", "e3");
  EXPECT_EQ(s->LastObserved("/p"), "e1");
  s->NoteObserved("/p", "e4");
  EXPECT_EQ(s->LastObserved("/p"), "e4");
  s->SetEtag("/q", "e1", std::nullopt, "api", "");
  EXPECT_EQ(s->SaveReceipt("/q", "e1"), "");
  EXPECT_FALSE(s->Etag("/none").found);
  s->SetSnapshot("a.html", std::nullopt, true, true, 1000);
  EXPECT_TRUE(s->Snapshot("a.html").UserDriven);
  s->SweepSnapshots(301000, 300000);  // exactly five minutes old: kept
  EXPECT_TRUE(s->Snapshot("a.html").found);
  s->SweepSnapshots(301001, 300000);
  EXPECT_FALSE(s->Snapshot("a.html").found);

  // Taking gives an entry only when it holds page text or a user-driven word.
  s->SetSnapshot("empty.html", std::string(), false, false, 1);
  s->SetSnapshot("page.html", std::string("<p>"), false, false, 1);
  s->SetSnapshot("flag.html", std::nullopt, false, true, 1);
  EXPECT_FALSE(s->TakeSnapshot("empty.html").found);
  EXPECT_FALSE(s->Snapshot("empty.html").found);  // removed all the same
  EXPECT_EQ(s->TakeSnapshot("page.html").HTML, "<p>");
  EXPECT_TRUE(s->TakeSnapshot("flag.html").UserDrivenSet);
  EXPECT_FALSE(s->TakeSnapshot("flag.html").found);
}

}  // namespace
}  // namespace fernwick::served
