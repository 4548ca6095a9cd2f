#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "app/strings/account_folder.h"
#include "app/strings/add_folder_sheet.h"
#include "app/strings/preview.h"
#include "app/strings/safari_window.h"
#include "app/strings/sync.h"
#include "app/strings/team_setup.h"
#include "app/strings/trust_sheet.h"

namespace fernwick::app::strings {
namespace {

TEST(SyncSheetTexts, CountsAndOptionalTails) {
  const std::pair<std::string, std::string> cases[] = {
      {Sync::syncingFiles(1, ""), "Syncing 1 file\u2026"},
      {Sync::syncingFiles(0, ""), "Syncing 0 files\u2026"},
      {Sync::syncingFiles(2, "9:12"), "Syncing 2 files\u2026 \u00b7 last finished 9:12"},
      {Sync::upToDate(""), "Up to date"},
      {Sync::upToDate("9:12"), "Up to date \u00b7 last finished 9:12"},
      {Sync::connected("x7Qa"), "Connected \u00b7 sync key ending x7Qa"},
      {Sync::folderLine("~/Corvanta", Sync::stateUpToDate), "~/Corvanta \u00b7 up to date"},
      {Sync::downloading(3, 12), "downloading 3 of 12"},
      {AccountFolder::willDownload(1, "2 MB"), "1 HTML files, 2 MB will download."},
      {AccountFolder::willSync({.toUpload = 1, .toDownload = 1, .differ = 1}),
       "1 file to upload, 1 to download, 1 different. You choose in Needs you. Nothing is deleted."},
      {AccountFolder::willSync({.toUpload = 0, .toDownload = 4, .differ = 0}),
       "0 files to upload, 4 to download, 0 different. You choose in Needs you. Nothing is deleted."},
      {TrustSheet::inside("~/Notes", 1), "~/Notes already has 1 trusted folder inside. It keeps its own address."},
      {TrustSheet::inside("~/Notes", 0), "~/Notes already has 0 trusted folders inside. They keep their own address."},
      {TrustSheet::mainStart("~/Documents"), "~/Documents is one of your main personal folders. Every "},
      {AddFolderSheet::title("Notes"), "Add Notes?"},
      {TeamSetup::title("Design Team"), "Set up Design Team"},
      {SafariWindow::crashedTitle(""), " stopped working"},
      {SafariWindow::downloadFailed(""), " couldn't be downloaded."},
      {SafariWindow::downloadFailed("a.zip"), "a.zip couldn't be downloaded."},
  };
  for (const auto& [got, want] : cases) EXPECT_EQ(got, want);
}

TEST(SyncSheetTexts, FirstDownloadFailureByCode) {
  const std::pair<std::optional<std::string_view>, std::string_view> cases[] = {
      {std::nullopt, TeamSetup::firstDownloadFailed},
      {"disk-full", TeamSetup::firstDownloadDiskFull},
      {"offline", TeamSetup::firstDownloadOffline},
      {"Offline", TeamSetup::firstDownloadFailed},
      {"", TeamSetup::firstDownloadFailed},
      {"timeout", TeamSetup::firstDownloadFailed},
  };
  for (const auto& [code, want] : cases) EXPECT_EQ(TeamSetup::firstDownloadFailedFor(code), want) << code.value_or("-");
  EXPECT_EQ(TeamSetup::firstDownloadOffline,
            "Fernwick couldn't reach Corvanta. Check your connection, then try Set up again.");
}

// Runs in the locale the environment names (LC_ALL), so that the run under
// a German locale shows the megabytes keep their point.
TEST(TeamSetupTexts, MegabytesOneDecimalWithAPointInAnyLocale) {
  const std::string was = std::setlocale(LC_ALL, nullptr);
  std::setlocale(LC_ALL, "");
  if (std::getenv("FW_EXPECT_COMMA_LOCALE") != nullptr) {
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    ASSERT_STREQ(probe, "1,5") << "the locale of this run does not write a decimal comma";
  }
  const std::pair<model::FirstDownload, std::string> cases[] = {
      {{.done = 3, .total = 12, .bytesDone = 1'500'000, .bytesTotal = 40'000'000},
       "Downloading 3 of 12 files \u00b7 1.5 of 40.0 MB"},
      {{.done = 0, .total = 1, .bytesDone = 49'999, .bytesTotal = 50'001}, "Downloading 0 of 1 files \u00b7 0.0 of 0.1 MB"},
      {{.done = 0, .total = 0, .bytesDone = 0, .bytesTotal = 2'345'000'000'000},
       "Downloading 0 of 0 files \u00b7 0.0 of 2345000.0 MB"},
  };
  for (const auto& [download, want] : cases) EXPECT_EQ(TeamSetup::downloading(download), want);
  std::setlocale(LC_ALL, was.c_str());
}

TEST(PreviewTexts, EveryCaseHasItsOwnLabel) {
  std::set<std::string_view> personas, overlays, kinds;
  for (const auto& c : model::RawCases(model::Persona{})) EXPECT_TRUE(personas.insert(Preview::persona(c.value)).second);
  for (const auto& c : model::RawCases(model::PreviewOverlay{})) {
    EXPECT_TRUE(overlays.insert(Preview::overlay(c.value)).second);
  }
  EXPECT_EQ(personas.size(), 6u);
  EXPECT_EQ(overlays.size(), 6u);
  EXPECT_FALSE(personas.contains(""));
  EXPECT_FALSE(overlays.contains(""));
  using K = model::ProgramRequest::Kind;
  for (const auto& c : model::RawCases(K{})) {
    const std::string_view label = Preview::requestKind(c.value);
    EXPECT_FALSE(label.empty()) << c.raw;
    EXPECT_TRUE(kinds.insert(label).second) << label;
    EXPECT_EQ(label.find("\u2019") != std::string_view::npos, c.value == K::appCodeChange || c.value == K::appUnpinned)
        << label;
  }
  EXPECT_EQ(kinds.size(), 16u);
  EXPECT_EQ(Preview::persona(model::Persona::localUser), "A Corvanta Local user, first launch");
  EXPECT_EQ(Preview::overlay(model::PreviewOverlay::teamFolderMissing), "Design Team: folder missing on disk");
  EXPECT_EQ(Preview::requestKind(K::appUnpinned), "An app\u2019s file loads unpinned scripts");
  EXPECT_EQ(Preview::wouldShowInFinder("notes.html"), "Build 1: this would show notes.html in your file manager.");
  EXPECT_EQ(Preview::wouldRecover("a.html"), "Build 1: this would ask where to save a recovered copy of a.html.");
}

}  // namespace
}  // namespace fernwick::app::strings
