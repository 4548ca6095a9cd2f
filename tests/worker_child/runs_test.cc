// Command runs of the worker, against the built program: the result lines
// of a run, programs looked up along the run's own PATH, streamed whole
// characters, kept output, kills, time limits and the end of the worker.
#include <signal.h>


#include <gtest/gtest.h>
#include <re2/re2.h>

#include "tests/worker_child/worker_child.h"

namespace fernwick::testing {
namespace {

TEST(WorkerRuns, ExitStatusAndOutputInTheirKeysAndOrder) {
  WorkerChild w("--page-worker");
  w.Send(ExecLine("r1", "printf hi; exit 3"));
  auto lines = w.Until("r1");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(RE2::FullMatch(lines[0], R"(\{"id":"r1","pid":[0-9]+\})")) << lines[0];
  EXPECT_EQ(lines[1], R"({"id":"r1","done":true,"exit":3,"end":"exited","value":{"stdout":"aGk=","stderr":null}})");
  w.Send(ExecLine("r2", "echo -n oops >&2", R"(,"stdin":"ignored")"));
  lines = w.Until("r2");
  EXPECT_EQ(lines.back(), R"({"id":"r2","done":true,"exit":0,"end":"exited","value":{"stdout":null,"stderr":"b29wcw=="}})");
  // The whole standard input, then its end.
  w.Send(ExecLine("r3", "cat", R"(,"stdin":"fed")"));
  EXPECT_EQ(w.Until("r3").back(), R"({"id":"r3","done":true,"exit":0,"end":"exited","value":{"stdout":"ZmVk","stderr":null}})");
  EXPECT_EQ(w.Finish(), 0);
}

TEST(WorkerRuns, ProgramsAreLookedUpAlongTheRunsOwnPath) {
  struct Case {
    std::string argv, dir, env, want_code;  // want_code "" : it runs
  };
  TempDir d;
  ASSERT_EQ(std::system(("mkdir -p " + d.path() + "/bin && printf '#!/bin/sh\\nexit 0\\n' > " + d.path() +
                         "/bin/tool && chmod 755 " + d.path() + "/bin/tool && echo data > " + d.path() + "/plain")
                            .c_str()),
            0);
  std::vector<Case> cases = {
      {R"(["ls"])", "/tmp", "[]", "not_found"},
      {R"(["ls"])", "/tmp", R"(["PATH="])", "not_found"},
      {R"(["ls"])", "/tmp", R"(["PATH=/usr/bin:/bin"])", ""},
      {R"(["ls"])", "/tmp", R"(["PATH=/usr/bin:/bin","PATH=/nonexistent"])", "not_found"},
      {R"(["tool"])", d.path(), R"(["PATH=bin"])", ""},
      {R"(["bin/tool"])", d.path(), "[]", ""},
      {R"(["plain"])", d.path(), R"(["PATH=."])", "not_found"},  // not executable
      {R"(["bin"])", d.path(), R"(["PATH=."])", "not_found"},    // a folder
      {R"([""])", "/tmp", "[]", "invalid"},
      {R"(["ls"])", "tmp", R"(["PATH=/bin"])", "invalid"},
  };
  WorkerChild w("--app-worker");
  int n = 0;
  for (const Case& c : cases) {
    std::string id = "c" + std::to_string(n++);
    w.Send(R"({"id":")" + id + R"(","op":"exec","exec":{"argv":)" + c.argv + R"(,"dir":)" + Quote(c.dir) +
           R"(,"env":)" + c.env + "}}");
    std::string last = w.Until(id).back();
    if (c.want_code.empty()) {
      EXPECT_NE(last.find(R"("exit":0,"end":"exited")"), std::string::npos) << c.argv << " " << c.env << ": " << last;
    } else {
      EXPECT_EQ(last, R"({"id":")" + id + R"(","done":true,"code":")" + c.want_code + "\"}") << c.argv << " " << c.env;
    }
  }
  EXPECT_EQ(w.Finish(), 0);
}

TEST(WorkerRuns, StreamedCharacterSplitAcrossWritesComesWhole) {
  WorkerChild w("--page-worker");
  w.Send(ExecLine("s1", R"(printf '\360\237'; sleep 0.2; printf '\230\200')", R"(,"stream":true)"));
  auto lines = w.Until("s1");
  std::vector<std::string> chunks;
  for (const auto& l : lines)
    if (l.find("\"chunk\"") != std::string::npos) chunks.push_back(l);
  ASSERT_EQ(chunks.size(), 1u);
  EXPECT_EQ(chunks[0], R"({"id":"s1","stream":"stdout","chunk":"8J+YgA=="})");
  EXPECT_NE(lines.back().find(R"("value":{"stdout":"8J+YgA==","stderr":null})"), std::string::npos);
  EXPECT_EQ(w.Finish(), 0);
}

TEST(WorkerRuns, KeptOutputStopsAtFourMiB) {
  WorkerChild w("--app-worker");
  w.Send(ExecLine("big", "head -c 5242880 /dev/zero"));
  std::string last = w.Until("big").back();
  size_t at = last.find(R"("stdout":")");
  ASSERT_NE(at, std::string::npos);
  size_t start = at + 10, end = last.find('"', start);
  EXPECT_EQ(end - start, 4194304u / 3 * 4 + 4);  // base64 of 4,194,304 bytes
  EXPECT_EQ(w.Finish(), 0);
}

TEST(WorkerRuns, KillEndsAProgramThatIgnoresTerm) {
  WorkerChild w("--app-worker");
  w.Send(ExecLine("k1", R"(trap "" TERM; sleep 30)"));
  ASSERT_NE(w.Line().value_or("").find(R"("pid":)"), std::string::npos);
  w.Send(R"({"id":"kk","op":"kill","kill":{"run":"k1","end":"reload"}})");
  auto lines = w.Until("kk");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], R"({"id":"k1","done":true,"end":"reload","value":{"stdout":null,"stderr":null}})");
  EXPECT_EQ(lines[1], R"({"id":"kk","done":true})");
  EXPECT_EQ(w.Finish(), 0);
}

