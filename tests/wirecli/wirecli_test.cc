// fernwick wire against the running program: argument errors, finding the
// site (and refusing when the older local app serves the file too), the
// event stream across a restart, and serve running bash helpers whose
// frames an observer of the file's bus sees.
#include <signal.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "lib/base/process.h"
#include "tests/livesync/stream_client.h"
#include "tests/save/save_fixture.h"
#include "tests/wirecli/wire_proc.h"

namespace fernwick::testing {
namespace {

namespace fs = std::filesystem;

constexpr char kTitle[] = "fernwick wire — talk to one open Fernwick file from this terminal";
constexpr char kWirecliPage[] = "<!DOCTYPE html><html><body><p>notes</p></body></html>";

struct Ran {
  int code = -1;
  std::string out, err;
};

Ran RunWire(const std::map<std::string, std::string>& env, std::vector<std::string> args,
            const std::string& input = "") {
  base::ProcessOptions o;
  o.argv = {FernwickBin(), "wire"};
  o.argv.insert(o.argv.end(), args.begin(), args.end());
  o.env = env;
  o.in = base::Stdio::kPipe;
  auto r = base::Run(o, input, std::chrono::seconds(30));
  if (!r) return {};
  return Ran{r->status.signal ? -1 : r->status.code, r->out, r->err};
}

std::string Script(const std::string& dir, const std::string& name, const std::string& body) {
  std::string path = dir + "/" + name;
  std::ofstream(path) << "#!/bin/bash\n" << body;
  fs::permissions(path, fs::perms::owner_all);
  return path;
}

TEST(WireArguments, RefusedBeforeAnythingIsAsked) {
  HostFolders f;
  auto env = f.Env();
  std::string file = f.home + "/f.html";
  struct Case {
    std::vector<std::string> args;
    std::string input;
    int code;
    std::string out_starts, err_starts;
  } cases[] = {
      {{}, "", 1, "", kTitle},
      {{"help"}, "", 0, kTitle, ""},
      {{"--help"}, "", 0, kTitle, ""},
      {{"frob", "x"}, "", 1, "", std::string("fernwick wire: unknown command \"frob\"\n\n") + kTitle},
      {{"where", file, "--origin", "https://a.localhost:1212"}, "", 1, "",
       "fernwick wire: --origin \"https://a.localhost:1212\": Fernwick serves plain http, not https\n"},
      {{"where", "--origin", "a.localhost", file}, "", 1, "", "fernwick wire: --origin \"a.localhost\" needs a port"},
      {{"where", "--origin", "a.localhost:1212", "--port", "1212", file}, "", 1, "",
       "fernwick wire: pass --origin or --port, not both\n"},
      {{"send", file, "--type", "wire/request"}, "[1,", 1, "",
       "fernwick wire send: the payload on stdin is not valid JSON\n"},
      {{"send", file, "--type", "request"}, "", 1, "",
       "fernwick wire send: --type must start with \"wire/\" (got \"request\")\n"},
      {{"serve", file, "--protocol=xml", "--", "/bin/true"}, "", 1, "",
       "fernwick wire: unsupported helper protocol \"xml\"\n"},
      {{"serve", file, "./handler.sh"}, "", 1, "", kTitle},
      {{"serve", file, "--"}, "", 1, "", kTitle},
      {{"listen", file, "--frob"}, "", 1, "", "flag provided but not defined: -frob\n"},
      // A port is 1 to 65535: nothing wraps, and no port is dropped.
      {{"where", file, "--port", "70000"}, "", 1, "", "fernwick wire: --port 70000: a port is 1 to 65535\n"},
      {{"listen", file, "--port", "-3"}, "", 1, "", "fernwick wire: --port -3: a port is 1 to 65535\n"},
      {{"send", file, "--type", "wire/request", "--port=65536"}, "{}", 1, "",
       "fernwick wire: --port 65536: a port is 1 to 65535\n"},
      {{"serve", file, "--port", "-1", "--", "/bin/true"}, "", 1, "", "fernwick wire: --port -1: a port is 1 to 65535\n"},
      {{"where", file, "--port", "99999999999"}, "", 1, "", "invalid value \"99999999999\" for flag -port: parse error\n"},
      {{"where", file}, "", 2, "",
       "fernwick wire: Fernwick is not running, or has never served this file's folder (" + file +
           ")\nfernwick wire: if the page is open, its address is in the browser's address bar; pass it with "
           "--origin\n"},
  };
  for (const auto& c : cases) {
    std::string what = c.args.empty() ? "(none)" : c.args[0] + (c.args.size() > 1 ? " " + c.args.back() : "");
    Ran r = RunWire(env, c.args, c.input);
    EXPECT_EQ(r.code, c.code) << what << "\n" << r.err;
    EXPECT_TRUE(r.out.starts_with(c.out_starts)) << what << "\n" << r.out;
    EXPECT_TRUE(r.err.starts_with(c.err_starts)) << what << "\n" << r.err;
  }
}

class WireCore : public OpenedPage {
 protected:
  std::map<std::string, std::string> Env() {
    auto env = f.Env();
    env["FERNWICK_LOCAL_USERDATA"] = f.root + "/local";
    return env;
  }
  std::unique_ptr<WireProc> Wire(std::vector<std::string> args, std::map<std::string, std::string> env = {}) {
    if (env.empty()) env = Env();
    args.insert(args.begin(), {FernwickBin(), "wire"});
    return WireProc::Start(args, env);
  }
  std::unique_ptr<StreamClient> Observe() {
    auto s = std::make_unique<StreamClient>(port, site_host, "/_/wire/subscribe?file=" + doc);
    EXPECT_EQ(s->status(), 200);
    return s;
  }
  Ran Send(const std::string& type, const std::string& id, const std::string& payload = "") {
    return RunWire(Env(), {"send", doc, "--type", type, "--id", id}, payload);
  }
};

TEST_F(WireCore, WhereFindsTheOpenFileAndTellsWhyItCannot) {
  Start(kWirecliPage);
  // A label remembered for a file that is not open: its address shows the
  // recovery page.
  std::string config = f.ReadConfig();
  size_t slugs = config.find(R"("siteSlugs": {)");
  ASSERT_NE(slugs, std::string::npos) << config;
  config.insert(slugs + 14, "\"" + f.home + R"(/old/gone.html": "gone-notes",)");
  f.WriteConfig(config);
  Ran live = RunWire(Env(), {"where", doc});
  EXPECT_EQ(live.code, 0) << live.err;
  EXPECT_EQ(live.out, R"({"anchor":")" + doc + R"(","file":")" + doc + R"(","origin":"http://)" + site_host +
                          R"(","state":"live"})" + "\n");

