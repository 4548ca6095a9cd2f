// A served page's history as a browser meets it in the running program: the
// versions of a page listed and one restored by the page's kept save token,
// and a data-loss event raised in an earlier run reverted.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "core/served/commits/commit_fixture.h"
#include "core/served/commits/commit_host.h"
#include "core/served/storage/consent.h"
#include "core/served/guard/guard.h"
#include "lib/json/reader.h"
#include "tests/host/host_process.h"
#include "tests/host/raw_http.h"
#include "tests/host/text_files.h"

namespace fernwick::testing {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kOld = "<!DOCTYPE html>\n<html><body><p>old</p></body></html>\n";
constexpr std::string_view kNow = "<!DOCTYPE html>\n<html><body><p>now</p></body></html>\n";
constexpr std::string_view kVersion = "2025-03-04-15-02-09-123+0100.html";

std::string Today() {
  const auto day = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
  const std::chrono::year_month_day ymd{day};
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                     static_cast<unsigned>(ymd.day()));
}

// A core serving $H/notes as "notes", whose pages a.html and b.html kept
// their save tokens from an earlier run.
class ServedHistory : public ::testing::Test {
 protected:
  void SetUp() override {
    port = FreePort();
    notes = f.home + "/notes";
    f.extra_env["FERNWICK_FOLDER_LOCKS"] = f.root + "/locks";
    WriteText(notes + "/a.html", kNow);
    WriteText(notes + "/.corvanta/versions/a/" + std::string(kVersion), kOld);
    WriteText(notes + "/b.html", "<html></html>");
    f.WriteConfig(fmt::format(R"({{
  "startOnLogin": false,
  "port": {0},
  "workspaceFolders": [{{"id": "a1a1a1a1a1a1a1a1", "path": "{1}"}}],
  "servedFolders": [{{"id": "a1a1a1a1a1a1a1a1", "name": "notes", "path": "{1}", "serving": true}}]
}})",
                              port, notes));
    WriteText(f.config_dir + "/save-tokens.json",
              fmt::format(R"({{"schema":1,"port":{},"sites":[],"folders":[{{"id":"a1a1a1a1a1a1a1a1","name":"notes",)"
                          R"("path":"{}","pages":[{{"path":"a.html","token":"{}","used":"{}"}},)"
                          R"({{"path":"b.html","token":"{}","used":"{}"}}]}}]}})",
                          port, notes, token_a, Today(), token_b, Today()));
  }
  void Start() {
    host = HostProcess::Start(f, {"--no-tray"});
    ASSERT_TRUE(host->WaitForLine("Running without tray"));
    ASSERT_TRUE(host->WaitForLine(fmt::format("Serving folder {}", notes)));
    ASSERT_TRUE(host->WaitForLine("2 of 2 page(s) restored for served folder " + notes));
  }
  void TearDown() override {
    if (host) {
      EXPECT_EQ(host->Stop(SIGTERM), 0);
    }
  }
  RawAnswer Send(const std::string& method, const std::string& target, const std::string& body = "",
                 const std::string& extra = "") {
    return ParseAnswer(RawExchange(
        port, fmt::format("{} {} HTTP/1.1\r\nHost: notes.fernwick.localhost:{}\r\nSec-Fetch-Site: same-origin\r\n"
                          "Connection: close\r\n{}Content-Length: {}\r\n\r\n{}",
                          method, target, port, extra, body.size(), body)));
  }
  // The saved versions of a.html that hold bytes.
  std::vector<std::string> Holding(std::string_view bytes) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(notes + "/.corvanta/versions/a"))
      if (ReadText(e.path()) == bytes) out.push_back(e.path().filename());
    return out;
  }

  HostFolders f;
  int port = 0;
  std::string notes;
  const std::string token_a = std::string(64, 'a');
  const std::string token_b = std::string(60, 'b') + "0123";
  std::unique_ptr<HostProcess> host;
};

