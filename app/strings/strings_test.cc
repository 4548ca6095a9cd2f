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

}  // namespace
}  // namespace fernwick::app::strings
