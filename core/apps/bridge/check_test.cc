// Power checks through a window: a load not matched to a serving, code
// changed outside the core and its approval, quiet topics after a deny,
// one question for two calls of one power, and a full registry.
#include <atomic>
#include <thread>

#include "core/apps/bridge/errors.h"
#include "core/apps/bridge/fixture_testing.h"

namespace fernwick::appbridge::testing {
namespace {

const std::string kCan = R"(["clipboard","shortcuts"])";

class CheckTest : public BridgeTest {
 protected:
  CheckTest() {
    // Checks its power and scope (the method names the scope); asks
    // through the power question when the check says so.
    bridge_->Handle("clipboard", [](AppSession& s, const CallContext& cc, AppCall& call, const pageapps::Frame&) {
      CheckResult r = s.Check(cc, "clipboard-read", "");
      if (!r.allowed()) return s.Refuse(cc, call, r);
      s.Native(call.id);
    });
    bridge_->Handle("shortcuts", [](AppSession& s, const CallContext& cc, AppCall& call, const pageapps::Frame&) {
      CheckResult r = s.Check(cc, "shortcuts", call.method);
      if (r.kind == CheckResult::kAsk) r = s.AskSmallPower(cc, r, {"shortcuts", call.method, call.method});
      if (!r.allowed()) return s.Refuse(cc, call, r);
      s.Native(call.id);
    });
  }
  // Answers the first pending question of kind.
  void AnswerQuestion(const std::string& kind, const std::string& choice) {
    auto q = WaitQuestion(kind);
    ASSERT_TRUE(q) << kind;
    ASSERT_TRUE(questions_->Answer(q->id, q->revision, choice, "", "")) << kind;
  }
};

TEST_F(CheckTest, ALoadWithoutServedTokenGetsCodeChangedAndOneReload) {
  const std::string page = AppPage(kCan, "let n = 1;");
  pageapps::Record app = Install("yours", page);
  Window& w = NewWindow();
  auto s = Open(app, w);
  s->Frame(Page("1", "not-a-token"));
  s->Frame(Call("1.1", "clipboard"));
  s->Frame(Call("1.2", "clipboard"));
  EXPECT_EQ(w.ReplyTo("1.1").code, "code_changed");
  EXPECT_EQ(w.ReplyTo("1.2").code, "code_changed");
  EXPECT_EQ(w.Count("push", "reload"), 1u);
  // A served token claims once: the second page with it is not matched.
  const std::string token = Serve(app, page);
  s->Frame(Page("2", token));
  s->Frame(Call("2.1", "clipboard"));
  EXPECT_TRUE(w.ReplyTo("2.1").native);
  s->Frame(Page("3", token));
  EXPECT_EQ(s->Loaded().Hash, "");
}

TEST_F(CheckTest, ChangedCodeIsApprovedThroughOneQuestion) {
  const std::string old_page = AppPage(kCan, "let n = 1;");
  const std::string new_page = AppPage(kCan, "let n = 2;");
  shared_ = true;  // the person's own app in a shared folder: new code waits
  pageapps::Record app = Install("yours", old_page);
  Window& newer = NewWindow();
  // The document changes outside the core; its new code waits.
  WriteDocument(app, new_page);
  ASSERT_TRUE(host_->stores().apps->OutsideEdit(app.id, CodeOf(new_page), "", true, std::nullopt));
  auto s_new = bridge_->OpenDetached(app, newer.Sender(), "1", std::nullopt);
  s_new->Frame(Page("1", Serve(app, new_page)));

  // The window on the new code asks; the question shows the change.
  s_new->Frame(Call("1.1", "clipboard"));
  auto q = WaitQuestion("appCodeChange");
  ASSERT_TRUE(q);
  EXPECT_EQ(q->ask.scope, "code-change");
  EXPECT_EQ(q->ask.origin, "mine");
  EXPECT_EQ(q->ask.program, app.id);
  EXPECT_EQ(q->ask.answers, (std::vector<std::string>{"deny", "allow"}));
  ASSERT_TRUE(q->ask.code_change);
  ASSERT_TRUE(questions_->Answer(q->id, q->revision, "allow", "", ""));
  EXPECT_TRUE(newer.ReplyTo("1.1").native) << "the window on the new code goes on";
  auto now = host_->Get(app.id);
  ASSERT_TRUE(now);
  EXPECT_TRUE(now->code.pending.empty());
  EXPECT_TRUE(now->code.IsAccepted(CodeOf(new_page)));
  ASSERT_FALSE(logged_.empty());
  EXPECT_EQ(logged_.back().kind, "code-change");
  EXPECT_EQ(logged_.back().code, CodeOf(new_page));
}

TEST_F(CheckTest, ApprovingWhileTheWindowRunsOlderCodeReloadsIt) {
  const std::string old_page = AppPage(kCan, "let n = 1;");
  const std::string new_page = AppPage(kCan, "let n = 2;");
  shared_ = true;  // the person's own app in a shared folder: new code waits
  pageapps::Record app = Install("yours", old_page);
  Window& w = NewWindow();
  auto s = bridge_->OpenDetached(app, w.Sender(), "1", std::nullopt);
  s->Frame(Page("1", Serve(app, old_page)));
  WriteDocument(app, new_page);
  ASSERT_TRUE(host_->stores().apps->OutsideEdit(app.id, CodeOf(new_page), "", true, std::nullopt));
  s->Frame(Call("1.1", "clipboard", "m", true));
  AnswerQuestion("appCodeChange", "allow");
  pageapps::Frame r = w.ReplyTo("1.1");
  EXPECT_EQ(r.code, "code_changed");
  EXPECT_EQ(r.message, ErrorMessage(kCodeChanged));
  EXPECT_EQ(w.Count("push", "reload"), 1u);
  EXPECT_TRUE(host_->Get(app.id)->code.IsAccepted(CodeOf(new_page)));
  // What the window showed outside itself was dropped before the question.
  EXPECT_EQ(w.Count("push", "revoke"), 1u);
}

TEST_F(CheckTest, DenyQuietsPageStartedCallsWhileClicksAskAgain) {
  const std::string old_page = AppPage(kCan, "let n = 1;");
  const std::string new_page = AppPage(kCan, "let n = 2;");
  shared_ = true;  // the person's own app in a shared folder: new code waits
  pageapps::Record app = Install("yours", old_page);
  WriteDocument(app, new_page);
  ASSERT_TRUE(host_->stores().apps->OutsideEdit(app.id, CodeOf(new_page), "", true, std::nullopt));
  Window& w = NewWindow();
  auto s = Open(app, w);
  s->Frame(Page("1", Serve(app, new_page)));
  s->Frame(Call("1.1", "clipboard"));
  AnswerQuestion("appCodeChange", "deny");
  EXPECT_EQ(w.ReplyTo("1.1").code, "dismissed");
  // By itself the page is refused at once, unasked.
  s->Frame(Call("1.2", "clipboard"));
  EXPECT_EQ(w.ReplyTo("1.2").code, "dismissed");
  EXPECT_TRUE(questions_->Pending().empty());
  // A click asks again.
  s->Frame(Call("1.3", "clipboard", "m", true));
  AnswerQuestion("appCodeChange", "deny");
  EXPECT_EQ(w.ReplyTo("1.3").code, "dismissed");
  EXPECT_TRUE(bridge_->IsQuiet(app.id, "code-change"));
}

TEST_F(CheckTest, TwoCallsForOnePowerRaiseOneQuestion) {
  const std::string page = AppPage(kCan, "let n = 1;");
  pageapps::Record app = Install("elsewhere", page);
  Window& w = NewWindow();
  auto s = Open(app, w);
  s->Frame(Page("1", Serve(app, page)));
  s->Frame(Call("1.1", "shortcuts", "Ctrl+Alt+K"));
  s->Frame(Call("1.2", "shortcuts", "Ctrl+Alt+K"));
  auto q = WaitQuestion("appPower");
  ASSERT_TRUE(q);
  EXPECT_EQ(q->ask.power, "shortcuts");
  EXPECT_EQ(q->ask.target, "Ctrl+Alt+K");
  EXPECT_EQ(q->ask.answers, (std::vector<std::string>{"deny", "never", "allow"}));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(questions_->Pending().size(), 1u);
  ASSERT_TRUE(questions_->Answer(q->id, q->revision, "allow", "", ""));
  EXPECT_TRUE(w.ReplyTo("1.1").native);
  EXPECT_TRUE(w.ReplyTo("1.2").native);
  auto rows = host_->stores().grants->Rows(app.id);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].scope, "Ctrl+Alt+K");
  EXPECT_EQ(rows[0].code, CodeOf(page));
}

