#include "app/shellrules/spotlight_apps.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace fernwick::app::shellrules {
namespace {

// Records every call in order.
class RecordingIndex : public SpotlightIndex {
 public:
  void index(const std::vector<SearchItem>& items) override {
    std::string line = "index";
    for (const SearchItem& i : items) line += " " + i.id;
    calls.push_back(line);
    last = items;
  }
  void deleteItems(const std::vector<std::string>& ids) override {
    std::string line = "delete";
    for (const std::string& id : ids) line += " " + id;
    calls.push_back(line);
  }
  void deleteAll(const std::string& domain) override { calls.push_back("deleteAll " + domain); }
  std::vector<std::string> calls;
  std::vector<SearchItem> last;
};

model::InstalledApp App(std::string id, std::string name, std::string launcher = "") {
  model::InstalledApp out;
  out.id = std::move(id);
  out.name = std::move(name);
  out.launcher = std::move(launcher);
  return out;
}

TEST(SpotlightApps, WritesOnlyWhatChanged) {
  RecordingIndex index;
  std::vector<std::string> opened;
  SpotlightApps apps(index, [&](const std::string& id) { opened.push_back(id); });
  apps.update({});
  EXPECT_EQ(index.calls, (std::vector<std::string>{"deleteAll installed-apps"}));

  apps.update({App("a", "Todo  List"), App("b", "Notes", "/l/b.desktop")});
  ASSERT_EQ(index.calls.back(), "index a b");
  EXPECT_EQ(index.last[0].keywords, (std::vector<std::string>{"Todo", "List"}));
  EXPECT_EQ(index.last[0].contentDescription, "HTML file app");
  EXPECT_EQ(index.last[0].domain, "installed-apps");
  EXPECT_EQ(index.last[1].launcher, "/l/b.desktop");

  index.calls.clear();
  apps.update({App("a", "Todo  List"), App("b", "Notes", "/l/b.desktop")});
  EXPECT_TRUE(index.calls.empty());

  apps.update({App("a", "Todo  List", ""), App("b", "Diary", "/l/b.desktop")});
  EXPECT_EQ(index.calls, (std::vector<std::string>{"index b"}));
  index.calls.clear();
  apps.update({App("b", "Diary", "/l/b2.desktop")});
  EXPECT_EQ(index.calls, (std::vector<std::string>{"delete a", "index b"}));
  EXPECT_TRUE(opened.empty());
}

TEST(SpotlightApps, PicksOpenOnceTheAppIsKnown) {
  RecordingIndex index;
  std::vector<std::string> opened;
  SpotlightApps apps(index, [&](const std::string& id) { opened.push_back(id); });
  // Launched from an entry before the first list came.
  EXPECT_TRUE(apps.continueActivity({"/app", "--open-app", "b"}));
  EXPECT_TRUE(opened.empty());
  apps.update({App("a", "A")});
  EXPECT_TRUE(opened.empty());
  apps.update({App("a", "A"), App("b", "B")});
  EXPECT_EQ(opened, (std::vector<std::string>{"b"}));
  apps.update({App("a", "A"), App("b", "B2")});
  EXPECT_EQ(opened, (std::vector<std::string>{"b"}));
  // A known app opens at once; other launches are not picks.
  EXPECT_TRUE(apps.continueActivity({"/app", "--open-app", "a"}));
  EXPECT_EQ(opened, (std::vector<std::string>{"b", "a"}));
  EXPECT_FALSE(apps.continueActivity({"/app", "/h/a.html"}));
  EXPECT_FALSE(apps.continueActivity({"/app", "--open-app"}));
  EXPECT_TRUE(apps.continueActivity({"/app", "--open-app", "zz"}));
  EXPECT_EQ(opened.size(), 2u);
}

}  // namespace
}  // namespace fernwick::app::shellrules
