// Recalculated data writes through real requests: the tabs told through
// live sync answer by notes and saves; the hidden runner takes over when
// they do not.
#include <signal.h>

#include <condition_variable>
#include <future>
#include <mutex>

#include <gtest/gtest.h>

#include "core/pages/tabs/live_recorder.h"
#include "core/pages/server/mounted_site.h"
#include "core/shared/entity_tag/etag.h"
#include "lib/base/file_util.h"
#include "lib/base/strings.h"

namespace fernwick::server {
namespace {

using testing::Headers;
using testing::MountedSite;
using testing::RawResponse;

const std::string kStale = "<meta name=\"wisp-stale\" wisp=\"no-save\">";
const std::string kCalc =
    "<!DOCTYPE html><html><head><script type=\"application/json\" data-rules-name=\"api\" "
    "data-rules-version=\"1\">{\"a\":\"#a\",\"sum\":\"#sum\"}</script></head><body><span id=\"a\">1</span>"
    "<output id=\"sum\">1</output></body></html>";

// A live sync whose recalculation requests reach `tabs` tabs; it keeps the
// last request's id.
class Tabs : public testing::LiveRecorder {
 public:
  explicit Tabs(int tabs) : tabs_(tabs) {}
  int PublishRecalcRequest(const session::File& doc, std::string_view message, std::string_view content,
                           std::string_view etag, std::string_view id) override {
    PublishExternalChange(doc, message, content, etag);
    {
      std::lock_guard lk(mu_);
      id_ = id;
      etag_ = etag;
    }
    cv_.notify_all();
    return tabs_;
  }
  // The id and entity tag of the request, once it was made.
  std::pair<std::string, std::string> Request() {
    std::unique_lock lk(mu_);
    cv_.wait(lk, [&] { return !id_.empty(); });
    return {id_, etag_};
  }

