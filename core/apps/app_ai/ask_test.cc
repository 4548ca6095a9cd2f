#include "core/apps/app_ai/ask.h"

#include <gtest/gtest.h>

#include <thread>

#include "core/agents/ai_edit/error.h"
#include "lib/base/file_util.h"
#include "lib/json/reader.h"

namespace fernwick::appai {
namespace {

using Kind = AskOutcome::Kind;

// One window's ask with the mock engine, everything around it recorded.
struct Window {
  Window() {
    EXPECT_TRUE(base::MkdirAll(tmp.Sub("config"), 0700));
    EXPECT_TRUE(base::MkdirAll(tmp.Sub("work"), 0700));
  }
  base::ScopedTempDir tmp{"appai-ask-"};
  AskSlots slots;
  std::vector<std::string> pieces;
  std::vector<pageapps::Activity> log;
  std::string notice = "before";
  int runs_started = 0, runs_ended = 0;
  bool ready = true;
  std::optional<Refusal> refused;
  EngineSettings settings;
  std::mutex mu;

  AskHooks Hooks() {
    AskHooks h;
    h.app_id = "app1";
    h.app_name = "Notes";
    h.check = [this](const base::Context&) { return refused; };
    h.reads.root = [this](const base::Context&, const std::string& id) -> Refused<pageapps::Root> {
      if (id == "0123456789abcdef0123456789abcdef")
        return pageapps::Root{.id = id, .kind = "directory", .path = tmp.Sub("work")};
      return std::unexpected(Refusal{UnknownRootCode(id), {}});
    };
    h.reads.full_access = [] { return false; };
    h.reads.config = tmp.Sub("config");
    h.settings = [this] { return settings; };
    h.notice = [this](std::string_view n) { notice = std::string(n); };
    h.slots = &slots;
    h.hourly.turn = [](const base::Context&) { return std::optional<std::function<void()>>([] {}); };
    h.hourly.never = [] { return false; };
    h.hourly.ask = [](const base::Context&, const std::function<bool()>&) { return std::string("deny"); };
    h.start_run = [this](const std::string&, const std::string&) {
      ++runs_started;
      return [this] { ++runs_ended; };
    };
    h.send_text = [this](std::string_view p) {
      std::lock_guard lk(mu);
      pieces.emplace_back(p);
    };
    h.log = [this](pageapps::Activity a) { log.push_back(std::move(a)); };
    h.mock = true;
    h.ready = [this](const aiedit::AskOptions&) { return aiedit::Readiness{ready ? "claude" : "", ready, false}; };
    return h;
  }
  std::string Streamed() {
    std::string all;
    for (const auto& p : pieces) all += p;
    return all;
  }
};

TEST(Ask, TheMockStreamsItsAnswerThenReplies) {
  Window w;
  auto o = Ask(base::Background(), R"({"prompt":"  hello there  ","system":"Be kind."})", w.Hooks());
  ASSERT_EQ(o.kind, Kind::kOk) << o.code;
  auto reply = json::Read(o.value);
  ASSERT_TRUE(reply);
  EXPECT_EQ((*reply)["text"].StringOr(""), "mock answer: hello there");
  EXPECT_EQ((*reply)["engine"].StringOr(""), "claude");
  EXPECT_EQ((*reply)["model"].StringOr(""), "mock");
  EXPECT_EQ(reply->Find("value"), nullptr);
  EXPECT_GT(w.pieces.size(), 1u) << "pieces as they come";
  EXPECT_EQ(w.Streamed(), "mock answer: hello there");
  EXPECT_EQ(w.slots.Running(), 0u);
  EXPECT_EQ(w.runs_started, 1);
  EXPECT_EQ(w.runs_ended, 1);
  EXPECT_EQ(w.notice, "") << "a found engine clears the notice";
  ASSERT_EQ(w.log.size(), 1u);
  EXPECT_EQ(w.log[0].kind, "ai");
  EXPECT_EQ(w.log[0].end, "done");
  EXPECT_EQ(w.log[0].in, 23);
  EXPECT_EQ(w.log[0].out, 24);
  EXPECT_EQ(w.log[0].engine, "claude");
}

TEST(Ask, TheReplyGoesOutWithTheRunEndedAndBeforeTheActivityLine) {
  Window w;
  std::vector<std::string> order;
  AskHooks h = w.Hooks();
  h.start_run = [&](const std::string&, const std::string&) {
    order.push_back("run");
    return [&] { order.push_back("run ended"); };
  };
  h.send_text = [&](std::string_view) {
    if (order.back() != "text") order.push_back("text");
  };
  h.answer = [&](const AskOutcome& o) {
    order.push_back(o.kind == Kind::kOk ? "reply" : "failed " + o.code);
    EXPECT_EQ(w.slots.Running(), 0u) << "the slot is free when the window hears";
  };
  h.log = [&](pageapps::Activity a) { order.push_back("log " + a.end); };
  AskOutcome o = Ask(base::Background(), R"({"prompt":"hi"})", h);
  EXPECT_EQ(o.kind, Kind::kOk);
  EXPECT_EQ(order, (std::vector<std::string>{"run", "text", "run ended", "reply", "log done"}));

  // A failed answer goes the same way; an ask refused before its engine
  // ran is only returned, and leaves no line.
  order.clear();
  o = Ask(base::Background(), R"({"prompt":"hi","json":true})", h);
  EXPECT_EQ(o.code, "bad_json");
  EXPECT_EQ(order, (std::vector<std::string>{"run", "text", "run ended", "failed bad_json", "log bad_json"}));
  order.clear();
  o = Ask(base::Background(), R"({"prompt":" "})", h);
  EXPECT_EQ(o.code, "invalid");
  EXPECT_TRUE(order.empty());
}

TEST(Ask, ArgumentsAndTheirLimit) {
  const std::string mib4(kAskLimit - 8, 'p');
  struct Case {
    std::string args;
    Kind kind;
    std::string code;
  };
  const std::vector<Case> cases = {
      {"", Kind::kFail, "invalid"},
      {"[]", Kind::kFail, "invalid"},
      {R"({"prompt":"   \n"})", Kind::kFail, "invalid"},
      {R"({"prompt":3})", Kind::kFail, "invalid"},
      {R"({"prompt":"a","json":"yes"})", Kind::kFail, "invalid"},
      {R"({"prompt":")" + mib4 + R"(","system":"12345678"})", Kind::kOk, ""},
      {R"({"prompt":")" + mib4 + R"(","system":"123456789"})", Kind::kFail, "too_large"},
      {R"({"prompt":"a","read":null})", Kind::kOk, ""},
      {R"({"prompt":"a","read":{}})", Kind::kRefuse, "invalid"},
      {R"({"prompt":"a","json":true})", Kind::kFail, "bad_json"},
  };
  for (const auto& c : cases) {
    Window w;
    AskHooks h = w.Hooks();
    h.edit_ask = [](const base::Context&, std::string_view, std::string_view,
                    const std::function<void(std::string_view)>& piece,
                    const aiedit::AskOptions&) -> base::Result<aiedit::AskAnswer> {
      piece("fine");
      return aiedit::AskAnswer{"fine", "claude", "mock"};
    };
    auto o = Ask(base::Background(), c.args, h);
    EXPECT_EQ(o.kind, c.kind) << c.args.substr(0, 60);
    EXPECT_EQ(o.code, c.code) << c.args.substr(0, 60);
    EXPECT_EQ(w.slots.Running(), 0u);
  }
}

TEST(Ask, AJSONAnswerIsParsedWithWhiteSpaceAround) {
  Window w;
  AskHooks h = w.Hooks();
  h.edit_ask = [](const base::Context&, std::string_view, std::string_view, const std::function<void(std::string_view)>& piece,
                  const aiedit::AskOptions&) -> base::Result<aiedit::AskAnswer> {
    piece(" {\"n\": 2} \n");
    return aiedit::AskAnswer{" {\"n\": 2} \n", "claude", ""};
  };
  auto o = Ask(base::Background(), R"({"prompt":"count","json":true})", h);
  ASSERT_EQ(o.kind, Kind::kOk) << o.code;
  EXPECT_EQ(o.value, R"({"text":" {\"n\": 2} \n","value":{"n":2},"engine":"claude"})");
}

TEST(Ask, RefusalsAndMissingEngines) {
  {
    Window w;
    w.refused = Refusal{"never", {}};
    auto o = Ask(base::Background(), R"({"prompt":"a"})", w.Hooks());
    EXPECT_EQ(o.kind, Kind::kRefuse);
    EXPECT_EQ(o.code, "never");
    EXPECT_EQ(w.runs_started, 0);
  }
  {
    Window w;
    w.ready = false;
    AskHooks h = w.Hooks();
    h.mock = false;
    auto o = Ask(base::Background(), R"({"prompt":"a"})", h);
    EXPECT_EQ(o.code, "no_engine");
    EXPECT_EQ(w.notice, "ask-ai-no-engine");
    EXPECT_TRUE(w.log.empty()) << "nothing ran";
  }
  {
    Window w;
    w.settings.default_engine = "mytool";
    w.settings.engines["mytool"] = {"/bin/true"};
    auto o = Ask(base::Background(), R"({"prompt":"a","read":{"folder":"0123456789abcdef0123456789abcdef"}})", w.Hooks());
    EXPECT_EQ(o.code, "no_engine") << "a folder needs a built-in agent";
  }
  {
    Window w;
    AskHooks h = w.Hooks();
    h.edit_ask = [](const base::Context&, std::string_view, std::string_view, const std::function<void(std::string_view)>&,
                    const aiedit::AskOptions&) -> base::Result<aiedit::AskAnswer> {
      return base::Fail(aiedit::MakeError(aiedit::kEngineFailed, "Not logged in · Please run /login"));
    };
    auto o = Ask(base::Background(), R"({"prompt":"a"})", h);
    EXPECT_EQ(o.code, "no_engine");
    EXPECT_EQ(w.notice, "ask-ai-no-engine");
    ASSERT_EQ(w.log.size(), 1u);
    EXPECT_EQ(w.log[0].end, "failed");
  }
}

TEST(Ask, AnAnswerPastFourMiBStopsTheAgent) {
  Window w;
  AskHooks h = w.Hooks();
  bool stopped = false;
  h.edit_ask = [&](const base::Context& ctx, std::string_view, std::string_view,
                   const std::function<void(std::string_view)>& piece,
                   const aiedit::AskOptions&) -> base::Result<aiedit::AskAnswer> {
    const std::string mib(size_t{1} << 20, 'x');
    for (int i = 0; i < 10 && !ctx.Done(); ++i) piece(mib);
    stopped = ctx.Done();
    return base::Fail(ctx.Err().error());
  };
  auto o = Ask(base::Background(), R"({"prompt":"a"})", h);
  EXPECT_EQ(o.code, "too_large");
  EXPECT_TRUE(stopped);
  EXPECT_EQ(w.pieces.size(), 4u) << "the pieces within 4 MiB reached the app";
  ASSERT_EQ(w.log.size(), 1u);
  EXPECT_EQ(w.log[0].end, "too_large");
}

TEST(Ask, ACancelledCallIsStoppedAndGivesItsSlotBack) {
  Window w;
  base::Context call = base::WithCancel(base::Background());
  std::thread cancel([&] {
    while (w.slots.Running() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    call.Cancel();
  });
  auto o = Ask(call, R"({"prompt":"[mock:hang]"})", w.Hooks());
  cancel.join();
  EXPECT_EQ(o.kind, Kind::kStopped);
  EXPECT_EQ(w.slots.Running(), 0u);
  ASSERT_EQ(w.log.size(), 1u);
  EXPECT_EQ(w.log[0].end, "stopped");
}

TEST(Ask, ASecondAskOfOneAppWhileOneRunsIsBusy) {
  Window w;
  auto held = w.slots.Take("app1", Instant::Now());
  auto o = Ask(base::Background(), R"({"prompt":"a"})", w.Hooks());
  EXPECT_EQ(o.code, "busy");
  EXPECT_EQ(w.runs_started, 0);
  held.release();
}

TEST(Ask, AFolderAskGoesToTheAIToolsWithTheBuiltInAgent) {
  Window w;
  w.settings.default_engine = "fable";
  AskHooks h = w.Hooks();
  aitools::AskJob seen;
  h.tools_ask = [&](const base::Context&, const aitools::AskJob& job) -> base::Result<aitools::AskResult> {
    seen = job;
    return aitools::AskResult{"the folder holds two files", "claude", "claude-fable-5-2"};
  };
  auto o = Ask(base::Background(), R"({"prompt":"what is here?","system":"s","read":{"folder":"0123456789abcdef0123456789abcdef"}})", h);
  ASSERT_EQ(o.kind, Kind::kOk) << o.code;
  EXPECT_EQ(seen.agent, "claude");
  EXPECT_EQ(seen.model, "claude-fable-5-2");
  EXPECT_EQ(seen.folder, w.tmp.Sub("work"));
  EXPECT_EQ(seen.app, "Notes");
  EXPECT_EQ(seen.prompt, "what is here?");
  EXPECT_EQ(w.pieces, std::vector<std::string>{"the folder holds two files"}) << "one piece, the whole answer";
  ASSERT_EQ(w.log.size(), 1u);
  EXPECT_EQ(w.log[0].root, w.tmp.Sub("work"));
}

}  // namespace
}  // namespace fernwick::appai
