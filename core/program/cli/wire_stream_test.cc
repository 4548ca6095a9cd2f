// The wire command's stream client against a scripted server on loopback:
// frames as they arrive (data over several lines, undecodable ones
// skipped), resuming with the last event id after a close, a refusal or an
// idle stream, the back-off between tries, and the first attach's refusals.
#include "core/program/cli/wire_stream.h"

#include <cstdio>
#include <deque>
#include <mutex>

#include <gtest/gtest.h>

#include "core/agents/bus/envelope.h"
#include "lib/http/listener.h"
#include "lib/http/reader.h"
#include "lib/http/request.h"
#include "lib/http/response.h"
#include "lib/http/server.h"

namespace fernwick::client {
namespace {

using std::chrono::milliseconds;

// What the server does with one subscription: answer status with
// content_type and body, then close or hold the stream open.
struct Step {
  int status = 200;
  std::string content_type = "text/event-stream";
  std::string body;
  bool hold = false;
};

class ScriptedBus {
 public:
  explicit ScriptedBus(std::deque<Step> steps) : steps_(std::move(steps)) {
    listener_ = *http::ListenTCP("127.0.0.1", 0);
    port = http::ListenerPort(*listener_);
    http::ServerOptions o;
    o.handler = [this](http::ResponseWriter& w, http::Request& r) { Answer(w, r); };
    server_ = std::make_unique<http::Server>(o);
    server_->Serve(listener_);
  }
  ~ScriptedBus() { server_->Close(); }

  std::vector<std::string> LastEventIDs() {
    std::lock_guard lk(mu_);
    return last_ids_;
  }
  int port = 0;

 private:
  void Answer(http::ResponseWriter& w, http::Request& r) {
    Step s;
    {
      std::lock_guard lk(mu_);
      last_ids_.push_back(r.header.Get("Last-Event-ID"));
      if (steps_.empty()) return http::Error(w, "no more steps", 500);
      s = steps_.front();
      steps_.pop_front();
    }
    w.header().Set("Content-Type", s.content_type);
    w.WriteHeader(s.status);
    (void)w.Write(s.body);
    (void)w.Flush();
    if (s.hold) r.context().Wait();
  }

  std::mutex mu_;
  std::deque<Step> steps_;
  std::vector<std::string> last_ids_;
  std::shared_ptr<http::Listener> listener_;
  std::unique_ptr<http::Server> server_;
};

struct Followed {
  int code = -1;
  std::vector<std::string> frames;  // raw data of each frame
  std::vector<milliseconds> waits;
  std::string err;
};

// Follows the bus as the handler until `frames` frames came (then stops
// as an interruption does) or the stream gives up.
Followed Follow(ScriptedBus& bus, size_t frames, milliseconds idle = milliseconds(90'000)) {
  Followed out;
  base::Context ctx = base::WithCancel(base::Background());
  std::FILE* err = std::tmpfile();
  WireEnv env{.config_path = "/nonexistent/config.json", .err = err, .ctx = ctx};
  WireStreamOptions o{.lookup = WireLookup{.config_path = env.config_path, .file = "/notes/page.html", .port = bus.port},
                      .handler = true,
                      .mode = "raw"};
  o.idle = idle;
  o.on_frame = [&](const WireFrame&, const std::string& raw) {
    out.frames.push_back(raw);
    if (out.frames.size() == frames) ctx.Cancel();
  };
  o.wait = [&](const base::Context& c, milliseconds d) {
    out.waits.push_back(d);
    return c.Done();
  };
  out.code = WireStream(env, o);
  std::rewind(err);
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, err)) > 0;) out.err.append(buf, n);
  std::fclose(err);
  return out;
}

TEST(WireStream, ResumesAfterTheLastIdAndBacksOff) {
  std::deque<Step> steps = {{.body = ": hello\n\nid: e1\ndata: {\"type\":\"wire/status\",\r\ndata: \"id\":\"e1\"}\n\n"
                                     "id: bad\ndata: [1,2]\n\n"}};
  for (int i = 0; i < 6; ++i) steps.push_back({.status = 503, .content_type = "text/plain", .body = "busy"});
  steps.push_back({.body = "id: e2\ndata: {\"type\":\"wire/request\",\"id\":\"e2\"}\n\n", .hold = true});
  ScriptedBus bus(steps);
  Followed r = Follow(bus, 2);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.frames, (std::vector<std::string>{"{\"type\":\"wire/status\",\n\"id\":\"e1\"}",
                                                "{\"type\":\"wire/request\",\"id\":\"e2\"}"}));
  EXPECT_EQ(r.waits, (std::vector<milliseconds>{milliseconds(250), milliseconds(500), milliseconds(1000),
                                                milliseconds(2000), milliseconds(4000), milliseconds(5000),
                                                milliseconds(5000)}));
  EXPECT_EQ(bus.LastEventIDs(), (std::vector<std::string>{"", "e1", "e1", "e1", "e1", "e1", "e1", "e1"}));
  EXPECT_NE(r.err.find("[wire] stream closed; reconnecting\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("[wire] --port refused the handler subscription: Service Unavailable; retrying\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(WireOneLine(r.frames[0]), "{\"type\":\"wire/status\",\"id\":\"e1\"}");
}

TEST(WireStream, AnIdleStreamIsClosedAndResumed) {
  ScriptedBus bus({{.body = "id: i1\ndata: {\"type\":\"wire/status\",\"id\":\"i1\"}\n\n", .hold = true},
                   {.body = "id: i2\ndata: {\"type\":\"wire/status\",\"id\":\"i2\"}\n\n", .hold = true}});
  Followed r = Follow(bus, 2, milliseconds(200));
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.frames.size(), 2u);
  EXPECT_EQ(r.waits, std::vector<milliseconds>{milliseconds(250)});
  EXPECT_EQ(bus.LastEventIDs(), (std::vector<std::string>{"", "i1"}));
}

