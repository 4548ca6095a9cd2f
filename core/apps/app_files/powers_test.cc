// The files and full-access powers on a real bridge, with a window whose
// worker performs file operations in this process and whose command runs
// the test answers: choosers and their retries, kept roots across loads,
// file operations and their limits, the full-access question with typed
// words, runs, and the writes noted for apps.
#include "core/apps/app_files/powers.h"

#include "core/apps/app_files/file_args.h"
#include "core/apps/app_files/run_check.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <condition_variable>
#include <deque>
#include <thread>

#include "core/apps/bridge/session.h"
#include "core/apps/declaration/parse.h"
#include "core/apps/host/host.h"
#include "core/apps/store/open.h"
#include "core/apps/worker/files.h"
#include "core/system/file_refs/macfs.h"
#include "core/trust/code_identity/codeset.h"
#include "lib/base/encoding.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"
#include "lib/json/reader.h"

namespace fernwick::appfiles {
namespace {

namespace fp = base::filepath;
using namespace std::chrono_literals;

std::string CodeOf(const std::string& page) { return codeset::Of(page)->HashV2; }

std::string AppPage(const std::string& can) {
  return R"(<html><head><script type="text/x-wisp-app">{"can":)" + can +
         R"(}</script></head><body><script>let n = 1;</script></body></html>)";
}

// A confirmer whose answers the test gives, one per question.
class Answers : public confirm::Confirmer {
 public:
  base::Result<confirm::Reply> Ask(const base::Context& ctx, const confirm::Ask& ask) override {
    std::unique_lock lock(mu_);
    asked_.push_back(ask);
    cv_.notify_all();
    cv_.wait(lock, [&] { return !replies_.empty() || ctx.Done(); });
    if (replies_.empty()) return confirm::Reply{"deny"};
    confirm::Reply r = replies_.front();
    replies_.pop_front();
    return r;
  }
  void Close(const std::string&) override {}
  // Waits until n questions were asked.
  bool WaitAsked(size_t n) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, 10s, [&] { return asked_.size() >= n; });
  }
  void Give(confirm::Reply r) {
    std::lock_guard lock(mu_);
    replies_.push_back(std::move(r));
    cv_.notify_all();
  }
  std::vector<confirm::Ask> Asked() {
    std::lock_guard lock(mu_);
    return asked_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<confirm::Reply> replies_;
  std::vector<confirm::Ask> asked_;
};

// A window: keeps every frame; its worker performs "fs" operations here
// (bookmarks included) and hands "exec" operations to the test.
class Window {
 public:
  ~Window() {
    for (auto& t : threads_) t.join();
  }
  pageapps::SendFn Sender() {
    return [this](const pageapps::Frame& f) {
      std::lock_guard lock(mu_);
      frames_.push_back(f);
      cv_.notify_all();
      if (f.type == "worker") Work(f);
      return true;
    };
  }
  void Attach(std::shared_ptr<appbridge::AppSession> s) { session_ = s; }
  // The reply to id (type "" when none came within 10 s).
  pageapps::Frame ReplyTo(const std::string& id, size_t nth = 0) {
    std::unique_lock lock(mu_);
    pageapps::Frame out;
    cv_.wait_for(lock, 10s, [&] {
      size_t seen = 0;
      for (const auto& f : frames_)
        if (f.type == "reply" && f.id == id && seen++ == nth) {
          out = f;
          return true;
        }
      return false;
    });
    return out;
  }
  // The worker operations of kind op sent so far.
  std::vector<appworker::Op> Ops(const std::string& op) {
    std::lock_guard lock(mu_);
    std::vector<appworker::Op> out;
    for (const auto& f : frames_) {
      if (f.type != "worker") continue;
      auto o = appworker::DecodeOp(f.data);
      if (o && o->op == op) out.push_back(*o);
    }
    return out;
  }
  // Waits for the n-th exec and answers it with these results.
  appworker::Op AnswerExec(size_t n, const std::vector<appworker::Result>& results) {
    appworker::Op exec;
    for (int i = 0; i < 1000 && Ops("exec").size() <= n; ++i) std::this_thread::sleep_for(10ms);
    auto execs = Ops("exec");
    EXPECT_GT(execs.size(), n);
    if (execs.size() <= n) return exec;
    exec = execs[n];
    for (appworker::Result r : results) {
      r.id = exec.id;
      Back(r);
    }
    return exec;
  }
  void Back(const appworker::Result& r) {
    pageapps::Frame f;
    f.type = "worker";
    f.data = appworker::EncodeResult(r);
    session_->Frame(f);
  }
  bool answer_fs = true;

