// Pages in browser tabs calling a background service of the running core:
// the page is a plain HTTP client that sends its Document-URL and the save
// token of its load; the service runs in real node under the services'
// sandbox; the person answers through the desktop app's pending questions.
#include <sys/xattr.h>
#include <unistd.h>

#include <future>

#include <fmt/format.h>

#include "lib/base/file_util.h"
#include "lib/base/strings.h"
#include "lib/json/writer.h"
#include "tests/services/services_fixture.h"

namespace fernwick::testing {
namespace {

#define SKIP_WITHOUT_SERVICES() \
  if (std::string why = Missing(); !why.empty()) GTEST_SKIP() << why

constexpr std::string_view kInvalid =
    R"({"ok":false,"code":"invalid","message":"The call's arguments or handle are invalid, so check the parameter types, lengths, and handle ID passed to WispJS."})";
constexpr std::string_view kNeverText =
    "This page may never call this service. Remove the answer in Settings \u203a Apps to ask again.";

// The service "notes": echo answers at once after one progress report,
// slow sleeps a second past its own 300 ms limit, wait runs for a minute.
const std::string kNotes = R"(<!doctype html>
<html><head><title>Notes</title>
<script type="text/x-wisp-app">
{"window": "none", "provides": {"name": "notes", "summary": "Keeps notes.",
  "ops": {"echo": {"label": "Echo", "args": {"text": {"type": "string"}}}, "slow": {"label": "Slow", "timeoutMs": 300},
          "wait": {"label": "Wait"}}}}
</script>
<script type="text/x-wisp-service">
service.op("echo", (args, ctx) => { ctx.progress({half: true}); return {text: args.text, caller: ctx.caller}; });
service.op("slow", () => new Promise((r) => setTimeout(() => r({slept: true}), 1000)));
service.op("wait", () => new Promise((r) => setTimeout(() => r(null), 60000)));
</script>
</head><body></body></html>
)";

constexpr std::string_view kRelayOff =
    "live sync relay is off for installed HTML file apps and HTML files with wire helpers or linked agent sessions";

const std::string kTab = "<!doctype html><html><head><title>Tab</title></head><body>tab</body></html>\n";

bool MarkDownloaded(const std::string& path, const std::string& origin) {
  return setxattr(path.c_str(), "user.xdg.origin.url", origin.data(), origin.size(), 0) == 0;
}

class ServiceCalls : public Services {
 protected:
  struct Tab {
    std::string path, host, url, token;
  };

