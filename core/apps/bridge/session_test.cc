// Frames and calls of one window: which calls are taken, the bounds on
// calls in flight, routing by power with apps switched off, page loads
// ending the calls of the load before, and the live session of an app.
#include <future>
#include <thread>

#include "core/apps/bridge/errors.h"
#include "core/apps/bridge/fixture_testing.h"

namespace fernwick::appbridge::testing {
namespace {

class SessionTest : public BridgeTest {
 protected:
  SessionTest() {
    bridge_->Handle("app", [](AppSession& s, const CallContext&, AppCall& call, const pageapps::Frame&) {
      s.Ok(call.id, json::Value(call.method));
    });
    bridge_->Handle("files", [](AppSession& s, const CallContext&, AppCall& call, const pageapps::Frame&) {
      s.Ok(call.id, json::Value("files"));
    });
    // Runs until its call is stopped.
    bridge_->Handle("slow", [](AppSession& s, const CallContext& cc, AppCall& call, const pageapps::Frame&) {
      cc.ctx.Wait();
      s.Stopped(call);
    });
    app_ = Install("yours", AppPage(R"(["files"])", "let n = 1;"));
  }
  pageapps::Record app_;
};

TEST_F(SessionTest, OnlyCallsOfTheCurrentLoadAreTaken) {
  Window& w = NewWindow();
  auto s = Open(app_, w);
  s->Frame(Call("1.1", "app"));  // before any page
  s->Frame(Page("3"));
  for (const char* id : {"2.9", "37", "3", "4.1"}) s->Frame(Call(id, "app"));
  s->Frame(Call("3.7", "app", "getBounds"));
  pageapps::Frame r = w.ReplyTo("3.7");
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.value, R"("getBounds")");
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(w.Frames().size(), 1u) << "only 3.7 is answered";
  // A cancel of a call not in flight sends nothing.
  s->Frame(pageapps::Frame{.type = "cancel", .id = "3.99"});
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(w.Frames().size(), 1u);
}

TEST_F(SessionTest, SeventeenthCallInFlightAndRepeatedIdsAreBusy) {
  Window& w = NewWindow();
  auto s = Open(app_, w);
  s->Frame(Page("1"));
  for (int i = 0; i < 16; ++i) s->Frame(Call(fmt::format("1.{}", i), "slow"));
  s->Frame(Call("1.16", "slow"));
  s->Frame(Call("1.3", "slow"));
  auto frames = w.WaitFor(2);
  ASSERT_EQ(frames.size(), 2u);
  for (const auto& f : frames) {
    EXPECT_EQ(f.code, "busy") << f.id;
    EXPECT_EQ(f.message,
              "Too many calls are running at once or another Ask AI request is still in flight, so wait for the "
              "current call to finish before starting another.");
  }
  EXPECT_EQ(frames[0].id, "1.16");
  EXPECT_EQ(frames[1].id, "1.3");
  // A cancel ends one call, which answers "stopped".
  s->Frame(pageapps::Frame{.type = "cancel", .id = "1.5"});
  EXPECT_EQ(w.ReplyTo("1.5").code, "stopped");
}

// A page may call again under an id as soon as it has the answer, even
// while the call's task is still winding up; a repeated id turned away
// "busy" leaves the call in flight that holds it.
TEST_F(SessionTest, AnAnsweredIdIsFreeAtOnceABusyOneStaysTaken) {
  std::promise<void> wound_up;
  std::shared_future<void> done = wound_up.get_future().share();
  bridge_->Handle("hold", [done](AppSession& s, const CallContext&, AppCall& call, const pageapps::Frame&) {
    s.Ok(call.id, json::Value("held"));
    done.wait_for(std::chrono::seconds(10));
  });
  Window& w = NewWindow();
  auto s = Open(app_, w);
  s->Frame(Page("1"));
  s->Frame(Call("1.a", "hold"));
  EXPECT_EQ(w.ReplyTo("1.a").value, R"("held")");
  s->Frame(Call("1.a", "app", "again"));
  auto frames = w.WaitFor(2);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_TRUE(frames[1].ok) << frames[1].code;
  EXPECT_EQ(frames[1].value, R"("again")");
  wound_up.set_value();

  s->Frame(Call("1.b", "slow"));
  s->Frame(Call("1.b", "slow"));
  frames = w.WaitFor(3);
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[2].code, "busy");
  s->Frame(pageapps::Frame{.type = "cancel", .id = "1.b"});
  frames = w.WaitFor(4);
  ASSERT_EQ(frames.size(), 4u);
  EXPECT_EQ(frames[3].id, "1.b");
  EXPECT_EQ(frames[3].code, "stopped");
}

