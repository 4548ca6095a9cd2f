#include "core/shell/shell_api/server.h"

#include <thread>

#include <gtest/gtest.h>

#include "lib/base/chan.h"
#include "lib/http/request.h"

namespace fernwick::shellapi {
namespace {

using namespace std::chrono_literals;

const std::string kServerSecret(64, 'c');

class FakeBackend : public Backend {
 public:
  std::optional<Outcome> Answer(const std::string&) override { return std::nullopt; }
  std::pair<Preview, std::optional<Refusal>> Check(const Action&) override { return {}; }
  Outcome Do(const base::Context&, const Action&) override { return {Snapshot(), std::nullopt}; }
  SnapshotView Snapshot() override { return {7, "{\"rev\":7}"}; }
  Cancel Subscribe(std::shared_ptr<Inbox> inbox) override {
    snapshots = inbox;
    return [this] { snapshots.reset(); };
  }
  std::optional<Cancel> SubscribeNotices(std::shared_ptr<Inbox> inbox) override {
    notices = inbox;
    return [this] { notices.reset(); };
  }
  std::shared_ptr<Inbox> snapshots, notices;
};

// A writer that hands each written line to the test.
class LineWriter : public http::ResponseWriter {
 public:
  http::Header& header() override { return header_; }
  void WriteHeader(int status) override { status_ = status; }
  base::Status Write(std::string_view data) override {
    lines.Send(std::string(data));
    return base::Ok();
  }
  base::Status Flush() override { return base::Ok(); }
  base::Chan<std::string> lines{64};
  http::Header header_;
  int status_ = 200;
};

// The app's request for its event stream after revision 7.
http::Request EventsRequest() {
  http::Request r = http::Request::Make("GET", "/shell/v1/events?since=7");
  r.host = "127.0.0.1:4000";
  r.header.Set("Authorization", "Bearer " + kServerSecret);
  return r;
}

TEST(ShellServer, StreamPingsNoticesSnapshotsAndBye) {
  FakeBackend backend;
  base::Context done = base::WithCancel(base::Background());
  Server s(backend, kServerSecret, 4000, done);
  s.SetPing(20ms);
  LineWriter w;
  http::Request r = EventsRequest();
  std::thread stream([&] { s.ServeHTTP(w, r); });
  // Nothing newer than since: the first line is a ping, not a snapshot (and
  // the stream has subscribed by then).
  EXPECT_EQ(w.lines.RecvFor(30s).value_or(""), "{\"type\":\"ping\"}\n");
  backend.notices->PutNotice({.type = "openURL", .detail = "http://a.localhost:1/x?a=<b>&c"});
  std::string line;
  do line = w.lines.RecvFor(30s).value_or(""); while (line == "{\"type\":\"ping\"}\n");
  EXPECT_EQ(line, "{\"type\":\"openURL\",\"id\":\"\",\"kind\":\"\",\"folderID\":null,\"name\":\"\","
                  "\"detail\":\"http://a.localhost:1/x?a=\\u003cb\\u003e\\u0026c\"}\n");
  backend.snapshots->PutSnapshot({8, "{\"rev\":8}"});
  do line = w.lines.RecvFor(30s).value_or(""); while (line == "{\"type\":\"ping\"}\n");
  EXPECT_EQ(line, "{\"rev\":8,\"snapshot\":{\"rev\":8},\"type\":\"snapshot\"}\n");
  done.Cancel();
  stream.join();
  std::string last;
  while (auto l = w.lines.TryRecv()) last = *l;
  EXPECT_EQ(last, "{\"reason\":\"quit\",\"type\":\"bye\"}\n");
  EXPECT_EQ(w.header_.Get("Content-Type"), "application/x-ndjson");
  EXPECT_EQ(w.header_.Get("Cache-Control"), "no-store");
  EXPECT_FALSE(backend.snapshots);
  EXPECT_FALSE(backend.notices);
}

TEST(ShellServer, AStreamEndedWithTheProgramSaysByeThoughItsRequestEndsToo) {
  // The quit ends the streams, then the server's shutdown ends their
  // requests: a stream that only wakes after both still says why it ends.
  FakeBackend backend;
  base::Context done = base::WithCancel(base::Background());
  Server s(backend, kServerSecret, 4000, done);
  LineWriter w;
  http::Request r = EventsRequest();
  base::Context request = base::WithCancel(base::Background());
  r.set_context(request);
  done.Cancel();
  request.Cancel();
  s.ServeHTTP(w, r);
  std::string last;
  while (auto l = w.lines.TryRecv()) last = *l;
  EXPECT_EQ(last, "{\"reason\":\"quit\",\"type\":\"bye\"}\n");
}

TEST(ShellServer, RefusalBodiesAreSortedAndEscaped) {
  Refusal r;
  r.code = "quit-unsaved";
  r.text = "a<b";
  r.documents = {"x&y"};
  r.counts = Counts{1, 2, 3};
  EXPECT_EQ(RefusalJSON(r),
            "{\"code\":\"quit-unsaved\",\"counts\":{\"differ\":3,\"toDownload\":2,\"toUpload\":1},\"documents\":[\"x\\u0026y\"],"
            "\"retryable\":false,\"text\":\"a\\u003cb\"}");
  EXPECT_TRUE(Retryable("still-running"));
  EXPECT_EQ(OutcomeJSON({{3, "{}"}, std::nullopt}), "{\"ok\":true,\"rev\":3,\"snapshot\":{}}");
}

}  // namespace
}  // namespace fernwick::shellapi
