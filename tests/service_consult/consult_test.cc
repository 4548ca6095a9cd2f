// Saves of a served page while the live-room service is attached: what the
// service is asked, what it may answer, and what the save then answers.
#include "tests/service_consult/consult_fixture.h"

namespace fernwick::testing {
namespace {

constexpr std::string_view kSaved = "<!doctype html>\n<html><body><p>saved</p></body></html>\n";
constexpr std::string_view kFromFake = "<!doctype html>\n<html><body><p>merged</p></body></html>\n";

TEST_F(ConsultTest, AnAttachedSaveIsAdmittedWrittenAsTheServiceAnswersAndSettled) {
  Script(fmt::format(R"({{"/v1/admit":[{{"body":{{"decision":"proceed","logical":{0},"file":{0},"reservation":"r-1"}}}}]}})",
                     Utf8(kFromFake)));
  RawAnswer saved = Save("a.html", std::string(kSaved), "Blockeditor-Write: 7\r\nIf-Match: *\r\n");
  ASSERT_EQ(saved.status, 200) << saved.body;
  EXPECT_EQ(ReadText(notes + "/a.html"), kFromFake);

  auto admits = Lines("/v1/admit");
  ASSERT_EQ(admits.size(), 1u);
  auto admit = *json::Read(admits[0]);
  EXPECT_TRUE(RE2::FullMatch(admit["headers"]["authorization"].StringOr(""), "Bearer [0-9a-f]{64}"));
  EXPECT_TRUE(admit["auth"].BoolOr(false));
  EXPECT_EQ(admit["headers"]["x-trial-epoch"].StringOr(""), epoch);
  EXPECT_EQ(admit["headers"]["x-trial-peer-epoch"].StringOr(""), fake_epoch);
  // The body's head, in order, as the line records it.
  EXPECT_TRUE(RE2::PartialMatch(
      admits[0], fmt::format(R"re("body":\{{"consultId":"[0-9a-f]{{32}}","opId":"[0-9a-f]{{16}}","opHandle":null,)re"
                             R"re("root":"{}","name":"a\.html","canonicalPath":"[^"]*/notes/a\.html",)re"
                             R"re("lane":"save","origin":"browser","current":)re",
                             kRoot)))
      << admits[0];
  const json::Value& body = admit["body"];
  EXPECT_EQ(body["incoming"]["data"].StringOr(""), kSaved);
  EXPECT_EQ(body["current"]["logical"]["data"].StringOr(""), kPageA);
  std::vector<std::string> keys;
  for (const auto& m : body["headers"].object()) keys.push_back(m.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"if-match", "blockeditor-conversion", "blockeditor-write",
                                             "blockeditor-format", "persistent"}));
  EXPECT_EQ(body["headers"]["if-match"].StringOr(""), "*");
  EXPECT_EQ(body["headers"]["blockeditor-write"].StringOr(""), "7");
  EXPECT_TRUE(body["headers"]["blockeditor-conversion"].IsNull());
  EXPECT_TRUE(body["headers"]["persistent"].IsNull());

  ASSERT_TRUE(WaitRecords("/v1/settle", 1));
  auto settle = Records("/v1/settle")[0]["body"];
  EXPECT_EQ(settle["consultId"].StringOr(""), body["consultId"].StringOr("-"));
  EXPECT_EQ(settle["opId"].StringOr(""), body["opId"].StringOr("-"));
  EXPECT_EQ(settle["outcome"].StringOr(""), "committed");
  EXPECT_EQ(settle["sender"].StringOr(""), "server-save");
  EXPECT_EQ(settle["reservation"].StringOr(""), "r-1");
  EXPECT_EQ(settle["file"]["data"].StringOr(""), kFromFake);
  EXPECT_TRUE(settle["identity"]["ino"].IsString());
  EXPECT_TRUE(Lines("/v1/abort").empty());
}

