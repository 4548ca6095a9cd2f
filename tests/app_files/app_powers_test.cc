// The files and full-access powers of an installed app's window, through
// the stand-in window (tests/fakewindow) and its own --app-worker, with the
// core under a stand-in desktop app that answers the questions.
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

#include <fmt/format.h>

#include "core/trust/code_identity/codeset.h"
#include "lib/base/encoding.h"
#include "lib/base/file_util.h"
#include "lib/base/process.h"
#include "lib/base/strings.h"
#include "lib/json/reader.h"
#include "lib/json/writer.h"
#include "tests/fakewindow/control.h"
#include "tests/shelleffects/effects_fixture.h"

namespace fernwick::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr char kID[] = "0123456789abcdef";

std::string AppPage(const std::string& can, const std::string& script = "let n = 1;") {
  return R"(<html><head><title>Ledger</title><script type="text/x-wisp-app">{"can":)" + can +
         R"(}</script></head><body><script>)" + script + "</script></body></html>\n";
}

std::string Code(const std::string& page) { return codeset::Of(page)->HashV2; }

std::string Q(const std::string& s) { return json::WriteScript(json::Value(s)); }

// The process ids of the --app-worker children whose HOME is home.
std::vector<pid_t> Workers(const std::string& home) {
  std::vector<pid_t> out;
  DIR* d = ::opendir("/proc");
  if (!d) return out;
  while (dirent* e = ::readdir(d)) {
    const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
    if (pid <= 0) continue;
    const std::string dir = std::string("/proc/") + e->d_name;
    const std::string cmd = base::ReadFile(dir + "/cmdline").value_or("");
    const std::string env = base::ReadFile(dir + "/environ").value_or("");
    if (base::Contains(cmd, std::string("\0--app-worker", 13)) &&
        base::Contains(env, std::string("HOME=") + home + std::string("\0", 1)))
      out.push_back(pid);
  }
  ::closedir(d);
  return out;
}

class AppPowers : public ShellEffects {
 protected:
  // Installs the app of this owner over page (its code accepted) at rel,
  // starts the core with these settings and opens the app's window with its
  // page loaded as load "1".
  void Launch(const std::string& owner, const std::string& page, const std::string& rel = "Projects/ledger.html",
              const std::string& fields = "") {
    f_.base = f_.home + "/.config";
    f_.config_dir = f_.base + "/fernwick";
    fs::create_directories(f_.config_dir + "/apps");
    f_.extra_env["FERNWICK_APP_WINDOW"] = FAKEWINDOW_JS;
    page_ = page;
    doc_ = Put(rel, page);
    const std::string entries = f_.home + "/.local/share/applications";
    fs::create_directories(entries);
    const std::string entry = entries + "/fernwick-pageapp-" + kID + ".desktop";
    std::ofstream(entry) << "[Desktop Entry]\nType=Application\nName=Ledger\nX-Fernwick-InstallID=" << kID << "\n";
    std::ofstream(f_.config_dir + "/apps/installed-v2.json") << fmt::format(
        R"({{"version":2,"minReader":2,"apps":[{{"id":"{}","name":"Ledger","documentPath":{},"launcherPath":{},)"
        R"("installedAt":"2026-01-02T03:04:05Z","owner":"{}","code":{{"accepted":["{}"]}}}}]}})",
        kID, Q(doc_), Q(entry), owner, Code(page));
    Start(fields);
    base::ProcessOptions o;
    o.argv = {f_.Program(), "--app", kID};
    o.env = f_.Env();
    o.in = o.out = o.err = base::Stdio::kNull;
    auto forward = base::Process::Start(o);
    ASSERT_TRUE(forward && forward->Wait());
    w_ = FakeWindow::Connect(f_.home, kID);
    ASSERT_TRUE(w_) << "the window did not open its control channel";
    ASSERT_FALSE(w_->LoadPage("1").empty()) << "the page came without a served token";
  }
  // The next reply to call id after the ones read already (null when none
  // came).
  json::Value Reply(const std::string& id, FakeWindow::Limit limit = FakeWindow::kWait) {
    size_t at = 0;
    json::Value r = w_->Find(
        [&](const json::Value& v) { return v["type"].StringOr("") == "reply" && v["id"].StringOr("") == id; },
        next_[id], limit, &at);
    if (!r.IsNull()) next_[id] = at + 1;
    return r;
  }
  json::Value Call(const std::string& id, const std::string& power, const std::string& method,
                   const std::string& args = "", bool user = false) {
    w_->Call(id, power, method, args, user);
    return Reply(id);
  }
  void Native(const std::string& id, const std::string& path) {
    w_->Send(R"({"type":"native","id":)" + Q(id) + R"(,"value":)" + (path.empty() ? "null" : R"({"path":)" + Q(path) + "}") + "}");
  }
  // Picks path in a chooser of method; the handle's value.
  json::Value Pick(const std::string& id, const std::string& method, const std::string& path,
                   const std::string& args = "") {
    json::Value go = Call(id, "files", method, args);
    EXPECT_TRUE(go["native"].BoolOr(false)) << json::WriteScript(go);
    Native(id, path);
    return Reply(id)["value"];
  }
  // The pending question of this kind as the snapshot shows it.
  json::Value Question(const std::string& kind) {
    return WaitRequest([&](const json::Value& q) { return q["kind"].StringOr("") == kind; });
  }
  RawAnswer Answer(const json::Value& q, const std::string& answer, const std::string& text) {
    return Act("request.answer", fmt::format(R"({{"id":{},"revision":{},"answer":"{}","text":{}}})",
                                             Q(std::string(q["id"].StringOr(""))), q["revision"].IntOr(0), answer,
                                             Q(text)));
  }
  json::Value Record() {
    json::Value store = JSON(base::ReadFile(f_.config_dir + "/apps/installed-v2.json").value_or("null"));
    return store["apps"].IsArray() && !store["apps"].array().empty() ? store["apps"].array()[0] : json::Value();
  }

