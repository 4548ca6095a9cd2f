// The service runtime as it runs: its command line and environment as a
// recording runtime sees them inside the sandbox, what the sandbox lets a
// runtime do, and svcdrive end to end.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include "core/apps/headless/manager.h"
#include "core/apps/headless/sandbox_testing.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"
#include "lib/base/process.h"
#include "lib/json/reader.h"
#include "lib/json/writer.h"

namespace fernwick::svcrun {
namespace {

using namespace std::chrono_literals;

class HeadlessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string why = testing::SandboxRefusal(); !why.empty()) GTEST_SKIP() << why;
  }

  // A copy of the recording runtime that claims version.
  std::string Runtime(const std::string& version) {
    std::string path = dir_.Sub("node-" + version);
    auto bytes = base::ReadFile(FAKE_RUNTIME);
    EXPECT_TRUE(bytes);
    EXPECT_TRUE(base::WriteFile(path, *bytes, 0755));
    return path;
  }

  std::string Script(const std::string& name, const std::string& text) {
    std::string path = dir_.Sub(name);
    EXPECT_TRUE(base::WriteFile(path, text, 0644));
    return path;
  }

  static Spec Recorder() {
    Spec s;
    s.id = "rec";
    s.name = "recorder";
    s.code_hash = "h";
    s.code = "// recorded";
    s.ops["record"];
    s.ops["probe"].args["home_file"].type = "string";
    s.ops["probe"].args["outside_dir"].type = "string";
    s.ops["probe"].args["port"].type = "integer";
    s.ops["alpha"].label = "First";
    return s;
  }

  base::ScopedTempDir dir_{"fw-headless-"};
};

