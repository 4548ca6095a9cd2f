#include "app/strings/texts.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app/strings/panel.h"
#include "app/strings/power.h"

namespace fernwick::app::strings {
namespace {

// The data file's entries, read here on their own so that a fault of the
// generator shows as a difference.
std::vector<std::pair<std::string, std::string>> DataFileEntries() {
  std::ifstream in(FW_TEXTS_TSV, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  std::vector<std::pair<std::string, std::string>> out;
  std::string line;
  std::istringstream lines(all.str());
  while (std::getline(lines, line)) {
    const size_t tab = line.find('\t');
    if (tab == std::string::npos) {
      ADD_FAILURE() << "no tab: " << line;
      continue;
    }
    std::string text;
    for (size_t i = tab + 1; i < line.size(); ++i) {
      if (line[i] != '\\' || i + 1 == line.size()) {
        text += line[i];
        continue;
      }
      const char e = line[++i];
      text += e == 't' ? '\t' : e == 'n' ? '\n' : e;
    }
    out.emplace_back(line.substr(0, tab), text);
  }
  return out;
}

TEST(TextTable, GeneratedTableIsTheDataFileEntryForEntry) {
  const auto data = DataFileEntries();
  ASSERT_EQ(data.size(), kAllTexts.size());
  for (size_t i = 0; i < data.size(); ++i) {
    EXPECT_EQ(kAllTexts[i].name, data[i].first) << i;
    EXPECT_EQ(kAllTexts[i].text, data[i].second) << data[i].first;
  }
}

TEST(TextTable, GroupsHoldTheirCountsAndTypography) {
  std::map<std::string, int> counts;
  for (const TextEntry& e : kAllTexts) {
    const std::string name(e.name);
    ++counts[name.substr(0, name.rfind('.'))];
    EXPECT_EQ(e.text.find("..."), std::string_view::npos) << name;
    EXPECT_EQ(e.text.find("\u2019"), std::string_view::npos) << name;
  }
  const std::map<std::string, int> want = {
      {"Request", 77}, {"Power", 11}, {"Panel", 31}, {"Menu", 13},  {"Welcome", 15}, {"Notify", 2}, {"Quit", 15},
      {"Open", 3},     {"Recover", 2}, {"Levels", 5}, {"App", 1},   {"Settings", 0}, {"Apps", 101},
  };
  for (const auto& [group, n] : want) EXPECT_EQ(counts[group], n) << group;

  EXPECT_EQ(Quit::noAnswer, "Pages edited live that Fernwick could not check");
  EXPECT_EQ(Quit::finishingTitle, "Finishing up\u2026");
  EXPECT_TRUE(Quit::finishingTitle.ends_with("\u2026"));
  EXPECT_EQ(Panel::wantsSuffix, " wants");  // spaces at the ends are kept
  EXPECT_EQ(Apps::retiredBanner.substr(0, 11), "On the Mac,");
  EXPECT_EQ(Menu::showInFinder, "Show in Finder");
}

TEST(TextTable, EntriesThatShareATextShareIt) {
  EXPECT_EQ(Request::installServiceMine, Request::thisFileIsMine);
  EXPECT_EQ(Panel::installAnApp, Menu::installApp);
  EXPECT_EQ(Panel::syncLine({.username = "ann", .syncingFiles = 4, .paused = true}), Panel::syncPaused);
  const std::pair<std::string_view, std::string_view> powers[] = {
      {"files", Power::files},
      {"files-keep", Power::filesKeep},
      {"ai", Power::ai},
      {"notifications", Power::notifications},
      {"clipboard", Power::clipboard},
      {"clipboard-read", Power::clipboardRead},
      {"shortcuts", Power::shortcuts},
      {"menu-bar", Power::menuBar},
      {"always-on-top", Power::alwaysOnTop},
      {"full-access", Power::fullAccess},
      {"ai-hourly", Power::aiHourly},
  };
  for (const auto& [key, text] : powers) {
    EXPECT_EQ(Power::name(key), text) << key;
    EXPECT_EQ(powerName(key), text) << key;
  }
}

}  // namespace
}  // namespace fernwick::app::strings
