// Asks of app windows with the mock engine: the streamed answer and its
// reply, the limits of what is asked and read, JSON answers, and the slots.
#include <gtest/gtest.h>

#include <dirent.h>

#include <fmt/format.h>

#include "lib/base/file_util.h"
#include "lib/json/writer.h"
#include "tests/app_ai/app_ai_fixture.h"

namespace fernwick::testing {
namespace {

constexpr char kNotes[] = "aaaaaaaaaaaaaaa1";
constexpr char kTodo[] = "aaaaaaaaaaaaaaa2";
constexpr char kLedger[] = "aaaaaaaaaaaaaaa3";

std::string Quoted(const std::string& s) { return json::Write(json::Value(s)).value_or("\"\""); }

// How many --app-worker processes whose HOME is home run now.
int Workers(const std::string& home) {
  int n = 0;
  DIR* d = opendir("/proc");
  if (!d) return 0;
  while (dirent* e = readdir(d)) {
    const std::string dir = std::string("/proc/") + e->d_name;
    // A process that ends while it is looked at reads as nothing (a stream
    // would throw on its vanished /proc files).
    const std::string cmd = base::ReadFile(dir + "/cmdline").value_or(""),
                      env = base::ReadFile(dir + "/environ").value_or("");
    n += cmd.find(std::string("\0--app-worker", 13)) != std::string::npos &&
         env.find("HOME=" + home + std::string("\0", 1)) != std::string::npos;
  }
  closedir(d);
  return n;
}

class Asks : public ::testing::Test {
 protected:
  void SetUp() override {
    core_ = std::make_unique<AICore>(std::vector<AIApp>{{kNotes, "Notes", AppPage("Notes")},
                                                        {kTodo, "Todo", AppPage("Todo")},
                                                        {kLedger, "Ledger", AppPage("Ledger")}});
    ASSERT_TRUE(core_->Start()) << core_->app->Stderr();
  }
  std::unique_ptr<AICore> core_;
};

TEST_F(Asks, TheAnswerStreamsAsTextEventsThenOneReply) {
  FakeWindow* w = core_->Open(kNotes);
  ASSERT_NE(w, nullptr);
  json::Value r = core_->Ask(*w, "1.1", R"({"prompt":"  what is a ledger?  "})");
  ASSERT_TRUE(r.IsObject()) << core_->app->Stderr();
  ASSERT_TRUE(r["ok"].BoolOr(false)) << json::Write(r).value_or("");
  EXPECT_EQ(r["value"]["text"].StringOr(""), "mock answer: what is a ledger?");
  EXPECT_EQ(r["value"]["engine"].StringOr(""), "claude");
  std::vector<std::string> texts = core_->Texts(*w, "1.1");
  ASSERT_GT(texts.size(), 1u);
  std::string all;
  for (const auto& t : texts) all += t;
  EXPECT_EQ(all, "mock answer: what is a ledger?");
  // Every event frame came before the reply, in the frame's own form.
  size_t reply_at = 0, last_event = 0;
  for (size_t i = 0; i < w->Lines().size(); ++i) {
    const json::Value& l = w->Lines()[i];
    if (l["type"].StringOr("") == "reply" && l["id"].StringOr("") == "1.1") reply_at = i;
    if (l["type"].StringOr("") == "event") {
      last_event = i;
      EXPECT_EQ(json::Write(l).value_or(""),
                fmt::format(R"({{"type":"event","id":"1.1","name":"text","data":{}}})", Quoted(std::string(l["data"].StringOr("")))));
    }
  }
  EXPECT_LT(last_event, reply_at);

  w->Call("1.2", "ai", "available");
  json::Value avail = w->Reply("1.2");
  EXPECT_EQ(json::Write(avail["value"]).value_or(""), R"({"ready":true,"engine":"claude"})");
  w->Call("1.3", "ai", "summarise");
  EXPECT_EQ(w->Reply("1.3")["code"].StringOr(""), "invalid");
}

TEST_F(Asks, AsksInARowRunInsideTheWindowAsTheBenchRunsThem) {
  FakeWindow* w = core_->Open(kNotes);
  ASSERT_NE(w, nullptr);
  std::vector<std::string> calls;
  for (int i = 1; i <= 3; ++i)
    calls.push_back(fmt::format(R"({{"type":"call","id":"1.{}","power":"ai","method":"ask","args":{{"prompt":"q{}"}}}})",
                                i, i));
  const size_t before = w->Lines().size();
  auto run = w->Run(calls);
  ASSERT_TRUE(run.has_value());
  ASSERT_EQ(run->size(), 3u);
  for (int i = 1; i <= 3; ++i) {
    const auto& c = (*run)[i - 1];
    ASSERT_GE(c.frames.size(), 2u);
    ASSERT_EQ(c.at_us.size(), c.frames.size());
    std::string streamed;
    for (size_t k = 0; k + 1 < c.frames.size(); ++k) {
      EXPECT_EQ(c.frames[k]["name"].StringOr(""), "text");
      EXPECT_LE(c.at_us[k], c.at_us[k + 1]);
      streamed += c.frames[k]["data"].StringOr("");
    }
    const json::Value& reply = c.frames.back();
    EXPECT_EQ(reply["id"].StringOr(""), fmt::format("1.{}", i));
    EXPECT_EQ(reply["value"]["text"].StringOr(""), fmt::format("mock answer: q{}", i));
    EXPECT_EQ(streamed, fmt::format("mock answer: q{}", i));
    EXPECT_DOUBLE_EQ(c.us, c.at_us.back());
  }
  // The run's frames came in its report only; the channel goes on as before.
  w->Call("1.4", "ai", "available");
  EXPECT_TRUE(w->Reply("1.4")["ok"].BoolOr(false));
  for (size_t i = before; i < w->Lines().size(); ++i) EXPECT_EQ(w->Lines()[i]["id"].StringOr(""), "1.4");
}

TEST_F(Asks, WhatIsAskedAndReadHasItsLimits) {
  FakeWindow* w = core_->Open(kNotes);
  ASSERT_NE(w, nullptr);
  const std::string system(size_t{4} << 20, 's');
  struct Case {
    std::string args, code;  // "" for success
  };
  std::string files21;
  for (int i = 0; i < 21; ++i) files21 += std::string(i ? "," : "") + "\"document\"";
  const std::vector<Case> cases = {
      {R"({"prompt":"hi","system":")" + system.substr(2) + "\"}", ""},
      {R"({"prompt":"hi","system":")" + system.substr(1) + "\"}", "too_large"},
      {R"({"prompt":"   "})", "invalid"},
      {R"({"prompt":"hi","read":{}})", "invalid"},
      {R"({"prompt":"hi","read":{"files":[)" + files21 + "]}}", "invalid"},
      {R"({"prompt":"hi","read":{"folder":"0123456789abcdef0123456789abcdef","path":"/tmp"}})", "invalid"},
      {R"({"prompt":"hi","read":{"files":["0123456789abcdef0123456789abcdef"]}})", "revoked"},
      {R"({"prompt":"hi","read":{"path":"/tmp"}})", "permission_denied"},
      {R"({"prompt":"list three fruits","json":true})", "bad_json"},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string id = fmt::format("1.{}", ++n);
    json::Value r = core_->Ask(*w, id, c.args);
    ASSERT_TRUE(r.IsObject()) << c.args.substr(0, 80);
    EXPECT_EQ(r["code"].StringOr(""), c.code) << c.args.substr(0, 80) << ": " << json::Write(r).value_or("").substr(0, 300);
    EXPECT_EQ(r["ok"].BoolOr(false), c.code.empty()) << c.args.substr(0, 80);
  }
  EXPECT_EQ(Workers(core_->f.home), 0) << "nothing was read through the worker";
}

