// A change announced to the host is shown to the live-room service, and a
// rebase it answers with is written.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

#include "core/servedhost/test_host.h"
#include "lib/base/file_util.h"
#include "lib/http/local_server_for_test.h"
#include "lib/http/reader.h"
#include "lib/json/reader.h"
#include "lib/json/writer.h"

namespace fernwick::servedhost {
namespace {

const std::string kSecret(64, 'f');
constexpr std::string_view kRebased = "<p>rebased</p>";

// Answers observe with a rebase onto kRebased, admit as asked, settle ok;
// keeps the paths and bodies that arrived.
struct Service {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::pair<std::string, json::Value>> got;
  http::LocalServer server{[this](http::ResponseWriter& w, http::Request& r) {
    auto text = http::ReadAll(r.body());
    json::Value in = json::Read(text ? *text : std::string()).value_or(json::Value());
    json::Value out = json::Value::MakeObject();
    if (r.path() == "/v1/observe") {
      out.Set("action", "rebase");
      out.Set("logical", json::Value::MakeObject().Set("encoding", "utf8").Set("data", std::string(kRebased)));
    } else if (r.path() == "/v1/admit") {
      out.Set("decision", "proceed");
      out.Set("logical", in["incoming"]);
      out.Set("file", in["incoming"]);
    } else if (r.path() == "/v1/settle") {
      out.Set("ok", true);
    }
    {
      std::lock_guard lk(mu);
      got.emplace_back(r.path(), std::move(in));
    }
    cv.notify_all();
    w.header().Set("Content-Type", "application/json");
    (void)w.Write(*json::Write(out));
  }};
  // Waits (up to 20 s) for a request to path; gives its body.
  std::optional<json::Value> Await(const std::string& path) {
    std::unique_lock lk(mu);
    std::optional<json::Value> found;
    cv.wait_for(lk, std::chrono::seconds(20), [&] {
      for (const auto& [p, b] : got)
        if (p == path) found = b;
      return found.has_value();
    });
    return found;
  }
};

TEST(HostObserve, AnAnnouncedChangeIsShownToTheServiceAndRebased) {
  base::ScopedTempDir dir;
  std::ofstream(dir.Sub("a.html")) << "<p>changed outside</p>";
  Service svc;
  {
    testing::TestHost th{dir.path(), {.service = true}};
    ASSERT_TRUE(th.error.empty()) << th.error;
    ASSERT_TRUE(th.host->SetServicePeer(svc.server.URL(""), kSecret, "0123456789abcdef"));
    ASSERT_TRUE(th.host->PublishExternalChange(dir.Sub("a.html"), "<p>changed outside</p>"));
    auto seen = svc.Await("/v1/observe");
    ASSERT_TRUE(seen);
    EXPECT_EQ((*seen)["event"].StringOr(""), "change");
    EXPECT_EQ((*seen)["name"].StringOr(""), "a.html");
    EXPECT_EQ((*seen)["current"]["bytes"]["data"].StringOr(""), "<p>changed outside</p>");
    auto settled = svc.Await("/v1/settle");
    ASSERT_TRUE(settled);
    EXPECT_EQ((*settled)["lane"].StringOr(""), "rebase");
    EXPECT_EQ((*settled)["sender"].StringOr(""), "file-watcher");
    // Closing the host joins the observation before the file is read.
  }
  EXPECT_EQ(*base::ReadFile(dir.Sub("a.html")), kRebased);
}

}  // namespace
}  // namespace fernwick::servedhost
