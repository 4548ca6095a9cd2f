// The stand-in window's side of its own worker, driven as the core drives
// it over the window's pipes: the worker starts at the first "worker" frame
// in a bare environment, lines of a 16 MiB write and read pass both ways,
// a worker that exits is reported "gone", and the worker ends with the
// window.
#include <signal.h>

#include <gtest/gtest.h>

#include <thread>

#include "core/apps/worker/protocol.h"
#include "lib/base/encoding.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"
#include "lib/base/process.h"
#include "lib/base/random_bytes.h"
#include "lib/json/reader.h"
#include "tests/app_files/line_pipe.h"

namespace fernwick::testing {
namespace {

namespace fp = base::filepath;
using namespace std::chrono_literals;

class PipeWindow {
 public:
  explicit PipeWindow(const std::string& home) {
    base::ProcessOptions opts;
    opts.argv = {"node", FAKEWINDOW, "--app-window", "0123456789abcdef"};
    opts.env = {{"HOME", home},
                {"PATH", "/usr/local/bin:/usr/bin:/bin"},
                {"TMPDIR", fp::Join(home, "tmp")},
                {"FERNWICK_CONFIG_BASE", fp::Join(home, "config")},
                {"WINDOW_ONLY", "1"}};
    opts.in = base::Stdio::kPipe;
    opts.out = base::Stdio::kPipe;
    auto p = base::Process::Start(opts);
    EXPECT_TRUE(p) << (p ? "" : p.error().message());
    if (p) proc_ = std::move(*p);
    out_ = std::make_unique<LinePipe>(proc_.stdout_fd());
    Write(std::string(64, 'a'));
    hello_ = out_->Line().value_or("");
    Write(R"({"type":"launch","url":"http://app.localhost/","worker":")" + std::string(FERNWICK_BIN) + "\"}");
  }
  ~PipeWindow() {
    if (!proc_.Exited() && proc_.pid() > 0) {
      proc_.CloseStdin();
      (void)proc_.WaitFor(5s);
    }
  }
  void Write(const std::string& line) { ASSERT_TRUE(proc_.WriteStdin(line + "\n")); }
  // Sends an operation in a "worker" frame.
  void Worker(const std::string& op) { Write(R"({"type":"worker","data":)" + op + "}"); }
  // The next frame the window sent.
  json::Value Frame() {
    auto line = out_->Line(60s);
    EXPECT_TRUE(line) << "no frame from the window";
    return line ? json::Read(*line).value_or(json::Value()) : json::Value();
  }
  // The result a "worker" frame carries.
  json::Value Result() {
    json::Value f = Frame();
    EXPECT_EQ(f["type"].StringOr(""), "worker");
    return f["data"];
  }
  base::Process& proc() { return proc_; }
  const std::string& hello() const { return hello_; }

 private:
  base::Process proc_;
  std::unique_ptr<LinePipe> out_;
  std::string hello_;
};

std::string Exec(const std::string& id, const std::string& script) {
  return R"({"id":")" + id + R"(","op":"exec","exec":{"argv":["/bin/sh","-c",)" + appworker::JSONString(script) +
         R"(],"dir":"/","env":["PATH=/usr/bin:/bin"]}})";
}

std::string Stdout(const json::Value& result) {
  return base::Base64Decode(result["value"]["stdout"].StringOr("")).value_or("");
}

class WindowWorkerSide : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(base::MkdirAll(fp::Join(tmp_.path(), "tmp")));
    ASSERT_TRUE(base::MkdirAll(fp::Join(tmp_.path(), "config")));
  }
  // The result of exec id that is done, skipping the started result.
  json::Value Done(PipeWindow& w) {
    for (;;) {
      json::Value r = w.Result();
      if (r.IsNull() || r["done"].BoolOr(false)) return r;
    }
  }
  base::ScopedTempDir tmp_;
};

TEST_F(WindowWorkerSide, StartsTheLaunchLinesProgramInABareEnvironment) {
  PipeWindow w(tmp_.path());
  ASSERT_NE(w.hello().find("\"type\":\"hello\""), std::string::npos) << w.hello();
  w.Worker(Exec("env", "tr '\\0' '\\n' < /proc/$PPID/environ | sort; tr '\\0' ' ' < /proc/$PPID/cmdline"));
  json::Value r = Done(w);
  EXPECT_EQ(r["id"].StringOr(""), "env");
  EXPECT_EQ(Stdout(r), "HOME=" + tmp_.path() + "\nPATH=/usr/bin:/bin:/usr/sbin:/sbin\nTMPDIR=" +
                           fp::Join(tmp_.path(), "tmp") + "\n" + FERNWICK_BIN + " --app-worker ");
}

TEST_F(WindowWorkerSide, CarriesA16MiBWriteAndItsReadBack) {
  PipeWindow w(tmp_.path());
  const std::string bytes = base::RandomBytes(16 << 20);
  const std::string path = fp::Join(tmp_.path(), "big.bin");
  w.Worker(R"({"id":"w","op":"fs","fs":{"call":"write","path":")" + path + R"(","data":")" +
           base::Base64Encode(bytes) + R"(","deny":")" + fp::Join(tmp_.path(), "config") + R"(","full":true}})");
  json::Value wrote = w.Result();
  EXPECT_TRUE(wrote["done"].BoolOr(false));
  EXPECT_EQ(wrote["code"].StringOr(""), "");
  EXPECT_TRUE(base::ReadFile(path).value_or("") == bytes);
  w.Worker(R"({"id":"r","op":"fs","fs":{"call":"read","path":")" + path + R"(","deny":")" +
           fp::Join(tmp_.path(), "config") + R"(","full":true}})");
  json::Value read = w.Result();
  EXPECT_EQ(read["id"].StringOr(""), "r");
  EXPECT_TRUE(base::Base64Decode(read["value"].StringOr("")).value_or("") == bytes);
}

TEST_F(WindowWorkerSide, SaysGoneWhenItsWorkerExits) {
  PipeWindow w(tmp_.path());
  w.Worker(Exec("k", "kill -TERM $PPID; sleep 5"));
  // The run's own results may come first; then the worker is gone.
  for (;;) {
    json::Value f = w.Frame();
    ASSERT_EQ(f["type"].StringOr(""), "worker");
    if (f["name"].StringOr("") == "gone") break;
  }
  // A later frame finds no worker and says so again.
  w.Worker(Exec("after", "true"));
  EXPECT_EQ(w.Frame()["name"].StringOr(""), "gone");
}

TEST_F(WindowWorkerSide, EndsItsWorkerWhenTheWindowEnds) {
  auto w = std::make_unique<PipeWindow>(tmp_.path());
  w->Worker(Exec("pid", "echo $PPID"));
  const int pid = std::stoi(Stdout(Done(*w)));
  ASSERT_EQ(::kill(pid, 0), 0);
  w->proc().CloseStdin();
  auto st = w->proc().WaitFor(10s);
  ASSERT_TRUE(st && st->has_value());
  // Its input closed and SIGTERM: the worker is gone (its parent reaped it
  // or init does).
  auto running = [pid] {
    auto stat = base::ReadFile("/proc/" + std::to_string(pid) + "/stat");
    if (!stat) return false;
    const size_t close = stat->rfind(')');
    return close != std::string::npos && close + 2 < stat->size() && (*stat)[close + 2] != 'Z';
  };
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (running() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(running());
}

}  // namespace
}  // namespace fernwick::testing
