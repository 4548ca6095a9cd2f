// Many pages saved at once through one Guard on a shared bounded Queue.
#include <gtest/gtest.h>

#include <map>
#include <thread>

#include "core/dataguard/fire_rule.h"
#include "core/dataguard/guard.h"
#include "core/dataguard/guard_fixture.h"
#include "core/dataguard/island.h"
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

}  // namespace
}  // namespace fernwick::dataguard
