#include "app/appmodel/request_flow.h"

#include <gtest/gtest.h>
#include <re2/re2.h>


#include "app/appmodel/scripted_host_testing.h"
#include "app/hostclient/loopback_client.h"

namespace fernwick::app::appmodel {
namespace {

using controls::RequestMove;
using testing::ModelRig;
using K = model::ProgramRequest::Kind;
using WK = model::WaitingItem::Kind;

model::ProgramRequest Request(std::string id, K kind, int64_t revision = 4) {
  model::ProgramRequest r;
  r.id = std::move(id);
  r.kind = kind;
  r.revision = revision;
  r.answers = {"deny", "allow"};
  return r;
}

model::WaitingItem Waiting(std::string id, std::string subject, WK kind = WK::programRequest) {
  return {.id = std::move(id), .kind = kind, .title = "asks", .subjectID = std::move(subject)};
}

// A snapshot at rev with the given questions, each waiting as "w" + its id.
model::HostSnapshot With(int64_t rev, std::vector<model::ProgramRequest> requests) {
  model::HostSnapshot s;
  s.rev = rev;
  s.epoch = "e1";
  for (const auto& r : requests) s.waiting.push_back(Waiting("w" + r.id, r.id));
  s.requests = std::move(requests);
  return s;
}

TEST(RequestFlow, ClosingDeniesOnlyTheQuestionsOfAppsServicesAndClaims) {
  model::HostSnapshot s = With(1, {Request("r1", K::appPower), Request("r2", K::folderRead)});
  s.waiting.push_back(Waiting("c1", "r1", WK::conflict));
  s.waiting.push_back({.id = "w-none", .kind = WK::programRequest});
  s.waiting.push_back(Waiting("w-gone", "r9"));

  ModelRig rig(s);
  auto close = RequestFlow::closeAction("wr1", rig.model->snapshot());
  ASSERT_TRUE(close);
  rig.model->send(*close);
  rig.drain();
  ASSERT_EQ(rig.host->performed.size(), 1u);
  const auto wire = hostwire::wire(rig.host->performed[0]);
  ASSERT_TRUE(wire);
  auto body = hostwire::body(hostclient::LoopbackHostClient::newActionID(), *wire);
  ASSERT_TRUE(body);
  EXPECT_TRUE(RE2::FullMatch(
      *body, R"(\{"args":\{"answer":"deny","id":"r1","revision":4\},"id":"[0-9A-F-]{36}","type":"request.answer"\})"))
      << *body;

  // The conflict's subject is a question's id too: closing goes by the item.
  EXPECT_EQ(RequestFlow::closeAction("c1", s), close);
  for (const char* item : {"wr2", "w-none", "w-gone", "nowhere"})
    EXPECT_EQ(RequestFlow::closeAction(item, s), std::nullopt) << item;

  const std::pair<K, bool> kinds[] = {
      {K::found, false},        {K::noFile, false},          {K::teamDocument, false},   {K::riskyFile, false},
      {K::folderRead, false},   {K::folderReadAgain, false}, {K::builtinProgram, false}, {K::unknownDocument, false},
      {K::claimDocument, true}, {K::aiTools, false},         {K::installApp, true},      {K::appPower, true},
      {K::appCodeChange, true}, {K::appFullAccess, true},    {K::appUnpinned, true},     {K::serviceCaller, true},
  };
  for (const auto& [kind, denies] : kinds) {
    const auto got = RequestFlow::closeAction("wq", With(1, {Request("q", kind, 7)}));
    EXPECT_EQ(got, denies ? std::optional(RequestFlow::action("deny", "", "", Request("q", kind, 7))) : std::nullopt)
        << static_cast<int>(kind);
  }
}

TEST(RequestFlow, AnswersMoveOnOrStay) {
  const auto r1 = Request("r1", K::appPower, 4), r2 = Request("r2", K::appCodeChange, 2);
  ModelRig rig(With(1, {r1, r2}));
  std::optional<RequestMove> move;
  auto keep = [&](RequestMove m) { move = std::move(m); };

  // Refused: the window stays, and the refusal is not said.
  RequestFlow::answer("allow", "", "", r1, rig.model->snapshot().waiting[0], rig.model, keep);
  EXPECT_FALSE(move);
  rig.host->answerRefused("stale", "That question changed.");
  EXPECT_EQ(move, RequestMove::stay());
  EXPECT_FALSE(rig.model->note());

  // Accepted: the other question waits, so the window goes to it.
  move.reset();
  RequestFlow::answer("choose-folder", "/home/ann/Notes", "R HRINYKUJCK", r1, rig.model->snapshot().waiting[0],
                      rig.model, keep);
  EXPECT_EQ(rig.host->performed.back(),
            (HostAction{HostAction::answer{"r1", 4, "choose-folder", "/home/ann/Notes", "R HRINYKUJCK"}}));
  rig.host->answerDone(With(2, {r2}));
  ASSERT_TRUE(move);
  EXPECT_EQ(move->kind, RequestMove::Kind::next);
  ASSERT_TRUE(move->item);
  EXPECT_EQ(move->item->id, "wr2");

  // The last one answered: next without an item closes the window.
  move.reset();
  RequestFlow::answer("deny", "", "", r2, rig.model->snapshot().waiting[0], rig.model, keep);
  rig.host->answerDone(With(3, {}));
  EXPECT_EQ(move, RequestMove::next(std::nullopt));
}

}  // namespace
}  // namespace fernwick::app::appmodel