  Ran other = RunWire(Env(), {"where", f.home + "/notes/other.html"});
  EXPECT_EQ(other.code, 4) << other.err;
  EXPECT_EQ(other.err, "fernwick wire: no Fernwick site is serving this file; open it first (" + f.home +
                           "/notes/other.html)\n");

  Ran gone = RunWire(Env(), {"where", f.home + "/old/gone.html"});
  EXPECT_EQ(gone.code, 3) << gone.err;
  EXPECT_EQ(gone.err, "fernwick wire: this address is held by Fernwick's recovery page, so nothing is open here (" +
                          f.home + "/old/gone.html)\n");

  Ran by_origin = RunWire(Env(), {"where", doc, "--origin", site_host});
  EXPECT_EQ(by_origin.code, 0) << by_origin.err;
  EXPECT_NE(by_origin.out.find(R"("anchor":"--origin")"), std::string::npos) << by_origin.out;
}

TEST_F(WireCore, HandlerSlotIsExclusiveAndSendSaysWhenNobodyHandles) {
  Start(kWirecliPage);
  auto observer = Observe();
  Ran nobody = Send("wire/request", "n-1", R"({"q":1})");
  EXPECT_EQ(nobody.code, 7) << nobody.err;
  EXPECT_EQ(nobody.out, "{\"delivered\":0,\"observers\":1,\"ok\":true}\n");
  EXPECT_EQ(nobody.err, "fernwick wire send: no handler is attached to " + doc + "\n");
  EXPECT_TRUE(observer->WaitFor(R"("id":"n-1")"));
  EXPECT_NE(observer->body().find(R"("payload":{"q":1})"), std::string::npos) << observer->body();

  auto handler = Wire({"listen", doc, "--handler"});
  ASSERT_TRUE(handler->WaitErr("[wire] attached as handler to http://" + site_host + " (" + doc + ")"));
  Ran second = RunWire(Env(), {"listen", "--handler", doc});
  EXPECT_EQ(second.code, 5);
  EXPECT_EQ(second.err, "fernwick wire: " + doc + " refused the handler subscription: Conflict\n");

  Ran delivered = Send("wire/request", "n-2");
  EXPECT_EQ(delivered.code, 0) << delivered.err;
  ASSERT_TRUE(handler->WaitOut(R"("id":"n-2")"));
  EXPECT_EQ(handler->Stop(SIGINT), 0);
}

TEST_F(WireCore, ListenReattachesAfterTheCoreRestarts) {
  Start(kWirecliPage);
  auto listen = Wire({"listen", doc});
  ASSERT_TRUE(listen->WaitErr("[wire] attached as observer"));
  EXPECT_EQ(host->Stop(SIGTERM), 0);
  EXPECT_TRUE(listen->WaitErr("[wire] stream closed; reconnecting"));
  host = HostProcess::Start(f, {"--no-tray", doc});
  ASSERT_TRUE(listen->WaitErrCount("[wire] attached as observer", 2));
  Ran sent = Send("wire/status", "after-restart");
  EXPECT_EQ(sent.code, 7) << sent.err;  // a status reaches observers only
  EXPECT_TRUE(listen->WaitOut(R"("id":"after-restart")"));
  EXPECT_EQ(listen->Stop(SIGTERM), 0);
}

// A reader that has had enough (head -1) ends listen: the pipeline ends
// after the first frame although no further frame comes.
TEST_F(WireCore, ListenEndsWhenItsOutputIsClosed) {
  Start(kWirecliPage);
  // A listen that does not end is ended by timeout, and pipefail makes its
  // status (124) the pipeline's.
  auto pipeline = WireProc::Start(
      {"/bin/bash", "-c", "set -o pipefail; timeout 20 \"$0\" wire listen \"$1\" | head -1", FernwickBin(), doc},
      Env());
  ASSERT_TRUE(pipeline->WaitErr("[wire] attached as observer"));
  Ran sent = Send("wire/status", "only-one");
  EXPECT_EQ(sent.code, 7) << sent.err;
  EXPECT_EQ(pipeline->Wait(std::chrono::seconds(40)), 0);
  auto out = pipeline->Out();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_NE(out[0].find(R"("id":"only-one")"), std::string::npos) << out[0];
}

TEST_F(WireCore, BothProgramsServingTheFileIsRefusedUnlessOneIsNamed) {
  Start(kWirecliPage);
  struct Case {
    std::vector<std::string> extra;
    bool counts;
  } cases[] = {{{}, true}, {{"--v", "2"}, false}, {{"--dead-pid"}, false}};
  for (const auto& c : cases) {
    std::vector<std::string> argv = {"python3", WIRECLI_DIR "/stand_in.py", f.root + "/local", f.home + "/notes"};
    argv.insert(argv.end(), c.extra.begin(), c.extra.end());
    auto local = WireProc::Start(argv, Env());
    auto port_line = local->WaitOut("");
    ASSERT_TRUE(port_line);
    std::string local_origin = "http://127.0.0.1:" + *port_line;

    Ran where = RunWire(Env(), {"where", doc});
    if (c.counts) {
      EXPECT_EQ(where.code, 8) << where.err;
      EXPECT_EQ(where.err, "fernwick wire: both Fernwick and Corvanta Local serve this file: Fernwick at http://" +
                               site_host + " and Corvanta Local at " + local_origin +
                               "; pass --origin or --port to choose one (" + doc + ")\n");
      Ran chosen = RunWire(Env(), {"where", doc, "--port", *port_line});
      EXPECT_EQ(chosen.code, 0) << chosen.err;
      EXPECT_NE(chosen.out.find(R"("origin":")" + local_origin + "\""), std::string::npos) << chosen.out;

      // A frame whose data spans two lines is printed as one, while the
      // stream is still open.
      auto listen = Wire({"listen", doc, "--port", *port_line});
      auto line = listen->WaitOut("two lines");
      ASSERT_TRUE(line);
      EXPECT_EQ(*line, R"({"type":"wire/status","id":"s1","text":"two lines"})");
      EXPECT_EQ(listen->Stop(SIGINT), 0);
    } else {
      EXPECT_EQ(where.code, 0) << where.err;
      EXPECT_NE(where.out.find("http://" + site_host), std::string::npos) << where.out;
    }
    local->Stop(SIGKILL);
  }
}

