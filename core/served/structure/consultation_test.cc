// The structure operations with the live-room service attached: what it is
// told, how its answers decide, and what a failed settle leaves behind.
#include "core/served/structure/consultation.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include "core/served/structure/operation.h"
#include "core/served/structure/operation_test_support.h"
#include "lib/base/crypto.h"
#include "lib/http/listener.h"
#include "lib/json/writer.h"

namespace fernwick::structure {
namespace {

using testing::FakeService;
using testing::StructureTest;

class Consulted : public StructureTest {
 protected:
  void SetUp() override {
    StructureTest::SetUp();
    link = std::make_shared<servicelink::ServiceLink>(
        "0123456789abcdef", [this](const std::string& root, const std::string& rel) {
          std::lock_guard lk(frames_mu);
          frames.push_back(root + ":" + rel);
        });
    link->SetPeer({svc.server.URL(""), testing::kSecret, "fedcba9876543210"});
    svc.Set("/v1/structure/prepare", 200, R"({"decision":"proceed","holdId":"hold-7"})");
    svc.Set("/v1/structure/settle", 200, R"({"ok":true})");
  }
  void TearDown() override { link->Close(); }

  std::string Text(const json::Value& v) { return json::Write(v, json::GoOptions()).value_or("<unwritable>"); }

  FakeService svc;
  std::shared_ptr<servicelink::ServiceLink> link;
  std::mutex frames_mu;
  std::vector<std::string> frames;
};

TEST_F(Consulted, TheServiceHearsTheStepsBeforeAndTheOutcomeAfter) {
  Put("a.html", "a");
  Put("x.html", "x");
  ASSERT_EQ(::symlink("x.html", P("l.html").c_str()), 0);
  Entry through_link = Step("l.html", "m.html");
  through_link.FromPath = P("x.html");  // as the route resolves it
  Put("d/x.html", "x");
  auto a = Run("move", {Step("a.html", "b.html"), through_link, Step("d", "e")}, link);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->outcome, "committed");
  EXPECT_EQ(a->completed, 3);

  auto prepared = svc.Bodies("/v1/structure/prepare");
  ASSERT_EQ(prepared.size(), 1u);
  const json::Value& p = prepared[0];
  EXPECT_TRUE(RE2::FullMatch(p["consultId"].StringOr(""), "[0-9a-f]{32}")) << Text(p);
  EXPECT_EQ(p["opId"].StringOr(""), "00112233445566778899aabbccddeeff");
  EXPECT_TRUE(p["opHandle"].IsNull());
  EXPECT_EQ(p["root"].StringOr(""), "r1");
  EXPECT_EQ(p["name"].StringOr("x"), "");
  EXPECT_EQ(p["canonicalPath"].StringOr("x"), "");
  EXPECT_EQ(p["lane"].StringOr(""), "structure");
  EXPECT_EQ(p["origin"].StringOr(""), "move");
  ASSERT_TRUE(p["steps"].IsArray());
  ASSERT_EQ(p["steps"].array().size(), 3u);
  // Keys go out in the order the steps are described, as the head's do.
  EXPECT_EQ(Text(p["steps"][0]), R"({"kind":"move","from":{"name":"a.html","location":")" + P("a.html") +
                                     R"(","canonicalPath":")" + P("a.html") + R"(","isDir":false,"isSymlink":false},)"
                                     R"("to":{"name":"b.html","location":")" + P("b.html") + R"(","canonicalPath":")" +
                                     P("b.html") + R"("}})");
  EXPECT_TRUE(p["steps"][1]["from"]["isSymlink"].BoolOr(false));
  EXPECT_EQ(p["steps"][1]["from"]["canonicalPath"].StringOr(""), P("x.html"));
  EXPECT_EQ(p["steps"][1]["from"]["location"].StringOr(""), P("l.html"));
  EXPECT_TRUE(p["steps"][2]["from"]["isDir"].BoolOr(false));

  auto settled = svc.Bodies("/v1/structure/settle");
  ASSERT_EQ(settled.size(), 1u);
  const json::Value& s = settled[0];
  EXPECT_EQ(s["consultId"].StringOr(""), p["consultId"].StringOr("-"));
  EXPECT_EQ(s["lane"].StringOr(""), "structure");
  EXPECT_EQ(s["holdId"].StringOr(""), "hold-7");
  EXPECT_EQ(s["completed"].IntOr(-1), 3);
  EXPECT_EQ(Text(s["copiedSteps"]), "[]");
  EXPECT_EQ(s["outcome"].StringOr(""), "committed");
  EXPECT_TRUE(svc.Bodies("/v1/abort").empty());
}