  // The person's own app in a trusted folder, its window loaded: its load
  // is matched, so a notification and a full-access run are answered.
  void UsesItsPowersInATrustedFolder() {
    const std::string page = AppPage(R"(["full-access","notifications"])");
    Launch("yours", page, "Tools/ledger.html", fmt::format(R"("trustedFolders":[{}])", Q(f_.home + "/Tools")));
    if (HasFatalFailure()) return;
    json::Value shown = Call("1.1", "notifications", "show", R"({"title":"Saved","body":"All done"})", true);
    EXPECT_TRUE(shown["ok"].BoolOr(false)) << json::WriteScript(shown);
    w_->Call("1.2", "full-access", "run", R"({"command":"sh","args":["-c","echo hi"]})", true);
    json::Value q = Question("appFullAccess");
    ASSERT_FALSE(q.IsNull()) << "no full-access question";
    ASSERT_EQ(AnswerRequest(q, "allow").status, 200);
    json::Value ran = Reply("1.2");
    EXPECT_EQ(ran["value"]["stdout"].StringOr(""), "hi\n") << json::WriteScript(ran);
  }

  std::unique_ptr<FakeWindow> w_;
  std::map<std::string, size_t> next_;
  std::string page_, doc_;
};

TEST_F(AppPowers, ChoosersRetryWithTheReasonAndKeptFoldersOutliveTheLoad) {
  ASSERT_NO_FATAL_FAILURE(Launch("yours", AppPage(R"(["files"])")));
  // Cancelling the first chooser is no error.
  ASSERT_TRUE(Call("1.1", "files", "chooseFolder")["native"].BoolOr(false));
  Native("1.1", "");
  json::Value cancelled = Reply("1.1");
  EXPECT_TRUE(cancelled["ok"].BoolOr(false));
  EXPECT_FALSE(cancelled.object().Contains("value")) << json::WriteScript(cancelled);
  // The home folder: the chooser again with why, and a cancel then refused.
  ASSERT_TRUE(Call("1.2", "files", "chooseFolder")["native"].BoolOr(false));
  Native("1.2", f_.home);
  json::Value again = Reply("1.2");
  EXPECT_TRUE(again["native"].BoolOr(false));
  EXPECT_EQ(again["message"].StringOr(""),
            "An HTML file app cannot use your whole home folder or anything above it. Choose a folder inside it, "
            "such as Documents or a project folder. Apps that need everything ask for full access.");
  Native("1.2", "");
  EXPECT_EQ(Reply("1.2")["code"].StringOr(""), "permission_denied");

  // A kept folder: listed by "kept" after a reload, revoked once its grant goes.
  const std::string site = Folder("Projects/site");
  json::Value handle = Pick("1.3", "chooseFolder", site, R"({"keep":true})");
  const std::string id(handle["id"].StringOr(""));
  ASSERT_EQ(id.size(), 32u) << json::WriteScript(handle);
  ASSERT_FALSE(w_->LoadPage("2").empty());
  json::Value kept = Call("2.1", "files", "kept");
  EXPECT_EQ(json::WriteScript(kept["value"]), R"([{"id":")" + id + R"(","name":"site","kind":"directory"}])");

  // 16 MiB write; one byte more is too large.
  const std::string max(16 << 20, 'a');
  json::Value wrote = Call("2.2", "files", "writeText", R"({"handle":")" + id + R"(","path":"big.txt","text":")" + max + "\"}");
  EXPECT_TRUE(wrote["ok"].BoolOr(false)) << json::WriteScript(wrote).substr(0, 300);
  EXPECT_EQ(fs::file_size(site + "/big.txt"), max.size());
  json::Value over = Call("2.3", "files", "writeText", R"({"handle":")" + id + R"(","path":"big.txt","text":")" + max + "a\"}");
  EXPECT_EQ(over["code"].StringOr(""), "too_large");

  // "list" on a file handle is invalid.
  const std::string file = Put("Projects/todo.txt", "milk");
  const std::string fh(Pick("2.4", "chooseFile", file)["id"].StringOr(""));
  EXPECT_EQ(Call("2.5", "files", "readText", R"({"handle":")" + fh + R"("})")["value"].StringOr(""), "milk");
  EXPECT_EQ(Call("2.6", "files", "list", R"({"handle":")" + fh + R"("})")["code"].StringOr(""), "invalid");

  ASSERT_EQ(Act("app.removeFolder", fmt::format(R"({{"id":"{}","root":"{}"}})", kID, id)).status, 200);
  EXPECT_EQ(Call("2.7", "files", "list", R"({"handle":")" + id + R"("})")["code"].StringOr(""), "revoked");
}

