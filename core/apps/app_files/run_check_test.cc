#include "core/apps/app_files/run_check.h"

#include <gtest/gtest.h>

#include "lib/json/value.h"
#include "lib/json/writer.h"

namespace fernwick::appfiles {
namespace {

std::string Args(json::Object o) { return json::Write(json::Value(std::move(o))).value(); }

TEST(CheckRun, TakesTheRunAsThePageGaveIt) {
  auto run = CheckRun(R"({"command":"sh","args":["-c","echo hi"],"env":{"B":"2","A":"1"},"stdin":"in",
                          "timeoutMs":86400000,"stream":true,"cwd":"/tmp/a/../b/"})",
                      "/home/p/app.html");
  ASSERT_TRUE(run) << run.error().message();
  EXPECT_EQ(run->Words(), (std::vector<std::string>{"sh", "-c", "echo hi"}));
  EXPECT_EQ(run->dir, "/tmp/b");
  EXPECT_EQ(run->stdin_text, "in");
  EXPECT_EQ(run->timeout_ms, 86400000);
  EXPECT_TRUE(run->stream);
  // Without cwd the folder of the app's document.
  EXPECT_EQ(CheckRun(R"({"command":"ls"})", "/home/p/app.html")->dir, "/home/p");
}

TEST(CheckRun, RefusesWhatPassesALimit) {
  const std::string big(kMaxCommandBytes, 'x');
  struct Case {
    std::string name;
    std::string args;
    bool ok;
  };
  const std::vector<Case> cases = {
      {"command of 4096 bytes", Args({{"command", big}}), true},
      {"command of 4097 bytes", Args({{"command", big + "x"}}), false},
      {"empty command", R"({"command":""})", false},
      {"no command", R"({"args":["a"]})", false},
      {"NUL in the command", Args({{"command", std::string("a\0b", 3)}}), false},
      {"NUL in an argument", Args({{"command", "a"}, {"args", json::Array{std::string("\0", 1)}}}), false},
      {"an argument that is no text", R"({"command":"a","args":[1]})", false},
      {"4096 arguments", Args({{"command", "a"}, {"args", json::Array(kMaxArgs, json::Value("x"))}}), true},
      {"4097 arguments", Args({{"command", "a"}, {"args", json::Array(kMaxArgs + 1, json::Value("x"))}}), false},
      {"timeoutMs of 24 hours", R"({"command":"a","timeoutMs":86400000})", true},
      {"timeoutMs past 24 hours", R"({"command":"a","timeoutMs":86400001})", false},
      {"negative timeoutMs", R"({"command":"a","timeoutMs":-1})", false},
      {"fractional timeoutMs", R"({"command":"a","timeoutMs":1.5})", false},
      {"relative cwd", R"({"command":"a","cwd":"tmp"})", false},
      {"env name fernwick_x", R"({"command":"a","env":{"fernwick_x":"1"}})", false},
      {"env name FERNWICK_PORT", R"({"command":"a","env":{"FERNWICK_PORT":"1"}})", false},
      {"env name FernWick_Secret", R"({"command":"a","env":{"FernWick_Secret":"1"}})", false},
      {"env name FERNWICKX", R"({"command":"a","env":{"FERNWICKX":"1"}})", true},
      {"env name with a dash", R"({"command":"a","env":{"A-B":"1"}})", false},
      {"env name starting with a digit", R"({"command":"a","env":{"1A":"1"}})", false},
      {"env name _A1", R"({"command":"a","env":{"_A1":"1"}})", true},
      {"env value that is no text", R"({"command":"a","env":{"A":1}})", false},
      {"stream that is no bool", R"({"command":"a","stream":"yes"})", false},
      {"arguments that are no object", R"(["a"])", false},
      {"no arguments", "", false},
      {"words past 524,288 bytes", Args({{"command", "a"}, {"args", json::Array(129, json::Value(big))}}), false},
      {"words within 524,288 bytes", Args({{"command", "a"}, {"args", json::Array(127, json::Value(big))}}), true},
  };
  for (const Case& c : cases) {
    auto run = CheckRun(c.args, "/p/app.html");
    EXPECT_EQ(run.has_value(), c.ok) << c.name;
    if (!run) {
      EXPECT_EQ(run.error().code(), base::kInvalid) << c.name;
      EXPECT_TRUE(run.error().message().starts_with("appfiles: ")) << c.name;
    }
  }
}

TEST(CheckRun, RefusesAnInputThatWouldNotFitTheWorkersLine) {
  // 16 MiB of text is allowed; in control characters its escapes take six
  // bytes each, far past the 24 MiB a worker line may hold.
  EXPECT_TRUE(CheckRun(Args({{"command", "cat"}, {"stdin", std::string(kMaxStdinBytes, 'a')}}), "/p/a.html"));
  auto control = CheckRun(Args({{"command", "cat"}, {"stdin", std::string(kMaxStdinBytes, '\x01')}}), "/p/a.html");
  ASSERT_FALSE(control);
  EXPECT_EQ(control.error().code(), base::kInvalid);
  EXPECT_FALSE(CheckRun(Args({{"command", "cat"}, {"stdin", std::string(kMaxStdinBytes + 1, 'a')}}), "/p/a.html"));
  // The login environment is counted when the run is built.
  RunCall run = *CheckRun(Args({{"command", "cat"}, {"stdin", std::string(kMaxStdinBytes, 'a')}}), "/p/a.html");
  EXPECT_TRUE(FitsWorkerLine(ExecOf(run, {"PATH=/bin"})));
  EXPECT_FALSE(FitsWorkerLine(ExecOf(run, {"BIG=" + std::string(9 << 20, 'a')})));
}

TEST(CommandEnv, DropsTheCoresOwnAndAppendsTheCallsInNameOrder) {
  const std::vector<std::string> base = {"PATH=/login/bin", "FERNWICK_CONFIG_BASE=/c", "HOME=/h",
                                         "fernwick_lower=1", "LANG=C", "B=old"};
  EXPECT_EQ(CommandEnv(base, {{"LANG", "de_DE.UTF-8"}, {"A", "1"}, {"B", "new"}}),
            (std::vector<std::string>{"PATH=/login/bin", "HOME=/h", "A=1", "B=new", "LANG=de_DE.UTF-8"}));
  RunCall run = *CheckRun(R"({"command":"env","args":["-0"],"timeoutMs":5,"stream":true})", "/p/a.html");
  appworker::ExecOp x = ExecOf(run, base);
  EXPECT_EQ(x.argv, (std::vector<std::string>{"env", "-0"}));
  EXPECT_EQ(x.dir, "/p");
  EXPECT_EQ(x.env, (std::vector<std::string>{"PATH=/login/bin", "HOME=/h", "LANG=C", "B=old"}));
  EXPECT_EQ(x.timeout_ms, 5);
  EXPECT_TRUE(x.stream);
}

}  // namespace
}  // namespace fernwick::appfiles
