// The runner against real helper scripts: raw and JSON-lines outcomes,
// crashes, bad records, time-outs, pipes left open, start failures.
#include "core/agents/helpers/run.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <thread>

#include "core/agents/helpers/start_failure.h"
#include "core/agents/clean_env/login_path.h"
#include "lib/base/address_space_testing.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"
#include "lib/base/strings.h"

namespace fernwick::helper {
namespace {

class Log final : public ErrorWriter {
 public:
  void Write(std::string_view b) override {
    std::lock_guard lk(mu_);
    text_.append(b);
  }
  std::string text() {
    std::lock_guard lk(mu_);
    return text_;
  }

 private:
  std::mutex mu_;
  std::string text_;
};

class RunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char t[] = "/tmp/helper-run-XXXXXX";
    dir_ = mkdtemp(t);
  }
  void TearDown() override { (void)base::RemoveAll(dir_); }

  std::string Script(const std::string& name, const std::string& body, mode_t mode = 0755) {
    std::string p = base::filepath::Join(dir_, name);
    std::ofstream(p) << body;
    ::chmod(p.c_str(), mode);
    return p;
  }
  struct Outcome {
    std::vector<Event> events;
    std::string log;
    const Event& last() const { return events.back(); }
  };
  Outcome Go(RunRequest req, const base::Context& ctx = base::Background()) {
    Log log;
    req.stderr_writer = &log;
    Outcome o;
    helper::Run(ctx, [&](Event e) { o.events.push_back(std::move(e)); }, req);
    o.log = log.text();
    return o;
  }
  RunRequest Raw(const std::string& script) { return RunRequest{.argv = {"/bin/bash", "-c", script}}; }
  RunRequest Structured(const std::string& script) {
    return RunRequest{.argv = {"/bin/bash", "-c", script}, .structured = true};
  }
  std::string dir_;
};

TEST_F(RunTest, RawStatusesAndExit) {
  auto ok = Go(Raw("printf 'a\\r\\n\\r\\nb'"));
  ASSERT_EQ(ok.events.size(), 3u);
  EXPECT_EQ(ok.events[0].text, "a");
  EXPECT_EQ(ok.events[1].text, "b");
  EXPECT_EQ(ok.last().kind, "result");
  EXPECT_TRUE(ok.last().value.empty());
  EXPECT_EQ(ok.log, "done\n");

  auto long_line = Go(Raw("head -c 10000 /dev/zero | tr '\\0' x; echo"));
  ASSERT_EQ(long_line.events.size(), 2u);
  EXPECT_EQ(long_line.events[0].text, std::string(4096, 'x'));

  auto failed = Go(Raw("echo oops >&2; exit 3"));
  EXPECT_EQ(failed.last().kind, "error");
  EXPECT_EQ(failed.last().text, "exit status 3");
  EXPECT_TRUE(failed.last().code.empty());
  EXPECT_EQ(failed.log, "oops\nerror: exit status 3\n");

  auto empty = Go(RunRequest{});
  EXPECT_EQ(empty.last().text, "no helper command");
  EXPECT_TRUE(empty.last().code.empty());
}

TEST_F(RunTest, StructuredOutcomes) {
  struct Case {
    std::string script, code, text, details;
  } cases[] = {
      {R"(echo '{"type":"result","value":1}'; exit 1)", "helper_crashed", "exit status 1", ""},
      {R"(echo '{"type":"result","value":1}'; echo '{"type":"status","text":"x"}')", "helper_bad_output",
       "helper wrote a record after its terminal record", R"({"field":"record","reason":"status"})"},
      {R"(head -c 524289 /dev/zero | tr '\0' x; echo)", "helper_bad_output",
       "invalid helper output: protocol record too large", R"({"field":"record","limit":524288})"},
      {R"(echo '{"type":"status","text":"x"}')", "helper_no_result", "helper exited without a terminal record", ""},
      {R"(echo '{"type":"error","code":"mine","message":"it broke","details":{"a":1}}')", "mine", "it broke",
       R"({"a":1})"},
  };
  for (const auto& c : cases) {
    auto o = Go(Structured(c.script));
    EXPECT_EQ(o.last().kind, "error") << c.script;
    EXPECT_EQ(o.last().code, c.code) << c.script;
    EXPECT_EQ(o.last().text, c.text) << c.script;
    EXPECT_EQ(o.last().details, c.details) << c.script;
  }
  auto ok = Go(Structured(R"(cat > )" + dir_ + R"(/stdin; echo '{"type":"status","text":"s","progress":{"completed":1}}'; )"
                          R"(echo '{"type":"result","value":{"x": [1]}}')"));
  ASSERT_EQ(ok.events.size(), 2u);
  EXPECT_EQ(ok.events[0].progress, R"({"completed":1})");
  EXPECT_EQ(ok.last().kind, "result");
  EXPECT_EQ(ok.last().value, R"({"x": [1]})");
}

