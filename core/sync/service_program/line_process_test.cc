#include "core/sync/service_program/line_process.h"

#include <stdlib.h>

#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lib/base/file_util.h"

namespace fernwick::servicerun {
namespace {

using namespace std::chrono_literals;

// The log lines a process gave, kept for checks.
struct LineProcessLogged {
  std::mutex mu;
  std::vector<std::string> lines;
  LogFn Fn() {
    return [this](std::string_view l) {
      std::lock_guard lk(mu);
      lines.emplace_back(l);
    };
  }
  bool Has(const std::string& l) {
    std::lock_guard lk(mu);
    for (const auto& x : lines) {
      if (x == l) return true;
    }
    return false;
  }
};

constexpr std::string_view kReady = R"(READY {"url":"http://127.0.0.1:5","epoch":"0123456789abcdef","pid":42})";

// A program written as a shell script; "$1 $2" are "--data-dir DIR".
StartOptions LineProcessScript(const std::string& body, LogFn log, std::chrono::milliseconds limit = 20s) {
  StartOptions o;
  o.command = {"/bin/sh", "-c", body, "sh"};
  o.secret = std::string(64, 'a');
  o.limit = limit;
  o.log = std::move(log);
  return o;
}

TEST(LineProcess, TakesReadyAfterOtherLinesAndLogsThem) {
  base::ScopedTempDir tmp;
  LineProcessLogged log;
  StartOptions o = LineProcessScript(std::string("read boot; echo \"$boot\" > \"$2/boot\"; echo hello; echo READY; "
                                      "echo 'READYX {}'; echo '") +
                              std::string(kReady) + "'; cat >/dev/null",
                          log.Fn());
  o.data_dir = tmp.Sub("service");
  auto started = LineProcess::Start(o);
  ASSERT_TRUE(started) << started.error().message();
  EXPECT_EQ(started->ready.url, "http://127.0.0.1:5");
  EXPECT_EQ(started->ready.epoch, "0123456789abcdef");
  EXPECT_EQ(started->ready.pid, 42);
  for (const char* l : {"stdout: hello", "stdout: READY", "stdout: READYX {}"}) EXPECT_TRUE(log.Has(l)) << l;
  EXPECT_EQ(*base::ReadFile(o.data_dir + "/boot"), std::string(R"({"v":1,"secret":")") + std::string(64, 'a') + "\"}\n");
  started->process->Close(5s);
  EXPECT_EQ(started->process->ExitCode(), 0);
}

TEST(LineProcess, StartFailures) {
  struct Case {
    std::string script;
    std::chrono::milliseconds limit;
    std::string error;
  } cases[] = {
      {"read boot; echo 'READY {\"url\":'; cat", 20s,
       R"(spawn: malformed READY line "READY {\"url\":": )"},
      {"read boot; echo a >&2; echo b >&2; exit 3", 20s,
       "spawn: the service exited before READY (exit 3); stderr: a | b"},
      {"read boot; exec sleep 60", 300ms, "spawn: timeout: the service printed no READY line within 300ms; no stderr output"},
  };
  for (const Case& c : cases) {
    LineProcessLogged log;
    auto started = LineProcess::Start(LineProcessScript(c.script, log.Fn(), c.limit));
    ASSERT_FALSE(started) << c.script;
    EXPECT_TRUE(started.error().message().starts_with(c.error)) << started.error().message();
  }
  StartOptions none;
  EXPECT_EQ(LineProcess::Start(none).error().message(), "spawn: no service command");
}

TEST(LineProcess, AStopEndsTheWaitForReady) {
  LineProcessLogged log;
  StartOptions o = LineProcessScript("read boot; exec sleep 60", log.Fn());
  o.stop = [] { return true; };
  auto started = LineProcess::Start(o);
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().message(), "spawn: context canceled; no stderr output");
}

TEST(LineProcess, AttachWritesTheHostLineAndWaitsForAttached) {
  base::ScopedTempDir tmp;
  LineProcessLogged log;
  StartOptions o = LineProcessScript(std::string("read boot; echo '") + std::string(kReady) +
                              "'; read host; echo \"$host\" > \"$2/host\"; echo noise; echo '  ATTACHED  '; cat >/dev/null",
                          log.Fn());
  o.data_dir = tmp.Sub("service");
  auto started = LineProcess::Start(o);
  ASSERT_TRUE(started) << started.error().message();
  HostLine h{"http://127.0.0.1:9", std::string(64, 'b'), "fedcba9876543210", {{"a1", "/h/notes", "http://notes.fernwick.localhost:7"}}};
  ASSERT_TRUE(started->process->Attach(h, 20s));
  EXPECT_TRUE(log.Has("stdout: noise"));
  EXPECT_EQ(*base::ReadFile(o.data_dir + "/host"),
            R"({"host":{"url":"http://127.0.0.1:9","secret":")" + std::string(64, 'b') +
                R"(","epoch":"fedcba9876543210","roots":[{"id":"a1","path":"/h/notes","url":"http://notes.fernwick.localhost:7"}]}})"
                "\n");
  started->process->Close(5s);
}