  void SetUpService() {
    StartServices();
    service_ = InstallService("docs/notes.html", kNotes);
  }
  Tab Loaded(const std::string& host, const std::string& target, const std::string& path) {
    Tab t{path, host, "http://" + host + target, ""};
    EXPECT_TRUE(Eventually([&] {
      RawAnswer page = Page(host, target);
      t.token = TokenOf(page.body);
      return page.status == 200 && !t.token.empty();
    })) << target;
    return t;
  }
  // A single file opened as the person opens it.
  Tab OpenTab(const std::string& rel, const std::string& markup = kTab) {
    const std::string path = Put(rel, markup);
    const std::string url = Open(path);
    const std::string host = url.substr(7, url.find('/', 7) - 7);
    return Loaded(host, url.substr(7 + host.size()), path);
  }
  RawAnswer Send(const Tab& t, const std::string& body) {
    return ParseAnswer(RawExchange(
        app_->port, "POST /_/service-call/" + t.token + " HTTP/1.1\r\nHost: " + t.host +
                        "\r\nConnection: close\r\nSec-Fetch-Site: same-origin\r\nOrigin: http://" + t.host +
                        "\r\nContent-Type: application/json\r\nDocument-URL: " + t.url +
                        "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body,
        60000));
  }
  std::string Invoke(const Tab& t, const std::string& id, const std::string& op = "echo",
                     const std::string& extra = "") {
    const std::string args = op == "echo" ? R"(,"args":{"text":"hi"})" : "";
    return Send(t, fmt::format(R"({{"type":"invoke","id":"{}","service":"notes","op":"{}"{}{}}})", id, op, args,
                               extra))
        .body;
  }
  std::string Started(const std::string& id) { return fmt::format(R"({{"ok":true,"value":{{"id":"{}"}}}})", id); }
  std::string Result(const Tab& t, const std::string& id) {
    return Send(t, fmt::format(R"({{"type":"result","id":"{}"}})", id)).body;
  }
  std::string Final(const Tab& t, const std::string& id) {
    std::string r;
    Eventually([&] {
      r = Result(t, id);
      return r != R"({"ok":false,"code":"running"})";
    });
    return r;
  }
  // Invokes while answering the question it raises; (reply, question).
  std::pair<std::string, json::Value> Asked(const Tab& t, const std::string& id, const std::string& answer,
                                            const std::string& op = "echo") {
    auto call = std::async(std::launch::async, [&] { return Invoke(t, id, op); });
    json::Value q = Services::Answer("serviceCaller", answer);
    return {call.get(), q};
  }
  // A tab's event stream, read until it ends or has been quiet for quiet_ms.
  std::future<std::string> Stream(const Tab& t, int quiet_ms) {
    const std::string req = "GET /_/service-events/" + t.token + " HTTP/1.1\r\nHost: " + t.host +
                            "\r\nConnection: close\r\nSec-Fetch-Site: same-origin\r\nDocument-URL: " + t.url +
                            "\r\n\r\n";
    return std::async(std::launch::async, [this, req, quiet_ms] { return RawExchange(app_->port, req, quiet_ms); });
  }
  // The tab's document posted to its live relay, as live sync sends it.
  RawAnswer Relay(const Tab& t) {
    const std::string body = R"({"document":)" + json::Quoted(kTab) + "}";
    return ParseAnswer(RawExchange(
        app_->port, "POST /_/sync HTTP/1.1\r\nHost: " + t.host +
                        "\r\nConnection: close\r\nSec-Fetch-Site: same-origin\r\nOrigin: http://" + t.host +
                        "\r\nContent-Type: application/json\r\nDocument-URL: " + t.url +
                        "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body,
        60000));
  }
  static bool RelayOff(const RawAnswer& a) { return a.status == 403 && base::Contains(a.body, kRelayOff); }
  std::string Grants() { return base::ReadFile(f_.config_dir + "/services/grants.json").value_or(""); }
  bool NoQuestion() {
    json::Value reqs = Snapshot()["requests"];
    if (!reqs.IsArray()) return true;
    for (const json::Value& r : reqs.array())
      if (r["kind"].StringOr("") == "serviceCaller") return false;
    return true;
  }