 private:
  const int tabs_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::string id_, etag_;
};

class CountingRunner : public RecalcRunner {
 public:
  base::Status Recalculate(const base::Context&, const std::string& url, const std::string& etag) override {
    std::lock_guard lk(mu);
    calls.push_back(url + " " + etag);
    return base::Fail("recalc: no browser available", kRecalcNoBrowser);
  }
  std::mutex mu;
  std::vector<std::string> calls;
};

class RecalcRoutes : public MountedSite {
 protected:
  void SetUp() override {
    ::signal(SIGPIPE, SIG_IGN);
    MountedSite::SetUp();
    srv->SetRecalcRunner(runner);
  }
  RawResponse Page(const std::string& target, const std::string& body, Headers headers = {}) {
    headers.insert(headers.begin(), {"Sec-Fetch-Site", "same-origin"});
    headers.insert(headers.begin(), {"Host", host});
    return testing::RawRequest(port, "POST", target, headers, body);
  }
  RawResponse ProgramWrite(const std::string& target, const std::string& body, Headers headers = {}) {
    headers.insert(headers.begin(), {"Content-Type", "application/json"});
    headers.insert(headers.begin(), {"Host", host});
    return testing::RawRequest(port, "POST", target, headers, body);
  }
  std::shared_ptr<CountingRunner> runner = std::make_shared<CountingRunner>();
};

TEST_F(RecalcRoutes, ABusyTabAndATabThatSavesSettleTheWriteWithoutTheHiddenBrowser) {
  auto tabs = std::make_shared<Tabs>(2);
  srv->SetLiveNotices(tabs);
  auto doc = Open("calc.html", kCalc);
  auto write = std::async(std::launch::async, [&] {
    return ProgramWrite("/_/api/calc.html?recalculate=wait&meta", "{\"a\":10}");
  });
  auto [id, etag] = tabs->Request();
  EXPECT_EQ(id.size(), 22u);
  const std::string written = *base::ReadFile(doc->Path());
  EXPECT_EQ(etag, specwire::Etag(written));
  EXPECT_TRUE(base::Contains(written, kStale));
  EXPECT_EQ(Page("/_/recalc/" + doc->Token(), "{\"id\":\"" + id + "\",\"etag\":\"" + etag + "\",\"status\":\"busy\"}",
                 {{"Content-Type", "text/plain"}})
                .status,
            204);
  // The other tab recalculated and saves with the request's tag.
  std::string saved = written;
  saved.replace(saved.find(kStale), kStale.size(), "");
  saved.replace(saved.find("<output id=\"sum\">1</output>"), 27, "<output id=\"sum\">10</output>");
  RawResponse s = Page("/_/save/" + doc->Token(), saved, {{"If-Match", " " + etag + " "}});
  ASSERT_EQ(s.status, 200) << s.body;
  RawResponse r = write.get();
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body, "{\"a\":\"10\",\"sum\":\"10\",\"__meta__\":{\"etag\":\"" + specwire::Etag(saved) +
                        "\",\"changed\":true,\"recalculated\":true,\"stale\":false}}");
  EXPECT_EQ(r.headers.count("wisp-stale"), 0u);
  EXPECT_TRUE(runner->calls.empty());
}

TEST_F(RecalcRoutes, NoTabHandsTheWriteToTheRunnerAtOnce) {
  auto doc = Open("notes/my plan #1.html", kCalc);
  RawResponse r = ProgramWrite("/_/api/notes/my%20plan%20%231.html?recalculate=wait&meta", "{\"a\":2}");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_TRUE(base::Contains(r.body, "\"recalculated\":false,\"stale\":true,\"code\":\"no-browser\"")) << r.body;
  ASSERT_EQ(runner->calls.size(), 1u);
  EXPECT_EQ(runner->calls[0],
            "http://" + host + "/notes/my%20plan%20%231.html " + specwire::Etag(*base::ReadFile(doc->Path())));
}

TEST_F(RecalcRoutes, NotesThatNameNoWaitingWrite) {
  auto tabs = std::make_shared<Tabs>(1);
  srv->SetLiveNotices(tabs);
  auto doc = Open("calc.html", kCalc);
  auto write = std::async(std::launch::async, [&] {
    return ProgramWrite("/_/api/calc.html?recalculate=wait&timeout=15000", "{\"a\":3}");
  });
  auto [id, etag] = tabs->Request();
  const std::string note = "/_/recalc/" + doc->Token();
  struct Case {
    std::string body;
    int status;
    std::string answer;
  } cases[] = {
      {"{\"id\":\"nope\",\"etag\":\"x\",\"status\":\"busy\"}", 404,
       "{\"code\":\"not-found\",\"error\":\"no write is waiting\",\"msg\":\"no write is waiting\",\"ok\":false}\n"},
      {"x", 400, "{\"error\":\"invalid note\",\"msg\":\"invalid note\",\"ok\":false}\n"},
      {"{\"id\":\"" + id + "\",\"etag\":\"" + etag + " \",\"status\":\"busy\"}", 404, ""},
      {"{\"id\":\"" + id + "\",\"etag\":\"" + etag + "\",\"status\":\"done\"}", 404, ""},
      {"{\"id\":5,\"etag\":\"" + etag + "\",\"status\":\"busy\"}", 400, ""},
      {"[\"" + id + "\"]", 400, ""},
      {"{\"id\":\"" + id + "\",\"pad\":\"" + std::string(5000, 'p') + "\"}", 400, ""},  // cut at 4096 bytes
  };
  for (const Case& c : cases) {
    RawResponse r = Page(note, c.body);
    EXPECT_EQ(r.status, c.status) << c.body.substr(0, 80);
    if (!c.answer.empty()) {
      EXPECT_EQ(r.body, c.answer);
    }
  }
  EXPECT_EQ(Page("/_/recalc/not-a-token", "{}").status, 401);
  // Anything after the note is not read; this one counts, and as the only
  // tab's "error" it ends the write.
  EXPECT_EQ(Page(note, "{\"id\":\"" + id + "\",\"etag\":\"" + etag + "\",\"status\":\"error\"} trailing").status, 204);
  RawResponse r = write.get();
  EXPECT_EQ(r.status, 200);
  EXPECT_TRUE(base::Contains(r.body, "\"code\":\"page-error\"")) << r.body;
  EXPECT_TRUE(runner->calls.empty());
}

}  // namespace
}  // namespace fernwick::server