TEST_F(AppPowers, AWorkerThatIsKilledEndsTheRequestsWaitingForItAtOnce) {
  ASSERT_NO_FATAL_FAILURE(Launch("yours", AppPage(R"(["files"])")));
  const std::string id(Pick("1.1", "chooseFolder", Folder("Projects/site"))["id"].StringOr(""));
  ASSERT_TRUE(Call("1.2", "files", "stat", R"({"handle":")" + id + R"("})")["ok"].BoolOr(false));
  std::vector<pid_t> workers = Workers(f_.home);
  ASSERT_EQ(workers.size(), 1u);
  ASSERT_EQ(::kill(workers[0], SIGSTOP), 0);
  const auto sent = std::chrono::steady_clock::now();
  w_->Call("1.3", "files", "list", R"({"handle":")" + id + R"("})");
  w_->Call("1.4", "files", "stat", R"({"handle":")" + id + R"("})");
  EXPECT_TRUE(Reply("1.3", 500ms).IsNull());  // waiting for the stopped worker
  ASSERT_EQ(::kill(workers[0], SIGKILL), 0);
  EXPECT_EQ(Reply("1.3", FakeWindow::kUntilItComes)["code"].StringOr(""), "io_error");
  EXPECT_EQ(Reply("1.4", FakeWindow::kUntilItComes)["code"].StringOr(""), "io_error");
  // Sooner than a call's 30 s limit, which runs from its coming in (after
  // it was sent) and ends it the same way, could have: the kill did.
  EXPECT_LT(std::chrono::steady_clock::now() - sent, 30s);
}