// Frames of id on the observed stream, in order: "type" or "type:text".
std::vector<std::string> FramesOf(const std::string& body, const std::string& id) {
  std::vector<std::string> out;
  std::string marker = R"("id":")" + id + "\"";
  for (size_t at = 0; (at = body.find("data: ", at)) != std::string::npos; ++at) {
    std::string line = body.substr(at + 6, body.find('\n', at) - at - 6);
    if (line.find(marker) == std::string::npos) continue;
    size_t t = line.find(R"("type":")") + 8;
    std::string item = line.substr(t, line.find('"', t) - t);
    if (size_t x = line.find(R"("text":")"); x != std::string::npos) {
      item += ":" + line.substr(x + 8, line.find('"', x + 8) - x - 8);
    }
    out.push_back(item);
  }
  return out;
}

TEST_F(WireCore, ServeRunsARawHelperPerRequest) {
  Start(kWirecliPage);
  std::string three = Script(f.root, "three-lines.sh", "echo one\necho two\necho three\n");
  auto observer = Observe();
  auto serve = Wire({"serve", doc, "--", three});
  ASSERT_TRUE(serve->WaitErr("[wire] attached as handler"));

  EXPECT_EQ(Send("wire/describe", "d-1").code, 0);  // raw mode ignores it
  Ran sent = Send("wire/request", "r-1", R"({"x":1})");
  EXPECT_EQ(sent.code, 0) << sent.err;
  ASSERT_TRUE(observer->WaitFor(R"("type":"wire/done","id":"r-1")")) << observer->body();
  EXPECT_EQ(FramesOf(observer->body(), "r-1"),
            (std::vector<std::string>{"wire/request", "wire/ack", "wire/status:one", "wire/status:two",
                                      "wire/status:three", "wire/done"}));
  EXPECT_EQ(FramesOf(observer->body(), "d-1"), std::vector<std::string>{"wire/describe"});
  EXPECT_EQ(serve->Stop(SIGTERM), 0);
}

