// The request window's rules and its answering flow over the app model, the
// relay and the core built in this tree, the test playing the app's entry as
// app_model_live_test.cc does. The question is a real one: a page made here
// whose code cannot be judged (it starts with a UTF-16 byte order mark) asks
// to make a new document, and the core puts an unknownDocument question
// into its snapshot. Over the window manager's request panel: a page the
// person allowed reads a file outside its folder and the core asks a
// folderRead question, which the panel shows and answers; the unknownDocument
// question is shown in the panel's content of its own and refused there.
#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/appmodel/app_model.h"
#include "app/appmodel/request_flow.h"
#include "app/controls/menu_model.h"
#include "app/controls/request_controls.h"
#include "app/controls/request_queue.h"
#include "app/controls/request_texts.h"
#include "app/hostwire/host_action.h"
#include "app/loop/loop.h"
#include "app/screens/shell/shell_testing.h"
#include "app/screens/shell/window_manager.h"
#include "tests/app/allowed_page_core.h"
#include "tests/app/recording_client.h"
#include "tests/app/unjudged_page.h"

namespace fernwick::app::appmodel {
namespace {

using fernwick::app::testing::AllowedPageCore;
using fernwick::app::testing::RecordingClient;

class LiveRequestWindow : public AllowedPageCore {
 protected:
  void SetUp() override {
    page = fernwick::app::testing::WriteUnjudgedPage(folders);
    WriteAllowedPage();
    if (HasFatalFailure()) return;
    model = AppModel::Make(loop, recorder, relay->last());
    StartCore();
  }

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
  std::shared_ptr<RecordingClient> recorder = std::make_shared<RecordingClient>(relay);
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

