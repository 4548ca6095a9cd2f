// A change announced to the host is shown to the live-room service, and a
// rebase it answers with is written; what the folder's watcher sees is told
// to the outside-write hook.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "core/served/host/test_host.h"
#include "core/served/commits/commit_host.h"
#include "core/served/commits/commit_types.h"
#include "lib/base/file_util.h"
#include "lib/http/local_server_for_test.h"
#include "lib/http/reader.h"
#include "lib/json/reader.h"
#include "lib/json/writer.h"

namespace fernwick::servedhost {
namespace {

const std::string kObserveSecret(64, 'f');
constexpr std::string_view kRebased = "<p>rebased</p>";

// Answers observe with a rebase onto kRebased, admit as asked, settle ok;
// keeps the paths and bodies that arrived.
struct ObserveService {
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
  ObserveService svc;
  {
    testing::TestHost th{dir.path(), {.service = true}};
    ASSERT_TRUE(th.error.empty()) << th.error;
    ASSERT_TRUE(th.host->SetServicePeer(svc.server.URL(""), kObserveSecret, "0123456789abcdef"));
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

// What the outside-write hook was told, as "path bytes" lines.
struct Told {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::string> lines;
  void Add(const std::string& path, std::string_view bytes) {
    std::lock_guard lk(mu);
    lines.push_back(path + " " + std::string(bytes));
    cv.notify_all();
  }
  // Waits (up to 20 s) until n lines were told; gives them.
  std::vector<std::string> Await(size_t n) {
    std::unique_lock lk(mu);
    cv.wait_for(lk, std::chrono::seconds(20), [&] { return lines.size() >= n; });
    return lines;
  }
};

// Waits (up to 20 s) until the ring holds n "change" frames of rel.
bool AwaitChanges(const EventRing& ring, const std::string& rel, size_t n) {
  const std::string needle = R"("event":"change","rel":")" + rel + "\"";
  for (int i = 0; i < 400; ++i) {
    size_t seen = 0;
    for (const std::string& f : ring.BacklogFor("x").frames) seen += f.find(needle) != std::string::npos;
    if (seen >= n) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

TEST(HostObserve, APageChangedOutsideIsToldOncePerContentAndTheProgramsOwnSaveNot) {
  base::ScopedTempDir dir;
  const std::string page = std::filesystem::canonical(dir.path()).string() + "/a.html";
  Told told;
  testing::TestHost th{dir.path(), {.external_write = [&](const std::string& p, std::string_view b) { told.Add(p, b); }}};
  ASSERT_TRUE(th.error.empty()) << th.error;
  th.host->Start();
  std::ofstream(dir.Sub("a.html")) << "<p>one</p>";
  EXPECT_EQ(told.Await(1), std::vector<std::string>{page + " <p>one</p>"});
  // The same bytes again (only the time changed): seen already.
  std::ofstream(dir.Sub("a.html")) << "<p>one</p>";
  std::filesystem::last_write_time(dir.Sub("a.html"),
                                   std::filesystem::last_write_time(dir.Sub("a.html")) + std::chrono::seconds(5));
  ASSERT_TRUE(AwaitChanges(th.host->events(), "a.html", 1));
  // The program's own save is no outside change.
  commits::CommitRequest save;
  save.Kind = "browser-save";
  save.Name = "a.html";
  save.Bytes = "<p>saved</p>";
  save.Text = true;
  auto saved = th.host->Commits("r1")->Commit(&save);
  ASSERT_TRUE(saved) << saved.error().message();
  ASSERT_EQ(saved->Outcome, commits::kCommitted);
  ASSERT_TRUE(AwaitChanges(th.host->events(), "a.html", 2));
  // Other files are not pages.
  std::ofstream(dir.Sub("b.txt")) << "text";
  std::ofstream(dir.Sub("a.html")) << "<p>two</p>";
  EXPECT_EQ(told.Await(2), (std::vector<std::string>{page + " <p>one</p>", page + " <p>two</p>"}));
  th.host->Close();
}

TEST(HostObserve, ARebaseTheServiceAnswersAWatchedChangeWithIsToldAsAnOutsideWrite) {
  base::ScopedTempDir dir;
  const std::string page = std::filesystem::canonical(dir.path()).string() + "/a.html";
  ObserveService svc;
  Told told;
  testing::TestHost th{dir.path(), {.service = true,
                                    .external_write = [&](const std::string& p, std::string_view b) { told.Add(p, b); }}};
  ASSERT_TRUE(th.error.empty()) << th.error;
  ASSERT_TRUE(th.host->SetServicePeer(svc.server.URL(""), kObserveSecret, "0123456789abcdef"));
  th.host->Start();
  std::ofstream(dir.Sub("a.html")) << "<p>changed outside</p>";
  // (The rebase is itself a change the watcher sees, which this service
  // answers with the same rebase: only the first news is looked at.)
  auto lines = told.Await(1);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], page + " " + std::string(kRebased));
  EXPECT_EQ(*base::ReadFile(dir.Sub("a.html")), kRebased);
  th.host->Close();
}

}  // namespace
}  // namespace fernwick::servedhost
