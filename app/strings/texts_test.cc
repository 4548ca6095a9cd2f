#include "app/strings/texts.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app/strings/apps.h"
#include "app/strings/notify.h"
#include "app/strings/panel.h"
#include "app/strings/quit.h"
#include "app/strings/request.h"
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
}

// The words of another system's desktop, as whole words; a text a person
// reads names what this computer has.
std::string_view ForeignWord(std::string_view text) {
  static constexpr std::string_view kWords[] = {"Mac", "macOS", "Finder", "menu bar", "Dock", "Keychain",
                                                "keychain", "System Settings", "Spotlight"};
  auto isLetter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  for (std::string_view w : kWords) {
    for (size_t at = text.find(w); at != std::string_view::npos; at = text.find(w, at + 1)) {
      const bool startsWord = at == 0 || !isLetter(text[at - 1]);
      const bool endsWord = at + w.size() == text.size() || !isLetter(text[at + w.size()]);
      if (startsWord && endsWord) return w;
    }
  }
  return {};
}

TEST(TextTable, TextsNameWhatThisComputerHas) {
  for (const TextEntry& e : kAllTexts) EXPECT_EQ(ForeignWord(e.text), "") << e.name;
  EXPECT_EQ(ForeignWord("the Mac"), "Mac");  // the check itself finds a word
  EXPECT_EQ(ForeignWord("Macro"), "");
  EXPECT_EQ(Apps::retiredBanner.substr(0, 9), "On Linux,");
  EXPECT_EQ(Menu::showInFinder, "Show in your file manager");
  EXPECT_EQ(Panel::noDocumentsSub, "Double-click any .fernwick file in your file manager.");
  EXPECT_EQ(Power::menuBar, "tray and background");

  // The texts built by the functions, for every key that had a desktop word.
  const std::string built[] = {
      Request::smallPowerTitle("menu-bar", "Board", ""),
      Request::smallPowerBody("menu-bar", "Board", "", true),
      Request::smallPowerBody("menu-bar", "Board", "", false),
      Request::smallPowerBody("notifications", "Board", "", false),
      Request::fullAccessWarning("Board"),
      Request::fullAccessQuestion("Board", "", ""),
      *Request::aiReadFinding("runsCommands", "c.io", 3),
      *Apps::mayAskLine("menu-bar"),
      Apps::runningMenuBarRow("2 min"),
      Quit::uploading(3),
      std::string(Notify::body(model::HostNotice{.kind = model::HostNotice::Kind::addedToTeam})),
      std::string(Notify::body(model::HostNotice{.kind = model::HostNotice::Kind::newAppFailed})),
      std::string(Notify::body(model::SampleNotification::addedToTeam)),
  };
  for (const std::string& text : built) EXPECT_EQ(ForeignWord(text), "") << text;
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
