#include "app/strings/texts.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app/strings/account_folder.h"
#include "app/strings/advanced.h"
#include "app/strings/apps.h"
#include "app/strings/folder_page.h"
#include "app/strings/folders.h"
#include "app/strings/general.h"
#include "app/strings/notify.h"
#include "app/strings/panel.h"
#include "app/strings/power.h"
#include "app/strings/preview.h"
#include "app/strings/quit.h"
#include "app/strings/request.h"
#include "app/strings/setting_texts.h"
#include "app/strings/sheets.h"
#include "app/strings/sync.h"
#include "app/strings/updates.h"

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

// Every “ is closed by a ” before the next one opens, and no ” stands alone.
bool QuotesPair(std::string_view text) {
  bool open = false;
  for (size_t i = 0; i + 2 < text.size(); ++i) {
    const std::string_view c = text.substr(i, 3);
    if (c == "\u201c") {
      if (open) return false;
      open = true;
    } else if (c == "\u201d") {
      if (!open) return false;
      open = false;
    }
  }
  return !open;
}

TEST(TextTable, GroupsHoldTheirCountsAndTypography) {
  const std::vector<TextEntry> all = AllStaticTexts();
  ASSERT_EQ(all.size(), 878u);
  std::map<std::string, int> counts;
  std::set<std::string_view> names;
  for (const TextEntry& e : all) {
    const std::string name(e.name);
    EXPECT_TRUE(names.insert(e.name).second) << name << " twice";
    ++counts[name.substr(0, name.rfind('.'))];
    EXPECT_EQ(e.text.find("..."), std::string_view::npos) << name;
    EXPECT_EQ(e.text.find("\u2019"), std::string_view::npos) << name;
    EXPECT_TRUE(QuotesPair(e.text)) << name;
  }
  const std::map<std::string, int> want = {
      {"AccountFolder", 9}, {"AddFolderSheet", 1}, {"AddProgram", 10},   {"Advanced", 35},   {"AgentSessions", 12},
      {"App", 1},           {"AppHost", 64},       {"Apps", 101},         {"Connect", 16},      {"Files", 24},      {"FolderPage", 35},
      {"Folders", 37},      {"General", 40},       {"History", 3},       {"Launcher", 11},   {"Levels", 5},      {"Menu", 13},
      {"Move", 19},         {"Notify", 2},         {"Offline", 34},      {"Open", 3},        {"Panel", 31},
      {"Power", 11},        {"Preview", 11},       {"Preview.Gallery", 40}, {"Preview.Gallery2", 27}, {"ProgramPage", 13}, {"Programs", 34},
      {"Quit", 15},         {"Recover", 2},        {"Request", 77},      {"SafariWindow", 28}, {"ServeSheet", 9},
      {"Sheets", 2},        {"Sync", 37},          {"TeamSetup", 9},     {"TrustSheet", 8},  {"Updates", 25},
      {"Welcome", 15},      {"YourName", 9},
  };
  for (const auto& [group, n] : want) EXPECT_EQ(counts[group], n) << group;
  EXPECT_EQ(counts.size(), want.size());  // Settings has functions only

  // The only texts with a curly apostrophe are built by functions.
  const std::string curly[] = {
      Notify::title(model::HostNotice{.kind = model::HostNotice::Kind::newAppFailed, .name = "Board"}, std::nullopt),
      std::string(Notify::body(model::HostNotice{.kind = model::HostNotice::Kind::newAppFailed})),
      std::string(Preview::requestKind(model::ProgramRequest::Kind::appCodeChange)),
      std::string(Preview::requestKind(model::ProgramRequest::Kind::appUnpinned)),
  };
  for (const std::string& text : curly) EXPECT_NE(text.find("\u2019"), std::string::npos) << text;
  EXPECT_EQ(Preview::requestKind(model::ProgramRequest::Kind::appCodeChange), "An app\u2019s code changed");
  EXPECT_TRUE(QuotesPair(Sheets::taken("x")));
  EXPECT_FALSE(QuotesPair("\u201cx"));
  EXPECT_FALSE(QuotesPair("x\u201d"));

  EXPECT_EQ(Quit::noAnswer, "Pages edited live that Fernwick could not check");
  EXPECT_EQ(Quit::finishingTitle, "Finishing up\u2026");
  EXPECT_TRUE(Quit::finishingTitle.ends_with("\u2026"));
  EXPECT_EQ(Panel::wantsSuffix, " wants");  // spaces at the ends are kept
}

