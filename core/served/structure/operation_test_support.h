// For the structure operation's tests: a served folder in a temporary
// folder, the operation's hooks and log recorded, a fixed clock, locks of
// its own, and a live-room service on loopback whose answers each test
// sets per path and which records what it was sent.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/served/storage/path_locks.h"
#include "core/served/storage/test_support.h"
#include "core/served/service_link/link.h"
#include "core/served/structure/operation.h"
#include "lib/base/file_util.h"
#include "lib/http/local_server_for_test.h"
#include "lib/http/reader.h"
#include "lib/json/reader.h"

namespace fernwick::structure::testing {

inline const std::string kSecret(64, 'a');
inline constexpr int64_t kNow = 1700000000000;

// A live-room service: answers by path, the replies queued for it first,
// one each, then the one set for it (200 {} when none is set).
struct FakeService {
  struct Reply {
    int status = 200;
    std::string body = "{}";
  };
  struct Got {
    std::string path;
    json::Value body;
  };
  std::mutex mu;
  std::condition_variable cv;
  std::map<std::string, Reply> replies;
  std::map<std::string, std::deque<Reply>> queued;
  std::vector<Got> got;
  http::LocalServer server{[this](http::ResponseWriter& w, http::Request& r) {
    std::string in = http::ReadAll(r.body()).value_or("");
    Reply reply;
    {
      std::lock_guard lk(mu);
      got.push_back({r.path(), json::Read(in).value_or(json::Value())});
      if (auto q = queued.find(r.path()); q != queued.end() && !q->second.empty()) {
        reply = q->second.front();
        q->second.pop_front();
      } else if (auto it = replies.find(r.path()); it != replies.end()) {
        reply = it->second;
      }
      cv.notify_all();
    }
    w.header().Set("Content-Type", "application/json");
    w.WriteHeader(reply.status);
    (void)w.Write(reply.body);
  }};

  void Set(const std::string& path, int status, std::string body) {
    std::lock_guard lk(mu);
    replies[path] = {status, std::move(body)};
  }
  // Answers the next request to path that no earlier queued reply takes.
  void Queue(const std::string& path, int status, std::string body) {
    std::lock_guard lk(mu);
    queued[path].push_back({status, std::move(body)});
  }
  // The bodies sent to path so far.
  std::vector<json::Value> Bodies(const std::string& path) {
    std::lock_guard lk(mu);
    std::vector<json::Value> out;
    for (const auto& g : got)
      if (g.path == path) out.push_back(g.body);
    return out;
  }
  // Waits (at most 10 s) until n requests to path arrived.
  bool WaitFor(const std::string& path, size_t n) {
    std::unique_lock lk(mu);
    return cv.wait_for(lk, std::chrono::seconds(10), [&] {
      size_t seen = 0;
      for (const auto& g : got) seen += g.path == path;
      return seen >= n;
    });
  }
};

class StructureTest : public ::testing::Test {
 protected:
  struct Call {
    std::string hook, from, to;
    bool dir = false;
    bool operator==(const Call&) const = default;
  };

  void SetUp() override { base_dir = std::filesystem::canonical(dir.path()).string(); }

  std::string P(const std::string& rel) const { return base_dir + "/" + rel; }
  void Put(const std::string& rel, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(P(rel)).parent_path());
    std::ofstream(P(rel), std::ios::binary) << text;
  }
  std::string Get(const std::string& rel) const { return base::ReadFile(P(rel)).value_or("<missing>"); }
  bool Has(const std::string& rel) const { return std::filesystem::exists(std::filesystem::symlink_status(P(rel))); }
  std::string Tree() const { return served::testing::TreeState(base_dir); }

  Entry Step(const std::string& from, const std::string& to, const std::string& page_state = "") const {
    Entry e;
    if (!from.empty()) {
      e.FromPath = P(from);
      e.IsDir = std::filesystem::is_directory(P(from));
    }
    e.ToPath = P(to);
    e.FromName = from;
    e.ToName = to;
    e.PageState = page_state;
    return e;
  }

  Config MakeConfig(std::shared_ptr<servicelink::ServiceLink> link = nullptr) {
    Config c;
    c.base_dir = base_dir;
    c.root_id = "r1";
    c.link = std::move(link);
    c.hooks.onStructure = [this](const std::string& root, const std::string& from, const std::string& to, bool d) {
      EXPECT_EQ(root, "r1");
      calls.push_back({"structure", from, to, d});
    };
    c.hooks.onRetire = [this](const std::string& root, const std::string& from, bool d) {
      EXPECT_EQ(root, "r1");
      calls.push_back({"retire", from, "", d});
    };
    c.hooks.onCopy = [this](const std::string& root, const std::string& from, const std::string& to) {
      EXPECT_EQ(root, "r1");
      calls.push_back({"copy", from, to, false});
    };
    c.log = [this](std::string_view line) { logs.emplace_back(line); };
    c.clock = served::testing::FixedClock(&now, 0);
    c.locks = &locks;
    return c;
  }

  base::Result<Answer> Run(std::string_view kind, std::vector<Entry> entries,
                           std::shared_ptr<servicelink::ServiceLink> link = nullptr) {
    Restructurer op(MakeConfig(std::move(link)));
    return op.Run(kind, std::move(entries), "00112233445566778899aabbccddeeff", std::nullopt);
  }

  base::ScopedTempDir dir;
  std::string base_dir;
  int64_t now = kNow;
  served::FilePathLocks locks;
  std::vector<Call> calls;
  std::vector<std::string> logs;
};

}  // namespace fernwick::structure::testing
