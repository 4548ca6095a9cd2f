// A data write that waits for recalculation, with live-sync streams as the
// page's open tabs: the notice asks them, one answers "busy", the other
// saves with the request's entity tag, and no hidden browser is needed.
#include <signal.h>

#include <future>

#include <gtest/gtest.h>

#include "core/pages/live_sync/livesync.h"
#include "core/pages/server/mounted_site.h"
#include "core/shared/entity_tag/etag.h"
#include "lib/base/file_util.h"
#include "lib/base/strings.h"
#include "lib/json/reader.h"
#include "lib/json/writer.h"

namespace fernwick::livesync {
namespace {

using namespace std::chrono_literals;
using server::testing::RawResponse;

const std::string kCalc =
    "<!DOCTYPE html><html><head><script type=\"application/json\" data-rules-name=\"api\" "
    "data-rules-version=\"1\">{\"a\":\"#a\",\"sum\":\"#sum\"}</script></head><body><span id=\"a\">1</span>"
    "<output id=\"sum\">1</output></body></html>";

class NoRunner : public server::RecalcRunner {
 public:
  base::Status Recalculate(const base::Context&, const std::string&, const std::string&) override {
    ++calls;
    return base::Fail("recalc: no browser available", server::kRecalcNoBrowser);
  }
  std::atomic<int> calls{0};
};

class RecalcTabs : public server::testing::MountedSite {
 protected:
  void SetUp() override {
    ::signal(SIGPIPE, SIG_IGN);
    MountedSite::SetUp();
    Options o;
    o.watcher.poll_thread = false;
    o.janitor = false;
    ls = LiveSync::New(store.get(), logger.get(), o);
    link = ls->ForSite(*srv);
    srv->SetLiveNotices(link);
    srv->SetRecalcRunner(runner);
  }
  void TearDown() override {
    StopHTTP();
    if (link) link->Detach();
    if (ls) ls->Shutdown();
  }
  SubscriberPtr Follow(const std::shared_ptr<server::session::File>& doc) {
    auto s = NewSubscriber(doc->Path(), Lane::kLive);
    ls->coord().Add(s, link->Follow(doc));
    return s;
  }
  // The "recalculate" member of the next frame that carries one.
  json::Value NextRequest(const SubscriberPtr& tab) {
    while (auto q = tab->ch->RecvFor(20s)) {
      for (const std::string& line : base::Split(*q->frame, "\n")) {
        if (!line.starts_with("data: ")) continue;
        auto v = json::Read(line.substr(6));
        if (!v) continue;
        if (const json::Value* data = v->Find("data"); data && data->Find("recalculate"))
          return (*data)["recalculate"];
      }
    }
    return json::Value();
  }
  RawResponse Page(const std::string& target, const std::string& body, server::testing::Headers headers = {}) {
    headers.insert(headers.begin(), {"Sec-Fetch-Site", "same-origin"});
    headers.insert(headers.begin(), {"Host", host});
    return server::testing::RawRequest(port, "POST", target, headers, body);
  }

  std::unique_ptr<LiveSync> ls;
  std::shared_ptr<SiteLink> link;
  std::shared_ptr<NoRunner> runner = std::make_shared<NoRunner>();
};

TEST_F(RecalcTabs, OneTabBusyAndOneSavingRecalculateTheWrite) {
  auto doc = Open("calc.html", kCalc);
  auto tab1 = Follow(doc), tab2 = Follow(doc);
  auto write = std::async(std::launch::async, [&] {
    return server::testing::RawRequest(port, "POST", "/_/api/calc.html?recalculate=wait&meta",
                                       {{"Host", host}, {"Content-Type", "application/json"}}, "{\"a\":10}");
  });
  json::Value req1 = NextRequest(tab1), req2 = NextRequest(tab2);
  const std::string id(req1["id"].StringOr("")), etag(req1["etag"].StringOr(""));
  ASSERT_EQ(id.size(), 22u) << *json::Write(req1);
  EXPECT_EQ(req2, req1);
  const std::string written = *base::ReadFile(doc->Path());
  EXPECT_EQ(etag, specwire::Etag(written));

  ASSERT_EQ(Page("/_/recalc/" + doc->Token(),
                 "{\"id\":\"" + id + "\",\"etag\":\"" + etag + "\",\"status\":\"busy\"}")
                .status,
            204);
  std::string saved = written;
  const std::string mark = "<meta name=\"wisp-stale\" wisp=\"no-save\">";
  ASSERT_NE(saved.find(mark), std::string::npos);
  saved.erase(saved.find(mark), mark.size());
  saved.replace(saved.find(">1</output>"), 11, ">10</output>");
  RawResponse s = Page("/_/save/" + doc->Token(), saved, {{"If-Match", etag}});
  ASSERT_EQ(s.status, 200) << s.body;
  RawResponse r = write.get();
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_TRUE(base::Contains(r.body, "\"sum\":\"10\"")) << r.body;
  EXPECT_TRUE(base::Contains(r.body, "\"recalculated\":true,\"stale\":false")) << r.body;
  EXPECT_EQ(runner->calls.load(), 0);
}

}  // namespace
}  // namespace fernwick::livesync
