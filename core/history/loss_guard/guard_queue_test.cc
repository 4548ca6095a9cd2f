// Many pages saved at once through one Guard on a shared bounded Queue.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <future>
#include <map>
#include <thread>

#include "core/history/loss_guard/fire_rule.h"
#include "core/history/loss_guard/guard.h"
#include "core/history/loss_guard/guard_fixture.h"
#include "core/history/loss_guard/island.h"
#include "lib/base/crypto.h"

namespace fernwick::dataguard {
namespace {

using testing::GuardFixture;
using testing::TodoPage;

// The island extractor, noting per page (by its title prefix) the order of
// the pages it read and whether two reads of one page ever overlapped.
class RecordingExtractor : public Extractor {
 public:
  bool CanRestore(std::string_view page, const dataapi::Value& island) const override {
    return inner_.CanRestore(page, island);
  }
  base::Result<std::optional<dataapi::Value>> Extract(std::string_view page) const override {
    std::string title = TitleOf(page);
    std::string key = title.substr(0, title.find('#'));
    {
      std::lock_guard lock(mu_);
      if (busy_[key]++ > 0) overlapped_ = true;
      seen_[key].push_back(title);
    }
    auto out = inner_.Extract(page);
    std::lock_guard lock(mu_);
    --busy_[key];
    return out;
  }
  base::Result<std::string> Restore(std::string_view page, const dataapi::Value& island) const override {
    return inner_.Restore(page, island);
  }

  std::map<std::string, std::vector<std::string>> seen() const {
    std::lock_guard lock(mu_);
    return seen_;
  }
  bool overlapped() const {
    std::lock_guard lock(mu_);
    return overlapped_;
  }

 private:
  static std::string TitleOf(std::string_view page) {
    size_t at = page.find("<h1>") + 4;
    return std::string(page.substr(at, page.find("</h1>") - at));
  }

  IslandExtractor inner_;
  mutable std::mutex mu_;
  mutable std::map<std::string, int> busy_;
  mutable std::map<std::string, std::vector<std::string>> seen_;
  mutable bool overlapped_ = false;
};

TEST(GuardQueue, ManyPagesKeepTheirOrderOnABoundedPool) {
  constexpr int kPages = 50, kSaves = 20;
  constexpr size_t kWorkers = 4;
  auto ext = std::make_shared<RecordingExtractor>();
  GuardFixture f(ext);
  auto queue = std::make_shared<Queue>(kWorkers);
  f.guard.SetQueue(queue);
  f.guard.SetQueue(nullptr);  // ignored
  ASSERT_EQ(f.guard.queue(), queue);

  auto page = [](int p, int i) {
    return TodoPage("page" + std::to_string(p) + "#" + std::to_string(i), {{1, "Milk"}, {2, "Bread"}});
  };
  // Four threads queue the saves, each page's saves in order from one thread.
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t) {
    writers.emplace_back([&, t] {
      for (int i = 0; i < kSaves; ++i) {
        for (int p = t; p < kPages; p += 4) {
          f.guard.ObserveLater(f.Obs("k" + std::to_string(p), page(p, i), std::nullopt, kUIGestured));
        }
      }
    });
  }
  for (auto& w : writers) w.join();
  queue->Settle();