TEST_F(Consulted, ARefusalChangesNothingAndIsGivenBackAsItCame) {
  Put("a.html", "a");
  Put(".corvanta/versions/a/1.html", "v1");
  const std::string before = Tree();
  svc.Set("/v1/structure/prepare", 200,
          R"({"decision":"refuse","status":409,"code":"busy","body":{"x":1},"headers":{"X-Foo":"1"}})");
  auto a = Run("move", {Step("a.html", "b.html", "move")}, link);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->outcome, "refused");
  EXPECT_EQ(a->completed, 0);
  EXPECT_EQ(a->reason, "busy");
  ASSERT_TRUE(a->refusal);
  EXPECT_EQ(a->refusal->Status, 409);
  EXPECT_EQ(a->refusal->Code, "busy");
  EXPECT_EQ(a->refusal->Body, R"({"x":1})");
  EXPECT_EQ(a->refusal->Headers, (std::vector<std::pair<std::string, std::string>>{{"X-Foo", "1"}}));
  EXPECT_EQ(Tree(), before);
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(logs, std::vector<std::string>{R"(structure move: the service refused: 409 busy {"x":1})"});
  EXPECT_TRUE(svc.Bodies("/v1/structure/settle").empty());
  ASSERT_TRUE(svc.WaitFor("/v1/abort", 1));
  const json::Value abort = svc.Bodies("/v1/abort")[0];
  EXPECT_EQ(Text(abort), R"({"consultId":")" + std::string(svc.Bodies("/v1/structure/prepare")[0]["consultId"].StringOr("")) +
                             R"(","reason":"refused"})");
}

TEST_F(Consulted, AServiceThatCannotBeAskedRefusesRetryablyAndChangesNothing) {
  struct Case {
    std::string name;
    int status;
    std::string body;
    std::string abort_reason;
  } cases[] = {
      {"refusal with status 200", 200, R"({"decision":"refuse","status":200,"code":"x"})", "failed"},
      {"refusal without code", 200, R"({"decision":"refuse","status":409,"code":""})", "failed"},
      {"proceed without hold", 200, R"({"decision":"proceed"})", "failed"},
      {"pending", 200, R"({"pending":true,"artifacts":[]})", "failed"},
      {"unknown decision", 200, R"({"decision":"maybe"})", "failed"},
      {"not JSON", 200, "proceed", "deadline"},
      {"server error", 500, "{}", "failed"},
      {"epoch", 409, R"({"error":"epoch","epoch":"9999999999999999"})", "epoch"},
  };
  Put("a.html", "a");
  const std::string before = Tree();
  size_t aborts = 0;
  for (const Case& c : cases) {
    svc.Set("/v1/structure/prepare", c.status, c.body);
    auto a = Run("trash", {Step("a.html", ".trash/a.html")}, link);
    ASSERT_TRUE(a) << c.name;
    EXPECT_EQ(a->outcome, "refused") << c.name;
    EXPECT_EQ(a->reason, "service-unavailable") << c.name;
    ASSERT_TRUE(a->refusal) << c.name;
    EXPECT_EQ(a->refusal->Status, 503);
    EXPECT_EQ(a->refusal->Body, R"({"reason":"service-unavailable","retryable":true})");
    EXPECT_EQ(a->refusal->Headers, (std::vector<std::pair<std::string, std::string>>{{"Retry-After", "1"}}));
    EXPECT_EQ(Tree(), before) << c.name;
    ASSERT_TRUE(svc.WaitFor("/v1/abort", ++aborts)) << c.name;
    EXPECT_EQ(svc.Bodies("/v1/abort").back()["reason"].StringOr(""), c.abort_reason) << c.name;
  }
  EXPECT_TRUE(svc.Bodies("/v1/structure/settle").empty());
  EXPECT_TRUE(calls.empty());

  // A peer on a port nobody listens on.
  auto closed = http::ListenTCP("127.0.0.1", 0);
  ASSERT_TRUE(closed);
  const int port = http::ListenerPort(**closed);
  closed->reset();
  link->SetPeer({"http://127.0.0.1:" + std::to_string(port), testing::kSecret, "fedcba9876543210"});
  auto a = Run("trash", {Step("a.html", ".trash/a.html")}, link);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->outcome, "refused");
  EXPECT_EQ(a->reason, "service-unavailable");
  EXPECT_EQ(Tree(), before);
}

