// The write gate's refusal while a restart drains writes, the script
// interface's path rule and the site label rule.
#include "core/program/front/router.h"

#include <gtest/gtest.h>

#include "core/system/config/config.h"
#include "core/program/sites/origins.h"
#include "core/system/log/logger.h"
#include "core/system/platform/single_instance.h"
#include "core/history/versions/store.h"
#include "lib/http/server.h"
#include "lib/http/recorder.h"

namespace fernwick::host {

using flows::ValidLabel;
using hoststate::App;
using hoststate::Runtime;

namespace {

struct Gate {
  Runtime rt;
  App a;
  int64_t seen_in_flight = -1;
  http::Handler h;
  Gate() {
    a.rt = &rt;
    h = CountWrites(a, [this](http::ResponseWriter& w, http::Request&) {
      seen_in_flight = rt.writes_in_flight.load();
      w.WriteHeader(204);
    });
  }
  http::ResponseRecorder Do(std::string_view method, std::string_view target) {
    http::ResponseRecorder w;
    http::Request r = http::Request::Make(method, target);
    h(w, r);
    return w;
  }
};

TEST(WriteGate, RefusesWritesWhileClosedWithTheRestartText) {
  struct Case {
    bool for_port;
    std::string msg;
  } cases[] = {
      {true, "Fernwick is restarting on its new port, so nothing was saved. Try again in a few seconds."},
      {false, "Fernwick is restarting to finish an update, so nothing was saved. Try again in a few seconds."},
  };
  for (const Case& c : cases) {
    Gate g;
    g.rt.writes_closed = true;
    g.rt.writes_closed_for_port = c.for_port;
    for (std::string_view method : {"POST", "PUT", "DELETE", "CONNECT"}) {
      SCOPED_TRACE(method);
      auto w = g.Do(method, "/_/save/x");
      EXPECT_EQ(w.status(), 503);
      EXPECT_EQ(w.sent_header().Get("Content-Type"), "application/json");
      EXPECT_EQ(w.sent_header().Get("Retry-After"), "2");
      EXPECT_EQ(w.body(), "{\"code\":\"restarting\",\"msg\":\"" + c.msg + "\",\"msgType\":\"error\",\"ok\":false}\n");
    }
    EXPECT_EQ(g.seen_in_flight, -1);  // nothing reached the router
    // Reads and offline-copy paths pass while writes are closed.
    EXPECT_EQ(g.Do("GET", "/").status(), 204);
    EXPECT_EQ(g.Do("POST", "/_/offline/x").status(), 204);
    EXPECT_EQ(g.rt.writes_in_flight.load(), 0);
  }
}

TEST(WriteGate, CountsAdmittedWritesWhileTheyRun) {
  Gate g;
  EXPECT_EQ(g.Do("POST", "/_/save/x").status(), 204);
  EXPECT_EQ(g.seen_in_flight, 1);
  EXPECT_EQ(g.rt.writes_in_flight.load(), 0);
  g.seen_in_flight = -1;
  EXPECT_EQ(g.Do("HEAD", "/").status(), 204);
  EXPECT_EQ(g.seen_in_flight, 0);  // reads are not counted
}

TEST(ScriptAPIPath, NamesAHomeRelativePathOnlyForPlainScriptRequests) {
  struct Case {
    std::string method, target, header;
    std::optional<std::string> want;
  } cases[] = {
      {"GET", "/_/api/docs/a.html", "", "docs/a.html"},
      {"POST", "/_/api//docs/a.html/", "", "/docs/a.html/"},  // untrimmed
      {"GET", "/_/api/", "", std::nullopt},
      {"GET", "/_/api////", "", std::nullopt},
      {"GET", "/_/apix/a.html", "", std::nullopt},
      {"PUT", "/_/api/a.html", "", std::nullopt},
      {"GET", "/_/api/a.html", "Origin", std::nullopt},
      {"GET", "/_/api/a.html", "Sec-Fetch-Site", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + " " + c.target + " " + c.header);
    http::Request r = http::Request::Make(c.method, c.target);
    if (!c.header.empty()) r.header.Set(c.header, "same-origin");
    EXPECT_EQ(ScriptAPIPath(r), c.want);
  }
}

TEST(ValidLabel, AcceptsOnlyOneLowerCaseDnsLabel) {
  EXPECT_TRUE(ValidLabel("a"));
  EXPECT_TRUE(ValidLabel("fernwick-blue-fox"));
  EXPECT_TRUE(ValidLabel(std::string(63, 'z')));
  for (std::string bad : {std::string(), std::string(64, 'z'), std::string("-a"), std::string("a-"),
                          std::string("A"), std::string("a.b"), std::string("a_b")}) {
    EXPECT_FALSE(ValidLabel(bad)) << bad;
  }
}

}  // namespace
}  // namespace fernwick::host