// The words of another system's desktop, as whole words; a text a person
// reads names what this computer has.
std::string_view ForeignWord(std::string_view text) {
  static constexpr std::string_view kWords[] = {"Mac", "macOS", "Finder", "menu bar", "Dock", "Keychain",
                                                "keychain", "System Settings", "Spotlight", "Cmd", "\u2318"};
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
  for (const TextEntry& e : AllStaticTexts()) EXPECT_EQ(ForeignWord(e.text), "") << e.name;
  EXPECT_EQ(ForeignWord("the Mac"), "Mac");  // the check itself finds a word
  EXPECT_EQ(ForeignWord("Macro"), "");
  EXPECT_EQ(Apps::retiredBanner.substr(0, 9), "On Linux,");
  EXPECT_EQ(Menu::showInFinder, "Show in your file manager");
  EXPECT_EQ(Panel::noDocumentsSub, "Double-click any .fernwick file in your file manager.");
  EXPECT_EQ(Power::menuBar, "tray and background");
  EXPECT_EQ(Folders::openInFinder, "Open in File Manager");
  EXPECT_EQ(Advanced::wouldShowVersions, "Build 1: this would show the versions folder in your file manager.");
  EXPECT_NE(General::aiSub.find("Press Ctrl+J in an HTML file"), std::string_view::npos);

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
      Quit::unsavedBody({"a.html"}),
      std::string(Notify::body(model::HostNotice{.kind = model::HostNotice::Kind::addedToTeam})),
      std::string(Notify::body(model::HostNotice{.kind = model::HostNotice::Kind::newAppFailed})),
      std::string(Notify::body(model::SampleNotification::addedToTeam)),
      FolderPage::disconnectMessage("Notes", true),
      FolderPage::disconnectMessage("Notes", false),
      AccountFolder::title("ann"),
      Advanced::portMoveBody(1212),
      Preview::wouldShowInFinder("notes.html"),
      Updates::unavailableMoveSub("2.0"),
  };
  for (const std::string& text : built) EXPECT_EQ(ForeignWord(text), "") << text;
}

TEST(TextTable, TextsOfBuildNamesStandInTheirPlaces) {
  std::set<std::string_view> inFile;
  for (const TextEntry& e : kAllTexts) inFile.insert(e.name);
  for (const SettingText& t : kSettingTexts) {
    EXPECT_FALSE(inFile.contains(t.name)) << t.name;
    EXPECT_TRUE(inFile.contains(t.after)) << t.after;
  }
  const std::vector<TextEntry> all = AllStaticTexts();
  auto at = [&](std::string_view name) {
    for (size_t i = 0; i < all.size(); ++i) {
      if (all[i].name == name) return i;
    }
    return all.size();
  };
  EXPECT_EQ(at("General.dashboardAddress"), at("General.dashboard") + 1);
  EXPECT_EQ(at("Preview.Gallery.switchSubtitle"), at("Preview.Gallery.switchTitle") + 1);

  const std::string host(kDashboardHost);
  EXPECT_FALSE(host.empty());
  EXPECT_EQ(General::dashboardAddress, host + ":1212");
  EXPECT_EQ(Advanced::portSub,
            "The number at the end of every local web address on this computer, such as " + host + ":1212.");
  EXPECT_EQ(Preview::Gallery::switchSubtitle, "Reachable at notes." + host + ":1212");
  EXPECT_TRUE(kProductSite.starts_with("https://"));
  EXPECT_TRUE(kHostedSite.starts_with("https://"));
  EXPECT_EQ(Updates::whatsNewURL, std::string(kProductSite) + "/changelog");
  EXPECT_EQ(Connect::signUpURL, kHostedSite);
  EXPECT_EQ(Connect::keyPageURL, std::string(kHostedSite) + "/dashboard");
  EXPECT_EQ(kSyncKeyPrefix.size(), 5u);
  EXPECT_EQ(Connect::keyPlaceholder, std::string(kSyncKeyPrefix) + "\u2026");
  EXPECT_EQ(Sync::step1Body, "Paste your username and " + std::string(kSyncKeyPrefix) + " key from your dashboard.");
}

TEST(TextTable, EntriesThatShareATextShareIt) {
  EXPECT_EQ(FolderPage::trustedSubNotServed, FolderPage::trustedSub);
  EXPECT_EQ(FolderPage::trustedSubServed, FolderPage::trustedSub);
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