TEST(WorkerRuns, TimeLimitsAndReasonsOfStopAll) {
  WorkerChild w("--page-worker");
  w.Send(ExecLine("t1", "sleep 30", R"(,"timeoutMs":300)"));
  EXPECT_EQ(w.Until("t1").back(), R"({"id":"t1","done":true,"end":"timeout","value":{"stdout":null,"stderr":null}})");
  w.Send(ExecLine("t2", "sleep 30", R"(,"timeoutMs":-1)"));
  EXPECT_EQ(w.Until("t2").back(), R"({"id":"t2","done":true,"code":"invalid"})");
  w.Send(ExecLine("t3", "sleep 30"));
  ASSERT_TRUE(w.Line().has_value());
  w.Send(R"({"id":"sa","op":"stop-all","kill":{"end":"bedtime"}})");
  auto lines = w.Until("sa");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], R"({"id":"t3","done":true,"end":"stopped","value":{"stdout":null,"stderr":null}})");
  EXPECT_EQ(lines[1], R"({"id":"sa","done":true})");
  EXPECT_EQ(w.Finish(), 0);
}

TEST(WorkerRuns, EndOfInputEndsRunsWithQuit) {
  WorkerChild w("--app-worker");
  w.Send(ExecLine("q1", "sleep 30"));
  ASSERT_TRUE(w.Line().has_value());
  std::vector<std::string> rest;
  EXPECT_EQ(w.Finish(&rest), 0);
  ASSERT_EQ(rest.size(), 1u);
  EXPECT_EQ(rest[0], R"({"id":"q1","done":true,"end":"quit","value":{"stdout":null,"stderr":null}})");
}

}  // namespace
}  // namespace fernwick::testing

namespace fernwick::testing {
namespace {

TEST(WorkerRuns, SigtermEndsRunsWithQuitAndExitsZero) {
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    WorkerChild w("--page-worker");
    w.Send(ExecLine("g1", "sleep 30"));
    ASSERT_TRUE(w.Line().has_value());
    ::kill(w.pid(), sig);
    EXPECT_EQ(w.Line(), R"({"id":"g1","done":true,"end":"quit","value":{"stdout":null,"stderr":null}})") << sig;
    EXPECT_EQ(w.Finish(), 0) << sig;
  }
}

}  // namespace
}  // namespace fernwick::testing