TEST_F(AppPowers, FullAccessAsksWithTheTypedWordsOnceThenRunsInACleanedLoginEnvironment) {
  ASSERT_NO_FATAL_FAILURE(Launch("elsewhere", AppPage(R"(["full-access"])")));
  const std::string echo = R"({"command":"sh","args":["-c","echo hi"]})";
  w_->Call("1.1", "full-access", "run", echo);
  json::Value q = Question("appFullAccess");
  ASSERT_FALSE(q.IsNull());
  EXPECT_EQ(q["action"].StringOr(""), "sh -c \"echo hi\"");
  EXPECT_TRUE(q["typed"].BoolOr(false));
  // Lower-case words are refused; the question stays, and closing it ends
  // the call "dismissed".
  RawAnswer wrong = Answer(q, "allow", "r hrinykujck");
  EXPECT_EQ(Refused(wrong)["code"].StringOr(""), "bad-arguments");
  ASSERT_EQ(AnswerRequest(q, "deny").status, 200);
  EXPECT_EQ(Reply("1.1")["code"].StringOr(""), "dismissed");

  // A click asks again at once; the words with spaces around them pass.
  w_->Call("1.2", "full-access", "run", echo, true);
  q = Question("appFullAccess");
  ASSERT_EQ(Answer(q, "allow", " R HRINYKUJCK ").status, 200);
  EXPECT_EQ(json::WriteScript(Reply("1.2")["value"]), R"({"exitCode":0,"stdout":"hi\n","stderr":"","end":"exited"})");
  // Again without a question; the core's own variables never reach it.
  json::Value env = Call("1.3", "full-access", "run", R"({"command":"env"})");
  const std::string out(env["value"]["stdout"].StringOr(""));
  EXPECT_TRUE(base::Contains(out, "HOME=" + f_.home)) << out;
  EXPECT_FALSE(base::Contains(out, "FERNWICK_")) << out;
  EXPECT_EQ(Call("1.4", "full-access", "run", R"({"command":"env","env":{"fernwick_x":"1"}})")["code"].StringOr(""),
            "invalid");
}

TEST_F(AppPowers, AnAppInAServedTrustedFolderUsesItsPowers) { UsesItsPowersInATrustedFolder(); }

TEST_F(AppPowers, AnAppInATrustedFolderOnItsOwnSiteUsesItsPowers) {
  f_.KeepTrustedFoldersUnserved();
  UsesItsPowersInATrustedFolder();
}

TEST_F(AppPowers, AnOutsideScriptThatIsNotPinnedRefusesFullAccessAndOffersToFixIt) {
  const std::string script = "https://cdn.example.com/x@1.2.3/x.js";
  ASSERT_NO_FATAL_FAILURE(
      Launch("yours", AppPage(R"(["full-access"])") + "<script src=\"" + script + "\"></script>\n"));
  json::Value r = Call("1.1", "full-access", "run", R"({"command":"true"})");
  EXPECT_EQ(r["code"].StringOr(""), "unpinned_script") << json::WriteScript(r);
  EXPECT_EQ(r["url"].StringOr(""), script);
  // The offer comes as its own question; declining it changes nothing.
  json::Value q = Question("appUnpinned");
  ASSERT_FALSE(q.IsNull());
  ASSERT_EQ(AnswerRequest(q, "deny").status, 200);
  EXPECT_EQ(base::ReadFile(doc_).value_or(""), page_);
}