  // The answer's callback may come after this test, once the core stops:
  // it keeps what it writes.
  auto move = std::make_shared<std::optional<controls::RequestMove>>();
  RequestFlow::answer(controls::RequestAnswer::denyDocument, "", "", question, item, model,
                      [move](controls::RequestMove m) { *move = std::move(m); });
  ASSERT_TRUE(Until([&] { return move->has_value(); })) << host->stderrTail();
  EXPECT_EQ(**move, controls::RequestMove::next(std::nullopt));
  EXPECT_TRUE(Until([&] { return !Question().has_value(); }));
  EXPECT_TRUE(controls::RequestQueue::items(model->snapshot()).empty());
  EXPECT_FALSE(model->note());
}

TEST_F(LiveRequestWindow, AFolderReadIsAllowedOnceFromThePanelAndEscapeOnAnotherSendsNothing) {
  MakeWindows();
  const auto first = ReadBesideThePage("data/pic.png");
  ASSERT_TRUE(Settled([&] { return FolderRead().has_value(); })) << host->stderrTail();
  const model::ProgramRequest question = *FolderRead();
  EXPECT_EQ(question.path, folders.home + "/data");
  std::optional<model::WaitingItem> item;
  for (const model::WaitingItem& w : model->snapshot().waiting)
    if (w.subjectID == question.id) item = w;
  ASSERT_TRUE(item);

  windows->showRequest(*item);
  QQuickWindow* panel = windows->requestPanel();
  ASSERT_NE(panel, nullptr);
  auto find = [&](const char* name) { return screens::testing::FindItem(panel, name); };
  ASSERT_TRUE(Settled([&] { return find("answer-allow-once") != nullptr; }));
  EXPECT_EQ(find("requestTitle")->property("text").toString().toStdString(),
            "Let " + controls::RequestControls::documentName(question) + " read a folder?")
      << question.document;
  EXPECT_FALSE(find("answer-allow-once")->isEnabled());
  // 0.8 s on the app's clock: armed.
  loop.Advance(clock, loop::Seconds(0.8));
  ASSERT_TRUE(Settled([&] { return find("answer-allow-once")->isEnabled(); }));
  screens::testing::PressItem(panel, "answer-allow-once");
  ASSERT_TRUE(Settled([&] { return *first != 0 && !FolderRead().has_value() && !windows->requestPanel(); }))
      << host->stderrTail();
  EXPECT_EQ(*first, 200);

  // Another read outside, in a folder not allowed yet: closed with Escape,
  // the question stays.
  std::filesystem::create_directories(folders.home + "/more");
  std::ofstream(folders.home + "/more/b.png", std::ios::binary) << "png";
  const auto second = ReadBesideThePage("more/b.png");
  ASSERT_TRUE(Settled([&] { return FolderRead().has_value(); })) << host->stderrTail();
  const model::ProgramRequest other = *FolderRead();
  for (const model::WaitingItem& w : model->snapshot().waiting)
    if (w.subjectID == other.id) item = w;
  windows->showRequest(*item);
  panel = windows->requestPanel();
  ASSERT_NE(panel, nullptr);
  ASSERT_TRUE(Settled([&] { return panel->isVisible(); }));
  QTest::keyClick(panel, Qt::Key_Escape);
  ASSERT_TRUE(Settled([&] { return !windows->requestPanel(); }));
  loop.RunDue();
  QCoreApplication::processEvents();
  ASSERT_TRUE(FolderRead().has_value());
  EXPECT_EQ(FolderRead()->id, other.id);
  EXPECT_EQ(*second, 0);  // the read still waits
  // Answered here so that the read ends before the core stops. The read's
  // end and the answer's come on two connections in either order: both are
  // waited for, and the answer's callback keeps what it writes, as it would
  // otherwise write into this test's ended frame when it comes while the
  // core stops.
  auto move = std::make_shared<std::optional<controls::RequestMove>>();
  RequestFlow::answer("deny", "", "", *FolderRead(), *item, model,
                      [move](controls::RequestMove m) { *move = std::move(m); });
  EXPECT_TRUE(Settled([&] { return *second != 0 && move->has_value(); }));
}

TEST_F(LiveRequestWindow, AnUnknownDocumentsPanelShowsItsQuestionAndItsRefusalWorksBeforeTheArming) {
  MakeWindows();
  ProvokeTheQuestion();
  const model::ProgramRequest question = *Question();
  ASSERT_EQ(question.kind, model::ProgramRequest::Kind::unknownDocument);
  std::optional<model::WaitingItem> item;
  for (const model::WaitingItem& w : model->snapshot().waiting)
    if (w.subjectID == question.id) item = w;
  ASSERT_TRUE(item);

  windows->showRequest(*item);
  QQuickWindow* panel = windows->requestPanel();
  ASSERT_NE(panel, nullptr);
  auto find = [&](const char* name) { return screens::testing::FindItem(panel, name); };
  ASSERT_TRUE(Settled([&] { return find("answer-deny-document") != nullptr; }));
  EXPECT_EQ(find("requestTitle")->property("text").toString().toStdString(), "Allow made.html?");
  // The panel grows to its content as its layouts settle.
  ASSERT_TRUE(Settled([&] {
    QQuickItem* deny = find("answer-deny-document");
    return deny->mapToScene(QPointF(0, deny->height())).y() <= panel->height();
  }));
  ASSERT_NE(find("answer-allow-document"), nullptr);
  EXPECT_FALSE(find("answer-allow-document")->isEnabled());
  // 0.1 s on the app's clock: the refusal already works.
  loop.Advance(clock, loop::Seconds(0.1));
  ASSERT_TRUE(Settled([&] { return find("answer-deny-document")->isEnabled(); }));
  EXPECT_FALSE(find("answer-allow-document")->isEnabled());
  screens::testing::PressItem(panel, "answer-deny-document");
  ASSERT_TRUE(Settled([&] { return !Question().has_value() && !windows->requestPanel(); })) << host->stderrTail();
  std::vector<std::string> answers;
  for (const HostAction& a : recorder->performed)
    if (auto w = hostwire::wire(a); w && w->type == "request.answer") answers.push_back(*hostwire::body("A7", *w));
  EXPECT_EQ(answers,
            (std::vector<std::string>{fmt::format(
                R"({{"args":{{"answer":"deny-document","id":"{}","revision":{}}},"id":"A7","type":"request.answer"}})",
                question.id, question.revision)}));
  EXPECT_TRUE(controls::RequestQueue::items(model->snapshot()).empty());
}

}  // namespace
}  // namespace fernwick::app::appmodel