  std::string service_;
};

TEST_F(ServiceCalls, CallsTheirStreamAndThePagesLimits) {
  SKIP_WITHOUT_SERVICES();
  SetUpService();
  const Tab t = OpenTab("tools/tools.html");

  // Refused before any question.
  RawAnswer run = Send(t, R"({"type":"run"})");
  EXPECT_EQ(run.status, 400);
  EXPECT_EQ(run.header["content-type"], "application/json");
  EXPECT_EQ(run.body, kInvalid);
  EXPECT_EQ(Invoke(t, "00112233445566a"), kInvalid);
  EXPECT_EQ(Result(t, "00112233445566aa"), R"({"ok":false,"code":"unknown_call"})");
  EXPECT_EQ(Send(t, R"({"type":"describe","service":"notes"})").body,
            R"({"ok":true,"value":{"name":"notes","ops":["echo","slow","wait"],"summary":"Keeps notes."}})");
  EXPECT_EQ(JSON(Send(t, R"({"type":"describe","service":"mail"})").body)["code"].StringOr(""),
            "service_not_installed");
  EXPECT_TRUE(NoQuestion());

  // The first invoke asks; the page's own folder in home may be answered for.
  auto stream = Stream(t, 8000);
  auto [first, q] = Asked(t, "00112233445566aa", "allow-file");
  EXPECT_EQ(first, Started("00112233445566aa"));
  EXPECT_EQ(json::WriteScript(q["answers"]), R"(["deny","never","allow-file","allow-folder"])") << json::WriteScript(q);
  EXPECT_EQ(q["folder"].StringOr(""), "tools");
  EXPECT_EQ(q["detail"].StringOr(""), "Notes");
  const std::string echoed = Final(t, "00112233445566aa");
  EXPECT_EQ(echoed, fmt::format(R"({{"ok":true,"value":{{"text":"hi","caller":{{"kind":"page","label":"tools.html","origin":"file:{}"}}}}}})",
                                t.path));
  const std::string grants = Grants();
  EXPECT_TRUE(base::Contains(grants, fmt::format(R"("callerOrigin": "file:{}")", t.path))) << grants;

  // A page the person let call a service is kept out of the live relay;
  // another page of the folder is not.
  RawAnswer relayed = Relay(t);
  EXPECT_TRUE(RelayOff(relayed)) << relayed.status << " " << relayed.body;
  relayed = Relay(OpenTab("tools/plain.html"));
  EXPECT_EQ(relayed.status, 200) << relayed.body;

  // The kept answer lets the next calls through without a question.
  EXPECT_EQ(Invoke(t, "00112233445566ab", "wait"), Started("00112233445566ab"));
  EXPECT_EQ(Result(t, "00112233445566ab"), R"({"ok":false,"code":"running"})");
  EXPECT_EQ(Send(t, R"({"type":"cancel","id":"00112233445566ab"})").body, R"({"ok":true,"value":null})");
  EXPECT_EQ(Final(t, "00112233445566ab"), R"({"ok":false,"code":"cancelled","message":"The call was stopped."})");

  // Four running calls fill the page.
  for (int i = 0; i < 4; i++) {
    const std::string id = fmt::format("100000000000000{}", i);
    EXPECT_EQ(Invoke(t, id, "wait"), Started(id));
  }
  EXPECT_EQ(JSON(Invoke(t, "1000000000000004"))["code"].StringOr(""), "busy");
  for (int i = 0; i < 4; i++) Send(t, fmt::format(R"({{"type":"cancel","id":"100000000000000{}"}})", i));
  for (int i = 0; i < 4; i++) Final(t, fmt::format("100000000000000{}", i));

  // The op's own limit applies unless the page gives one; 2000000 ms is
  // taken as the 900 s cap, so the slow op finishes.
  EXPECT_EQ(Invoke(t, "2000000000000000", "slow"), Started("2000000000000000"));
  EXPECT_EQ(JSON(Final(t, "2000000000000000"))["code"].StringOr(""), "timeout");
  EXPECT_EQ(Invoke(t, "2000000000000001", "slow", R"(,"timeoutMs":2000000)"), Started("2000000000000001"));
  EXPECT_EQ(Final(t, "2000000000000001"), R"({"ok":true,"value":{"slept":true}})");

  const std::string lines = stream.get();
  EXPECT_NE(lines.find("application/x-ndjson"), std::string::npos) << lines;
  const size_t hello = lines.find(R"({"type":"hello"})");
  const size_t progress = lines.find(R"({"type":"progress","id":"00112233445566aa","data":{"half":true}})");
  const size_t result = lines.find(R"({"type":"result","id":"00112233445566aa","ok":true,"value":{"text":"hi")");
  const size_t cancelled = lines.find(
      R"({"type":"result","id":"00112233445566ab","ok":false,"code":"cancelled","message":"The call was stopped."})");
  EXPECT_NE(hello, std::string::npos) << lines;
  EXPECT_NE(progress, std::string::npos) << lines;
  EXPECT_NE(result, std::string::npos) << lines;
  EXPECT_NE(cancelled, std::string::npos) << lines;
  EXPECT_LT(hello, progress);
  EXPECT_LT(progress, result);
  EXPECT_LT(result, cancelled);
  // The calls' lines are written off their threads, soon after.
  std::string activity;
  EXPECT_TRUE(Eventually([&] {
    activity = base::ReadFile(f_.config_dir + "/apps/" + service_ + "/activity.jsonl").value_or("");
    return base::Contains(activity, R"("kind":"service-call")");
  })) << activity;
  EXPECT_TRUE(base::Contains(activity, R"("kind":"grant")")) << activity;
}

TEST_F(ServiceCalls, SixtyCallsAMinuteThenTheSharedText) {
  SKIP_WITHOUT_SERVICES();
  SetUpService();
  const Tab t = OpenTab("tools/tools.html");
  ASSERT_EQ(Asked(t, "3000000000000000", "allow-file").first, Started("3000000000000000"));
  Final(t, "3000000000000000");
  for (int i = 1; i < 60; i++) {
    const std::string id = fmt::format("3{:015x}", i);
    ASSERT_EQ(Invoke(t, id), Started(id)) << i;
    Final(t, id);
  }
  json::Value limited = JSON(Invoke(t, "4000000000000000"));
  EXPECT_EQ(limited["code"].StringOr(""), "rate_limited");
  EXPECT_EQ(limited["message"].StringOr(""),
            "This HTML file app reached 60 Ask AI requests in an hour and the person did not allow more today, so "
            "wait before sending another request.");
}

TEST_F(ServiceCalls, DenyNeverAndADownloadedPageAskedAgainOnceDownloadedAgain) {
  SKIP_WITHOUT_SERVICES();
  SetUpService();
  // A page directly in home is offered the file alone; never is kept.
  const Tab home = OpenTab("direct.html");
  auto [never, q] = Asked(home, "5000000000000000", "never");
  EXPECT_EQ(json::WriteScript(q["answers"]), R"(["deny","never","allow-file"])");
  EXPECT_EQ(JSON(never)["code"].StringOr(""), "never");
  EXPECT_EQ(JSON(never)["message"].StringOr(""), kNeverText);
  EXPECT_EQ(JSON(Invoke(home, "5000000000000001"))["message"].StringOr(""), kNeverText);
  EXPECT_EQ(JSON(Send(home, R"({"type":"describe","service":"notes"})").body)["code"].StringOr(""), "never");
  EXPECT_TRUE(NoQuestion());

  // A downloaded page the person made their own.
  const std::string path = Put("tools/got.html", kTab);
  if (!MarkDownloaded(path, "https://example.com/got.html")) GTEST_SKIP() << "this file system keeps no user attributes";
  const Tab got = OpenTab("tools/got.html");
  EXPECT_EQ(JSON(Invoke(got, "6000000000000000"))["code"].StringOr(""), "caller_untrusted");
  RunOutput trusted = RunFernwick(f_, {"trust", path});
  ASSERT_EQ(trusted.code, 0) << trusted.err;
  EXPECT_EQ(Asked(got, "6000000000000001", "allow-file").first, Started("6000000000000001"));
  const std::string grants = Grants();
  EXPECT_TRUE(base::Contains(grants, fmt::format(R"("callerOrigin": "file:{}")", path))) << grants;
  EXPECT_TRUE(base::Contains(grants, R"("mark": ")")) << grants;
  EXPECT_EQ(Invoke(got, "6000000000000002"), Started("6000000000000002"));
  EXPECT_TRUE(NoQuestion());

  // Downloaded again: the answer lapses and the person is asked again;
  // deny refuses and keeps the page quiet.
  ASSERT_TRUE(MarkDownloaded(path, "https://example.com/got-2.html"));
  auto [denied, again] = Asked(got, "6000000000000003", "deny");
  EXPECT_FALSE(again.IsNull());
  EXPECT_EQ(JSON(denied)["code"].StringOr(""), "caller_denied");
  EXPECT_FALSE(base::Contains(Grants(), "file:" + path)) << Grants();
  EXPECT_EQ(JSON(Invoke(got, "6000000000000004"))["code"].StringOr(""), "caller_denied");
  EXPECT_TRUE(NoQuestion());
}

TEST_F(ServiceCalls, AServedFoldersAnswerCoversItsSubfoldersUntilRemoved) {
  SKIP_WITHOUT_SERVICES();
  const std::string folder = Folder("site");
  Put("site/Tool.html", kTab);
  Put("site/sub/Other.html", kTab);
  f_.extra_env["FERNWICK_SVC_NODE"] = *base::LookPath("node");
  f_.extra_env["FERNWICK_SVC_SCRIPT"] = std::string(FW_SOURCE_DIR) + "/core/apps/headless/svc.cjs";
  Start(fmt::format(R"("workspaceFolders":[{{"id":"a1a1a1a1a1a1a1a1","path":"{0}"}}],)"
                    R"("servedFolders":[{{"id":"a1a1a1a1a1a1a1a1","name":"site","path":"{0}","serving":true}}])",
                    folder));
  service_ = InstallService("docs/notes.html", kNotes);
  const std::string host = fmt::format("site.fernwick.localhost:{}", app_->port);
  const Tab tool = Loaded(host, "/Tool.html", folder + "/Tool.html");
  const Tab other = Loaded(host, "/sub/Other.html", folder + "/sub/Other.html");

  auto [first, q] = Asked(tool, "7000000000000000", "allow-folder");
  EXPECT_EQ(first, Started("7000000000000000"));
  EXPECT_EQ(json::WriteScript(q["answers"]), R"(["deny","never","allow-file","allow-folder"])");
  EXPECT_EQ(q["folder"].StringOr(""), "site");
  EXPECT_EQ(q["path"].StringOr(""), folder);
  const std::string grants = Grants();
  EXPECT_TRUE(base::Contains(grants, fmt::format(R"("callerOrigin": "folder:{}")", folder))) << grants;
  EXPECT_TRUE(base::Contains(grants, R"("recursive": true)")) << grants;

  // A page of a subfolder calls unasked, out of the live relay while the
  // answer covers it; removing the answer stops the call and lets the
  // relay back.
  EXPECT_EQ(Invoke(other, "7000000000000001", "wait"), Started("7000000000000001"));
  EXPECT_TRUE(NoQuestion());
  RawAnswer relayed = Relay(other);
  EXPECT_TRUE(RelayOff(relayed)) << relayed.status << " " << relayed.body;
  json::Value rows = Snapshot()["serviceGrants"];
  ASSERT_TRUE(rows.IsArray() && rows.array().size() == 1) << json::WriteScript(rows);
  EXPECT_EQ(rows[0]["callerOrigin"].StringOr(""), "folder:" + folder);
  RawAnswer removed = Act("serviceGrant.remove", fmt::format(R"({{"id":"{}"}})", rows[0]["id"].StringOr("")));
  EXPECT_EQ(removed.status, 200) << removed.body;
  EXPECT_EQ(Final(other, "7000000000000001"), R"({"ok":false,"code":"cancelled","message":"The call was stopped."})");
  EXPECT_FALSE(base::Contains(Grants(), "folder:" + folder)) << Grants();
  relayed = Relay(other);
  EXPECT_EQ(relayed.status, 200) << relayed.body;
  // Without the answer the next call asks again.
  EXPECT_EQ(JSON(Asked(other, "7000000000000002", "deny").first)["code"].StringOr(""), "caller_denied");
}

// Page calls end before shutdown too: a call outlives its request and the
// page's stream, and ends when its answer is removed (above) or when HTML
// file apps are turned off, which stops the services.
TEST_F(ServiceCalls, ACallOutlivesItsStreamAndEndsWhenAppsAreTurnedOff) {
  SKIP_WITHOUT_SERVICES();
  SetUpService();
  const Tab t = OpenTab("tools/tools.html");
  ASSERT_EQ(Asked(t, "9000000000000000", "allow-file", "wait").first, Started("9000000000000000"));
  // A stream that comes and goes leaves the call running.
  const std::string gone = Stream(t, 300).get();
  EXPECT_NE(gone.find(R"({"type":"hello"})"), std::string::npos) << gone;
  EXPECT_EQ(Result(t, "9000000000000000"), R"({"ok":false,"code":"running"})");

  auto stream = Stream(t, 5000);
  usleep(300000);
  ASSERT_EQ(Act("prefs.set", R"({"key":"pageApps","value":false})").status, 200);
  const json::Value ended = JSON(Final(t, "9000000000000000"));
  EXPECT_FALSE(ended["ok"].BoolOr(true)) << json::WriteScript(ended);
  EXPECT_NE(ended["code"].StringOr(""), "running");
  EXPECT_EQ(JSON(Invoke(t, "9000000000000001", "wait"))["code"].StringOr(""), "unavailable");
  const std::string lines = stream.get();
  EXPECT_NE(lines.find(R"({"type":"result","id":"9000000000000000","ok":false)"), std::string::npos) << lines;
}

TEST_F(ServiceCalls, AtShutdownAStreamDeliversTheStoppedCallBeforeItEnds) {
  SKIP_WITHOUT_SERVICES();
  SetUpService();
  const Tab t = OpenTab("tools/tools.html");
  ASSERT_EQ(Asked(t, "8000000000000000", "allow-file", "wait").first, Started("8000000000000000"));
  auto stream = Stream(t, 30000);
  usleep(300000);
  app_->CloseStdin();
  EXPECT_EQ(app_->Wait(std::chrono::seconds(30)), 0);
  const std::string lines = stream.get();
  EXPECT_NE(lines.find(R"({"type":"result","id":"8000000000000000","ok":false,"code":"cancelled")"),
            std::string::npos)
      << lines << app_->Stderr();
}

}  // namespace
}  // namespace fernwick::testing