TEST_F(ServedHistory, AVersionIsListedAndRestoredByThePagesToken) {
  ASSERT_NO_FATAL_FAILURE(Start());
  RawAnswer listed = Send("GET", "/_/versions/a.html");
  EXPECT_EQ(listed.status, 200);
  EXPECT_EQ(listed.body, fmt::format(R"({{"ok":true,"name":"a.html","versions":[{{"name":"{}",)"
                                     R"("time":"2025-03-04T14:02:09.123Z","seq":0,"size":{}}}]}})",
                                     kVersion, kOld.size()));
  RawAnswer one = Send("GET", "/_/version/a.html/" + std::string(kVersion));
  EXPECT_EQ(one.status, 200);
  EXPECT_EQ(one.body, kOld);

  RawAnswer bare = Send("POST", "/_/restore/a.html/" + std::string(kVersion));
  EXPECT_EQ(bare.status, 403) << bare.body;
  EXPECT_EQ(ReadText(notes + "/a.html"), kNow);

  RawAnswer done = Send("POST", "/_/restore/" + token_a + "/" + std::string(kVersion));
  EXPECT_EQ(done.status, 200) << done.body;
  EXPECT_EQ(done.body, fmt::format(R"({{"ok":true,"msg":"Restored {}","msgType":"success"}})", kVersion));
  EXPECT_EQ(ReadText(notes + "/a.html"), kOld);
  EXPECT_FALSE(Holding(kNow).empty()) << "the replaced page is kept as a version";
}

TEST_F(ServedHistory, ADataLossEventOfAnEarlierRunIsReverted) {
  // The earlier run: two saves of b.html, the second dropping two items.
  const std::string full = commits::testing::ListPage("Groceries", {"Milk", "Bread", "Eggs"});
  const std::string cut = commits::testing::ListPage("Groceries", {"Milk"});
  {
    const std::string real = fs::canonical(notes);
    served::ConsentPolicy policy;
    policy.trust.home = f.home;
    commits::CommitHost earlier(real, "earlier", std::make_shared<served::ConsentRegistry>(real, policy),
                                std::make_shared<servedguard::GuardHooks>(nullptr), nullptr);
    for (const auto& [page, prev] : {std::pair<std::string, std::optional<std::string>>{full, std::nullopt},
                                     std::pair<std::string, std::optional<std::string>>{cut, full}}) {
      commits::CommitRequest req;
      req.Kind = "browser-save";
      req.Name = "b.html";
      req.Bytes = page;
      req.Text = true;
      req.DataLossPrev = prev;
      auto res = earlier.Commit(&req);
      ASSERT_TRUE(res) << res.error().message();
      ASSERT_EQ(res->Outcome, "committed");
    }
  }
  ASSERT_EQ(ReadText(notes + "/b.html"), cut);
  ASSERT_NO_FATAL_FAILURE(Start());

  RawAnswer none = Send("GET", "/_/data-loss");
  EXPECT_EQ(none.body, R"({"event":null})");
  EXPECT_EQ(none.header["etag"], "W/\"e-KpCU3STDc5apTG3obO3tpCGBs0k\"");
  RawAnswer read = Send("GET", "/_/data-loss/" + token_b);
  EXPECT_EQ(read.status, 200);
  auto event = json::Read(read.body);
  ASSERT_TRUE(event) << read.body;
  EXPECT_EQ((*event)["event"]["status"].StringOr(""), "pending") << read.body;
  EXPECT_TRUE((*event)["event"]["canRevert"].BoolOr(false)) << read.body;

  const std::string json_type = "Content-Type: application/json\r\n";
  RawAnswer capital = Send("POST", "/_/data-loss/" + token_b, R"({"choice":"Dismiss"})", json_type);
  EXPECT_EQ(capital.status, 400);
  RawAnswer reverted = Send("POST", "/_/data-loss/" + token_b, R"({"choice":"revert"})", json_type);
  EXPECT_EQ(reverted.status, 200);
  EXPECT_EQ(reverted.body, R"({"ok":true,"choice":"revert","status":"reverted"})");
  EXPECT_EQ(ReadText(notes + "/b.html"), full);
  RawAnswer again = Send("POST", "/_/data-loss/" + token_b, R"({"choice":"revert"})", json_type);
  EXPECT_EQ(again.status, 404);
  EXPECT_EQ(again.body, R"({"error":"No pending data-loss event"})");
}

}  // namespace
}  // namespace fernwick::testing
