#include "core/program/cli/forward_app.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>

namespace fernwick::client {
namespace {

using namespace std::chrono_literals;

// A single-instance peer that answers from a script; once the script is
// spent it repeats the last answer.
class ScriptedPeer : public platform::SingleInstance {
 public:
  explicit ScriptedPeer(std::deque<base::Result<std::string>> answers) : answers_(std::move(answers)) {}
  void OnCommand(CommandHandler) override {}
  void OnFileReceived(FileCallback) override {}
  size_t PendingFilePaths() override { return 0; }
  base::Result<std::string> SendCommand(std::string_view command) override {
    sent.emplace_back(command);
    auto a = answers_.front();
    if (answers_.size() > 1) answers_.pop_front();
    return a;
  }
  base::Status SendFilePath(std::string_view) override { return {}; }
  base::Result<bool> TryLock() override { return false; }
  bool WaitForOwner(std::chrono::milliseconds) override { return false; }
  void Unlock() override {}
  std::vector<std::string> sent;

 private:
  std::deque<base::Result<std::string>> answers_;
};

base::Result<std::string> NotListening() { return base::Fail("platform: connect: No such file or directory"); }

struct Outcome {
  int code = -1;
  std::string err;
  int starts = 0;
};

Outcome Forward(ScriptedPeer& peer, std::vector<std::string> args, std::map<std::string, std::string> env = {},
            base::Status start_result = {}) {
  Outcome run;
  char* buf = nullptr;
  size_t len = 0;
  std::FILE* err = open_memstream(&buf, &len);
  ForwardApp f;
  f.env = [&env](const std::string& name) { return env.contains(name) ? env.at(name) : std::string(); };
  f.start = [&run, start_result] {
    run.starts++;
    return start_result;
  };
  f.err = err;
  f.limit = 300ms;
  f.step = 10ms;
  run.code = RunForwardApp(args, peer, f);
  std::fclose(err);
  run.err.assign(buf, len);
  std::free(buf);
  return run;
}

constexpr char kID[] = "0123456789abcdef";

TEST(ForwardApp, WrongArgumentsGiveTheUsageLine) {
  for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
           {}, {kID, kID}, {"0123456789ABCDEF"}, {"0123456789abcde"}, {"0123456789abcdeg"}}) {
    ScriptedPeer peer({std::string("ok")});
    Outcome r = Forward(peer, args);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, "usage: fernwick --app <install id>\n");
    EXPECT_TRUE(peer.sent.empty());
  }
}

TEST(ForwardApp, TheActivationTokenTravelsOnlyWhenItFits) {
  struct Case {
    std::map<std::string, std::string> env;
    std::string want;
  } cases[] = {
      {{}, "open-app 0123456789abcdef"},
      {{{"XDG_ACTIVATION_TOKEN", "tok_1:2"}}, "open-app 0123456789abcdef tok_1:2"},
      {{{"DESKTOP_STARTUP_ID", "start-9"}}, "open-app 0123456789abcdef start-9"},
      {{{"XDG_ACTIVATION_TOKEN", "x"}, {"DESKTOP_STARTUP_ID", "y"}}, "open-app 0123456789abcdef x"},
      {{{"XDG_ACTIVATION_TOKEN", "a b"}}, "open-app 0123456789abcdef"},
      {{{"XDG_ACTIVATION_TOKEN", std::string(201, 'a')}}, "open-app 0123456789abcdef"},
      {{{"XDG_ACTIVATION_TOKEN", std::string(200, 'a')}}, "open-app 0123456789abcdef " + std::string(200, 'a')},
      {{{"XDG_ACTIVATION_TOKEN", "caf\xc3\xa9"}}, "open-app 0123456789abcdef"},
  };
  for (const auto& c : cases) {
    ScriptedPeer peer({std::string("ok")});
    Outcome r = Forward(peer, {kID}, c.env);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.err, "");
    ASSERT_EQ(peer.sent.size(), 1u);
    EXPECT_EQ(peer.sent[0], c.want);
  }
}

TEST(ForwardApp, AnswersAndFailures) {
  struct Case {
    std::string name;
    std::deque<base::Result<std::string>> answers;
    base::Status start;
    int code, starts;
    std::string err;
  } cases[] = {
      {"a running core", {std::string("ok")}, {}, 0, 0, ""},
      {"no core, then one started", {NotListening(), NotListening(), std::string("starting"), std::string("ok")}, {}, 0, 1, ""},
      {"a core that never answers", {NotListening()}, {}, 1, 1, "fernwick --app: Fernwick did not start in time\n"},
      {"starting forever", {std::string("starting")}, {}, 1, 0, "fernwick --app: Fernwick did not start in time\n"},
      {"a core that cannot open apps",
       {base::Fail("the running instance did not answer the command")}, {}, 1, 0,
       "fernwick --app: the running Fernwick cannot open apps; update it\n"},
      {"another answer", {std::string("unknown")}, {}, 1, 0, "fernwick --app: unknown\n"},
      {"the start fails", {NotListening()}, base::Fail("exec: permission denied"), 1, 1,
       "fernwick --app: could not start Fernwick: exec: permission denied\n"},
  };
  for (auto& c : cases) {
    ScriptedPeer peer(c.answers);
    Outcome r = Forward(peer, {kID}, {}, c.start);
    EXPECT_EQ(r.code, c.code) << c.name;
    EXPECT_EQ(r.starts, c.starts) << c.name;
    EXPECT_EQ(r.err, c.err) << c.name;
  }
}

}  // namespace
}  // namespace fernwick::client
