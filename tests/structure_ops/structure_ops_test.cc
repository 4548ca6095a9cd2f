// Structure operations against the running program: the core starts the
// fake live-room service, and the test, acting as that service, asks for
// them through the control interface with the secret the core gave it.
#include <gtest/gtest.h>
#include <re2/re2.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <fmt/format.h>

#include "lib/http/client.h"
#include "lib/json/reader.h"
#include "tests/host/host_process.h"
#include "tests/host/text_files.h"
#include "tests/host/service_core.h"

namespace fernwick::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Got {
  int status = 0;
  std::string body;
};

class StructureOps : public ServiceCoreTest {
 protected:
  void WriteFiles() override {
    WriteText(notes + "/a.html", "<html><body><p>a</p></body></html>");
    WriteText(notes + "/.corvanta/versions/a/1700000000000.html", "<p>an earlier a</p>");
  }

  Got Send(http::ClientRequest req) {
    req.timeout = std::chrono::seconds(20);
    auto resp = client.Do(req);
    if (!resp) return {0, resp.error().message()};
    Got g{(*resp)->status, ""};
    g.body = (*resp)->ReadBody().value_or("<read failed>");
    return g;
  }
  Got Restructure(const std::string& kind, const std::string& steps) {
    http::ClientRequest req;
    req.method = "POST";
    req.url = ctl + "/v1/restructure";
    req.header.Set("Authorization", "Bearer " + secret);
    req.body = fmt::format(R"({{"root":"{}","kind":"{}","steps":{}}})", kRoot, kind, steps);
    req.content_length = static_cast<int64_t>(req.body.size());
    return Send(std::move(req));
  }
  // The save token a page load of rel carries.
  std::string TokenOf(const std::string& rel) {
    http::ClientRequest req;
    req.url = fmt::format("http://127.0.0.1:{}/{}", port, rel);
    req.header.Set("Host", fmt::format("notes.fernwick.localhost:{}", port));
    req.header.Set("Sec-Fetch-Dest", "document");
    Got page = Send(std::move(req));
    std::string token;
    RE2::PartialMatch(page.body, R"re(savetoken="([0-9a-f]{64})")re", &token);
    return token;
  }
  // The fake's records of requests to path.
  std::vector<json::Value> Records(const std::string& path) {
    std::vector<json::Value> out;
    std::istringstream in(ReadText(data + "/requests.jsonl"));
    for (std::string line; std::getline(in, line);) {
      auto v = json::Read(line);
      if (v && (*v)["path"].IsString() && (*v)["path"].string() == path) out.push_back(*v);
    }
    return out;
  }
  // Waits (at most 10 s) until the kept tokens file matches re.
  bool WaitKept(const std::string& re) {
    for (int i = 0; i < 200; ++i) {
      if (RE2::PartialMatch(ReadText(f.config_dir + "/save-tokens.json"), re)) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }
  // Waits (at most 10 s) until the kept tokens file no longer holds text.
  bool WaitKeptWithout(const std::string& text) {
    for (int i = 0; i < 200; ++i) {
      const std::string kept = ReadText(f.config_dir + "/save-tokens.json");
      if (!kept.empty() && kept.find(text) == std::string::npos) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }
  // Waits (at most 10 s) until the fake recorded n requests to path.
  bool WaitRecords(const std::string& path, size_t n) {
    for (int i = 0; i < 200; ++i) {
      if (Records(path).size() >= n) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }
  static std::string Field(const std::string& answer, const std::string& key) {
    auto v = json::Read(answer);
    if (!v || !v->IsObject()) return "<not JSON>";
    const json::Value& f = (*v)[key];
    if (f.IsString()) return f.string();
    if (f.IsNumber()) return std::to_string(f.IntOr(-1));
    return f.IsNull() ? "null" : "<other>";
  }

  http::Client client;
};

TEST_F(StructureOps, TheSaveTokenFollowsAMoveAndLeavesWithTheTrash) {
  const std::string token = TokenOf("a.html");
  ASSERT_EQ(token.size(), 64u);
  ASSERT_TRUE(WaitKept(R"re("path":"a\.html","token":")re" + token));

  Got moved = Restructure("move", R"([{"from":"a.html","to":"b.html","blockeditorState":"move"}])");
  ASSERT_EQ(moved.status, 200) << moved.body;
  EXPECT_TRUE(moved.body.starts_with(R"({"outcome":"committed","completed":1,"reason":null,"refusal":null,)"
                                     R"("blockeditorState":null,"opId":")"))
      << moved.body;
  EXPECT_EQ(ReadText(notes + "/b.html"), "<html><body><p>a</p></body></html>");
  EXPECT_FALSE(fs::exists(notes + "/a.html"));
  EXPECT_EQ(ReadText(notes + "/.corvanta/versions/b/1700000000000.html"), "<p>an earlier a</p>");
  EXPECT_FALSE(fs::exists(notes + "/.corvanta/versions/a/1700000000000.html"));
  EXPECT_TRUE(WaitKept(R"re("path":"b\.html","token":")re" + token)) << ReadText(f.config_dir + "/save-tokens.json");
  EXPECT_FALSE(RE2::PartialMatch(ReadText(f.config_dir + "/save-tokens.json"), R"re("path":"a\.html")re"));

  // Trashed, the document takes its token with it.
  Got trashed = Restructure("trash", R"([{"from":"b.html","to":".trash/b.html","blockeditorState":"drop"}])");
  ASSERT_EQ(trashed.status, 200) << trashed.body;
  EXPECT_EQ(Field(trashed.body, "outcome"), "committed");
  EXPECT_EQ(ReadText(notes + "/.trash/b.html"), "<html><body><p>a</p></body></html>");
  EXPECT_EQ(ReadText(notes + "/.corvanta/versions/b/1700000000000.html"), "<p>an earlier a</p>");
  EXPECT_TRUE(WaitKeptWithout(token)) << ReadText(f.config_dir + "/save-tokens.json");

  auto prepared = Records("/v1/structure/prepare");
  ASSERT_EQ(prepared.size(), 2u);
  const json::Value& p = prepared[0];
  EXPECT_TRUE(p["auth"].BoolOr(false));
  EXPECT_EQ(p["body"]["lane"].StringOr(""), "structure");
  EXPECT_EQ(p["body"]["origin"].StringOr(""), "move");
  EXPECT_EQ(p["body"]["root"].StringOr(""), kRoot);
  EXPECT_EQ(p["body"]["opId"].StringOr(""), Field(moved.body, "opId"));
  EXPECT_EQ(p["body"]["steps"][0]["from"]["name"].StringOr(""), "a.html");
  EXPECT_EQ(p["body"]["steps"][0]["to"]["name"].StringOr(""), "b.html");
  EXPECT_EQ(prepared[1]["body"]["origin"].StringOr(""), "trash");
  auto settled = Records("/v1/structure/settle");
  ASSERT_EQ(settled.size(), 2u);
  EXPECT_EQ(settled[0]["body"]["consultId"].StringOr(""), p["body"]["consultId"].StringOr("-"));
  EXPECT_EQ(settled[0]["body"]["outcome"].StringOr(""), "committed");
  EXPECT_EQ(settled[0]["body"]["completed"].IntOr(-1), 1);
  EXPECT_FALSE(settled[0]["body"]["holdId"].StringOr("").empty());
}

TEST_F(StructureOps, AMoveTakesTheDocumentsSessionLinkAlong) {
  // A session link of a.html, as `fernwick session link` keeps it.
  const std::string a = fs::canonical(notes).string() + "/a.html";
  const std::string links = f.config_dir + "/agent/bindings.json";
  WriteText(links, fmt::format(R"([{{"id":"0123456789abcdef0123456789abcdef","path":"{}","kind":"claude",)"
                               R"("session":"01234567-89ab-cdef-0123-456789abcdef","cwd":"","name":"notes",)"
                               R"("onNotify":"","source":"cli","mark":"","createdAt":"2026-01-01T00:00:00Z"}}])",
                               a));
  Got moved = Restructure("move", R"([{"from":"a.html","to":"b.html"}])");
  ASSERT_EQ(moved.status, 200) << moved.body;
  EXPECT_EQ(Field(moved.body, "outcome"), "committed");
  const std::string kept = ReadText(links);
  EXPECT_NE(kept.find(R"("path": ")" + fs::canonical(notes).string() + R"(/b.html")"), std::string::npos) << kept;
  EXPECT_EQ(kept.find("/a.html"), std::string::npos) << kept;
}

TEST_F(StructureOps, MovesTrashAndTheEmptiedTrashAnswerWhatTheyMet) {
  WriteText(notes + "/b.html", "<p>b</p>");
  Got taken = Restructure("move", R"([{"from":"a.html","to":"b.html"}])");
  ASSERT_EQ(taken.status, 200) << taken.body;
  EXPECT_EQ(Field(taken.body, "outcome"), "failed");
  EXPECT_EQ(Field(taken.body, "completed"), "0");
  EXPECT_EQ(Field(taken.body, "reason"), "EEXIST");
  EXPECT_EQ(ReadText(notes + "/a.html"), "<html><body><p>a</p></body></html>");
  EXPECT_EQ(ReadText(notes + "/b.html"), "<p>b</p>");

  WriteText(notes + "/.trash/b.html", "<p>trashed before</p>");
  Got synced = Restructure("sync-trash", R"([{"from":"b.html","to":".trash/b.html","blockeditorState":"drop"}])");
  ASSERT_EQ(synced.status, 200) << synced.body;
  EXPECT_EQ(Field(synced.body, "outcome"), "committed");
  EXPECT_EQ(ReadText(notes + "/.trash/b.html"), "<p>trashed before</p>");
  std::vector<std::string> aside;
  for (const auto& e : fs::directory_iterator(notes + "/.trash"))
    if (RE2::FullMatch(e.path().filename().string(), R"(b\.html\.\d{13})")) aside.push_back(e.path().string());
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(ReadText(aside[0]), "<p>b</p>");

  Got emptied = Restructure("empty-trash", "[]");
  ASSERT_EQ(emptied.status, 200) << emptied.body;
  EXPECT_EQ(Field(emptied.body, "outcome"), "committed");
  EXPECT_EQ(Field(emptied.body, "completed"), "2");
  fs::remove(notes + "/.trash");
  WriteText(notes + "/.trash", "a file");
  Got file = Restructure("empty-trash", "[]");
  ASSERT_EQ(file.status, 200) << file.body;
  EXPECT_EQ(Field(file.body, "outcome"), "failed");
  EXPECT_EQ(Field(file.body, "completed"), "0");
  EXPECT_EQ(Field(file.body, "reason"), "ENOTDIR");
  EXPECT_EQ(ReadText(notes + "/.trash"), "a file");
}

TEST_F(StructureOps, PendingRoundsKeepTheirArtifactsBeforeTheMoveAndItsSettle) {
  // The prepare and the settle each answer "pending" once; the reports of
  // the artifacts then take the path's usual answer.
  WriteText(data + "/script.json",
            fmt::format(R"({{"routes":{{"/v1/structure/prepare":[{{"once":true,"body":{{"pending":true,"artifacts":[)"
                        R"({{"artifactId":"00000000000000c1","type":"recovered-copy","root":"{}","name":"a.html",)"
                        R"("logical":{{"encoding":"utf8","data":"<p>kept aside</p>"}}}}]}}}}],)"
                        R"("/v1/structure/settle":[{{"once":true,"body":{{"pending":true,"artifacts":[]}}}}]}}}})",
                        kRoot));
  Got moved = Restructure("move", R"([{"from":"a.html","to":"b.html"}])");
  ASSERT_EQ(moved.status, 200) << moved.body;
  EXPECT_EQ(Field(moved.body, "outcome"), "committed");
  EXPECT_EQ(ReadText(notes + "/b.html"), "<html><body><p>a</p></body></html>");

  auto reports = Records("/v1/artifacts-written");
  ASSERT_EQ(reports.size(), 2u);
  const std::string consult(Records("/v1/structure/prepare")[0]["body"]["consultId"].StringOr("-"));
  EXPECT_EQ(reports[0]["body"]["consultId"].StringOr(""), consult);
  const json::Value& receipts = reports[0]["body"]["receipts"];
  ASSERT_EQ(receipts.size(), 1u);
  EXPECT_EQ(receipts[0]["artifactId"].StringOr(""), "00000000000000c1");
  EXPECT_TRUE(receipts[0]["error"].IsNull()) << receipts[0]["error"].StringOr("");
  EXPECT_TRUE(receipts[0]["version"].IsString());
  bool kept = false;
  for (const auto& e : fs::recursive_directory_iterator(notes + "/.corvanta"))
    if (e.is_regular_file() && ReadText(e.path().string()) == "<p>kept aside</p>") kept = true;
  EXPECT_TRUE(kept);
  EXPECT_EQ(reports[1]["body"]["consultId"].StringOr(""), consult);
  EXPECT_EQ(reports[1]["body"]["receipts"].size(), 0u);
  // The settle went through its pending round: nothing is held back.
  auto settled = Records("/v1/structure/settle");
  ASSERT_EQ(settled.size(), 1u);
  EXPECT_EQ(settled[0]["body"]["outcome"].StringOr(""), "committed");
  http::ClientRequest req;
  req.url = ctl + "/v1/unconfirmed";
  req.header.Set("Authorization", "Bearer " + secret);
  Got held = Send(std::move(req));
  EXPECT_EQ(held.status, 200);
  EXPECT_EQ(held.body, R"({"documents":[]})");
}

TEST_F(StructureOps, TheServiceRefusingMovesNothing) {
  WriteText(data + "/script.json",
            R"({"routes":{"/v1/structure/prepare":[{"body":{"decision":"refuse","status":409,"code":"busy",)"
            R"("body":{"x":1},"headers":{"X-Foo":"1"}}}]}})");
  Got refused = Restructure("move", R"([{"from":"a.html","to":"moved/a.html","blockeditorState":"move"}])");
  ASSERT_EQ(refused.status, 200) << refused.body;
  EXPECT_TRUE(refused.body.starts_with(R"({"outcome":"refused","completed":0,"reason":"busy",)"
                                       R"("refusal":{"status":409,"code":"busy","body":{"x":1},)"
                                       R"("headers":{"X-Foo":"1"}},"blockeditorState":null,)"))
      << refused.body;
  EXPECT_EQ(ReadText(notes + "/a.html"), "<html><body><p>a</p></body></html>");
  EXPECT_FALSE(fs::exists(notes + "/moved"));
  EXPECT_TRUE(fs::exists(notes + "/.corvanta/versions/a/1700000000000.html"));
  EXPECT_TRUE(Records("/v1/structure/settle").empty());
  ASSERT_TRUE(WaitRecords("/v1/abort", 1));
  const json::Value abort = Records("/v1/abort")[0]["body"];
  EXPECT_EQ(abort["reason"].StringOr(""), "refused");
  EXPECT_EQ(abort["consultId"].StringOr(""), Records("/v1/structure/prepare")[0]["body"]["consultId"].StringOr("-"));
}

}  // namespace
}  // namespace fernwick::testing