TEST_F(WireCore, ServeLimitsRepeatsAndCancels) {
  Start(kWirecliPage);
  std::string gate = f.root + "/go";
  std::string block = Script(f.root, "block.sh", "echo started\nwhile [ ! -e '" + gate + "' ]; do sleep 0.05; done\n");
  auto observer = Observe();
  auto serve = Wire({"serve", doc, "--", block});
  ASSERT_TRUE(serve->WaitErr("[wire] attached as handler"));
  for (int i = 1; i <= 8; ++i) {
    std::string id = "b-" + std::to_string(i);
    ASSERT_EQ(Send("wire/request", id).code, 0);
    ASSERT_TRUE(observer->WaitFor(R"("type":"wire/status","id":")" + id + R"(","from":"process","file":")" +
                                  doc + R"(","text":"started")"))
        << observer->body();
  }
  EXPECT_EQ(Send("wire/request", "b-1").code, 0);
  EXPECT_TRUE(serve->WaitErr("[b-1] already running; ignoring the repeat"));
  EXPECT_EQ(Send("wire/request", "b-9").code, 0);
  EXPECT_TRUE(observer->WaitFor(R"("type":"wire/error","id":"b-9")"));
  EXPECT_EQ(FramesOf(observer->body(), "b-9"),
            (std::vector<std::string>{"wire/request", "wire/error:this handler is already running 8 requests"}));
  EXPECT_TRUE(serve->WaitErr("[b-9] refused: this handler is already running 8 requests"));

  EXPECT_EQ(Send("wire/cancel", "b-1").code, 0);
  EXPECT_TRUE(observer->WaitFor(R"("type":"wire/error","id":"b-1")"));
  EXPECT_EQ(FramesOf(observer->body(), "b-1").back(), "wire/error:cancelled");
  EXPECT_TRUE(serve->WaitErr("[wire] cancelling b-1"));

  std::ofstream(gate) << "";
  for (int i = 2; i <= 8; ++i) {
    EXPECT_TRUE(observer->WaitFor(R"("type":"wire/done","id":"b-)" + std::to_string(i) + "\"")) << i;
  }
  EXPECT_EQ(serve->Stop(SIGTERM), 0);
}