 private:
  void Work(const pageapps::Frame& f) {
    auto op = appworker::DecodeOp(f.data);
    if (!op || !op->fs || !answer_fs) return;
    threads_.emplace_back([this, op = *op] {
      appworker::FileServices services;
      services.bookmark = [](const std::string& p) { return macfs::Bookmark(p); };
      services.resolve_bookmark = [](std::string_view d) -> base::Result<std::string> {
        auto r = TRY(macfs::ResolveBookmark(d));
        return r.path;
      };
      appworker::FSAnswer a = appworker::PerformFS(base::Background(), *op.fs, services);
      Back({.id = op.id, .done = true, .value = a.value, .code = a.code});
    });
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<pageapps::Frame> frames_;
  std::shared_ptr<appbridge::AppSession> session_;
  std::vector<std::thread> threads_;
};

class PowersTest : public ::testing::Test {
 protected:
  PowersTest() {
    home_ = dir_.Sub("home");
    config_ = fp::Join(home_, ".config/fernwick");
    EXPECT_TRUE(base::MkdirAll(config_));
    EXPECT_TRUE(base::MkdirAll(fp::Join(home_, "Projects")));
    old_home_ = getenv("HOME") ? getenv("HOME") : "";
    setenv("HOME", home_.c_str(), 1);
    auto stores = pageapps::Open(config_);
    EXPECT_TRUE(stores) << stores.error().message();
    host_ = std::make_shared<appshost::Host>(std::move(*stores));
    appbridge::Env env;
    env.config_dir = config_;
    env.host = host_.get();
    env.questions = &answers_;
    env.log_app = [this](const std::string&, pageapps::Activity a) {
      std::lock_guard lock(mu_);
      logged_.push_back(std::move(a));
    };
    env.claim_served = [this](const std::string& token, const std::string&) -> std::optional<pageapps::Loaded> {
      std::lock_guard lock(mu_);
      auto it = served_.find(token);
      if (it == served_.end()) return std::nullopt;
      return it->second;
    };
    bridge_ = std::make_unique<appbridge::Bridge>(std::move(env));
    Hooks hooks;
    hooks.note_before_write = [this](const std::string& p, std::string_view) { Note("before " + p); };
    hooks.forget_failed_write = [this](const std::string& p, std::string_view) { Note("failed " + p); };
    hooks.note_app_write = [this](const std::string& p, std::string_view) { Note("wrote " + p); };
    hooks.login_env = [] { return std::vector<std::string>{"PATH=/login/bin", "FERNWICK_PORT=1212", "HOME=/h"}; };
    hooks.fresh_login_env = [this] {
      return std::vector<std::string>{"PATH=" + fresh_path_, "FERNWICK_PORT=1212", "HOME=/h"};
    };
    Register(*bridge_, std::move(hooks));
  }
  ~PowersTest() override {
    bridge_->Stop();
    setenv("HOME", old_home_.c_str(), 1);
  }

