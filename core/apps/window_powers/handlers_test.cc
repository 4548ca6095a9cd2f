// The window methods and small powers through a window's session: the
// go-ahead after the argument and power checks, refusals with their texts,
// the app's own document, the power question of a small power, and the
// menu-bar run from its start to each way it ends.
#include "core/apps/window_powers/handlers.h"

#include <thread>

#include "core/apps/bridge/errors.h"
#include "core/apps/bridge/fixture_testing.h"
#include "core/apps/window_powers/checks.h"
#include "lib/json/writer.h"

namespace fernwick::windowpowers {
namespace {

using appbridge::testing::BridgeTest;
using appbridge::testing::Call;
using appbridge::testing::Page;
using appbridge::testing::Window;

pageapps::Frame CallWith(const std::string& id, const std::string& power, const std::string& method,
                         const std::string& args, bool user = true) {
  pageapps::Frame f = Call(id, power, method, user);
  f.args = args;
  return f;
}

class WindowPowersTest : public BridgeTest {
 protected:
  WindowPowersTest() {
    Register(*bridge_);
    page_ = appbridge::testing::AppPage(R"(["menu-bar","clipboard","shortcuts","always-on-top","notifications"])",
                                        "let n = 1;");
    // An app from elsewhere: its shortcuts and clipboard reads are asked
    // about, its other small powers are not.
    app_ = Install("elsewhere", page_);
  }
  // A window of the app on a page load served as the document is.
  std::shared_ptr<appbridge::AppSession> OpenLoaded(Window& w, const std::string& load = "1") {
    auto s = Open(app_, w);
    s->Frame(Page(load, Serve(app_, page_)));
    return s;
  }
  // Answers the next power question with choice.
  void AnswerPower(const std::string& choice) {
    auto q = WaitQuestion("appPower");
    ASSERT_TRUE(q);
    ASSERT_TRUE(questions_->Answer(q->id, q->revision, choice, "", ""));
  }
  std::vector<appshost::Run> Runs() { return host_->runs().Now(); }

  std::string page_;
  pageapps::Record app_;
};

TEST_F(WindowPowersTest, WindowMethodsGetTheGoAheadWithinTheirLimits) {
  Window& w = NewWindow();
  auto s = OpenLoaded(w);
  const std::string five_sections =
      R"({"sections":[{"label":"A"},{"label":"B"},{"label":"C"},{"label":"D"},{"label":"E"}]})";
  struct Case {
    std::string method, args, code, message;
  } cases[] = {
      {"setBadge", R"({"text":"12345678"})", "", ""},
      {"setBadge", R"({"text":"€€€"})", "invalid", std::string(appbridge::ErrorMessage("invalid"))},
      {"setTitle", R"({"title":")" + std::string(201, 't') + R"("})", "invalid", std::string(appbridge::ErrorMessage("invalid"))},
      {"setBounds", R"({"width":99})", "invalid", std::string(appbridge::ErrorMessage("invalid"))},
      {"setBounds", R"({"width":20001})", "invalid", std::string(appbridge::ErrorMessage("invalid"))},
      {"setBounds", R"({"x":10,"y":20})", "", ""},
      {"setMenu", five_sections, "invalid", MenuMessage()},
      {"setMenu", R"({"sections":[{"label":"File","items":[{"id":"new","label":"New","accelerator":"Ctrl+N"}]}]})", "",
       ""},
      {"focus", "", "", ""},
      {"getBounds", "null", "", ""},
      {"maximize", "", "invalid", std::string(appbridge::ErrorMessage("invalid"))},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + " " + c.args.substr(0, 50));
    const std::string id = fmt::format("1.{}", ++n);
    s->Frame(CallWith(id, "app", c.method, c.args));
    pageapps::Frame r = w.ReplyTo(id);
    ASSERT_EQ(r.type, "reply");
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.message, c.message);
    EXPECT_EQ(r.ok && r.native, c.code.empty());
  }
  s->Frame(CallWith("1.99", "app", "use", ""));
  pageapps::Frame use = w.ReplyTo("1.99");
  EXPECT_TRUE(use.ok);
  EXPECT_NE(use.value.find(R"("platform":"linux")"), std::string::npos) << use.value;
}

TEST_F(WindowPowersTest, ReadDocumentAnswersTheWholeFileOrWhyNot) {
  Window& w = NewWindow();
  auto s = OpenLoaded(w);
  s->Frame(CallWith("1.1", "app", "readDocument", ""));
  pageapps::Frame read = w.ReplyTo("1.1");
  EXPECT_TRUE(read.ok);
  EXPECT_EQ(read.value, json::Quoted(page_));
  // A document that is gone cannot be read; it is not too large.
  ASSERT_TRUE(base::Remove(app_.document_path));
  s->Frame(CallWith("1.2", "app", "readDocument", ""));
  EXPECT_EQ(w.ReplyTo("1.2").code, "io_error");
  ASSERT_TRUE(host_->stores().apps->Remove(app_.id));
  s->Frame(CallWith("1.3", "app", "readDocument", ""));
  EXPECT_EQ(w.ReplyTo("1.3").code, "revoked");
}

