#include "core/program/cli/agent_cli.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <mutex>

#include <fmt/format.h>

#include "lib/base/file_util.h"
#include "lib/http/local_server_for_test.h"
#include "lib/http/reader.h"
#include "lib/http/request.h"
#include "lib/http/response.h"

namespace fernwick::client {
namespace {

constexpr const char* kAgentToken = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// What a run printed and exited with.
struct Ran {
  int code = -1;
  std::string out, err;
};

Ran RunCommand(const std::string& dir, const std::vector<std::string>& args) {
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  Ran r;
  r.code = RunAgent(dir, args, out, err);
  for (auto [f, s] : {std::pair{out, &r.out}, std::pair{err, &r.err}}) {
    std::rewind(f);
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s->append(buf, n);
    std::fclose(f);
  }
  return r;
}

// A lane stand-in that records each report and answers with status.
struct FakeLane {
  int status = 200;
  std::mutex mu;
  std::vector<std::string> seen;  // "target auth body"
  http::LocalServer server{[this](http::ResponseWriter& w, http::Request& r) {
    std::string body = http::ReadAll(r.body()).value_or("?");
    {
      std::lock_guard lk(mu);
      seen.push_back(r.target + " " + r.header.Get("Authorization") + " " + body);
    }
    w.WriteHeader(status);
  }};
};

TEST(AgentCommand, SendsTheReportAsWordsAndNotes) {
  FakeLane lane;
  base::ScopedTempDir dir;
  ASSERT_TRUE(base::WriteFile(dir.Sub("config.json"), fmt::format(R"({{"port": {}}})", lane.server.port)));
  ASSERT_TRUE(base::WriteFile(dir.Sub("agent-token"), std::string(" ") + kAgentToken + "\n"));
  const std::string turn = "turn_0123456789abcdef";
  const std::string long_text(300, 'x');
  struct Case {
    std::vector<std::string> args;
    std::string body;
  };
  std::vector<Case> cases = {
      {{"status", turn, " reading ", "the", "file "}, R"({"text":"reading  the file"})"},
      {{"status", turn, long_text}, R"({"text":")" + std::string(200, 'x') + "\"}"},
      {{"done", turn}, R"({"note":""})"},
      {{"done", turn, "--note="}, R"({"note":""})"},
      {{"done", turn, "--note=all", "set"}, R"({"note":"all set"})"},
      {{"done", turn, "--note", "all", "set"}, R"({"note":"all set"})"},
  };
  for (const Case& c : cases) {
    lane.seen.clear();
    Ran r = RunCommand(dir.path(), c.args);
    EXPECT_EQ(r.code, 0) << c.body << ": " << r.err;
    EXPECT_EQ(r.out, "ok " + turn + "\n");
    ASSERT_EQ(lane.seen.size(), 1u) << c.body;
    EXPECT_EQ(lane.seen[0], "/_/agent/v1/turns/" + turn + "/" + c.args[0] + " Bearer " + kAgentToken + " " + c.body);
  }
  lane.status = 401;
  Ran refused = RunCommand(dir.path(), {"status", turn, "hi"});
  EXPECT_EQ(refused.code, 2);
  EXPECT_EQ(refused.err, "fernwick agent status: Fernwick refused the report (401).\n");
}

TEST(AgentCommand, RefusesBeforeSending) {
  struct Case {
    const char* name;
    std::string config;  // "" for none
    std::vector<std::string> args;
    int code;
    std::string err;
  };
  const std::string turn = "turn_0123456789abcdef";
  std::vector<Case> cases = {
      {"upper-case digits", R"({"port": 1})", {"status", "turn_0123456789ABCDEF", "x"}, 1,
       "fernwick agent status: \"turn_0123456789ABCDEF\" is not a turn id.\n"},
      {"15 digits", R"({"port": 1})", {"done", "turn_0123456789abcde"}, 1,
       "fernwick agent done: \"turn_0123456789abcde\" is not a turn id.\n"},
      {"no word", R"({"port": 1})", {"status", turn}, 1, "usage: fernwick agent status <turnId> <text>\n"},
      {"other word", R"({"port": 1})", {"done", turn, "note"}, 1, "usage: fernwick agent status <turnId> <text>\n"},
      {"no settings", "", {"status", turn, "x"}, 2, "fernwick agent status: cannot read the settings: "},
      {"no port", R"({"startOnLogin": false})", {"status", turn, "x"}, 2,
       "fernwick agent status: Fernwick has not chosen a port yet\n"},
  };
  for (const Case& c : cases) {
    base::ScopedTempDir dir;
    if (!c.config.empty()) {
      ASSERT_TRUE(base::WriteFile(dir.Sub("config.json"), c.config));
    }
    ASSERT_TRUE(base::WriteFile(dir.Sub("agent-token"), kAgentToken));
    Ran r = RunCommand(dir.path(), c.args);
    EXPECT_EQ(r.code, c.code) << c.name;
    EXPECT_EQ(r.err.substr(0, c.err.size()), c.err) << c.name << ": " << r.err;
    EXPECT_EQ(r.out, "") << c.name;
  }
}

}  // namespace
}  // namespace fernwick::client