  pageapps::Record Install(const std::string& owner, const std::string& can) {
    pageapps::Record r;
    r.id = "00000000000a000" + std::to_string(next_++);
    r.name = "App";
    r.document_path = fp::Join(home_, "Projects/app" + r.id + ".html");
    r.owner = owner;
    page_ = AppPage(can);
    r.code.Accept(CodeOf(page_));
    EXPECT_TRUE(host_->stores().apps->Put(r));
    EXPECT_TRUE(base::WriteFile(r.document_path, page_));
    return r;
  }
  // A window of the app with its page loaded under load id.
  std::shared_ptr<appbridge::AppSession> Open(const pageapps::Record& r, Window& w, const std::string& load = "1") {
    auto s = std::static_pointer_cast<appbridge::AppSession>(bridge_->OpenAppSession(4242, w.Sender(), r));
    w.Attach(s);
    Load(*s, r, load);
    return s;
  }
  void Load(appbridge::AppSession& s, const pageapps::Record& r, const std::string& load) {
    pageapps::Loaded l{.Path = r.document_path, .Hash = CodeOf(page_)};
    l.Can = pageapps::ParseDeclaration(page_)->Powers();
    {
      std::lock_guard lock(mu_);
      served_["t" + load] = l;
    }
    s.Frame(pageapps::Frame{.type = "page", .id = load, .served = "t" + load});
  }
  static pageapps::Frame Call(const std::string& id, const std::string& power, const std::string& method,
                              const std::string& args = "") {
    pageapps::Frame f;
    f.type = "call";
    f.id = id;
    f.power = power;
    f.method = method;
    f.args = args;
    return f;
  }
  static pageapps::Frame Native(const std::string& id, const std::string& path) {
    pageapps::Frame f;
    f.type = "native";
    f.id = id;
    f.value = path.empty() ? "null" : R"({"path":")" + path + "\"}";
    return f;
  }
  void Note(const std::string& n) {
    std::lock_guard lock(mu_);
    notes_.push_back(n);
  }
  std::vector<std::string> Notes() {
    std::lock_guard lock(mu_);
    return notes_;
  }

  // Windows outlive the bridge's sessions, which may still send to them.
  Window& NewWindow() { return windows_.emplace_back(); }

  base::ScopedTempDir dir_;
  std::deque<Window> windows_;
  std::string home_, config_, old_home_, page_, fresh_path_ = "/login/bin";
  std::shared_ptr<appshost::Host> host_;
  Answers answers_;
  std::unique_ptr<appbridge::Bridge> bridge_;
  std::mutex mu_;
  std::map<std::string, pageapps::Loaded> served_;
  std::vector<pageapps::Activity> logged_;
  std::vector<std::string> notes_;
  int next_ = 1;
};

TEST_F(PowersTest, AChooserIsShownAgainWithWhyAndCancelledOnlyTheFirstTimeWithoutError) {
  pageapps::Record r = Install("yours", R"(["files"])");
  Window& w = NewWindow();
  auto s = Open(r, w);
  s->Frame(Call("1.1", "files", "chooseFolder"));
  EXPECT_TRUE(w.ReplyTo("1.1").native);
  s->Frame(Native("1.1", ""));
  pageapps::Frame cancelled = w.ReplyTo("1.1", 1);
  EXPECT_TRUE(cancelled.ok);
  EXPECT_FALSE(cancelled.native);
  EXPECT_EQ(cancelled.value, "");

  s->Frame(Call("1.2", "files", "chooseFolder"));
  EXPECT_EQ(w.ReplyTo("1.2").message, "");
  s->Frame(Native("1.2", home_));
  pageapps::Frame again = w.ReplyTo("1.2", 1);
  EXPECT_TRUE(again.native);
  EXPECT_EQ(again.message,
            "An HTML file app cannot use your whole home folder or anything above it. Choose a folder inside it, "
            "such as Documents or a project folder. Apps that need everything ask for full access.");
  s->Frame(Native("1.2", config_));
  EXPECT_EQ(w.ReplyTo("1.2", 2).message,
            "Names starting with a dot hold settings and keys, so an HTML file app cannot use them. Choose a folder "
            "or file without any name starting with a dot in its path.");
  s->Frame(Native("1.2", ""));
  EXPECT_EQ(w.ReplyTo("1.2", 3).code, "permission_denied");

  s->Frame(Call("1.3", "files", "chooseFolder", R"({"title":")" + std::string(201, 't') + "\"}"));
  EXPECT_EQ(w.ReplyTo("1.3").code, "invalid");
}

