// A real question of the core for live tests: a page made here whose code
// cannot be judged (it starts with a UTF-16 byte order mark) asks to make a
// new document; the core refuses and puts an unknownDocument question about
// the page into its snapshot.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/appmodel/app_model.h"
#include "app/hostwire/host_action.h"
#include "core/trust/tiers/store.h"
#include "tests/host/host_process.h"
#include "tests/host/raw_http.h"

namespace fernwick::app::testing {

inline constexpr char kUnjudgedPage[] =
    "<!doctype html><html><head><title>Plan</title></head><body><p>plan</p></body></html>\n";

// Writes the page into ~/Drafts, recorded as the person's own, before the
// core starts; its path.
inline std::string WriteUnjudgedPage(fernwick::testing::HostFolders& folders) {
  namespace fs = std::filesystem;
  fernwick::testing::RecordOpens(folders);
  folders.KeepTrustedFoldersUnserved();
  for (const char* d : {"Documents", "Downloads", "Desktop", "Drafts"}) fs::create_directories(folders.home + "/" + d);
  const std::string page = folders.home + "/Drafts/made.html";
  std::ofstream(page, std::ios::binary) << std::string("\xFF\xFE") + kUnjudgedPage;
  auto store = tier::Store::Open(folders.config_dir + "/trust");
  EXPECT_TRUE(store);
  if (store) {
    EXPECT_TRUE(store->TrustPath(page, false, "created"));
  }
  return page;
}

// The page shown at url (the address the core sent the browser) asks to
// make a new document, which the core refuses while it asks about the page.
inline void AskFromShownPage(const std::string& url) {
  ASSERT_TRUE(url.starts_with("http://")) << url;
  const size_t slash = url.find('/', 7);
  const std::string site = url.substr(7, slash - 7);
  const int port = std::stoi(site.substr(site.rfind(':') + 1));
  fernwick::testing::RawAnswer shown =
      fernwick::testing::Request(port, site, url.substr(slash), "GET", "Sec-Fetch-Dest: document\r\n");
  ASSERT_EQ(shown.status, 200) << shown.body;
  const size_t at = shown.body.find(" savetoken=\"");
  ASSERT_NE(at, std::string::npos) << shown.body;
  const std::string token = shown.body.substr(at + 12, shown.body.find('"', at + 12) - at - 12);
  const std::string markup = "<html><body></body></html>";
  fernwick::testing::RawAnswer made = fernwick::testing::ParseAnswer(fernwick::testing::RawExchange(
      port, "POST /_/new-document/" + token + " HTTP/1.1\r\nHost: " + site +
                "\r\nConnection: close\r\nSec-Fetch-Site: same-origin\r\nOrigin: http://" + site +
                "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " + std::to_string(markup.size()) +
                "\r\n\r\n" + markup));
  ASSERT_EQ(made.status, 403) << made.body;
}

// Opens the page as the person (the address the core sends lands in urls)
// and has it ask as above; until waits for a condition on the app's loop.
inline void AskAboutUnjudgedPage(appmodel::AppModel& model, const std::string& page,
                                 const std::vector<std::string>& urls, const std::function<bool(std::function<bool()>)>& until) {
  model.send(appmodel::HostAction{appmodel::HostAction::openFile{page}});
  ASSERT_TRUE(until([&] { return !urls.empty(); }));
  AskFromShownPage(urls.front());
}

}  // namespace fernwick::app::testing