  EXPECT_LE(queue->Workers(), kWorkers);
  EXPECT_FALSE(ext->overlapped());
  auto seen = ext->seen();
  ASSERT_EQ(seen.size(), static_cast<size_t>(kPages));
  for (int p = 0; p < kPages; ++p) {
    std::string key = "page" + std::to_string(p);
    std::vector<std::string> want;
    for (int i = 0; i < kSaves; ++i) want.push_back(key + "#" + std::to_string(i));
    EXPECT_EQ(seen[key], want) << key;
    State st = f.Read("k" + std::to_string(p));
    EXPECT_EQ(st.LastSeenHash, base::Sha256Hex(page(p, kSaves - 1))) << key;
    ASSERT_TRUE(st.Base) << key;
    EXPECT_NE(st.Base->Data.find(key + "#" + std::to_string(kSaves - 1)), std::string::npos) << key;
    EXPECT_FALSE(st.Pending) << key;
  }
  EXPECT_TRUE(f.notices().empty());
}

// The groceries with items gone from the end, and `filler` bytes that differ
// save by save.
std::string FilledPage(int save, int items_left, size_t filler = size_t{2} << 20) {
  std::vector<std::pair<int, std::string>> items = {{1, "Milk"}, {2, "Bread"}, {3, "Eggs"}, {4, "Butter"}};
  items.resize(static_cast<size_t>(items_left));
  std::string page = TodoPage("Groceries", items);
  page += "<!-- " + std::to_string(save) + " " + std::string(filler, 'x') + " -->\n";
  return page;
}

// What a page's state says once its saves were judged, without the times.
struct Outcome {
  std::optional<std::string> base;
  std::optional<std::string> recoverable;
  std::vector<std::string> typed;
  std::string seen;
  size_t raised = 0;
  bool operator==(const Outcome&) const = default;
};

Outcome OutcomeOf(GuardFixture& f, std::string_view key) {
  State st = f.Read(key);
  Outcome o;
  if (st.Base) o.base = st.Base->Data;
  if (st.Pending) o.recoverable = st.Pending->RecoverableData;
  for (const TypedValue& t : st.Typed) o.typed.push_back(t.Path + " " + t.Digest);
  o.seen = st.LastSeenHash;
  for (const auto& n : f.notices()) o.raised += n.kind == kNotifyRaised;
  return o;
}

// Queues saves 1..n of page behind a job that blocks the page's line, then
// lets them run; answers the most bytes the backlog held.
size_t QueueBehindABlockedJob(GuardFixture& f, int n, const std::function<std::string(int)>& page,
                              std::string_view prov, const std::shared_ptr<HistoryReader>& history) {
  auto queue = std::make_shared<Queue>(2);
  f.guard.SetQueue(queue);
  std::promise<void> go, started;
  auto gate = go.get_future().share();
  queue->Do("p", [&, gate] {
    started.set_value();
    gate.wait();
  });
  started.get_future().wait();
  size_t most = 0;
  for (int i = 1; i <= n; ++i) {
    f.guard.ObserveLater(f.Obs("p", page(i), page(i - 1), prov, history));
    most = std::max(most, f.guard.BacklogBytes("p"));
  }
  go.set_value();
  queue->Settle();
  EXPECT_EQ(f.guard.BacklogBytes("p"), 0u);
  return most;
}

// 100 saves of a 2 MiB page wait behind a blocked job: the backlog stays
// within its byte bound.
TEST(GuardBacklog, SavesBehindABlockedJobStayWithinTheBound) {
  GuardFixture f;
  auto page = [](int i) { return FilledPage(i, 4); };
  EXPECT_FALSE(f.Observe(f.Obs("p", page(0), std::nullopt, kUIGestured)));
  size_t most = QueueBehindABlockedJob(f, 100, page, kUIGestured, nullptr);
  EXPECT_LE(most, kMaxBacklogBytes);
  EXPECT_GT(most, kMaxBacklogBytes / 2);
  State st = f.Read("p");
  EXPECT_EQ(st.LastSeenHash, base::Sha256Hex(page(100)));
  EXPECT_FALSE(st.Pending);
}

// Fifty quick saves of a small page wait as at most a bounded number of
// judgments, and end as the saves one by one would.
TEST(GuardBacklog, ManySmallSavesFoldPastTheCountBound) {
  GuardFixture folded, one_by_one;
  auto page = [](int i) { return FilledPage(i, i >= 48 ? 1 : 4, 100); };
  EXPECT_FALSE(folded.Observe(folded.Obs("p", page(0), std::nullopt, kUIGestured)));
  EXPECT_FALSE(one_by_one.Observe(one_by_one.Obs("p", page(0), std::nullopt, kUIGestured)));
  auto queue = std::make_shared<Queue>(2);
  folded.guard.SetQueue(queue);
  std::promise<void> go, started;
  auto gate = go.get_future().share();
  queue->Do("p", [&, gate] {
    started.set_value();
    gate.wait();
  });
  started.get_future().wait();
  size_t most = 0;
  for (int i = 1; i <= 50; ++i) {
    folded.guard.ObserveLater(folded.Obs("p", page(i), page(i - 1), kUIGestured));
    most = std::max(most, folded.guard.BacklogObservations("p"));
  }
  EXPECT_EQ(most, kMaxBacklogObservations);
  go.set_value();
  queue->Settle();
  EXPECT_EQ(folded.guard.BacklogObservations("p"), 0u);
  for (int i = 1; i <= 50; ++i) one_by_one.Observe(one_by_one.Obs("p", page(i), page(i - 1), kUIGestured));
  EXPECT_EQ(OutcomeOf(folded, "p"), OutcomeOf(one_by_one, "p"));
}

// Folded saves end as the saves one by one would, on the guard's own
// examples: saves that keep the data, then one that loses three of four
// items; saves by another program.
TEST(GuardBacklog, FoldedSavesEndAsTheSavesOneByOne) {
  constexpr int kSaves = 20;  // past the bound from the 16th
  constexpr size_t kFiller = 2000;
  struct Case {
    const char* name;
    std::string_view prov;
    int wipe_at;  // the save from which one item is left; past kSaves: none
  } cases[] = {{"gestured saves keep the data", kUIGestured, kSaves + 1},
               {"the last gestured saves lose three items", kUIGestured, kSaves - 1},
               {"outside saves, the last ones lose three items", kExternal, kSaves - 1}};
  for (const Case& c : cases) {
    auto page = [&](int i) { return FilledPage(i, i >= c.wipe_at ? 1 : 4, kFiller); };
    GuardFixture folded, one_by_one;
    folded.guard.SetBacklogLimit(16 * 2 * kFiller);
    auto folded_history = std::make_shared<testing::MemHistory>();
    auto history = std::make_shared<testing::MemHistory>();
    EXPECT_FALSE(folded.Observe(folded.Obs("p", page(0), std::nullopt, kUIGestured, folded_history)));
    EXPECT_FALSE(one_by_one.Observe(one_by_one.Obs("p", page(0), std::nullopt, kUIGestured, history)));
    EXPECT_GT(QueueBehindABlockedJob(folded, kSaves, page, c.prov, folded_history), 8 * 2 * kFiller) << c.name;
    for (int i = 1; i <= kSaves; ++i) one_by_one.Observe(one_by_one.Obs("p", page(i), page(i - 1), c.prov, history));
    EXPECT_EQ(OutcomeOf(folded, "p"), OutcomeOf(one_by_one, "p")) << c.name;
  }
}

TEST(GuardBacklog, FoldKeepsTheOldestBeforeTheNewestAfterAndTheLeastTrust) {
  Observation a, b;
  a.PrevHTML = "oldest";
  a.NewHTML = "middle";
  a.Prov = std::string(kUIGestured);
  a.IfMatched = a.ProvenReader = a.FromPage = true;
  b.PrevHTML = "middle";
  b.NewHTML = "newest";
  b.Prov = std::string(kExternal);
  b.IfMatched = true;
  FoldObservation(a, std::move(b));
  EXPECT_EQ(a.PrevHTML, "oldest");
  EXPECT_EQ(a.NewHTML, "newest");
  EXPECT_EQ(a.Prov, kExternal);
  EXPECT_TRUE(a.IfMatched);
  EXPECT_FALSE(a.ProvenReader);
  EXPECT_FALSE(a.FromPage);
  Observation c;
  c.NewHTML = "last";
  c.Prov = std::string(kUIGestured);
  FoldObservation(a, std::move(c));
  EXPECT_EQ(a.Prov, kExternal);  // an outside write in the fold keeps it outside
  EXPECT_EQ(ObservationBytes(a), std::string("oldest").size() + std::string("last").size());
}

// Each save's bytes are read once: the bytes a save replaced were the new
// bytes of the save before. Also when the first save replaced bytes the
// guard never saw, and for pages without data.
TEST(GuardBacklog, EachPageIsReadOnce) {
  for (bool data : {true, false}) {
    SCOPED_TRACE(data ? "with data" : "without data");
    auto ext = std::make_shared<RecordingExtractor>();
    GuardFixture f(ext);
    auto page = [&](int i) {
      std::string title = "p#" + std::to_string(i);
      return data ? TodoPage(title, {{1, "Milk"}, {2, "Bread"}})
                  : "<!DOCTYPE html><html><head></head><body><h1>" + title + "</h1></body></html>";
    };
    EXPECT_FALSE(f.Observe(f.Obs("k", page(0), page(-1), kUIGestured)));
    for (int i = 1; i < 5; ++i) EXPECT_FALSE(f.Observe(f.Obs("k", page(i), page(i - 1), kUIGestured)));
    EXPECT_EQ(ext->seen()["p"], (std::vector<std::string>{"p#0", "p#-1", "p#1", "p#2", "p#3", "p#4"}));
  }
}

}  // namespace
}  // namespace fernwick::dataguard