TEST_F(PowersTest, APickedFolderWorksInItsLoadAndAKeptOneAcrossLoadsUntilItsGrantGoes) {
  pageapps::Record r = Install("yours", R"(["files"])");
  const std::string folder = fp::Join(home_, "Projects/site");
  ASSERT_TRUE(base::MkdirAll(folder));
  Window& w = NewWindow();
  auto s = Open(r, w);
  s->Frame(Call("1.1", "files", "chooseFolder", R"({"keep":true})"));
  (void)w.ReplyTo("1.1");
  s->Frame(Native("1.1", folder));
  pageapps::Frame picked = w.ReplyTo("1.1", 1);
  ASSERT_TRUE(picked.ok) << picked.code;
  json::Value handle = json::Read(picked.value).value();
  const std::string id(handle["id"].StringOr(""));
  EXPECT_EQ(handle["name"].StringOr(""), "site");
  EXPECT_EQ(handle["kind"].StringOr(""), "directory");

  const std::string max(kMaxWriteBytes, 'x');
  s->Frame(Call("1.2", "files", "writeText",
                R"({"handle":")" + id + R"(","path":"notes/../big.txt","text":")" + max + "\"}"));
  EXPECT_EQ(w.ReplyTo("1.2").code, "permission_denied");  // not a safe relative path
  s->Frame(Call("1.3", "files", "writeText", R"({"handle":")" + id + R"(","path":"big.txt","text":")" + max + "\"}"));
  EXPECT_TRUE(w.ReplyTo("1.3").ok) << w.ReplyTo("1.3").code;
  EXPECT_EQ(base::Stat(fp::Join(folder, "big.txt"))->size, static_cast<int64_t>(kMaxWriteBytes));
  s->Frame(Call("1.4", "files", "writeText",
                R"({"handle":")" + id + R"(","path":"big.txt","text":")" + max + "x\"}"));
  EXPECT_EQ(w.ReplyTo("1.4").code, "too_large");
  s->Frame(Call("1.5", "files", "mkdir", R"({"handle":")" + id + R"("})"));
  EXPECT_EQ(w.ReplyTo("1.5").code, "permission_denied");  // mkdir of the root itself
  s->Frame(Call("1.6", "files", "list", R"({"handle":")" + id + R"("})"));
  pageapps::Frame listed = w.ReplyTo("1.6");
  ASSERT_TRUE(listed.ok);
  EXPECT_NE(listed.value.find(R"("name":"big.txt")"), std::string::npos) << listed.value;

  // A new load: the kept folder is listed and its handle still works.
  Load(*s, r, "2");
  s->Frame(Call("2.1", "files", "kept"));
  pageapps::Frame kept = w.ReplyTo("2.1");
  ASSERT_TRUE(kept.ok);
  EXPECT_EQ(kept.value, R"([{"id":")" + id + R"(","name":"site","kind":"directory"}])");
  s->Frame(Call("2.2", "files", "stat", R"({"handle":")" + id + R"(","path":"big.txt"})"));
  EXPECT_NE(w.ReplyTo("2.2").value.find(R"("size":16777216)"), std::string::npos);
  // The grant removed in the settings: the handle is revoked.
  ASSERT_TRUE(host_->stores().grants->Delete([](const pageapps::Grant&) { return true; }));
  s->Frame(Call("2.3", "files", "list", R"({"handle":")" + id + R"("})"));
  EXPECT_EQ(w.ReplyTo("2.3").code, "revoked");
  s->Frame(Call("2.4", "files", "list", R"({"handle":"nope"})"));
  EXPECT_EQ(w.ReplyTo("2.4").code, "invalid");
}