TEST(LineProcess, AttachFailsWhenTheProgramEnds) {
  LineProcessLogged log;
  auto started = LineProcess::Start(
      LineProcessScript(std::string("read boot; echo '") + std::string(kReady) + "'; read host; echo gone >&2; exit 4", log.Fn()));
  ASSERT_TRUE(started);
  auto st = started->process->Attach(HostLine{}, 20s);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "spawn: the service exited before ATTACHED (exit 4); stderr: gone");
  EXPECT_TRUE(log.Has("gone"));
}

TEST(LineProcess, SyncKeyExchanges) {
  base::ScopedTempDir tmp;
  LineProcessLogged log;
  // Each line read is kept in $2/lines; the answers come in this order.
  StartOptions o = LineProcessScript(
      std::string("read boot; echo '") + std::string(kReady) +
          "'; read l; echo \"$l\" >> \"$2/lines\"; echo 'SYNC KEY CLEARED'; echo ' SYNC KEY HELD ';"
          " read l; echo \"$l\" >> \"$2/lines\"; echo 'SYNC KEY REFUSED';"
          " read l; echo \"$l\" >> \"$2/lines\"; echo 'SYNC KEY CLEARED';"
          " read l; echo \"$l\" >> \"$2/lines\"; cat >/dev/null",
      log.Fn());
  o.data_dir = tmp.Sub("service");
  auto started = LineProcess::Start(o);
  ASSERT_TRUE(started) << started.error().message();
  LineProcess& p = *started->process;
  // An answer the exchange does not expect is logged and passed over.
  ASSERT_TRUE(p.SendSyncKey("https://sync.example", "k1", 20s));
  EXPECT_TRUE(log.Has("stdout: SYNC KEY CLEARED"));
  auto refused = p.SendSyncKey("", "k2", 20s);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "the service refused the sync key line");
  ASSERT_TRUE(p.ClearSyncKey(20s));
  // No answer comes now: the exchange gives up, the program still runs.
  auto silent = p.ClearSyncKey(200ms);
  ASSERT_FALSE(silent);
  EXPECT_EQ(silent.error().message(),
            "sync key: timeout: the service printed no SYNC KEY CLEARED line within 200ms; no stderr output");
  EXPECT_FALSE(p.Done());
  p.Close(5s);
  EXPECT_EQ(*base::ReadFile(o.data_dir + "/lines"),
            "{\"sync\":{\"v\":1,\"serverUrl\":\"https://sync.example\",\"key\":\"k1\"}}\n"
            "{\"sync\":{\"v\":1,\"key\":\"k2\"}}\n"
            "{\"sync\":{\"v\":1,\"key\":null}}\n"
            "{\"sync\":{\"v\":1,\"key\":null}}\n");
}

TEST(LineProcess, KeepsTheLastTwentyStderrLines) {
  LineProcessLogged log;
  auto started = LineProcess::Start(LineProcessScript(std::string("read boot; i=1; while [ $i -le 25 ]; do echo $i >&2; i=$((i+1)); done; "
                                                       "echo '") + std::string(kReady) + "'; exec cat >/dev/null",
                                           log.Fn()));
  ASSERT_TRUE(started);
  // The stderr reader may still be behind READY; its end comes with the program's.
  started->process->Close(5s);
  EXPECT_EQ(started->process->StderrText(),
            "stderr: 6 | 7 | 8 | 9 | 10 | 11 | 12 | 13 | 14 | 15 | 16 | 17 | 18 | 19 | 20 | 21 | 22 | 23 | 24 | 25");
}

TEST(LineProcess, CloseKillsAProgramThatIgnoresTheEndOfItsInput) {
  LineProcessLogged log;
  auto started = LineProcess::Start(
      LineProcessScript(std::string("read boot; echo '") + std::string(kReady) + "'; trap '' TERM; exec sleep 60", log.Fn()));
  ASSERT_TRUE(started);
  started->process->Close(200ms);
  EXPECT_TRUE(started->process->Done());
  EXPECT_EQ(started->process->ExitCode(), -1);
}

TEST(LineProcess, CommandAndDurationTexts) {
  ::setenv("FERNWICK_SERVICE_CMD", "a  b\tc", 1);
  EXPECT_EQ(CommandFromEnv(), (std::vector<std::string>{"a", "b", "c"}));
  ::setenv("FERNWICK_SERVICE_CMD", "   ", 1);
  EXPECT_TRUE(CommandFromEnv().empty());
  ::unsetenv("FERNWICK_SERVICE_CMD");
  EXPECT_TRUE(CommandFromEnv().empty());
  EXPECT_EQ(DurationText(20s), "20s");
  EXPECT_EQ(DurationText(250ms), "250ms");
  EXPECT_EQ(DurationText(1500ms), "1.5s");
  EXPECT_EQ(DurationText(1234ms), "1.234s");
}

}  // namespace
}  // namespace fernwick::servicerun
