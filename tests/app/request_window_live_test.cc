// The request window's rules and its answering flow over the app model, the
// relay and the core built in this tree, the test playing the app's entry as
// app_model_live_test.cc does. The question is a real one: a page made here
// whose code cannot be judged (it starts with a UTF-16 byte order mark) asks
// to make a new document, and the core puts an unknownDocument question
// into its snapshot.
#include <gtest/gtest.h>

#include "app/appmodel/app_model.h"
#include "app/appmodel/request_flow.h"
#include "app/controls/menu_model.h"
#include "app/controls/request_controls.h"
#include "app/controls/request_queue.h"
#include "app/controls/request_texts.h"
#include "tests/app/live_core.h"
#include "tests/app/unjudged_page.h"

namespace fernwick::app::appmodel {
namespace {

using fernwick::app::testing::LiveCore;
using fernwick::testing::FreePort;

class LiveRequestWindow : public ::testing::Test, protected LiveCore {
 protected:
  void SetUp() override {
    page = fernwick::app::testing::WriteUnjudgedPage(folders);
    model = AppModel::Make(loop, relay, relay->last());
    relay->onRestart = [this] { model->hostRestarted(); };
    relay->onOpenURL = [this](const std::string& u) { urls.push_back(u); };
    ASSERT_TRUE(Start(fmt::format(R"({{"startOnLogin":false,"port":{}}})", FreePort())));
  }
  void TearDown() override { Stop(); }

  // The question about the page in the model's snapshot, if any.
  std::optional<model::ProgramRequest> Question() const {
    for (const model::ProgramRequest& r : model->snapshot().requests)
      if (r.document == page) return r;
    return std::nullopt;
  }

  void ProvokeTheQuestion() {
    fernwick::app::testing::AskAboutUnjudgedPage(*model, page, urls, [&](std::function<bool()> p) { return Until(p); });
    ASSERT_TRUE(Until([&] { return Question().has_value(); })) << host->stderrTail();
  }

  std::string page;
  std::shared_ptr<AppModel> model;
  std::vector<std::string> urls;
};

TEST_F(LiveRequestWindow, AnUnknownDocumentsQuestionIsShownAndDenied) {
  ProvokeTheQuestion();
  const model::ProgramRequest question = *Question();
  ASSERT_EQ(question.kind, model::ProgramRequest::Kind::unknownDocument);
  const model::HostSnapshot& shown = model->snapshot();

  const std::vector<model::WaitingItem> queue = controls::RequestQueue::items(shown);
  ASSERT_EQ(queue.size(), 1u);
  const model::WaitingItem item = queue[0];
  EXPECT_EQ(item.subjectID, question.id);
  EXPECT_EQ(controls::RequestQueue::counter(controls::RequestQueue::position(item.id, shown).first,
                                            controls::RequestQueue::position(item.id, shown).second),
            std::nullopt);

  const std::vector<controls::MenuRow> rows =
      controls::MenuModel::rows(controls::MenuInput(shown), controls::MenuUpdatePhase{});
  const controls::MenuRow* needsYou = nullptr;
  for (const controls::MenuRow& r : rows)
    if (r.id == controls::MenuModel::needsYou) needsYou = &r;
  ASSERT_NE(needsYou, nullptr);
  EXPECT_TRUE(needsYou->enabled);
  EXPECT_EQ(needsYou->children, (std::vector<controls::MenuRow>{{item.id, std::nullopt, true, std::nullopt}}));

  const auto deny = controls::RequestControls::choice(controls::RequestAnswer::denyDocument, question, false);
  ASSERT_TRUE(deny) << "answers: " << question.answers.size();
  EXPECT_EQ(deny->title, "Don't allow");
  EXPECT_EQ(controls::RequestControls::documentName(question), "made.html");
  EXPECT_EQ(controls::RequestControls::unknownReason(question), "Fernwick has no record of where this file came from.");
  EXPECT_EQ(controls::RequestControls::unknownFolder(question, folders.home), "~/Drafts") << question.path;
  EXPECT_EQ(RequestFlow::closeAction(item.id, shown), std::nullopt);

  std::optional<controls::RequestMove> move;
  RequestFlow::answer(controls::RequestAnswer::denyDocument, "", "", question, item, model,
                      [&](controls::RequestMove m) { move = std::move(m); });
  ASSERT_TRUE(Until([&] { return move.has_value(); })) << host->stderrTail();
  EXPECT_EQ(*move, controls::RequestMove::next(std::nullopt));
  EXPECT_TRUE(Until([&] { return !Question().has_value(); }));
  EXPECT_TRUE(controls::RequestQueue::items(model->snapshot()).empty());
  EXPECT_FALSE(model->note());
}

}  // namespace
}  // namespace fernwick::app::appmodel