TEST_F(Consulted, PendingAnswersHaveTheirArtifactsKeptBeforeTheOperationGoesOn) {
  Put("a.html", "a");
  link->SetRoot("r1", base_dir);
  // Prepare: a recovered copy and a safety version first, then proceed.
  svc.Queue("/v1/structure/prepare", 200,
            R"({"pending":true,"artifacts":[)"
            R"({"artifactId":"00000000000000a1","type":"recovered-copy","root":"r1","name":"a.html",)"
            R"("logical":{"encoding":"utf8","data":"kept"}},)"
            R"({"artifactId":"00000000000000a2","type":"safety-version","root":"r1","name":"a.html",)"
            R"("logical":{"encoding":"utf8","data":"v"}}]})");
  svc.Queue("/v1/artifacts-written", 200, R"({"decision":"proceed","holdId":"hold-9"})");
  // Settle: a pending answer without artifacts, then accepted.
  svc.Queue("/v1/structure/settle", 200, R"({"pending":true,"artifacts":[]})");
  svc.Queue("/v1/artifacts-written", 200, R"({"ok":true})");
  auto a = Run("move", {Step("a.html", "b.html")}, link);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->outcome, "committed");
  EXPECT_EQ(Get("b.html"), "a");

  const std::string consult(svc.Bodies("/v1/structure/prepare")[0]["consultId"].StringOr("-"));
  auto written = svc.Bodies("/v1/artifacts-written");
  ASSERT_EQ(written.size(), 2u);
  EXPECT_EQ(written[0]["consultId"].StringOr(""), consult);
  const json::Value& receipts = written[0]["receipts"];
  ASSERT_TRUE(receipts.IsArray());
  ASSERT_EQ(receipts.array().size(), 2u);
  EXPECT_EQ(receipts[0]["artifactId"].StringOr(""), "00000000000000a1");
  EXPECT_EQ(receipts[0]["root"].StringOr(""), "r1");
  EXPECT_TRUE(receipts[0]["error"].IsNull()) << Text(receipts[0]);
  EXPECT_FALSE(receipts[0]["version"].IsNull());
  EXPECT_EQ(receipts[0]["sha256"].StringOr(""), base::Sha256Hex("kept"));
  // The operation has no page of its own to keep a version of.
  EXPECT_EQ(Text(receipts[1]), R"({"artifactId":"00000000000000a2","type":"safety-version","root":null,)"
                               R"("name":null,"version":null,"sha256":null,"error":"backup-failed"})");
  EXPECT_EQ(Text(written[1]), R"({"consultId":")" + consult + R"(","receipts":[]})");
  auto settled = svc.Bodies("/v1/structure/settle");
  ASSERT_EQ(settled.size(), 1u);
  EXPECT_EQ(settled[0]["holdId"].StringOr(""), "hold-9");
  EXPECT_TRUE(link->unconfirmed().List().empty());
  EXPECT_TRUE(svc.Bodies("/v1/abort").empty());
}

TEST_F(Consulted, AServiceThatStaysPendingIsNotWaitedOnPastSixteenBatches) {
  Put("a.html", "a");
  const std::string before = Tree();
  svc.Set("/v1/structure/prepare", 200, R"({"pending":true,"artifacts":[]})");
  svc.Set("/v1/artifacts-written", 200, R"({"pending":true,"artifacts":[]})");
  auto a = Run("move", {Step("a.html", "b.html")}, link);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->outcome, "refused");
  EXPECT_EQ(a->reason, "service-unavailable");
  EXPECT_EQ(Tree(), before);
  EXPECT_EQ(svc.Bodies("/v1/artifacts-written").size(), 16u);
  ASSERT_TRUE(svc.WaitFor("/v1/abort", 1));
  EXPECT_EQ(svc.Bodies("/v1/abort")[0]["reason"].StringOr(""), "failed");

  // A settle that stays pending fails like any other: the pages wait.
  svc.Set("/v1/structure/prepare", 200, R"({"decision":"proceed","holdId":"h"})");
  svc.Set("/v1/structure/settle", 200, R"({"pending":true,"artifacts":[]})");
  a = Run("move", {Step("a.html", "b.html")}, link);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->outcome, "committed");
  EXPECT_EQ(logs.back(), "structure move: settle: /v1/structure/settle: more than 16 artifact batches");
  std::vector<servicelink::UnconfirmedEntry> want = {{"r1", "a.html"}, {"r1", "b.html"}};
  EXPECT_EQ(link->unconfirmed().List(), want);
}