// Every answer the save cannot go on with: the file stays, the save is
// refused, and the service hears why.
TEST_F(ConsultTest, UnusableAnswersRefuseTheSaveAndAbort) {
  const std::string retryable = R"({"reason":"service-unavailable","retryable":true})";
  struct Case {
    std::string name, routes;
    int status;
    std::string body, abort;
  } cases[] = {
      {"refusal", R"({"/v1/admit":[{"once":true,"body":{"decision":"refuse","status":409,"code":"conflict",)"
                  R"("body":{"x":1},"headers":{"X-Foo":"1"}}}]})",
       409, R"({"x":1})", "refused"},
      {"refusal with status 200", R"({"/v1/admit":[{"once":true,"body":{"decision":"refuse","status":200,"code":"c"}}]})",
       503, retryable, "failed"},
      {"refusal without a code", R"({"/v1/admit":[{"once":true,"body":{"decision":"refuse","status":409,"code":""}}]})",
       503, retryable, "failed"},
      {"proceed without file", R"({"/v1/admit":[{"once":true,"body":{"decision":"proceed","logical":{"encoding":"utf8","data":"x"}}}]})",
       503, retryable, "failed"},
      {"17 pending answers", R"({"/v1/admit":[{"once":true,"body":{"pending":true,"artifacts":[]}}],)"
                             R"("/v1/artifacts-written":[{"body":{"pending":true,"artifacts":[]}}]})",
       503, retryable, "failed"},
      {"epoch", R"({"/v1/admit":[{"once":true,"status":409,"body":{"error":"epoch","epoch":"0123456789abcdef"}}]})",
       503, retryable, "epoch"},
      {"no answer in 10 s", R"({"/v1/admit":[{"once":true,"silent":true}]})", 503, retryable, "deadline"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Script(c.routes);
    const size_t aborts = Lines("/v1/abort").size();
    const size_t reports = Lines("/v1/artifacts-written").size();
    RawAnswer a = Save("a.html", std::string(kSaved));
    EXPECT_EQ(a.status, c.status);
    EXPECT_EQ(a.body, c.body);
    if (c.status == 409) {
      EXPECT_EQ(a.header["x-foo"], "1");
    } else {
      EXPECT_EQ(a.header["retry-after"], "1");
    }
    EXPECT_EQ(ReadText(notes + "/a.html"), kPageA);
    ASSERT_TRUE(WaitRecords("/v1/abort", aborts + 1));
    auto abort = Records("/v1/abort").back()["body"];
    EXPECT_EQ(abort["reason"].StringOr(""), c.abort);
    EXPECT_EQ(abort["consultId"].StringOr(""), Records("/v1/admit").back()["body"]["consultId"].StringOr("-"));
    if (c.name == "17 pending answers") {
      EXPECT_EQ(Lines("/v1/artifacts-written").size(), reports + 16);
    }
    EXPECT_TRUE(Lines("/v1/settle").empty());
  }
  // A peer whose port is closed.
  Script("{}");
  CtlAnswer peer = Ctl("POST", "/v1/peer",
                       fmt::format(R"({{"url":"http://127.0.0.1:{}","secret":"{}","epoch":"{}"}})", FreePort(),
                                   std::string(64, 'e'), fake_epoch));
  ASSERT_EQ(peer.status, 200) << peer.body;
  RawAnswer closed = Save("a.html", std::string(kSaved));
  EXPECT_EQ(closed.status, 503);
  EXPECT_EQ(closed.body, retryable);
  EXPECT_EQ(closed.header["retry-after"], "1");
  EXPECT_EQ(ReadText(notes + "/a.html"), kPageA);
}

TEST_F(ConsultTest, ArtifactsAreKeptAndReportedInOrderBeforeTheAnswer) {
  Script(fmt::format(
      R"({{"/v1/admit":[{{"once":true,"body":{{"pending":true,"artifacts":[)"
      R"({{"artifactId":"00000000000000a1","type":"recovered-copy","root":"{0}","name":"a.html","logical":{1}}},)"
      R"({{"artifactId":"00000000000000a2","type":"safety-version","root":"x","name":"y","logical":{2}}},)"
      R"({{"artifactId":"00000000000000A3","type":"safety-version","logical":{2}}},)"
      R"({{"artifactId":"00000000000000a4","type":"safety-version","logical":{{"encoding":"hex","data":"00"}}}}]}}}}]}})",
      kRoot, Utf8("<p>recovered</p>"), Utf8("<p>safety</p>")));
  RawAnswer saved = Save("a.html", std::string(kSaved));
  ASSERT_EQ(saved.status, 200) << saved.body;
  EXPECT_EQ(ReadText(notes + "/a.html"), kSaved);
  auto reports = Records("/v1/artifacts-written");
  ASSERT_EQ(reports.size(), 1u);
  const json::Value& receipts = reports[0]["body"]["receipts"];
  ASSERT_EQ(receipts.size(), 4u);
  EXPECT_EQ(reports[0]["body"]["consultId"].StringOr(""), Records("/v1/admit")[0]["body"]["consultId"].StringOr("-"));
  EXPECT_EQ(receipts[0]["artifactId"].StringOr(""), "00000000000000a1");
  EXPECT_EQ(receipts[0]["root"].StringOr(""), kRoot);
  EXPECT_EQ(receipts[0]["name"].StringOr(""), "a.html");
  EXPECT_TRUE(receipts[0]["error"].IsNull()) << receipts[0]["error"].StringOr("");
  EXPECT_TRUE(receipts[0]["version"].IsString());
  EXPECT_EQ(receipts[1]["artifactId"].StringOr(""), "00000000000000a2");
  EXPECT_TRUE(receipts[1]["root"].IsNull());
  EXPECT_TRUE(receipts[1]["name"].IsNull());
  EXPECT_TRUE(receipts[1]["error"].IsNull());
  EXPECT_EQ(receipts[1]["sha256"].StringOr("").size(), 64u);
  EXPECT_EQ(receipts[2]["error"].StringOr(""), "invalid artifactId");
  EXPECT_EQ(receipts[3]["error"].StringOr(""), "unknown byte encoding: hex");
  // The safety version is a version of the page.
  bool kept = false;
  for (const auto& e : std::filesystem::recursive_directory_iterator(notes + "/.corvanta/versions"))
    if (e.is_regular_file() && ReadText(e.path().string()) == "<p>safety</p>") kept = true;
  EXPECT_TRUE(kept);
}

TEST_F(ConsultTest, AFailedSettleHoldsThePageBackUntilReconciled) {
  Script(R"({"/v1/settle":[{"once":true,"body":{"ok":false,"error":"x"}}]})");
  RawAnswer first = Save("a.html", std::string(kSaved));
  EXPECT_EQ(first.status, 200) << first.body;
  EXPECT_EQ(ReadText(notes + "/a.html"), kSaved);
  ASSERT_TRUE(WaitRecords("/v1/abort", 1));
  EXPECT_EQ(Records("/v1/abort")[0]["body"]["reason"].StringOr(""), "settle-failed");

  const std::string next(kFromFake);
  RawAnswer held = Save("a.html", next);
  EXPECT_EQ(held.status, 503);
  EXPECT_EQ(held.body, R"({"reason":"unconfirmed","retryable":true})");
  EXPECT_EQ(held.header["retry-after"], "1");
  EXPECT_EQ(ReadText(notes + "/a.html"), kSaved);
  EXPECT_EQ(Lines("/v1/admit").size(), 1u);
  // The held save's refusal is the last frame: one "unconfirmed" before it.
  std::string frames = EventsUntil(R"("outcome":"refused")");
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(Count(frames, R"("type":"unconfirmed")"), 1u) << frames;
  EXPECT_EQ(Ctl("GET", "/v1/unconfirmed").body, fmt::format(R"({{"documents":[{{"root":"{}","name":"a.html"}}]}})", kRoot));

  ASSERT_EQ(Ctl("POST", "/v1/reconciled", fmt::format(R"({{"root":"{}","name":"a.html"}})", kRoot)).status, 200);
  RawAnswer again = Save("a.html", next);
  EXPECT_EQ(again.status, 200) << again.body;
  EXPECT_EQ(ReadText(notes + "/a.html"), next);
}

TEST_F(ConsultTest, AnAdmittedRestoreKeepsTheReplacedPageAsAVersion) {
  const std::string before(kPageA);
  CtlAnswer restore = Ctl("POST", "/v1/commit",
                          fmt::format(R"({{"root":"{}","name":"a.html","kind":"restore","bytes":{}}})", kRoot,
                                      Utf8(kFromFake)));
  ASSERT_EQ(restore.status, 200) << restore.body;
  EXPECT_TRUE(restore.body.starts_with(R"({"outcome":"committed")")) << restore.body;
  EXPECT_EQ(ReadText(notes + "/a.html"), kFromFake);
  auto admit = Records("/v1/admit");
  ASSERT_EQ(admit.size(), 1u);
  EXPECT_EQ(admit[0]["body"]["lane"].StringOr(""), "replace");
  EXPECT_EQ(admit[0]["body"]["origin"].StringOr(""), "restore");
  bool kept = false;
  for (const auto& e : std::filesystem::recursive_directory_iterator(notes + "/.corvanta/versions"))
    if (e.is_regular_file() && ReadText(e.path().string()) == before) kept = true;
  EXPECT_TRUE(kept);
}

// Sync downloads and creations are not asked first: only settled.
TEST_F(ConsultTest, DownloadsAndCreationsAreSettledOnly) {
  struct Case {
    std::string kind, name;
    bool explicit_create, etag;
  } cases[] = {
      {"sync-download", "new.html", true, false},
      {"sync-download", "a.html", false, false},
      {"create", "made.html", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind + " " + c.name);
    const size_t settles = Lines("/v1/settle").size();
    CtlAnswer a = Ctl("POST", "/v1/commit",
                      fmt::format(R"({{"root":"{}","name":"{}","kind":"{}","bytes":{}}})", kRoot, c.name, c.kind,
                                  Utf8(kSaved)));
    ASSERT_EQ(a.status, 200) << a.body;
    EXPECT_TRUE(a.body.starts_with(R"({"outcome":"committed")")) << a.body;
    EXPECT_EQ(ReadText(notes + "/" + c.name), kSaved);
    ASSERT_TRUE(WaitRecords("/v1/settle", settles + 1));
    const json::Value s = Records("/v1/settle").back()["body"];
    EXPECT_EQ(s["lane"].StringOr(""), c.kind == "create" ? "create" : "exact");
    EXPECT_EQ(s["origin"].StringOr(""), c.kind);
    EXPECT_EQ(s["sender"].StringOr(""), c.kind == "create" ? "server-save" : "sync-engine");
    EXPECT_EQ(s["explicitCreate"].BoolOr(!c.explicit_create), c.explicit_create);
    EXPECT_EQ(s["etag"].IsString(), c.etag);
    EXPECT_EQ(s["logical"]["data"].StringOr(""), kSaved);
  }
  EXPECT_TRUE(Lines("/v1/admit").empty());
  // Bytes that are not page text are not the service's business.
  const size_t settles = Lines("/v1/settle").size();
  CtlAnswer raw = Ctl("POST", "/v1/commit",
                      fmt::format(R"({{"root":"{}","name":"bin.html","kind":"sync-download",)"
                                  R"("bytes":{{"encoding":"base64","data":"/w=="}}}})",
                                  kRoot));
  EXPECT_TRUE(raw.body.starts_with(R"({"outcome":"committed")")) << raw.body;
  EXPECT_EQ(Lines("/v1/settle").size(), settles);
}

}  // namespace
}  // namespace fernwick::testing
