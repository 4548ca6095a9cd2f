#include "app/appmodel/folder_history_model.h"

#include <gtest/gtest.h>

namespace fernwick::app::appmodel {
namespace {

using model::HistoryEntry;
using model::HistoryPage;

HistoryEntry E(std::string id, std::string day = "Today") {
  HistoryEntry e;
  e.id = std::move(id);
  e.day = std::move(day);
  return e;
}

// A client whose history answers wait until the test gives them.
class PagedClient : public hostclient::HostClient {
 public:
  struct Ask {
    std::string folderID;
    std::optional<std::string> before;
    std::function<void(std::optional<HistoryPage>)> done;
  };
  std::vector<Ask> asks;

  void load(std::function<void(hostclient::LoadResult)>) override {}
  void perform(const hostclient::HostAction&, std::function<void(hostclient::HostOutcome)>) override {}
  void check(const hostclient::HostAction&, std::function<void(hostclient::CheckResult)>) override {}
  std::shared_ptr<hostclient::HostSubscription> subscribe(hostclient::SnapshotListener) override {
    return std::make_shared<hostclient::HostSubscription>();
  }
  void folderHistory(const std::string& id, const std::optional<std::string>& before,
                     std::function<void(std::optional<HistoryPage>)> done) override {
    asks.push_back({id, before, std::move(done)});
  }
  void answer(std::optional<HistoryPage> page) { asks.back().done(std::move(page)); }
};

std::vector<std::string> Ids(const FolderHistoryModel& m) {
  std::vector<std::string> ids;
  for (const auto& e : m.entries()) ids.push_back(e.id);
  return ids;
}

TEST(FolderHistoryModel, PagesAppendWhatIsNewAndFollowTheCursor) {
  auto client = std::make_shared<PagedClient>();
  auto m = FolderHistoryModel::Make("f1", client);
  int changes = 0;
  m->onChange = [&] { ++changes; };
  m->loadMore();  // nothing loaded yet
  EXPECT_TRUE(client->asks.empty());
  m->loadFirst();
  m->loadFirst();  // one under way
  ASSERT_EQ(client->asks.size(), 1u);
  EXPECT_EQ(client->asks[0].folderID, "f1");
  EXPECT_EQ(client->asks[0].before, std::nullopt);
  EXPECT_TRUE(m->loading());
  client->answer(HistoryPage{{E("a"), E("b")}, "b"});
  EXPECT_TRUE(m->loaded());
  EXPECT_FALSE(m->loading());
  EXPECT_TRUE(m->hasMore());
  m->loadFirst();  // finished already
  EXPECT_EQ(client->asks.size(), 1u);

  m->loadMore();
  ASSERT_EQ(client->asks.size(), 2u);
  EXPECT_EQ(client->asks[1].before, "b");
  m->loadMore();  // one under way
  EXPECT_EQ(client->asks.size(), 2u);
  // An id listed already, on an earlier page or earlier on this one, is
  // dropped.
  client->answer(HistoryPage{{E("b"), E("c"), E("d"), E("d")}, "d"});
  EXPECT_EQ(Ids(*m), (std::vector<std::string>{"a", "b", "c", "d"}));

  // A page that does not come keeps the cursor.
  m->loadMore();
  client->answer(std::nullopt);
  EXPECT_TRUE(m->hasMore());
  m->loadMore();
  ASSERT_EQ(client->asks.size(), 4u);
  EXPECT_EQ(client->asks[3].before, "d");
  client->answer(HistoryPage{{E("e")}, std::nullopt});
  EXPECT_FALSE(m->hasMore());
  m->loadMore();
  EXPECT_EQ(client->asks.size(), 4u);
  EXPECT_EQ(Ids(*m), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
  EXPECT_EQ(changes, 8);  // each load starts and ends
}

TEST(FolderHistoryModel, AFailedFirstLoadIsAFinishedEmptyHistory) {
  auto client = std::make_shared<PagedClient>();
  auto m = FolderHistoryModel::Make("f1", client);
  m->loadFirst();
  client->answer(std::nullopt);
  EXPECT_TRUE(m->loaded());
  EXPECT_FALSE(m->hasMore());
  EXPECT_TRUE(m->entries().empty());
  m->loadFirst();
  m->loadMore();
  EXPECT_EQ(client->asks.size(), 1u);
}

TEST(FolderHistoryModel, DaysAreRunsOfEqualDays) {
  const std::vector<HistoryEntry> entries = {E("1"), E("2"), E("3", "Mar 2, 2026"), E("4")};
  auto days = FolderHistoryModel::days(entries);
  ASSERT_EQ(days.size(), 3u);
  EXPECT_EQ(days[0].first, "Today");
  EXPECT_EQ(days[0].second.size(), 2u);
  EXPECT_EQ(days[1].first, "Mar 2, 2026");
  EXPECT_EQ(days[1].second.size(), 1u);
  EXPECT_EQ(days[2].first, "Today");
  EXPECT_EQ(days[2].second[0].id, "4");
  EXPECT_TRUE(FolderHistoryModel::days({}).empty());
}

}  // namespace
}  // namespace fernwick::app::appmodel