TEST_F(CheckTest, NeverIsStoredWithoutScopeAndWithdrawsTheWindowsShortcuts) {
  const std::string page = AppPage(kCan, "let n = 1;");
  pageapps::Record app = Install("elsewhere", page);
  Window& w = NewWindow();
  auto s = Open(app, w);
  s->Frame(Page("1", Serve(app, page)));
  s->Frame(Call("1.1", "shortcuts", "Ctrl+Alt+K"));
  AnswerQuestion("appPower", "never");
  // The call whose question was answered says so, rather than "revoked".
  EXPECT_EQ(w.ReplyTo("1.1").code, "never");
  bool revoke = false;
  for (const auto& f : w.Frames()) {
    revoke = revoke || (f.type == "push" && f.name == "revoke" && f.powers == std::vector<std::string>{"shortcuts"});
  }
  EXPECT_TRUE(revoke);
  auto rows = host_->stores().grants->Rows(app.id);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].answer, "never");
  EXPECT_EQ(rows[0].scope, "");
  s->Frame(Call("1.2", "shortcuts", "Ctrl+Alt+J"));
  EXPECT_EQ(w.ReplyTo("1.2").code, "never");
}

TEST_F(CheckTest, WithSixteenQuestionsWaitingANewOneIsDismissedUnshown) {
  const std::string page = AppPage(kCan, "let n = 1;");
  pageapps::Record app = Install("elsewhere", page);
  base::Context hold = base::WithCancel(base::Background());
  std::vector<std::thread> others;
  for (int i = 0; i < 16; ++i) {
    others.emplace_back([&, i] {
      confirm::Ask q;
      q.kind = "appPower";
      q.document = fmt::format("/other/{}.html", i);
      q.answers = {"deny", "allow"};
      (void)questions_->Ask(hold, q);
    });
  }
  for (int i = 0; i < 1000 && questions_->Pending().size() < 16; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(questions_->Pending().size(), 16u);
  Window& w = NewWindow();
  auto s = Open(app, w);
  s->Frame(Page("1", Serve(app, page)));
  s->Frame(Call("1.1", "shortcuts", "Ctrl+Alt+K", true));
  EXPECT_EQ(w.ReplyTo("1.1").code, "dismissed");
  EXPECT_EQ(questions_->Pending().size(), 16u);
  EXPECT_TRUE(bridge_->IsQuiet(app.id, "shortcuts"));
  hold.Cancel();
  for (auto& t : others) t.join();
}

TEST_F(CheckTest, ANewLoadStopsTheCallsWaitingBehindAQuestionBeforeTheirCancelsCome) {
  const std::string page = AppPage(kCan, "let n = 1;");
  pageapps::Record app = Install("elsewhere", page);
  Window& w = NewWindow();
  auto s = Open(app, w);
  // The old load's calls are cancelled one at a time after the load hooks:
  // here the question ends inside the hook (Not Now quiets the topic), and
  // the call waiting behind it is refused at once, its cancel not yet sent.
  std::atomic<bool> armed = false;
  pageapps::Frame behind;
  bridge_->AddPart({.load = [&](AppSession&) {
    if (!armed.exchange(false)) return;
    auto q = WaitQuestion("appPower");
    if (q) questions_->Answer(q->id, q->revision, "deny", "", "");
    behind = w.ReplyTo("1.2");
  }});
  s->Frame(Page("1", Serve(app, page)));
  s->Frame(Call("1.1", "shortcuts", "Ctrl+Alt+K"));
  s->Frame(Call("1.2", "shortcuts", "Ctrl+Alt+K"));
  ASSERT_TRUE(WaitQuestion("appPower"));
  armed = true;
  s->Frame(Page("2", Serve(app, page)));
  EXPECT_EQ(behind.code, "stopped");
  EXPECT_EQ(w.ReplyTo("1.1").code, "stopped");
}

TEST_F(CheckTest, AQuestionWaitingForTheSlotEndsWithItsCall) {
  const std::string page = AppPage(kCan, "let n = 1;");
  pageapps::Record app = Install("elsewhere", page);
  Window& w = NewWindow();
  auto s = Open(app, w);
  s->Frame(Page("1", Serve(app, page)));
  s->Frame(Call("1.1", "shortcuts", "Ctrl+Alt+K"));
  ASSERT_TRUE(WaitQuestion("appPower"));
  // Another scope of the same power waits for the app's one slot.
  s->Frame(Call("1.2", "shortcuts", "Ctrl+Alt+J"));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(questions_->Pending().size(), 1u);
  s->Frame(pageapps::Frame{.type = "cancel", .id = "1.2"});
  EXPECT_EQ(w.ReplyTo("1.2").code, "stopped");
  EXPECT_FALSE(bridge_->IsQuiet(app.id, "shortcuts")) << "a question never shown leaves no quiet time";
  s->Frame(pageapps::Frame{.type = "cancel", .id = "1.1"});
  EXPECT_EQ(w.ReplyTo("1.1").code, "stopped");
}

TEST_F(CheckTest, AnAnswerGivenAfterTheDocumentMovedOnIsNotUsed) {
  const std::string a = AppPage(kCan, "let n = 1;");
  const std::string b = AppPage(kCan, "let n = 2;");
  const std::string c = AppPage(kCan, "let n = 3;");
  shared_ = true;
  pageapps::Record app = Install("yours", a);
  WriteDocument(app, b);
  ASSERT_TRUE(host_->stores().apps->OutsideEdit(app.id, CodeOf(b), "", true, std::nullopt));
  Window& w = NewWindow();
  auto s = Open(app, w);
  s->Frame(Page("1", Serve(app, b)));
  s->Frame(Call("1.1", "clipboard", "m", true));
  auto first = WaitQuestion("appCodeChange");
  ASSERT_TRUE(first);
  // The document changes again while the person looks at the question.
  WriteDocument(app, c);
  ASSERT_TRUE(host_->stores().apps->OutsideEdit(app.id, CodeOf(c), "", true, std::nullopt));
  ASSERT_TRUE(questions_->Answer(first->id, first->revision, "allow", "", ""));
  // Not accepted: the check asks again, about the newer code.
  std::optional<confirm::Pending> again;
  for (int i = 0; i < 500 && !again; ++i) {
    for (const auto& p : questions_->Pending()) {
      if (p.ask.kind == "appCodeChange" && p.id != first->id) again = p;
    }
    if (!again) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(again);
  EXPECT_FALSE(host_->Get(app.id)->code.IsAccepted(CodeOf(b)));
  ASSERT_TRUE(questions_->Answer(again->id, again->revision, "allow", "", ""));
  // The window runs b, which is no longer on disk: it reloads.
  EXPECT_EQ(w.ReplyTo("1.1").code, "code_changed");
  EXPECT_TRUE(host_->Get(app.id)->code.IsAccepted(CodeOf(c)));
}

TEST_F(CheckTest, ADeclarationEditedOnDiskChangesPowersButNeverAddsFullAccess) {
  const std::string served = AppPage(R"(["clipboard"])", "let n = 1;");
  pageapps::Record app = Install("yours", served);
  Window& w = NewWindow();
  auto s = Open(app, w);
  s->Frame(Page("1", Serve(app, served)));
  WriteDocument(app, AppPage(R"(["shortcuts","full-access"])", "let n = 1;"));
  auto r = host_->Get(app.id);
  ASSERT_TRUE(r);
  auto [in, disk] = s->Input("shortcuts", "", *r);
  EXPECT_EQ(in.Can, (std::vector<std::string>{"shortcuts"}));
  EXPECT_EQ(in.Hash, CodeOf(served));
  EXPECT_FALSE(disk.empty());
}

TEST_F(CheckTest, UseNeverAsks) {
  const std::string page = AppPage(kCan, "let n = 1;");
  pageapps::Record app = Install("elsewhere", page);
  bridge_->Handle("use", [](AppSession& s, const CallContext&, AppCall& call, const pageapps::Frame&) {
    s.Use(call, call.method);
  });
  Window& w = NewWindow();
  auto s = Open(app, w);
  s->Frame(Page("1", Serve(app, page)));
  s->Frame(Call("1.1", "use", "shortcuts"));
  EXPECT_EQ(w.ReplyTo("1.1").value, "{}");
  s->Frame(Call("1.2", "use", "files"));
  EXPECT_EQ(w.ReplyTo("1.2").code, "not_declared");
  s->Frame(Call("1.3", "use", "app"));
  pageapps::Frame app_use = w.ReplyTo("1.3");
  EXPECT_EQ(app_use.value, fmt::format(R"({{"platform":"linux","document":{{"id":"document","name":"{}.html"}}}})", app.id));
  EXPECT_TRUE(questions_->Pending().empty());
}

}  // namespace
}  // namespace fernwick::appbridge::testing
