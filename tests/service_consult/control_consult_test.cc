// What the live-room service asks of the core outside a save: checkpoints
// it renders, recovered copies it keeps, and outside changes it is shown.
#include "tests/service_consult/consult_fixture.h"

namespace fernwick::testing {
namespace {

constexpr std::string_view kRendered = "<!doctype html>\n<html><body><p>rendered</p></body></html>\n";

std::string Checkpoint(std::string_view name, std::string_view op = "", std::string_view room = "room-1") {
  std::string body = fmt::format(R"({{"root":"{}","name":"{}","roomIdentity":"{}","generation":{{"g":1}})", kRoot,
                                 name, room);
  if (!op.empty()) body += fmt::format(R"(,"opId":"{}")", op);
  return body + "}";
}

TEST_F(ConsultTest, CheckpointsAreCheckedRenderedAndWritten) {
  struct Case {
    std::string name, body;
    int status;
    std::string answer;
  } cases[] = {
      {"not a page", Checkpoint("a.txt"), 400, R"({"error":"checkpoint needs a page document and a room identity"})"},
      {"no room", Checkpoint("a.html", "", ""), 400,
       R"({"error":"checkpoint needs a page document and a room identity"})"},
      {"15-hex op", Checkpoint("a.html", "0123456789abcde"), 400, R"({"error":"invalid opId"})"},
      {"clean", Checkpoint("a.html", "0123456789abcdef"), 200,
       R"({"kind":"clean","reason":null,"opId":"0123456789abcdef","cursor":null})"},
      {"op reused", Checkpoint("a.html", "0123456789abcdef"), 409, R"({"error":"op-reused"})"},
  };
  for (const Case& c : cases) {
    CtlAnswer a = Ctl("POST", "/v1/checkpoint", c.body);
    EXPECT_EQ(a.status, c.status) << c.name;
    EXPECT_EQ(a.body, c.answer) << c.name;
  }
  EXPECT_EQ(ReadText(notes + "/a.html"), kPageA);
  auto renders = Records("/v1/render-checkpoint");
  ASSERT_EQ(renders.size(), 1u);
  const json::Value& r = renders[0]["body"];
  EXPECT_EQ(r["opHandle"].StringOr(""), "0123456789abcdef");
  EXPECT_EQ(r["lane"].StringOr(""), "save");
  EXPECT_EQ(r["origin"].StringOr(""), "checkpoint");
  EXPECT_EQ(r["roomIdentity"].StringOr(""), "room-1");
  EXPECT_EQ(r["generation"]["g"].IntOr(0), 1);
  EXPECT_EQ(r["current"]["logical"]["data"].StringOr(""), kPageA);

  // A render is written like a save, asked again under a new consult id.
  Script(fmt::format(R"({{"/v1/render-checkpoint":[{{"body":{{"kind":"render","logical":{},"revision":{{"n":2}},)"
                     R"("captureId":"cap-1"}}}}]}})",
                     Utf8(kRendered)));
  CtlAnswer ok = Ctl("POST", "/v1/checkpoint", Checkpoint("a.html", "1111111111111111"));
  ASSERT_EQ(ok.status, 200) << ok.body;
  EXPECT_TRUE(RE2::FullMatch(ok.body, R"re(\{"kind":"ok","revision":\{"n":2\},"written":\{"encoding":"utf8","data":".*"\},)re"
                                      R"re("opId":"1111111111111111","cursor":"[0-9a-f]{16}:[0-9]+"\})re"))
      << ok.body;
  EXPECT_EQ(ReadText(notes + "/a.html"), kRendered);
  auto admit = Records("/v1/admit");
  ASSERT_EQ(admit.size(), 1u);
  EXPECT_EQ(admit[0]["body"]["origin"].StringOr(""), "checkpoint");
  EXPECT_EQ(admit[0]["body"]["opId"].StringOr(""), "1111111111111111");
  EXPECT_NE(admit[0]["body"]["consultId"].StringOr(""), Records("/v1/render-checkpoint").back()["body"]["consultId"].StringOr(""));
  ASSERT_TRUE(WaitRecords("/v1/settle", 1));
  EXPECT_EQ(Records("/v1/settle")[0]["body"]["captureId"].StringOr(""), "cap-1");
}

TEST_F(ConsultTest, ACheckpointOfAPageEditedMeanwhileIsRefused) {
  const std::string release = f.root + "/release-render";
  Script(fmt::format(R"({{"/v1/render-checkpoint":[{{"until":{},"body":{{"kind":"render","logical":{}}}}}]}})",
                     Quoted(release), Utf8(kRendered)));
  const std::string edit = "<!doctype html>\n<html><body><p>edited outside</p></body></html>\n";
  CtlAnswer got;
  std::thread call([&] { got = Ctl("POST", "/v1/checkpoint", Checkpoint("a.html", "2222222222222222")); });
  const bool asked = WaitRecords("/v1/render-checkpoint", 1);
  WriteText(notes + "/a.html", edit);
  WriteText(release, "go");
  call.join();
  ASSERT_TRUE(asked);
  EXPECT_EQ(got.status, 200);
  EXPECT_EQ(got.body, R"({"kind":"refused","reason":"invalid-identity","opId":"2222222222222222","cursor":null})");
  EXPECT_EQ(ReadText(notes + "/a.html"), edit);
  EXPECT_TRUE(Ctl("GET", "/v1/op/2222222222222222").body.starts_with(R"({"state":"refused")"));
}

TEST_F(ConsultTest, ArtifactsOutsideAConsultationAreRecoveredCopiesOnly) {
  CtlAnswer safety = Ctl("POST", "/v1/artifact",
                         fmt::format(R"({{"root":"{}","name":"a.html","artifactId":"00000000000000b1",)"
                                     R"("type":"safety-version","logical":{}}})",
                                     kRoot, Utf8("x")));
  EXPECT_EQ(safety.status, 400);
  EXPECT_EQ(safety.body, R"({"error":"only a recovered-copy is written outside a consultation"})");
  CtlAnswer copy = Ctl("POST", "/v1/artifact",
                       fmt::format(R"({{"root":"{}","name":"a.html","artifactId":"00000000000000b2","opId":"3333333333333333",)"
                                   R"("type":"recovered-copy","logical":{}}})",
                                   kRoot, Utf8("<p>copy</p>")));
  ASSERT_EQ(copy.status, 200) << copy.body;
  EXPECT_TRUE(RE2::FullMatch(copy.body, fmt::format(R"re(\{{"artifactId":"00000000000000b2","type":"recovered-copy",)re"
                                                    R"re("root":"{}","name":"a\.html","version":"[^"]+",)re"
                                                    R"re("sha256":"[0-9a-f]{{64}}","error":null\}})re",
                                                    kRoot)))
      << copy.body;
  EXPECT_TRUE(Ctl("GET", "/v1/op/3333333333333333").body.starts_with(R"({"state":"committed")"));
  EXPECT_EQ(ReadText(notes + "/a.html"), kPageA);
}

TEST_F(ConsultTest, OutsideChangesAreObservedAndRebasedWhenAsked) {
  // The outside editor replaces the page whole: a write in place could be
  // seen half done (emptied), and that sighting would take the one scripted
  // answer meant for the edit.
  const auto Replace = [&](const std::string& text) {
    WriteText(f.root + "/outside.tmp", text);
    std::filesystem::rename(f.root + "/outside.tmp", notes + "/a.html");
  };
  // Shown as it is now; "none" changes nothing.
  const std::string outside = "<!doctype html>\n<html><body><p>outside</p></body></html>\n";
  Replace(outside);
  ASSERT_TRUE(WaitRecords("/v1/observe", 1));
  auto seen = Records("/v1/observe")[0]["body"];
  EXPECT_EQ(seen["event"].StringOr(""), "change");
  EXPECT_EQ(seen["lane"].StringOr(""), "observe");
  EXPECT_EQ(seen["origin"].StringOr(""), "external");
  EXPECT_EQ(seen["current"]["bytes"]["data"].StringOr(""), outside);
  EXPECT_EQ(ReadText(notes + "/a.html"), outside);

  // A rebase is admitted and written, and the page it replaced is kept.
  const std::string rebased = "<!doctype html>\n<html><body><p>rebased</p></body></html>\n";
  Script(fmt::format(R"({{"/v1/observe":[{{"once":true,"body":{{"action":"rebase","logical":{}}}}}]}})", Utf8(rebased)));
  const std::string second = "<!doctype html>\n<html><body><p>outside again</p></body></html>\n";
  Replace(second);
  ASSERT_TRUE(WaitRecords("/v1/settle", 1));
  EXPECT_EQ(ReadText(notes + "/a.html"), rebased);
  auto admit = Records("/v1/admit");
  ASSERT_EQ(admit.size(), 1u);
  EXPECT_EQ(admit[0]["body"]["lane"].StringOr(""), "rebase");
  EXPECT_EQ(admit[0]["body"]["origin"].StringOr(""), "external");
  EXPECT_EQ(admit[0]["body"]["incoming"]["data"].StringOr(""), rebased);
  EXPECT_EQ(Records("/v1/settle")[0]["body"]["sender"].StringOr(""), "file-watcher");
  bool kept = false;
  for (const auto& e : std::filesystem::recursive_directory_iterator(notes + "/.corvanta/versions"))
    if (e.is_regular_file() && ReadText(e.path().string()) == rebased) kept = true;
  EXPECT_TRUE(kept);

  // Edited again while the service holds its answer: the rebase is refused.
  const std::string release = f.root + "/release-observe";
  Script(fmt::format(R"({{"/v1/observe":[{{"once":true,"until":{},"body":{{"action":"rebase","logical":{}}}}}]}})",
                     Quoted(release), Utf8(rebased)));
  const size_t observed = Lines("/v1/observe").size();
  const std::string third = "<!doctype html>\n<html><body><p>third</p></body></html>\n";
  Replace(third);
  ASSERT_TRUE(WaitRecords("/v1/observe", observed + 1));
  const std::string fourth = "<!doctype html>\n<html><body><p>fourth, meanwhile</p></body></html>\n";
  Replace(fourth);
  WriteText(release, "go");
  std::string frames = EventsUntil(R"("kind":"external-rebase","rel":"a.html","outcome":"refused")");
  EXPECT_FALSE(frames.empty());
  EXPECT_EQ(ReadText(notes + "/a.html"), fourth);
  EXPECT_EQ(Records("/v1/admit").size(), 1u);
}

}  // namespace
}  // namespace fernwick::testing
