// The request window's rules and its answering flow over the app model, the
// relay and the core built in this tree, the test playing the app's entry as
// app_model_live_test.cc does. The question is a real one: a page made here
// whose code cannot be judged (it starts with a UTF-16 byte order mark) asks
// to make a new document, and the core puts an unknownDocument question
// into its snapshot.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/appmodel/app_model.h"
#include "app/appmodel/request_flow.h"
#include "app/controls/menu_model.h"
#include "app/controls/request_controls.h"
#include "app/controls/request_queue.h"
#include "app/controls/request_texts.h"
#include "core/trust/tiers/store.h"
#include "tests/app/live_core.h"
#include "tests/host/raw_http.h"

namespace fernwick::app::appmodel {
namespace {

namespace fs = std::filesystem;
using fernwick::app::testing::LiveCore;
using fernwick::testing::FreePort;

constexpr char kPage[] = "<!doctype html><html><head><title>Plan</title></head><body><p>plan</p></body></html>\n";

class LiveRequestWindow : public ::testing::Test, protected LiveCore {
 protected:
  void SetUp() override {
    fernwick::testing::RecordOpens(folders);
    folders.KeepTrustedFoldersUnserved();
    for (const char* d : {"Documents", "Downloads", "Desktop", "Drafts"})
      fs::create_directories(folders.home + "/" + d);
    page = folders.home + "/Drafts/made.html";
    std::ofstream(page, std::ios::binary) << std::string("\xFF\xFE") + kPage;
    // Made here: recorded as the person's own before the core starts.
    auto store = tier::Store::Open(folders.config_dir + "/trust");
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->TrustPath(page, false, "created"));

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

  // Opens the page as the person and has it ask to make a new document,
  // which the core refuses while it asks about the page.
  void ProvokeTheQuestion() {
    model->send(HostAction{HostAction::openFile{page}});
    ASSERT_TRUE(Until([&] { return !urls.empty(); })) << host->stderrTail();
    const std::string& url = urls.front();  // http://<host>:<port>/<path>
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