TEST_F(WireCore, ServeSpeaksTheHelperProtocolFromTheFilesFolder) {
  Start(kWirecliPage);
  std::string helper = Script(f.root, "jsonl.sh",
                              "read -r request\n"
                              "echo '{\"type\":\"status\",\"text\":\"reading\",\"progress\":{\"completed\":1}}'\n"
                              "printf '{\"type\":\"result\",\"value\":{\"dir\":\"%s\",\"id\":\"%s\",\"stamped\":%s}}\\n' "
                              "\"$PWD\" \"$FERNWICK_WIRE_ID\" \"$(echo \"$request\" | grep -c '\"helperProtocol\":1')\"\n"
                              "echo 'a line for the log' >&2\n");
  auto observer = Observe();
  auto env = Env();
  env["FERNWICK_WIRE_ID"] = "inherited";  // replaced for the helper, not followed
  auto serve = Wire({"serve", "--protocol=jsonl", doc, "--", helper}, env);
  ASSERT_TRUE(serve->WaitErr("[wire] attached as handler"));

  ASSERT_EQ(Send("wire/request", "j-1", R"({"ask":"sum"})").code, 0);
  ASSERT_TRUE(observer->WaitFor(R"("type":"wire/done","id":"j-1")")) << observer->body();
  const std::string& body = observer->body();
  EXPECT_NE(body.find(R"("type":"wire/ack","id":"j-1","from":"process","file":")" + doc + R"(","payload":{"mode":"jsonl","budgetMs":300000}})"),
            std::string::npos)
      << body;
  EXPECT_NE(body.find(R"("payload":{"dir":")" + f.home + R"(/notes","id":"j-1","stamped":1})"), std::string::npos)
      << body;
  EXPECT_TRUE(serve->WaitErr("[j-1] a line for the log"));

  ASSERT_EQ(Send("wire/describe", "j-2").code, 0);
  ASSERT_TRUE(observer->WaitFor(R"("type":"wire/done","id":"j-2")"));
  EXPECT_NE(observer->body().find(R"("id":"j-2","from":"process","file":")" + doc + R"(","payload":{"mode":"jsonl","budgetMs":5000}})"),
            std::string::npos);

  EXPECT_EQ(serve->Stop(SIGTERM), 0);
}

// A JSON-lines run ends as the page sees it: a cancel is the outcome
// whatever the helper prints while it stops, and a describe whose result
// is over its 8 KiB is logged as the error the page gets.
TEST_F(WireCore, ServeEndsAJsonLinesRunAsThePageSeesIt) {
  Start(kWirecliPage);
  std::string stubborn = Script(f.root, "stubborn.sh",
                                "trap 'echo \"{\\\"type\\\":\\\"status\\\",\\\"text\\\":\\\"after\\\"}\"; "
                                "echo not-a-record; sleep 0.5; exit 0' TERM\n"
                                "read -r request\n"
                                "echo '{\"type\":\"status\",\"text\":\"started\"}'\n"
                                "while :; do sleep 0.05; done\n");
  auto observer = Observe();
  auto serve = Wire({"serve", "--protocol=jsonl", doc, "--", stubborn});
  ASSERT_TRUE(serve->WaitErr("[wire] attached as handler"));
  ASSERT_EQ(Send("wire/request", "c-1", R"({"ask":"wait"})").code, 0);
  ASSERT_TRUE(observer->WaitFor(R"("type":"wire/status","id":"c-1")")) << observer->body();
  ASSERT_EQ(Send("wire/cancel", "c-1").code, 0);
  ASSERT_TRUE(observer->WaitFor(R"("type":"wire/error","id":"c-1")")) << observer->body();
  EXPECT_TRUE(serve->WaitErr("[c-1] error: helper cancelled"));
  EXPECT_EQ(FramesOf(observer->body(), "c-1"),
            (std::vector<std::string>{"wire/request", "wire/ack", "wire/status:started", "wire/cancel",
                                      "wire/error:helper cancelled"}));
  EXPECT_EQ(serve->Stop(SIGTERM), 0);

  std::string large = Script(f.root, "large.sh",
                             "read -r request\n"
                             "printf '{\"type\":\"result\",\"value\":\"%s\"}\\n' \"$(head -c 8191 /dev/zero | tr '\\0' x)\"\n");
  serve = Wire({"serve", "--protocol=jsonl", doc, "--", large});
  ASSERT_TRUE(serve->WaitErr("[wire] attached as handler"));
  ASSERT_EQ(Send("wire/describe", "d-1").code, 0);
  ASSERT_TRUE(observer->WaitFor(R"("type":"wire/error","id":"d-1")")) << observer->body();
  EXPECT_NE(observer->body().find(R"("payload":{"source":"host","code":"helper_result_too_large","details":{"field":"result","limit":8192}})"),
            std::string::npos)
      << observer->body();
  EXPECT_TRUE(serve->WaitErr("[d-1] error: helper result exceeds its byte limit"));
  for (const auto& line : serve->Err()) EXPECT_NE(line, "[d-1] done");
  // The same value answers a request, whose limit is 512 KiB.
  ASSERT_EQ(Send("wire/request", "r-1").code, 0);
  ASSERT_TRUE(observer->WaitFor(R"("type":"wire/done","id":"r-1")")) << observer->body();
  EXPECT_TRUE(serve->WaitErr("[r-1] done"));
  EXPECT_EQ(serve->Stop(SIGTERM), 0);
}

}  // namespace
}  // namespace fernwick::testing