TEST_F(Consulted, AFailedSettleMarksThePagesUnconfirmedAndTellsTheService) {
  Put("a.html", "a");
  Put("d/x.html", "x");
  Put("d/y.txt", "y");
  svc.Set("/v1/structure/settle", 200, R"({"ok":false,"error":"x"})");
  auto a = Run("move", {Step("a.html", "b.html"), Step("d", "e")}, link);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->outcome, "committed");  // the answer keeps its outcome
  EXPECT_EQ(Get("b.html"), "a");
  EXPECT_EQ(logs, std::vector<std::string>{"structure move: settle: structure/settle: x"});
  std::vector<servicelink::UnconfirmedEntry> want = {
      {"r1", "a.html"}, {"r1", "b.html"}, {"r1", "d/x.html"}, {"r1", "e/x.html"}};
  EXPECT_EQ(link->unconfirmed().List(), want);
  EXPECT_TRUE(link->unconfirmed().Has(P("e/x.html")));
  EXPECT_EQ(calls.size(), 2u);  // the follow-up still ran
  ASSERT_TRUE(svc.WaitFor("/v1/abort", 1));
  const json::Value abort = svc.Bodies("/v1/abort")[0];
  EXPECT_EQ(abort["reason"].StringOr(""), "settle-failed");
  EXPECT_TRUE(abort["structure"].BoolOr(false));
  EXPECT_EQ(abort["completed"].IntOr(-1), 2);
  EXPECT_EQ(Text(abort["copiedSteps"]), "[]");
}

TEST_F(Consulted, ADuplicateSettlesEveryDoneStepAsCopied) {
  Put("a.html", "a");
  Put("b.html", "b");
  Put("taken.html", "t");
  svc.Set("/v1/structure/settle", 200, R"({"ok":false,"error":"no"})");
  auto a = Run("duplicate", {Step("a.html", "a2.html"), Step("b.html", "b2.html"), Step("a.html", "taken.html")},
               link);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->outcome, "partial");
  EXPECT_EQ(a->completed, 2);
  auto settled = svc.Bodies("/v1/structure/settle");
  ASSERT_EQ(settled.size(), 1u);
  EXPECT_EQ(Text(settled[0]["copiedSteps"]), "[0,1]");
  EXPECT_EQ(settled[0]["outcome"].StringOr(""), "partial");
  // Copies leave their sources confirmed.
  std::vector<servicelink::UnconfirmedEntry> want = {{"r1", "a2.html"}, {"r1", "b2.html"}};
  EXPECT_EQ(link->unconfirmed().List(), want);
  ASSERT_TRUE(svc.WaitFor("/v1/abort", 1));
  EXPECT_EQ(Text(svc.Bodies("/v1/abort")[0]["copiedSteps"]), "[0,1]");
}

TEST_F(Consulted, ADetachedServiceIsNotAsked) {
  Put("a.html", "a");
  link->SetDetached(true);
  auto a = Run("move", {Step("a.html", "b.html")}, link);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->outcome, "committed");
  EXPECT_TRUE(svc.Bodies("/v1/structure/prepare").empty());
  EXPECT_TRUE(svc.Bodies("/v1/structure/settle").empty());
}

TEST_F(Consulted, FoldersAndTheTrashAreNotPutBeforeTheService) {
  Put(".trash/a.html", "a");
  ASSERT_TRUE(Run("folder", {Step("", "n")}, link));
  ASSERT_TRUE(Run("empty-trash", {}, link));
  EXPECT_TRUE(svc.Bodies("/v1/structure/prepare").empty());
  EXPECT_FALSE(Has(".trash/a.html"));
}

}  // namespace
}  // namespace fernwick::structure