TEST_F(AppPowers, FullAccessRunsAndTheirLimits) {
  ASSERT_NO_FATAL_FAILURE(Launch("yours", AppPage(R"(["full-access"])")));
  w_->Call("1.1", "full-access", "run", R"({"command":"true"})");
  ASSERT_EQ(AnswerRequest(Question("appFullAccess"), "allow").status, 200);
  ASSERT_EQ(Reply("1.1")["value"]["exitCode"].IntOr(-1), 0);

  // A command of 4,096 bytes passes the checks (and is looked up); 4,097 not.
  const std::string on_path =
      "The command was not found on this computer's login PATH, so install it or pass its full path.";
  json::Value long_ok = Call("1.2", "full-access", "run", "{\"command\":\"" + std::string(4096, 'x') + "\"}");
  EXPECT_EQ(long_ok["code"].StringOr(""), "invalid");
  EXPECT_EQ(long_ok["message"].StringOr(""), on_path);
  json::Value too_long = Call("1.3", "full-access", "run", "{\"command\":\"" + std::string(4097, 'x') + "\"}");
  EXPECT_EQ(too_long["code"].StringOr(""), "invalid");
  EXPECT_NE(too_long["message"].StringOr(""), on_path);
  EXPECT_EQ(Call("1.4", "full-access", "run", R"({"command":"no-such-command-here"})")["message"].StringOr(""),
            on_path);

  // 16 MiB of input that the core's line escapes past the worker's 24 MiB
  // is refused, while a run already going on ends as it would.
  w_->Call("1.5", "full-access", "run", R"({"command":"sh","args":["-c","sleep 1; echo done"]})");
  json::Value huge =
      Call("1.6", "full-access", "run", "{\"command\":\"cat\",\"stdin\":\"" + std::string(16 << 20, '<') + "\"}");
  EXPECT_EQ(huge["code"].StringOr(""), "invalid");
  EXPECT_EQ(json::WriteScript(Reply("1.5")["value"]), R"({"exitCode":0,"stdout":"done\n","stderr":"","end":"exited"})");

  // Cancelling a run ends it "stopped".
  // The cancel is sent once the command runs (its first output came).
  w_->Call("1.7", "full-access", "run", R"({"command":"sh","args":["-c","echo up; exec sleep 30"],"stream":true})");
  ASSERT_FALSE(w_->Find([](const json::Value& v) {
                   return v["type"].StringOr("") == "event" && v["id"].StringOr("") == "1.7";
                 }).IsNull());
  w_->Send(R"({"type":"cancel","id":"1.7"})");
  json::Value stopped = Reply("1.7");
  EXPECT_EQ(stopped["value"]["end"].StringOr(""), "stopped") << json::WriteScript(stopped);
}

TEST_F(AppPowers, WritingItsOwnDocumentIsTheAppsWriteNotAnOutsideEdit) {
  ASSERT_NO_FATAL_FAILURE(Launch("elsewhere", AppPage(R"(["full-access"])")));
  // Under the configuration folder: refused (after the question, which
  // names the file action and its cleaned path).
  const std::string inside = f_.config_dir + "/apps/x.json";
  w_->Call("1.1", "full-access", "writeText", R"({"path":)" + Q(f_.config_dir + "/apps//../apps/x.json") +
                                                  R"(,"text":"{}"})");
  json::Value q = Question("appFullAccess");
  EXPECT_EQ(q["action"].StringOr(""), "write");
  EXPECT_EQ(q["target"].StringOr(""), inside);
  ASSERT_EQ(Answer(q, "allow", "R HRINYKUJCK").status, 200);
  EXPECT_EQ(Reply("1.1")["code"].StringOr(""), "permission_denied");
  EXPECT_FALSE(fs::exists(inside));

  const std::string next = AppPage(R"(["full-access"])", "let n = 2;");
  json::Value wrote = Call("1.2", "full-access", "writeText", R"({"path":)" + Q(doc_) + R"(,"text":)" + Q(next) + "}");
  ASSERT_TRUE(wrote["ok"].BoolOr(false)) << json::WriteScript(wrote);
  EXPECT_EQ(base::ReadFile(doc_).value_or(""), next);
  // The app's own write: its new code waits for the person (an outside
  // edit of this code, reaching nothing new, would have been taken).
  ASSERT_TRUE(Eventually([&] { return Record()["code"]["pending"].StringOr("") == Code(next); }))
      << json::WriteScript(Record());
  std::this_thread::sleep_for(1s);  // the file watch has seen the change by now
  EXPECT_EQ(Record()["code"]["pending"].StringOr(""), Code(next));
  // So its next call asks the person about the new code first.
  w_->Call("1.3", "full-access", "readText", R"({"path":)" + Q(doc_) + "}");
  EXPECT_FALSE(Question("appCodeChange").IsNull());
}

}  // namespace
}  // namespace fernwick::testing
