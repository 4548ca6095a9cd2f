#include "app/strings/strings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace fernwick::app::strings {
namespace {

TEST(Strings, SettingsPaneTitlesInPaneOrder) {
  std::vector<std::string> titles;
  for (model::SettingsPane p : model::AllCases<model::SettingsPane>()) titles.emplace_back(Settings::title(p));
  EXPECT_EQ(titles, (std::vector<std::string>{"General", "Folders", "Apps", "Sync", "AI Editing", "Updates",
                                              "Advanced"}));
}

TEST(Strings, HistoryEntryTitlesInKindOrder) {
  std::vector<std::string> titles;
  for (model::HistoryEntry::Kind k : model::AllCases<model::HistoryEntry::Kind>())
    titles.push_back(History::entry(k, "~/a b.html"));
  EXPECT_EQ(titles, (std::vector<std::string>{"Uploaded ~/a b.html", "Downloaded ~/a b.html", "Renamed ~/a b.html",
                                              "Removed ~/a b.html", "Conflict in ~/a b.html",
                                              "Settled a conflict in ~/a b.html"}));
}

}  // namespace
}  // namespace fernwick::app::strings