TEST_F(HeadlessTest, RuntimeFlagsAndEnvironmentFollowItsVersion) {
  const std::string script = Script("runner.cjs", "// not read by the recording runtime\n");
  struct Case {
    std::string version;
    std::vector<std::string> flags;
  };
  const Case cases[] = {
      {"v18.20.4", {}},
      {"v20.20.2", {"--experimental-permission", "--allow-fs-read=" + script}},
      {"v22.13.0", {"--permission", "--allow-fs-read=" + script}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    const std::string node = Runtime(c.version);
    Config cfg;
    cfg.node_path = node;
    cfg.script_path = script;
    Manager m(cfg);
    CallRequest req;
    req.op = "record";
    auto v = m.Call(base::Background(), Recorder(), req);
    ASSERT_TRUE(v) << v.error().message();
    auto rec = json::Read(*v);
    ASSERT_TRUE(rec);
    std::vector<std::string> argv{node};
    argv.insert(argv.end(), c.flags.begin(), c.flags.end());
    for (const char* a : {"--no-addons", "--disallow-code-generation-from-strings"}) argv.push_back(a);
    argv.push_back(script);
    json::Value want_argv = json::Value::MakeArray();
    for (auto& a : argv) want_argv.Append(a);
    EXPECT_EQ(json::Write((*rec)["argv"]).value(), json::Write(want_argv).value());
    // bubblewrap always sets PWD to the working folder (the script's);
    // nothing else reaches the runtime.
    EXPECT_EQ(json::Write((*rec)["env"]).value(),
              R"(["TZ=UTC","LANG=C.UTF-8","LC_ALL=C.UTF-8","NODE_NO_WARNINGS=1","PWD=)" + dir_.path() + R"("])");
    EXPECT_EQ((*rec)["boot"].StringOr(""),
              R"({"type":"boot","serviceId":"rec","serviceName":"recorder",)"
              R"("ops":[{"name":"alpha","label":"First"},{"name":"probe"},{"name":"record"}],"code":"// recorded"})");
    auto cmd = m.LastRuntimeArgv();
    ASSERT_FALSE(cmd.empty());
    EXPECT_EQ(base::filepath::Base(cmd[0]), "bwrap");
    for (const char* flag : {"--unshare-all", "--die-with-parent", "--disable-userns", "--clearenv",
                             "--seccomp"}) {
      EXPECT_NE(std::find(cmd.begin(), cmd.end(), flag), cmd.end()) << flag;
    }
  }
}

TEST_F(HeadlessTest, OldRuntimesAreRefused) {
  Config cfg;
  cfg.node_path = Runtime("v16.20.2");
  cfg.script_path = Script("runner.cjs", "");
  Manager m(cfg);
  CallRequest req;
  req.op = "record";
  auto v = m.Call(base::Background(), Recorder(), req);
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error().code(), "service_not_installed");
  EXPECT_EQ(v.error().message(),
            "Could not start the service runner: the script runtime is version v16.20.2; version 18 or later is needed");
}

// A TCP listener on 127.0.0.1, as the core's own.
struct Listener {
  int fd = -1;
  int port = 0;
  Listener() {
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    listen(fd, 4);
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
  }
  ~Listener() { close(fd); }
};

TEST_F(HeadlessTest, TheSandboxShowsOnlyTheRuntimeAndRefusesTheNetwork) {
  const char* home = std::getenv("HOME");
  ASSERT_TRUE(home && *home);
  const std::string home_file = std::string(home) + "/.fw-sandbox-probe-" + std::to_string(getpid());
  ASSERT_TRUE(base::WriteFile(home_file, "secret", 0600));
  struct Cleanup {
    std::string path;
    ~Cleanup() { (void)base::Remove(path); }
  } cleanup{home_file};
  const std::string node = Runtime("v18.20.4");
  Listener core;
  Config cfg;
  cfg.node_path = node;
  cfg.script_path = Script("runner.cjs", "");
  Manager m(cfg);
  CallRequest req;
  req.op = "probe";
  req.args = json::Write(json::Value::MakeObject()
                             .Set("home_file", home_file)
                             .Set("outside_dir", std::string(home))
                             .Set("port", core.port))
                 .value();
  auto v = m.Call(base::Background(), Recorder(), req);
  ASSERT_TRUE(v) << v.error().message();
  auto got = json::Read(*v);
  ASSERT_TRUE(got);
  const json::Value& r = *got;
  EXPECT_EQ(r["read_home"].StringOr(""), "ENOENT") << *v;
  EXPECT_NE(r["write_outside"].StringOr("ok"), "ok") << *v;
  EXPECT_FALSE(base::Exists(std::string(home) + "/written"));
  EXPECT_EQ(r["write_root"].StringOr(""), "EROFS") << *v;
  EXPECT_EQ(r["write_tmp"].StringOr(""), "ok") << *v;
  EXPECT_EQ(r["sh"].StringOr(""), "refused") << *v;
  EXPECT_EQ(r["inet"].StringOr(""), "EACCES") << *v;
  EXPECT_EQ(r["inet6"].StringOr(""), "EACCES") << *v;
  EXPECT_EQ(r["unix"].StringOr(""), "ok") << *v;
  EXPECT_EQ(r["connect_core"].StringOr(""), "no socket") << *v;
  EXPECT_EQ(r["ptrace"].StringOr(""), "EPERM") << *v;
  for (const char* request : {"tiocsti", "tiocsti_high", "tiocspgrp", "tioclinux"}) {
    EXPECT_EQ(r[request].StringOr(""), "EPERM") << request << " " << *v;
  }
  EXPECT_EQ(r["tcgets"].StringOr(""), "ENOTTY") << *v;  // other requests reach the kernel
  const std::string dev(r["net_dev"].StringOr(""));
  EXPECT_NE(dev.find(" lo:"), std::string::npos) << dev;
  EXPECT_EQ(std::count(dev.begin(), dev.end(), ':'), 1) << dev;  // one interface line: lo
}

TEST_F(HeadlessTest, NodeUnderItsOwnRunnerReachesNoNetworkAndStartsNoShell) {
  const std::string node = testing::NodePath();
  if (node.empty()) GTEST_SKIP() << "node is not installed";
  Listener core;
  const std::string runner = Script("own_runner.cjs", R"(
const lines = require('readline').createInterface({input: process.stdin});
let booted = false;
const write = (m) => process.stdout.write(JSON.stringify(m) + '\n');
lines.on('line', (line) => {
  const msg = JSON.parse(line);
  if (!booted) { booted = true; write({type: 'ready'}); return; }
  if (msg.type !== 'invoke') return;
  const out = {};
  try {
    const r = require('child_process').spawnSync('/bin/sh', ['-c', 'true']);
    out.sh = r.error ? (r.error.code || 'error') : (r.status === 0 ? 'ran' : 'status ' + r.status);
  } catch (e) { out.sh = e.code || String(e); }
  const s = require('net').connect(msg.args.port, '127.0.0.1');
  s.on('connect', () => { out.net = 'connected'; write({type: 'result', id: msg.id, ok: true, value: out}); s.destroy(); });
  s.on('error', (e) => { out.net = e.code; write({type: 'result', id: msg.id, ok: true, value: out}); });
});
lines.on('close', () => process.exit(0));
)");
  Config cfg;
  cfg.node_path = node;
  cfg.script_path = runner;
  Manager m(cfg);
  Spec s = Recorder();
  s.ops["probe"].args.clear();
  s.ops["probe"].args["port"].type = "integer";
  CallRequest req;
  req.op = "probe";
  req.args = fmt::format(R"({{"port":{}}})", core.port);
  auto v = m.Call(base::Background(), s, req);
  ASSERT_TRUE(v) << v.error().message();
  auto got = json::Read(*v);
  ASSERT_TRUE(got);
  EXPECT_EQ((*got)["net"].StringOr(""), "EACCES") << *v;
  EXPECT_NE((*got)["sh"].StringOr(""), "ran") << *v;
}

TEST_F(HeadlessTest, SvcdriveAnswersOneOpAsOneJsonLine) {
  if (testing::NodePath().empty()) GTEST_SKIP() << "node is not installed";
  const std::string page = std::string(HEADLESS_TESTDATA) + "/notes_service.html";
  struct Case {
    std::vector<std::string> args;
    std::string line;
    int code;
  };
  const Case cases[] = {
      {{"count", R"({"text":"one two  three"})"}, R"({"ok":true,"value":{"words":3,"caller":"cli"}})", 0},
      {{"count", R"({"x":1})"}, R"({"ok":false,"code":"invalid_args","message":"unknown argument \"x\""})", 1},
      {{"nope"}, R"({"ok":false,"code":"unknown_op","message":"This service does not provide nope."})", 1},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv{SVCDRIVE, page};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    base::ProcessOptions opts;
    opts.argv = argv;
    auto run = base::Run(opts, "", 60s);
    ASSERT_TRUE(run);
    EXPECT_EQ(run->out, c.line + "\n") << run->err;
    EXPECT_EQ(run->status.code, c.code);
  }
}

}  // namespace
}  // namespace fernwick::svcrun