TEST_F(PowersTest, AFileHandleReadsAndWritesOnlyItsFile) {
  pageapps::Record r = Install("yours", R"(["files"])");
  const std::string file = fp::Join(home_, "Projects/todo.txt");
  ASSERT_TRUE(base::WriteFile(file, "a\xff"));
  Window& w = NewWindow();
  auto s = Open(r, w);
  s->Frame(Call("1.1", "files", "chooseFile"));
  (void)w.ReplyTo("1.1");
  s->Frame(Native("1.1", file));
  const std::string id(json::Read(w.ReplyTo("1.1", 1).value).value()["id"].StringOr(""));
  s->Frame(Call("1.2", "files", "readText", R"({"handle":")" + id + R"(","path":"ignored"})"));
  EXPECT_EQ(w.ReplyTo("1.2").value, "\"a\\ufffd\"");
  s->Frame(Call("1.3", "files", "readBytes", R"({"handle":")" + id + R"("})"));
  EXPECT_EQ(w.ReplyTo("1.3").value, "\"" + base::Base64Encode("a\xff") + "\"");
  s->Frame(Call("1.4", "files", "list", R"({"handle":")" + id + R"("})"));
  EXPECT_EQ(w.ReplyTo("1.4").code, "invalid");
  // The app's own document is never written through the files power.
  s->Frame(Call("1.5", "files", "chooseFile"));
  (void)w.ReplyTo("1.5");
  s->Frame(Native("1.5", r.document_path));
  const std::string doc(json::Read(w.ReplyTo("1.5", 1).value).value()["id"].StringOr(""));
  s->Frame(Call("1.6", "files", "writeText", R"({"handle":")" + doc + R"(","text":"x"})"));
  EXPECT_EQ(w.ReplyTo("1.6").code, "permission_denied");
  // A handle of the load before is unknown.
  Load(*s, r, "2");
  s->Frame(Call("2.1", "files", "readText", R"({"handle":")" + id + R"("})"));
  EXPECT_EQ(w.ReplyTo("2.1").code, "revoked");
}

TEST_F(PowersTest, AWorkerThatWentAwayEndsWaitingRequestsAtOnce) {
  pageapps::Record r = Install("yours", R"(["files"])");
  const std::string folder = fp::Join(home_, "Projects/site");
  ASSERT_TRUE(base::MkdirAll(folder));
  Window& w = NewWindow();
  auto s = Open(r, w);
  s->Frame(Call("1.1", "files", "chooseFolder"));
  (void)w.ReplyTo("1.1");
  s->Frame(Native("1.1", folder));
  const std::string id(json::Read(w.ReplyTo("1.1", 1).value).value()["id"].StringOr(""));
  w.answer_fs = false;
  s->Frame(Call("1.2", "files", "list", R"({"handle":")" + id + R"("})"));
  s->Frame(Call("1.3", "files", "stat", R"({"handle":")" + id + R"("})"));
  for (int i = 0; i < 500 && w.Ops("fs").size() < 2; ++i) std::this_thread::sleep_for(10ms);
  const auto before = std::chrono::steady_clock::now();
  s->Frame(pageapps::Frame{.type = "worker", .name = "gone"});
  EXPECT_EQ(w.ReplyTo("1.2").code, "io_error");
  EXPECT_EQ(w.ReplyTo("1.3").code, "io_error");
  EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);
}

