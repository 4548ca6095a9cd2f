// Helpers for the guard tests: list pages with data rules, an in-memory
// version history, and a Guard over history folders in a temporary folder.
#pragma once

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/data/values/value.h"
#include "core/history/loss_guard/guard.h"
#include "core/history/loss_guard/island.h"
#include "core/history/loss_guard/island_extractor.h"
#include "lib/base/crypto.h"
#include "lib/base/file_util.h"

namespace fernwick::dataguard::testing {

// The compact JSON of a page's data island (a failure is a test failure).
inline std::string IslandJSON(const std::string& page) {
  auto island = ExtractIsland(page);
  EXPECT_TRUE(island && *island);
  return island && *island ? dataapi::Marshal(**island).value_or("") : "";
}

// A to-do page: a title and items with ids, read by a rules tag.
inline std::string TodoPage(std::string_view title, const std::vector<std::pair<int, std::string>>& items) {
  std::string out =
      "<!DOCTYPE html>\n<html><head><title>Todos</title>\n"
      "<script type=\"application/json\" data-rules-name=\"api\" data-rules-version=\"1\">"
      "{\"title\": \"h1\", \"todos\": [\"#todos li\", {\"id\": \"@data-id\", \"text\": \".\"}]}</script>\n"
      "</head>\n<body>\n<h1>";
  out += title;
  out += "</h1>\n<ul id=\"todos\">\n";
  for (const auto& [id, text] : items) out += "  <li data-id=\"" + std::to_string(id) + "\">" + text + "</li>\n";
  out += "</ul>\n</body></html>\n";
  return out;
}

// Four groceries, and the same list with three of them gone.
inline std::string FullPage(std::string_view title = "Groceries") {
  return TodoPage(title, {{1, "Milk"}, {2, "Bread"}, {3, "Eggs"}, {4, "Butter"}});
}
inline std::string WipedPage(std::string_view title = "Groceries") { return TodoPage(title, {{1, "Milk"}}); }
// A page whose rules tag does not parse: its data cannot be read.
inline std::string UnreadablePage() {
  return "<html><head><script type=\"application/json\" data-rules-name=\"api\">{\"title\": </script></head>"
         "<body><h1>x</h1></body></html>";
}

// A version history in memory.
class MemHistory : public HistoryReader {
 public:
  base::Result<std::string> Keep(std::string_view bytes) override {
    std::lock_guard lock(mu_);
    if (fail_keep) return base::Fail("versions: disk full");
    std::string name = "v" + std::to_string(versions_.size() + 1);
    versions_.emplace_back(name, std::string(bytes));
    return name;
  }
  std::optional<std::string> NewestDifferingFrom(std::string_view hash) override {
    std::lock_guard lock(mu_);
    for (auto it = versions_.rbegin(); it != versions_.rend(); ++it) {
      if (base::Sha256Hex(it->second) != hash) return it->second;
    }
    return std::nullopt;
  }
  base::Status Pin(std::string_view version) override {
    std::lock_guard lock(mu_);
    if (fail_pin) return base::Fail("versions: pin refused");
    pinned_.push_back(std::string(version));
    return base::Ok();
  }
  // Adds a stored version directly (as earlier saves would have).
  void Add(std::string bytes) {
    std::lock_guard lock(mu_);
    versions_.emplace_back("v" + std::to_string(versions_.size() + 1), std::move(bytes));
  }
  std::vector<std::pair<std::string, std::string>> versions() {
    std::lock_guard lock(mu_);
    return versions_;
  }
  std::vector<std::string> pinned() {
    std::lock_guard lock(mu_);
    return pinned_;
  }

  bool fail_keep = false;
  bool fail_pin = false;

 private:
  std::mutex mu_;
  std::vector<std::pair<std::string, std::string>> versions_;
  std::vector<std::string> pinned_;
};

// What Notify was told.
struct Notice {
  std::string kind;
  std::string event_id;  // of the client event, for "raised"
  std::string id;
};

// A Guard over per-key history folders under a temporary folder; the key
// "nohist" has no history. The clock ticks one millisecond per reading.
class GuardFixture {
 public:
  explicit GuardFixture(std::shared_ptr<const Extractor> ext = std::make_shared<IslandExtractor>())
      : guard(StateStore([this](std::string_view key, std::string_view) { return Root(key); }), std::move(ext),
              [this] { return clock.fetch_add(1); }) {
    guard.SetLog([this](std::string_view line) {
      std::lock_guard lock(mu_);
      logs_.emplace_back(line);
    });
  }

  // The history folder of key (made as the version store would have).
  std::string Folder(std::string_view key) const { return dir.Sub(key); }
  State Read(std::string_view key) {
    auto st = guard.store().Read(key, Path(key));
    EXPECT_TRUE(st.has_value());
    return st.value_or(State{});
  }
  std::string Path(std::string_view key) const { return "/pages/" + std::string(key) + ".html"; }
  // The names in key's history folder, sorted.
  std::vector<std::string> Names(std::string_view key) const {
    std::vector<std::string> out;
    if (auto entries = base::ListDir(Folder(key))) {
      for (const auto& e : *entries) out.push_back(e.name);
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  Observation Obs(std::string_view key, std::string now, std::optional<std::string> prev, std::string_view prov,
                  std::shared_ptr<HistoryReader> history = nullptr) {
    Observation o;
    o.Key = std::string(key);
    o.AbsPath = Path(key);
    o.NewHTML = std::move(now);
    o.PrevHTML = std::move(prev);
    o.Prov = std::string(prov);
    o.History = std::move(history);
    o.Notify = [this](std::string_view kind, const ClientEvent* ev, std::string_view id) {
      std::lock_guard lock(mu_);
      notices_.push_back(Notice{std::string(kind), ev ? ev->ID : "", std::string(id)});
    };
    return o;
  }
  // Observe, failing the test on an error.
  std::optional<ClientEvent> Observe(const Observation& o) {
    auto r = guard.Observe(o);
    EXPECT_TRUE(r.has_value()) << r.error().message();
    return r ? *r : std::nullopt;
  }
  std::vector<Notice> notices() {
    std::lock_guard lock(mu_);
    return notices_;
  }
  std::vector<std::string> logs() {
    std::lock_guard lock(mu_);
    return logs_;
  }
  bool Logged(std::string_view line) {
    auto l = logs();
    return std::find(l.begin(), l.end(), line) != l.end();
  }

  base::ScopedTempDir dir{"fw-guard-"};
  std::atomic<int64_t> clock{1'000'000};
  Guard guard;

 private:
  base::Result<std::string> Root(std::string_view key) const {
    if (key == "nohist") return base::Fail("versions: no version history for this file", "versions_no_history");
    std::string folder = Folder(key);
    TRY(base::MkdirAll(folder));
    return folder;
  }

  std::mutex mu_;
  std::vector<Notice> notices_;
  std::vector<std::string> logs_;
};

}  // namespace fernwick::dataguard::testing