TEST_F(WindowPowersTest, SmallPowersAskOnceAndStoreTheAnswer) {
  Window& w = NewWindow();
  auto s = OpenLoaded(w);
  s->Frame(CallWith("1.1", "shortcuts", "register", R"({"accelerator":"Control+K"})"));
  pageapps::Frame bad = w.ReplyTo("1.1");
  EXPECT_EQ(bad.code, "invalid");
  EXPECT_EQ(bad.message, ShortcutMessage());

  s->Frame(CallWith("1.2", "shortcuts", "register", R"({"accelerator":"Control+Shift+K"})"));
  auto q = WaitQuestion("appPower");
  ASSERT_TRUE(q);
  EXPECT_EQ(q->ask.power, "shortcuts");
  EXPECT_EQ(q->ask.target, "Ctrl+Shift+K");
  ASSERT_TRUE(questions_->Answer(q->id, q->revision, "allow", "", ""));
  pageapps::Frame ok = w.ReplyTo("1.2");
  EXPECT_TRUE(ok.ok && ok.native) << ok.code;
  // The same shortcut again is allowed without a question.
  s->Frame(CallWith("1.3", "shortcuts", "register", R"({"accelerator":"ctrl+shift+k"})"));
  EXPECT_TRUE(w.ReplyTo("1.3").native);
  EXPECT_TRUE(questions_->Pending().empty());

  // Needing no grant: always-on-top off, unregistering.
  s->Frame(CallWith("1.4", "always-on-top", "set", R"({"on":false})"));
  EXPECT_TRUE(w.ReplyTo("1.4").native);
  s->Frame(CallWith("1.5", "shortcuts", "unregisterAll", ""));
  EXPECT_TRUE(w.ReplyTo("1.5").native);
  s->Frame(CallWith("1.6", "notifications", "show", R"({"title":" "})"));
  pageapps::Frame blank = w.ReplyTo("1.6");
  EXPECT_EQ(blank.code, "invalid");
  EXPECT_EQ(blank.message, std::string(appbridge::ErrorMessage("invalid")));

  // A clipboard read is counted for the activity log.
  s->Frame(CallWith("1.7", "clipboard", "readText", ""));
  AnswerPower("allow");
  EXPECT_TRUE(w.ReplyTo("1.7").native);
  bool counted = false;
  {
    std::lock_guard lock(served_mu_);
    for (const auto& e : logged_) counted = counted || e.kind == "clipboard-read";
  }
  EXPECT_TRUE(counted);
}

TEST_F(WindowPowersTest, NeverOnShortcutsTellsTheWindow) {
  Window& w = NewWindow();
  auto s = OpenLoaded(w);
  s->Frame(CallWith("1.1", "shortcuts", "register", R"({"accelerator":"Alt+Shift+P"})"));
  AnswerPower("never");
  // The asking call answers for itself; the withdrawal reaches the rest.
  EXPECT_EQ(w.ReplyTo("1.1").code, "never");
  bool told = false;
  for (const auto& f : w.Frames()) {
    told = told || (f.type == "push" && f.name == "revoke" && f.powers == std::vector<std::string>{"shortcuts"});
  }
  EXPECT_TRUE(told);
}

TEST_F(WindowPowersTest, AMenuBarItemThatKeepsRunningIsARunUntilItEnds) {
  Window& w = NewWindow();
  auto s = OpenLoaded(w);
  s->Frame(CallWith("1.1", "menu-bar", "set", R"({"title":"Timer","keepRunning":true})"));
  EXPECT_TRUE(w.ReplyTo("1.1").native);
  auto runs = Runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].kind, "menu-bar");
  EXPECT_EQ(runs[0].app_id, app_.id);
  EXPECT_EQ(runs[0].app_name, app_.name);
  // Stopping it from the running-now list asks the window to quit.
  runs[0].stop();
  EXPECT_EQ(w.Count("push", "quit"), 1u);

  // A set that says nothing of keeping running keeps the run.
  s->Frame(CallWith("1.2", "menu-bar", "set", R"({"title":"Timer 2"})"));
  EXPECT_TRUE(w.ReplyTo("1.2").native);
  EXPECT_EQ(Runs().size(), 1u);
  s->Frame(CallWith("1.3", "menu-bar", "remove", ""));
  EXPECT_TRUE(w.ReplyTo("1.3").native);
  EXPECT_TRUE(Runs().empty());

  // Started again, it ends with a new page load, and with the window.
  s->Frame(CallWith("1.4", "menu-bar", "set", R"({"keepRunning":true})"));
  EXPECT_TRUE(w.ReplyTo("1.4").native);
  EXPECT_EQ(Runs().size(), 1u);
  s->Frame(Page("2", Serve(app_, page_)));
  EXPECT_TRUE(Runs().empty());
  s->Frame(CallWith("2.1", "menu-bar", "set", R"({"keepRunning":true})"));
  EXPECT_TRUE(w.ReplyTo("2.1").native);
  EXPECT_EQ(Runs().size(), 1u);
  s->Close();
  EXPECT_TRUE(Runs().empty());
}

TEST_F(WindowPowersTest, WithdrawingTheMenuBarEndsItsRun) {
  Window& w = NewWindow();
  auto s = OpenLoaded(w);
  s->Frame(CallWith("1.1", "menu-bar", "set", R"({"keepRunning":true})"));
  EXPECT_TRUE(w.ReplyTo("1.1").native);
  ASSERT_EQ(Runs().size(), 1u);
  s->Revoke({"menu-bar"}, false, {});
  EXPECT_TRUE(Runs().empty());
  s->Frame(CallWith("1.2", "menu-bar", "set", R"({"keepRunning":true})"));
  EXPECT_TRUE(w.ReplyTo("1.2").native);
  ASSERT_EQ(Runs().size(), 1u);
  s->DropOutsideWindow();
  EXPECT_TRUE(Runs().empty());
}

}  // namespace
}  // namespace fernwick::windowpowers