TEST_F(PowersTest, FullAccessAsksOnceWithTheTypedWordsThenRuns) {
  pageapps::Record r = Install("elsewhere", R"(["full-access"])");
  Window& w = NewWindow();
  auto s = Open(r, w);
  const std::string run = R"({"command":"sh","args":["-c","echo hi"]})";
  s->Frame(Call("1.1", "full-access", "run", run));
  ASSERT_TRUE(answers_.WaitAsked(1));
  ASSERT_EQ(answers_.Asked()[0].kind, "appFullAccess");
  answers_.Give({.choice = "allow", .text = "r hrinykujck"});
  EXPECT_EQ(w.ReplyTo("1.1").code, "dismissed");
  ASSERT_EQ(answers_.Asked().size(), 1u);
  const confirm::Ask q = answers_.Asked()[0];
  EXPECT_EQ(q.kind, "appFullAccess");
  EXPECT_EQ(q.action, "sh -c \"echo hi\"");
  EXPECT_EQ(q.target, "");
  EXPECT_TRUE(q.typed);
  EXPECT_EQ(q.origin, "unknown");
  EXPECT_EQ(q.answers, (std::vector<std::string>{"deny", "never", "allow"}));
  ASSERT_TRUE(q.code_change);

  s->Frame(Call("1.2", "full-access", "run", run));
  ASSERT_TRUE(answers_.WaitAsked(2));
  answers_.Give({.choice = "allow", .text = " R HRINYKUJCK "});
  appworker::Op exec = w.AnswerExec(0, {{.pid = 77},
                                        {.done = true, .exit = 0, .end = "exited",
                                         .value = R"({"stdout":"aGkK","stderr":null})"}});
  EXPECT_EQ(w.ReplyTo("1.2").value, R"({"exitCode":0,"stdout":"hi\n","stderr":"","end":"exited"})");
  ASSERT_TRUE(exec.exec);
  EXPECT_EQ(exec.exec->argv, (std::vector<std::string>{"sh", "-c", "echo hi"}));
  EXPECT_EQ(exec.exec->env, (std::vector<std::string>{"PATH=/login/bin", "HOME=/h"}));  // no FERNWICK_ variable
  EXPECT_EQ(exec.exec->dir, fp::Join(home_, "Projects"));

  // Again, without a question.
  s->Frame(Call("1.3", "full-access", "run", run));
  (void)w.AnswerExec(1, {{.done = true, .exit = 3, .end = "exited", .value = R"({"stdout":null,"stderr":null})"}});
  EXPECT_EQ(w.ReplyTo("1.3").value, R"({"exitCode":3,"stdout":"","stderr":"","end":"exited"})");
  EXPECT_EQ(answers_.Asked().size(), 2u);
}

TEST_F(PowersTest, FullAccessRefusesBadRunsBeforeAnyQuestion) {
  pageapps::Record r = Install("yours", R"(["full-access"])");
  Window& w = NewWindow();
  auto s = Open(r, w);
  const std::vector<std::string> bad = {
      R"({"command":"env","env":{"fernwick_x":"1"}})",
      "{\"command\":\"" + std::string(kMaxCommandBytes + 1, 'a') + "\"}",
      R"({"command":"ls","cwd":"relative"})",
  };
  // 16 MiB of control characters: six bytes each once escaped.
  std::string control = "{\"command\":\"cat\",\"stdin\":\"";
  for (size_t i = 0; i < kMaxStdinBytes; ++i) control += "\\u0001";
  control += "\"}";
  int n = 0;
  for (const std::string& args : {bad[0], bad[1], bad[2], control}) {
    const std::string id = "1." + std::to_string(++n);
    s->Frame(Call(id, "full-access", "run", args));
    EXPECT_EQ(w.ReplyTo(id).code, "invalid") << args.substr(0, 60);
  }
  s->Frame(Call("1.9", "full-access", "readText", R"({"path":"relative.txt"})"));
  EXPECT_EQ(w.ReplyTo("1.9").code, "invalid");
  EXPECT_TRUE(answers_.Asked().empty());
}