TEST_F(SessionTest, APageLoadStopsTheCallsOfTheLoadBefore) {
  Window& w = NewWindow();
  auto s = Open(app_, w);
  s->Frame(Page("1"));
  s->Frame(Call("1.1", "slow"));
  s->Frame(Call("1.2", "slow"));
  s->Frame(Page("2"));
  EXPECT_EQ(w.ReplyTo("1.1").code, "stopped");
  EXPECT_EQ(w.ReplyTo("1.2").code, "stopped");
  // The new load takes its own calls; the old load's ids are gone.
  s->Frame(Call("2.1", "app"));
  EXPECT_TRUE(w.ReplyTo("2.1").ok);
  s->Frame(Call("1.3", "app"));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(w.Frames().size(), 3u);
}

TEST_F(SessionTest, PowersRouteByNameAndAppsOffRefusesAllButApp) {
  Window& w = NewWindow();
  auto s = Open(app_, w);
  s->Frame(Page("1"));
  struct Case {
    std::string power;
    bool on;
    std::string code, message;
  } cases[] = {
      {"files", true, "", ""},
      {"files", false, "unavailable", std::string(kAppsOffMessage)},
      {"app", false, "", ""},
      {"nothing", true, "unavailable", std::string(ErrorMessage(kUnavailable))},
      {"service", true, "unavailable", std::string(ErrorMessage(kUnavailable))},
  };
  int n = 0;
  for (const Case& c : cases) {
    apps_on_ = c.on;
    const std::string id = fmt::format("1.{}", n++);
    s->Frame(Call(id, c.power));
    pageapps::Frame r = w.ReplyTo(id);
    EXPECT_EQ(r.code, c.code) << c.power << " on=" << c.on;
    EXPECT_EQ(r.message, c.message) << c.power;
    EXPECT_EQ(r.ok, c.code.empty()) << c.power;
  }
  // A prefix handler takes "service:" alone too.
  bridge_->HandlePrefix("service:", [](AppSession& s, const CallContext&, AppCall& call, const pageapps::Frame&) {
    s.Native(call.id);
  });
  apps_on_ = true;
  s->Frame(Call("1.50", "service:"));
  EXPECT_TRUE(w.ReplyTo("1.50").native);
}

TEST_F(SessionTest, ReloadPushesComeAtMostEveryTenSeconds) {
  Window& w = NewWindow();
  auto s = Open(app_, w);
  s->PushReload();
  s->PushReload();
  EXPECT_EQ(w.Count("push", "reload"), 1u);
}

TEST_F(SessionTest, ANewerWindowKeepsItsPlaceWhenTheOlderCloses) {
  Window& w1 = NewWindow();
  Window& w2 = NewWindow();
  auto first = Open(app_, w1);
  auto second = Open(app_, w2);
  EXPECT_EQ(bridge_->SessionOf(app_.id), second);
  first->Close();
  EXPECT_EQ(bridge_->SessionOf(app_.id), second);
  EXPECT_TRUE(first->ClosedSignal().Done());
  first->Frame(Page("1"));
  first->Frame(Call("1.1", "app"));
  second->Close();
  EXPECT_EQ(bridge_->SessionOf(app_.id), nullptr);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(w1.Frames().empty()) << "a closed session takes no call";
}

TEST_F(SessionTest, CloseStopsTheCallsInFlight) {
  Window& w = NewWindow();
  auto s = Open(app_, w);
  s->Frame(Page("1"));
  s->Frame(Call("1.1", "slow"));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  s->Close();
  EXPECT_EQ(w.ReplyTo("1.1").code, "stopped");
}

}  // namespace
}  // namespace fernwick::appbridge::testing