TEST_F(Asks, TheDocumentIsReadByTheCoreWithoutTheWorker) {
  FakeWindow* w = core_->Open(kTodo);
  ASSERT_NE(w, nullptr);
  json::Value r = core_->Ask(*w, "1.1", R"({"prompt":"sum it","read":{"files":["document"]}})");
  ASSERT_TRUE(r["ok"].BoolOr(false)) << json::Write(r).value_or("");
  const std::string text(r["value"]["text"].StringOr(""));
  EXPECT_NE(text.find("The app attached these files for you to read:\n\n<file name=\"" + std::string(kTodo) +
                      ".html\">\n<!doctype html>"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("<h1>Todo</h1>"), std::string::npos);
  EXPECT_EQ(Workers(core_->f.home), 0) << "the window's worker never started";
}

TEST_F(Asks, OneAskPerAppAndTwoInAll) {
  FakeWindow* notes = core_->Open(kNotes);
  FakeWindow* todo = core_->Open(kTodo);
  FakeWindow* ledger = core_->Open(kLedger);
  ASSERT_TRUE(notes && todo && ledger);
  const std::string hang = R"({"prompt":"wait [mock:hang]"})";
  notes->Call("1.1", "ai", "ask", hang);
  // The hanging ask holds its slot once its run is listed.
  ASSERT_TRUE(Eventually([&] {
    json::Value snap = JSON(core_->app->Call("GET", "/shell/v1/snapshot").body);
    return snap["runningNow"].IsArray() && snap["runningNow"].size() == 1;
  })) << core_->app->Stderr();
  EXPECT_EQ(core_->Ask(*notes, "1.2", R"({"prompt":"and now?"})")["code"].StringOr(""), "busy")
      << "a second ask of one app while one runs";
  todo->Call("1.1", "ai", "ask", hang);
  ASSERT_TRUE(Eventually([&] {
    json::Value snap = JSON(core_->app->Call("GET", "/shell/v1/snapshot").body);
    return snap["runningNow"].IsArray() && snap["runningNow"].size() == 2;
  }));
  json::Value third = core_->Ask(*ledger, "1.1", R"({"prompt":"me too"})");
  EXPECT_EQ(third["code"].StringOr(""), "busy") << "a third app's while two run";
  EXPECT_EQ(third["message"].StringOr(""),
            "Too many calls are running at once or another Ask AI request is still in flight, so wait for the current "
            "call to finish before starting another.");
  notes->Send(R"({"type":"cancel","id":"1.1"})");
  EXPECT_EQ(notes->Reply("1.1")["code"].StringOr(""), "stopped");
  EXPECT_TRUE(core_->Ask(*ledger, "1.2", R"({"prompt":"me now"})")["ok"].BoolOr(false)) << "a slot came free";
  todo->Send(R"({"type":"cancel","id":"1.1"})");
  EXPECT_EQ(todo->Reply("1.1")["code"].StringOr(""), "stopped");
}

}  // namespace
}  // namespace fernwick::testing