TEST_F(PowersTest, CommandsNotOnTheLoginPathAndCancelledRuns) {
  pageapps::Record r = Install("yours", R"(["full-access"])");
  pageapps::Grants& grants = *host_->stores().grants;
  ASSERT_TRUE(grants.Answer(r, "full-access", "", "allow", false, CodeOf(page_)));
  Window& w = NewWindow();
  auto s = Open(r, w);
  s->Frame(Call("1.1", "full-access", "run", R"({"command":"nosuch"})"));
  (void)w.AnswerExec(0, {{.done = true, .code = "not_found"}});
  // The login PATH did not change: no second try.
  pageapps::Frame missing = w.ReplyTo("1.1");
  EXPECT_EQ(missing.code, "invalid");
  EXPECT_EQ(missing.message,
            "The command was not found on this computer's login PATH, so install it or pass its full path.");
  fresh_path_ = "/new/bin";
  s->Frame(Call("1.2", "full-access", "run", R"({"command":"tool"})"));
  (void)w.AnswerExec(1, {{.done = true, .code = "not_found"}});
  appworker::Op second = w.AnswerExec(2, {{.done = true, .exit = 0, .end = "exited", .value = "{}"}});
  EXPECT_EQ(second.exec->env, (std::vector<std::string>{"PATH=/new/bin", "HOME=/h"}));
  EXPECT_TRUE(w.ReplyTo("1.2").ok);

  // Cancelling a run kills it; the reply says "stopped" once it ended.
  s->Frame(Call("1.3", "full-access", "run", R"({"command":"sleep","args":["60"]})"));
  appworker::Op exec = w.AnswerExec(3, {{.pid = 9}});
  s->Frame(pageapps::Frame{.type = "cancel", .id = "1.3"});
  for (int i = 0; i < 500 && w.Ops("kill").empty(); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(w.Ops("kill").size(), 1u);
  EXPECT_EQ(w.Ops("kill")[0].kill->run, exec.id);
  EXPECT_EQ(w.Ops("kill")[0].kill->end, "stopped");
  w.Back({.id = exec.id, .done = true, .end = "stopped", .value = R"({"stdout":null,"stderr":null})"});
  EXPECT_EQ(w.ReplyTo("1.3").value, R"({"exitCode":null,"stdout":"","stderr":"","end":"stopped"})");
}

TEST_F(PowersTest, FullAccessFilesAnywhereButTheConfigurationFolder) {
  pageapps::Record r = Install("yours", R"(["full-access"])");
  ASSERT_TRUE(host_->stores().grants->Answer(r, "full-access", "", "allow", false, CodeOf(page_)));
  Window& w = NewWindow();
  auto s = Open(r, w);
  const std::string out = fp::Join(home_, "Projects/../out.txt");
  s->Frame(Call("1.1", "full-access", "writeText", R"({"path":")" + out + R"(","text":"hi"})"));
  EXPECT_TRUE(w.ReplyTo("1.1").ok) << w.ReplyTo("1.1").code;
  EXPECT_EQ(base::ReadFile(fp::Join(home_, "out.txt")).value_or(""), "hi");
  const std::string inside = fp::Join(config_, "apps/x.txt");
  s->Frame(Call("1.2", "full-access", "writeText", R"({"path":")" + inside + R"(","text":"hi"})"));
  EXPECT_EQ(w.ReplyTo("1.2").code, "permission_denied");
  s->Frame(Call("1.3", "full-access", "writeText", R"({"path":")" + r.document_path + R"(","text":"<html></html>"})"));
  EXPECT_TRUE(w.ReplyTo("1.3").ok);
  EXPECT_EQ(Notes(), (std::vector<std::string>{"before " + fp::Join(home_, "out.txt"),
                                               "wrote " + fp::Join(home_, "out.txt"), "before " + inside,
                                               "failed " + inside, "before " + r.document_path,
                                               "wrote " + r.document_path}));
}

}  // namespace
}  // namespace fernwick::appfiles