TEST(WireStream, TheFirstAttachsRefusalEndsTheCommand) {
  struct Case {
    Step step;
    int code;
    std::string err;
  } cases[] = {
      {{.status = 409, .content_type = "text/plain"}, 5,
       "fernwick wire: --port refused the handler subscription: Conflict\n"},
      {{.status = 503, .content_type = "text/plain"}, 6,
       "fernwick wire: --port refused the handler subscription: Service Unavailable\n"},
      {{.status = 404, .content_type = "text/html; charset=utf-8"}, 3,
       "fernwick wire: this address is held by Fernwick's recovery page, so nothing is open here (/notes/page.html)\n"},
      {{.status = 404, .content_type = "text/plain"}, 4,
       "fernwick wire: no Fernwick site is serving this file; open it first (/notes/page.html)\n"},
  };
  for (const auto& c : cases) {
    ScriptedBus bus({c.step});
    Followed r = Follow(bus, 1);
    EXPECT_EQ(r.code, c.code) << c.step.status;
    EXPECT_EQ(r.err, c.err);
    EXPECT_TRUE(r.waits.empty());
  }
}

// An id holding a byte no header field may carry is not kept for resuming.
TEST(WireStream, IdsThatCannotBeSentBackAreIgnored) {
  std::string body = std::string("id: good\ndata: {\"type\":\"wire/status\",\"id\":\"a\"}\n\n") +
                     "id: bad\rX-Injected: 1\ndata: {\"type\":\"wire/status\",\"id\":\"b\"}\n\n" +
                     "id: nul" + '\0' + "\ndata: {\"type\":\"wire/status\",\"id\":\"c\"}\n\n";
  http::StringReader r(body);
  int frames = 0;
  std::string last = WireReadStream(r, "", [&](const WireFrame&, const std::string&) { ++frames; });
  EXPECT_EQ(frames, 3);
  EXPECT_EQ(last, "good");
}

// The frame reader takes and refuses exactly what the bus's decoder does,
// and finds the same type and id.
TEST(WireStream, FramesDecodeAsTheBusDecodesThem) {
  for (std::string_view data : {
           R"({"v":1,"type":"wire/status","id":"e1","from":"process","file":"/a.html","text":"line"})",
           R"({"type":"wire/request","id":"e2","payload":{"deep":[1,{"x":null}]},"other":[1,2]})",
           R"({"TYPE":"wire/ack","Id":"e3","v":null,"text":null})",
           R"({"type":"a","type":"b","Type":"c","id":1,"id":"x"})",
           R"({"t\u0079pe":"wire/done","id":"\u00e9\n"})",
           R"({"type":"w\/x","id":"caf\u00e9"})",
           "{\"type\":\"\xff\",\"id\":\"ok\"}",
           "null", "{}", " {\"v\":2} ",
           // Refused.
           "[1,2]", "\"text\"", "12", "{\"type\":1}", R"({"id":{}})", R"({"from":true})", R"({"v":1.5})",
           R"({"v":"1"})", R"({"v":99999999999999999999})", R"({"V":1e2})", R"({"type":"x")", "{\"type\":\"a\tb\"}",
           "", "{} {}",
       }) {
    SCOPED_TRACE(data);
    auto tree = wire::Decode(data);
    auto scanned = DecodeWireFrame(data);
    ASSERT_EQ(scanned.has_value(), tree.has_value()) << (tree ? scanned.error().message() : tree.error().message());
    if (!tree) continue;
    EXPECT_EQ(scanned->type, tree->type);
    EXPECT_EQ(scanned->id, tree->id);
  }
}

TEST(WireStream, OneLineOfAFrame) {
  struct Case {
    std::string raw, line;
  } cases[] = {
      {R"({"type":"wire/status","id":"e1"})", R"({"type":"wire/status","id":"e1"})"},
      {"{\"type\":\"wire/status\",\r\n  \"id\":\"e1\"}", R"({"type":"wire/status","id":"e1"})"},
      {"not\r\njson\nat all", "not json at all"},
  };
  std::string all;
  for (const auto& c : cases) {
    EXPECT_EQ(WireOneLine(c.raw), c.line);
    WireAppendOneLine(&all, c.raw);
  }
  EXPECT_EQ(all, cases[0].line + cases[1].line + cases[2].line);
}

}  // namespace
}  // namespace fernwick::client