TEST_F(RunTest, InputEnvironmentAndFolder) {
  RunRequest req = Structured(R"sh(printf '%s' "$(cat)" > in; printf '%s|%s' "$PWD" "$FERNWICK_WIRE_ID" > seen; )sh"
                              R"sh(echo '{"type":"result","value":null}')sh");
  req.dir = dir_;
  req.env = std::vector<std::string>{"PATH=/usr/bin:/bin", "FERNWICK_WIRE_ID=r1"};
  req.stdin_bytes = R"({"helperProtocol":1,"id":"r1"})";
  auto o = Go(req);
  EXPECT_EQ(o.last().kind, "result") << o.last().text;
  EXPECT_EQ(*base::ReadFile(dir_ + "/in"), req.stdin_bytes);
  EXPECT_EQ(*base::ReadFile(dir_ + "/seen"), dir_ + "|r1");
}

TEST_F(RunTest, TimeOutWinsAndTheGroupIsEnded) {
  // The helper ignores SIGTERM and leaves a child; both are gone after the
  // kill that follows, and a result printed late does not count.
  std::string pidfile = dir_ + "/child";
  RunRequest req = Structured("trap '' TERM; sleep 60 & echo $! > " + pidfile +
                              "; sleep 1.5; echo '{\"type\":\"result\",\"value\":1}'; sleep 60");
  req.timeout = std::chrono::milliseconds(500);
  auto o = Go(req);
  EXPECT_EQ(o.last().code, "helper_timeout");
  EXPECT_EQ(o.last().text, "helper timed out");
  int child = std::stoi(base::TrimSpace(*base::ReadFile(pidfile)));
  // The group was sent SIGKILL; the child may take a moment to die.
  auto alive = [child] {
    std::ifstream stat("/proc/" + std::to_string(child) + "/stat");
    std::string line;
    return static_cast<bool>(std::getline(stat, line)) && line.substr(line.rfind(')') + 2, 1) != "Z";
  };
  for (int i = 0; i < 100 && alive(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(alive());
}

// The time-out or cancel is the outcome from the moment it happens: what
// the helper prints while it handles SIGTERM (a status, a bad record, then
// a clean exit) reaches no one, and the run's log names the end.
TEST_F(RunTest, NothingAfterTheEndOfTheContextCounts) {
  struct Case {
    std::string name;
    bool structured, cancel;
    std::string code, text, log;
  } cases[] = {
      {"timed out", true, false, "helper_timeout", "helper timed out", "error: helper timed out\n"},
      {"cancelled", true, true, "helper_cancelled", "helper cancelled", "error: helper cancelled\n"},
      {"raw cancelled", false, true, "", "cancelled", "cancelled\n"},
  };
  for (const auto& c : cases) {
    std::string started = dir_ + "/started-" + c.name;
    std::string body = c.structured ? "#!/bin/bash\n"
                                      "trap 'echo \"{\\\"type\\\":\\\"status\\\",\\\"text\\\":\\\"after\\\"}\"; "
                                      "echo not-a-record; sleep 0.5; exit 0' TERM\n"
                                      "echo '{\"type\":\"status\",\"text\":\"before\"}'\n"
                                    : "#!/bin/bash\ntrap 'echo after; sleep 0.5; exit 0' TERM\necho before\n";
    body += "touch '" + started + "'\nwhile :; do sleep 0.05; done\n";
    RunRequest req{.argv = {Script(c.name + ".sh", body)}, .structured = c.structured};
    if (!c.cancel) req.timeout = std::chrono::milliseconds(400);
    base::Context ctx = base::WithCancel(base::Background());
    std::thread cancel([&] {
      if (!c.cancel) return;
      for (int i = 0; i < 800 && !base::Exists(started); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
      ctx.Cancel();
    });
    auto o = Go(req, ctx);
    cancel.join();
    ASSERT_FALSE(o.events.empty()) << c.name;
    EXPECT_EQ(o.last().code, c.code) << c.name;
    EXPECT_EQ(o.last().text, c.text) << c.name;
    EXPECT_TRUE(o.log.ends_with(c.log)) << c.name << ": " << o.log;
    for (const auto& e : o.events) EXPECT_NE(e.text, "after") << c.name;
  }
}

// A result over the request's limit ends the run as an error, and the
// run's log says so.
TEST_F(RunTest, AResultOverItsLimitIsAnError) {
  std::string value = "\"" + std::string(8191, 'x') + "\"";  // 8,193 bytes with its quotes
  RunRequest req = Structured("echo '{\"type\":\"result\",\"value\":" + value + "}'");
  req.result_limit = 8192;
  auto over = Go(req);
  EXPECT_EQ(over.last().code, "helper_result_too_large");
  EXPECT_EQ(over.last().text, "helper result exceeds its byte limit");
  EXPECT_EQ(over.last().details, R"({"field":"result","limit":8192})");
  EXPECT_EQ(over.log, "error: helper result exceeds its byte limit\n");
  req.result_limit = 8193;
  auto fits = Go(req);
  EXPECT_EQ(fits.last().kind, "result");
  EXPECT_EQ(fits.last().value.size(), 8193u);
  EXPECT_EQ(fits.log, "done\n");
}

TEST_F(RunTest, CancelledRawRun) {
  base::Context ctx = base::WithCancel(base::Background());
  std::thread cancel([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ctx.Cancel();
  });
  auto o = Go(Raw("echo started; sleep 60"), ctx);
  cancel.join();
  EXPECT_EQ(o.last().text, "cancelled");
  EXPECT_TRUE(o.log.ends_with("cancelled\n")) << o.log;
}

TEST_F(RunTest, OutputHeldOpenByABackgroundChild) {
  auto raw = Go(Raw("(sleep 30 2>/dev/null </dev/null &) ; echo hi"));
  EXPECT_EQ(raw.last().kind, "result");
  auto structured = Go(Structured(R"((sleep 30 2>/dev/null </dev/null &) ; echo '{"type":"result","value":1}')"));
  EXPECT_EQ(structured.last().text, "helper stdout did not reach clean EOF");
  EXPECT_EQ(structured.last().details, R"({"field":"stdout","reason":"2s"})");
  auto err_held = Go(Raw("(sleep 30 >/dev/null </dev/null &) ; echo hi"));
  EXPECT_EQ(err_held.last().kind, "result");
  EXPECT_TRUE(err_held.log.ends_with("done, after waiting out something the handler left holding a pipe\n"))
      << err_held.log;
}

TEST_F(RunTest, StartFailures) {
  runner::SetLoginPathProbe([] { return std::string("/usr/bin:/bin"); });
  std::string missing = dir_ + "/missing.sh";
  std::string plain = Script("plain.sh", "#!/bin/sh\necho hi\n", 0644);
  std::string ruby = Script("tool.rb", "#!/opt/missing/ruby\nputs 1\n");
  struct Case {
    std::string program, code, text;
  } cases[] = {
      {missing, "helper_start_failed", "helper program does not exist: " + missing},
      {plain, "helper_start_failed", "helper program is not executable: " + plain},
      {ruby, "helper_interpreter_missing", "helper interpreter \"ruby\" is unavailable for " + ruby},
  };
  for (const auto& c : cases) {
    RunRequest req{.argv = {c.program}, .structured = true, .login_path = true};
    auto o = Go(req);
    EXPECT_EQ(o.last().code, c.code) << c.program;
    EXPECT_EQ(o.last().text, c.text) << c.program;
  }
  // Without the login PATH a JSON-lines run reports the start failure's own text.
  auto bare = Go(RunRequest{.argv = {plain}, .structured = true});
  EXPECT_EQ(bare.last().code, "helper_start_failed");
  runner::SetLoginPathProbe(runner::ProbeLoginShellPath);
}

// Where no thread of the run can be started, raw and JSON-lines runs end
// as start failures, and the program goes on.
// (Without the fixture: each death test runs again in a process of its own
// that ends at once, with no TearDown to remove a fixture's folder.)
TEST(RunStartTest, ARunWhoseThreadsCannotStartIsAStartFailure) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const bool structured : {false, true}) {
    EXPECT_EXIT(
        {
          // (No room for a thread's stack; a helper is still started.)
          if (!base::BoundAddressSpace(2 << 20)) std::_Exit(3);
          std::vector<Event> events;
          helper::Run(base::Background(), [&](Event e) { events.push_back(std::move(e)); },
                      RunRequest{.argv = {"/bin/sh", "-c", "echo hi"}, .structured = structured});
          const bool failed = events.size() == 1 && events[0].code == "helper_start_failed" &&
                              events[0].text.starts_with("cannot start a thread for the helper: ");
          std::_Exit(failed ? 0 : 4);
        },
        ::testing::ExitedWithCode(0), "")
        << structured;
  }
}

TEST_F(RunTest, Interpreters) {
  EXPECT_EQ(InterpreterName(Script("a", "#!/usr/bin/env -S deno run\n")), "deno");
  EXPECT_EQ(InterpreterName(Script("b", "#!/usr/bin/env FOO=1 python3\n")), "python3");
  EXPECT_EQ(InterpreterName(Script("c", "#!/usr/local/bin/python3 -u\n")), "python3");
  EXPECT_EQ(InterpreterName(Script("d", "echo\n")), "");
  EXPECT_EQ(InterpreterName(Script("e", "#!" + std::string(5000, 'x') + "\n")), std::string(4094, 'x'));
  std::string env_script = Script("f", "#!/usr/bin/env nosuchinterp\n");
  EXPECT_EQ(MissingEnvInterpreter(env_script, {"PATH=/usr/bin:/bin"}, ""), "nosuchinterp");
  EXPECT_EQ(MissingEnvInterpreter(Script("g", "#!/usr/bin/env sh\n"), {"PATH=/usr/bin:/bin"}, ""), "");
  EXPECT_FALSE(ExecutableInEnv("sh", {"path=/bin"}, ""));
  EXPECT_TRUE(ExecutableInEnv("sh", {"PATH=/nowhere:/bin"}, ""));
}

}  // namespace
}  // namespace fernwick::helper
